; 811E2: waits on the SCI, polling RDRF (no interrupts), at 9600 baud; each
; byte it gets it sends back after 3.5 ms of work, over three character
; times: a sender that does not wait for it overruns the SCI.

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
        ldaa    #0x0C               ; TE, RE
        staa    SCCR2,x
listen:
        brclr   SCSR,x,#0x20,listen ; RDRF
        ldab    SCDR,x
        ldy     #1000               ; 1000 x 7 cycles: 3.5 ms
work:   dey
        bne     work
send:   brclr   SCSR,x,#0x80,send   ; TDRE
        stab    SCDR,x
        bra     listen

        .sect   .vectors
        .rept   20
        .word   _start              ; FFD6-FFFC
        .endr
        .word   _start              ; FFFE reset
