; 811E2: sends "chatter " over the SCI at 9600 baud, for ever, as fast as
; the line goes: a reader that stops reading is left behind.

        .equ    REGS, 0x1000
        .equ    BAUD, 0x2B
        .equ    SCCR2, 0x2D
        .equ    SCSR, 0x2E
        .equ    SCDR, 0x2F

        .sect   .text
        .globl  _start
_start:
        lds     #0x00FF
        ldx     #REGS
        ldaa    #0x30               ; 9600 baud (E 2 MHz / 13 / 16)
        staa    BAUD,x
        ldaa    #0x08               ; TE
        staa    SCCR2,x
again:  ldy     #text
next:   ldaa    0,y
        beq     again
send:   brclr   SCSR,x,#0x80,send   ; TDRE
        staa    SCDR,x
        iny
        bra     next

text:   .asciz  "chatter "

        .sect   .vectors
        .rept   20
        .word   _start              ; FFD6-FFFC
        .endr
        .word   _start              ; FFFE reset
