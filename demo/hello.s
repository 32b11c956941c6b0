; hello.s: a small 68HC11 program for the demo. It greets over the SCI at
; 1200 baud, a few times a second, for ever, from the EEPROM it was
; installed in.
; Assemble:  m68hc11-as -o hello.o hello.s
;            m68hc11-ld -Ttext 0xF800 -e start -o hello.elf hello.o
;            m68hc11-objcopy -O srec hello.elf LATEST.S19

REGS    = 0x1000
BAUD    = 0x2B              ; SCI baud rate (M68HC11 Reference Manual 9.7)
SCCR2   = 0x2D
SCSR    = 0x2E
SCDR    = 0x2F
TDRE    = 0x80

        .sect .text
        .globl start
start:  lds     #0x00FF
        ldx     #REGS
        ldaa    #0x33       ; 1200 baud with an 8 MHz crystal
        staa    BAUD,x
        ldaa    #0x0C       ; transmitter and receiver on
        staa    SCCR2,x
again:  ldy     #message
next:   ldaa    0,y
        beq     pause
wait:   brclr   SCSR,x,#TDRE,wait
        staa    SCDR,x
        iny
        bra     next
pause:  ldy     #0          ; 65536 turns of 7 E cycles: 0.23 s at 2 MHz
delay:  dey
        bne     delay
        bra     again
message:
        .ascii  "Hello from the HC11!\r\n"
        .byte   0
