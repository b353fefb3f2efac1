// Runs LOOP to itself 256 times the first argument's character code, then
// exits: its time on the clock is the processor's instruction rate.
    .code16
    .globl start
start:
    xor %cl, %cl
    mov 0x82, %ch           // the tail is a space and the argument
1:  loop 1b
    mov $0x4C00, %ax
    int $0x21
