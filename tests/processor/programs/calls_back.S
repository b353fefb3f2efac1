// DOS calling the program back. With 'h' as its argument it first sets its
// own Ctrl-C handler (INT 23h, returns) and critical-error handler (INT 24h,
// answers Fail), each counting its calls. Then it writes "A", reads BAD.DAT
// and writes 'c' and AL when the carry came back set, then both counts, and
// exits with code 7.
    .code16
    .globl start
start:
    cmpb $'h', 0x82         // the tail is a space and the argument
    jne 1f
    mov $0x2523, %ax        // set vector 23h to DS:DX
    mov $on_ctrl_c, %dx
    int $0x21
    mov $0x2524, %ax
    mov $on_critical, %dx
    int $0x21
1:  mov $0x40, %ah          // write "A" to standard output
    mov $1, %bx
    mov $1, %cx
    mov $letter, %dx
    int $0x21
    mov $0x3D00, %ax        // open BAD.DAT for reading
    mov $bad, %dx
    int $0x21
    mov %ax, %bx
    mov $0x3F, %ah          // read 16 bytes
    mov $16, %cx
    mov $buffer, %dx
    int $0x21
    jnc 2f
    push %ax
    mov $'c', %dl
    call put
    pop %dx
    call put
2:  mov ctrl_c_calls, %dl
    call put
    mov critical_calls, %dl
    call put
    mov $0x4C07, %ax
    int $0x21

put:                        // DL to the console
    mov $0x06, %ah
    int $0x21
    ret

on_ctrl_c:
    incb %cs:ctrl_c_calls
    iret

on_critical:
    incb %cs:critical_calls
    mov $3, %al             // Fail
    iret

ctrl_c_calls: .byte 0
critical_calls: .byte 0
letter: .ascii "A"
bad: .asciz "BAD.DAT"
buffer: .skip 16
