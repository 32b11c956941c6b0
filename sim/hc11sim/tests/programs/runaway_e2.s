; 811E2: a program that runs into an illegal opcode whose vector leads
; back to it. Each trap stacks nine bytes, so the stack runs down through
; RAM, the registers and round the memory map again: a runaway, trapping
; for ever at one address.

        .sect   .text
        .globl  _start
_start:
        lds     #0x00FF
bad:    .byte   0x41                ; no instruction on the 68HC11
        .byte   0x41

        .sect   .vectors
        .rept   17
        .word   _start              ; FFD6-FFF6
        .endr
        .word   bad                 ; FFF8 illegal opcode
        .word   _start              ; FFFA COP
        .word   _start              ; FFFC clock monitor
        .word   _start              ; FFFE reset
