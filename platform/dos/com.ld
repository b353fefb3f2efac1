/* A .COM program: one 64 KiB segment entered at 0100h, code first, then
   data and BSS, the near heap, and the stack at the top. */
ENTRY(_start)

STACK_SIZE = 0x2000;
__stack_top = 0xFFFC;

SECTIONS {
    . = 0x100;
    .text : { KEEP(*(.startup)) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .init_array : {
        __init_array_start = .;
        KEEP(*(SORT(.init_array.*))) KEEP(*(.init_array))
        __init_array_end = .;
    }
    .data : { *(.data .data.*) }
    . = ALIGN(4);
    __bss_start = .;
    .bss : { *(.bss .bss.*) *(COMMON) }
    . = ALIGN(4);
    __bss_end = .;
    __heap_end = __stack_top - STACK_SIZE;
    ASSERT(__bss_end + 0x1000 <= __heap_end, "the program leaves too little room for its heap and stack")
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
