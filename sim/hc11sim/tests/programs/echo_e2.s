; 811E2: an interrupt-driven echo at 9600 baud. Every character received
; is sent back from the SCI's interrupt; the main loop only waits (WAI).
;
; Its own vector table at FFD6-FFFF serves the interrupts when the chip
; resets in single-chip mode. Started by an envoy in bootstrap mode, the
; chip takes its vectors from the boot ROM instead, which point at jump
; slots in RAM; the program fills the SCI's slot (00C4) too, so it echoes
; either way.

        .equ    REGS, 0x1000
        .equ    BAUD, 0x2B
        .equ    SCCR2, 0x2D
        .equ    SCSR, 0x2E
        .equ    SCDR, 0x2F
        .equ    SCISLOT, 0x00C4     ; the SCI's pseudo-vector in bootstrap mode
        .equ    JMPEXT, 0x7E

        .sect   .text
        .globl  _start
_start:
        lds     #0x00C3             ; below the jump slots at 00C4-00FF
        ldx     #REGS
        ldaa    #JMPEXT
        staa    SCISLOT
        ldd     #sci_isr
        std     SCISLOT+1
        ldaa    #0x30               ; 9600 baud (E 2 MHz / 13 / 16)
        staa    BAUD,x
        ldaa    #0x0C               ; TE, RE
        staa    SCCR2,x
        ldy     #banner
say:    ldaa    0,y
        beq     listen
wait_tx:
        brclr   SCSR,x,#0x80,wait_tx ; TDRE
        staa    SCDR,x
        iny
        bra     say
listen:
        ldaa    #0x2C               ; RIE, TE, RE
        staa    SCCR2,x
        cli
idle:   wai
        bra     idle

sci_isr:
        ldx     #REGS
        ldaa    SCSR,x              ; SCSR, then SCDR: clears RDRF (and OR)
        ldab    SCDR,x
        bita    #0x20               ; RDRF
        beq     done
echo_tx:
        brclr   SCSR,x,#0x80,echo_tx
        stab    SCDR,x
done:   rti

banner: .asciz  "echo at 9600\r\n"

        .sect   .vectors
        .word   sci_isr             ; FFD6 SCI
        .rept   19
        .word   _start              ; FFD8-FFFC: none used; a stray one restarts
        .endr
        .word   _start              ; FFFE reset
