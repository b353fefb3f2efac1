// Calls the BIOS clock through INT 1Ah (AH = 04h, CX = 0) and prints CH;
// hooks the vector with INT 21h AH = 25h and calls it again, puts it back
// and calls it a third time; then opens a file that is not there and prints
// 'c' when the carry came back set, and the error code.
    .code16
    .globl start
start:
    call clock_century
    mov $0x351A, %ax        // get the vector: ES:BX
    int $0x21
    mov %bx, old_offset
    mov %es, old_segment
    mov $0x251A, %ax        // set it to DS:DX
    mov $own_clock, %dx
    int $0x21
    call clock_century
    push %ds
    mov old_offset, %dx
    mov old_segment, %ds
    mov $0x251A, %ax
    int $0x21
    pop %ds
    call clock_century
    mov $0x3D00, %ax        // open for reading
    mov $missing, %dx
    int $0x21
    mov $'n', %dl
    jnc 1f
    mov $'c', %dl
1:  push %ax
    call put
    pop %dx
    call put
    mov $0x4C00, %ax
    int $0x21

clock_century:
    mov $0x04, %ah
    xor %cx, %cx
    int $0x1A
    mov %ch, %dl
put:                        // DL to the console
    mov $0x06, %ah
    int $0x21
    ret

own_clock:
    mov $0x77, %ch
    iret

old_offset: .word 0
old_segment: .word 0
missing: .asciz "NOFILE.XYZ"
