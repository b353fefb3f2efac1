// Sends "HELLO" from COM1 of a PC/AT at 9600 bit/s, one byte per
// transmitter-empty interrupt, in its own handler hooked on IRQ 4 (vector
// 0Ch); the foreground halts until all are sent, polls the line status until
// the transmitter is empty, puts the UART, the 8259 mask and the vector back
// and exits with the number of bytes sent.
#define COM1 0x3F8
#define DATA COM1
#define IER (COM1 + 1)
#define IIR (COM1 + 2)
#define LCR (COM1 + 3)
#define MCR (COM1 + 4)
#define LSR (COM1 + 5)
#define PIC_COMMAND 0x20
#define PIC_MASK 0x21
#define IRQ4 0x10
#define COUNT 5
    .code16
    .globl start
start:
    mov $0x350C, %ax
    int $0x21
    mov %bx, old_offset
    mov %es, old_segment
    mov $0x250C, %ax
    mov $on_uart, %dx
    int $0x21
    mov $LCR, %dx
    mov $0x80, %al          // divisor latch
    out %al, %dx
    mov $DATA, %dx
    mov $12, %al            // 115200 / 12 = 9600 bit/s
    out %al, %dx
    inc %dx
    xor %al, %al
    out %al, %dx
    mov $LCR, %dx
    mov $0x03, %al          // eight bits, no parity, one stop bit
    out %al, %dx
    mov $MCR, %dx
    mov $0x0B, %al          // DTR, RTS, OUT2
    out %al, %dx
    in $PIC_MASK, %al
    mov %al, old_mask
    and $~IRQ4, %al
    out %al, $PIC_MASK
    mov $IER, %dx
    mov $0x02, %al          // interrupt when the holding register is empty
    out %al, %dx
wait:
    hlt
    cmpw $COUNT, sent
    jb wait
    mov $LSR, %dx
drain:
    in %dx, %al
    test $0x40, %al         // transmitter empty
    jz drain
    cli
    mov $IER, %dx
    xor %al, %al
    out %al, %dx
    mov $MCR, %dx
    out %al, %dx
    mov old_mask, %al
    out %al, $PIC_MASK
    sti
    push %ds
    mov old_offset, %dx
    mov old_segment, %ds
    mov $0x250C, %ax
    int $0x21
    pop %ds
    mov sent, %al
    mov $0x4C, %ah
    int $0x21

on_uart:
    push %ax
    push %dx
    push %si
    mov $IIR, %dx
    in %dx, %al
    mov %cs:sent, %si
    cmp $COUNT, %si
    jae 1f
    mov %cs:message(%si), %al
    mov $DATA, %dx
    out %al, %dx
    incw %cs:sent
    jmp 2f
1:  mov $IER, %dx           // all sent: no more interrupts
    xor %al, %al
    out %al, %dx
2:  mov $0x20, %al          // end of interrupt
    out %al, $PIC_COMMAND
    pop %si
    pop %dx
    pop %ax
    iret

sent: .word 0
old_offset: .word 0
old_segment: .word 0
old_mask: .byte 0
message: .ascii "HELLO"
