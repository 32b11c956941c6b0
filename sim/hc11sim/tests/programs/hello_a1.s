; A1: started by the boot ROM's jump to B600 (its first received character
; a break or 00). Says hello at 9600 baud and echoes what it receives in
; capitals; the real-time interrupt, taken through the boot ROM's RAM
; pseudo-vector at 00EB, counts up PORTB every 16 interrupts (65.5 ms).

        .equ    REGS, 0x1000
        .equ    PORTB, 0x04
        .equ    TMSK2, 0x24
        .equ    TFLG2, 0x25
        .equ    RTIF, 0x40
        .equ    BAUD, 0x2B
        .equ    SCCR2, 0x2D
        .equ    SCSR, 0x2E
        .equ    SCDR, 0x2F
        .equ    RTISLOT, 0x00EB     ; RTI: pseudo-vector 13, 00C4 + 3 * 13
        .equ    JMPEXT, 0x7E
        .equ    TICKS, 0x0000       ; RAM: RTIs counted
        .equ    COUNT, 0x0001       ; RAM: what PORTB shows

        .sect   .text
        .globl  _start
_start:
        lds     #0x00C3             ; below the jump slots at 00C4-00FF
        ldx     #REGS
        clr     TICKS
        clr     COUNT
        ldaa    #JMPEXT
        staa    RTISLOT
        ldd     #rti_isr
        std     RTISLOT+1
        ldaa    #0x30               ; 9600 baud
        staa    BAUD,x
        ldaa    #0x0C               ; TE, RE
        staa    SCCR2,x
        ldy     #banner
say:    ldaa    0,y
        beq     ready
        bsr     send
        iny
        bra     say
ready:  ldaa    #RTIF
        staa    TFLG2,x
        staa    TMSK2,x             ; RTII, RTI at E / 2^13
        cli
listen: brclr   SCSR,x,#0x20,listen ; RDRF
        ldaa    SCDR,x
        cmpa    #'a'
        blo     back
        cmpa    #'z'
        bhi     back
        suba    #0x20
back:   bsr     send
        bra     listen

send:   brclr   SCSR,x,#0x80,send   ; TDRE
        staa    SCDR,x
        rts

rti_isr:
        ldaa    #RTIF
        staa    REGS+TFLG2
        inc     TICKS
        ldaa    TICKS
        anda    #0x0F
        bne     out
        inc     COUNT
        ldaa    COUNT
        staa    REGS+PORTB
out:    rti

banner: .asciz  "A1 at B600\r\n"
