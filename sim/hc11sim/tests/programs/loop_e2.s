; 811E2: a tight loop and nothing else. No interrupt, no WAI, nothing on
; the SCI: the chip is busy every cycle, and nothing it does is logged.

        .sect   .text
        .globl  _start
_start:
        bra     _start

        .sect   .vectors
        .rept   20
        .word   _start              ; FFD6-FFFC
        .endr
        .word   _start              ; FFFE reset
