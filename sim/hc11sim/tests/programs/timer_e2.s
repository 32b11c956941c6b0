; 811E2: output compare 2 interrupts every 10 ms and writes the next value
; of a walking-one pattern to PORTB (01, 02, 04, ... 80, 01, ...). The main
; loop only waits (WAI). The vector table at FFD6-FFFF is the program's own.

        .equ    REGS, 0x1000
        .equ    PORTB, 0x04
        .equ    TCNT, 0x0E
        .equ    TOC2, 0x18
        .equ    TMSK1, 0x22
        .equ    TFLG1, 0x23
        .equ    OC2F, 0x40
        .equ    PERIOD, 20000       ; E cycles: 10 ms at 2 MHz, timer at E/1
        .equ    PATTERN, 0x0000     ; RAM: the value written next

        .sect   .text
        .globl  _start
_start:
        lds     #0x00FF
        ldx     #REGS
        ldaa    #0x01
        staa    PATTERN
        ldd     TCNT,x
        addd    #PERIOD
        std     TOC2,x
        ldaa    #OC2F
        staa    TFLG1,x             ; clear a stale flag
        staa    TMSK1,x             ; OC2I
        cli
idle:   wai
        bra     idle

oc2_isr:
        ldx     #REGS
        ldd     TOC2,x
        addd    #PERIOD
        std     TOC2,x
        ldaa    #OC2F
        staa    TFLG1,x
        ldaa    PATTERN
        staa    PORTB,x
        lsla
        bne     keep
        ldaa    #0x01
keep:   staa    PATTERN
        rti

        .sect   .vectors
        .rept   8
        .word   _start              ; FFD6-FFE4: SCI, SPI, PAI, PAOV, TOF, OC5, OC4, OC3
        .endr
        .word   oc2_isr             ; FFE6 OC2
        .rept   11
        .word   _start              ; FFE8-FFFC
        .endr
        .word   _start              ; FFFE reset
