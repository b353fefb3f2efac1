// Writes its command tail to standard output and exits with the tail's
// length as its code.
    .code16
    .globl start
start:
    mov $0x40, %ah          // write to a handle
    mov $1, %bx             // standard output
    xor %ch, %ch
    mov 0x80, %cl           // the tail's length in the PSP
    mov $0x81, %dx
    int $0x21
    mov 0x80, %al
    mov $0x4C, %ah          // exit with AL
    int $0x21
