; Our envoy: the 256-byte program the 68HC11 boot ROM loads into RAM
; 0000-00FF and runs. It programs the EEPROM with what the PC sends and then
; starts it.
;
; One source, two parts:
;   --defsym E2=1   kavlen.BIN, MC68HC811E2, 2048 bytes at F800-FFFF
;   --defsym A1=1   tormid.BIN, MC68HC11A1,   512 bytes at B600-B7FF
;
; The boot ROM leaves SCI at 1200 baud with receiver and transmitter on, and
; the stack at 00FF. E clock 2 MHz (8 MHz crystal) is assumed throughout.
;
; Protocol, every reply sent only after the byte it answers:
;   PC: count high   envoy: echo
;   PC: count low    envoy: echo      count = number of data bytes, mod 65536
;   PC: mode         envoy: echo      EEPROM pulse in ms: 2 soft, 10 hard
;   then min(count, EEPROM size) times:
;   PC: data byte    envoy: the cell windowStart + n read back after it has
;                    been byte-erased and programmed with that byte
; Then the default vector list (E2 only), a pause of 100 ms and JMP
; windowStart.

        .ifdef E2
        .equ    WINDOW, 0xF800
        .equ    CAPACITY, 2048
        .else
        .ifdef A1
        .equ    WINDOW, 0xB600
        .equ    CAPACITY, 512
        .else
        .error  "assemble with --defsym E2=1 or --defsym A1=1"
        .endif
        .endif

        .equ    VECTORS, 0xFFD6     ; SCI vector: the first of the 21 (E2)
        .equ    RESETV, 0xFFFE
        .equ    SLOTS, 0x00C4       ; SCI pseudo-vector: 3-byte jump slots up to 00FF

        .equ    REGS, 0x1000        ; register block, addressed through X
        .equ    TCNT, 0x0E
        .equ    TOC2, 0x18
        .equ    TFLG1, 0x23
        .equ    TMSK2, 0x24
        .equ    SCSR, 0x2E
        .equ    SCDR, 0x2F
        .equ    BPROT, 0x35
        .equ    PPROG, 0x3B

        .equ    MS, 2000            ; E cycles per millisecond, timer prescaler 1
        .equ    ERASEBYTE, 0x16     ; PPROG: BYTE ERASE EELAT; +1 sets EEPGM as well
        .equ    PROGRAM, 0x02       ; PPROG: EELAT
        .equ    PAUSE, 100          ; ms between the last answer and the program's start

        .sect   .text
        .globl  _start
_start:
        lds     #0x00FF
        ldx     #REGS
        clr     TMSK2,x             ; TCNT at E/1 (special mode: writable any time)
        .ifdef E2
        clr     BPROT,x             ; special mode: block protection can be lifted any time
        .endif

main:   bsr     getput              ; count, high byte
        staa    *count
        bsr     getput              ; count, low byte
        staa    *count+1
        bsr     getput              ; mode
        staa    *mode

        ldd     *count
        cpd     #CAPACITY
        bls     1f
        ldd     #CAPACITY           ; what does not fit is never asked for
1:      std     *count
        ldy     #WINDOW
next:   ldd     *count
        beq     done
        subd    #1
        std     *count
        bsr     get
        bsr     burn                ; cell (Y) := A
        ldaa    0,y                 ; what the cell really holds now
        bsr     put
        iny
        bra     next

done:
        .ifdef E2
        ; A program whose data stopped short of FFD6 has no vector list of its
        ; own: give it one. Every vector points at the jump slot the boot ROM
        ; uses for it in RAM (SCI 00C4, SPI 00C7, ... clock monitor 00FD) and
        ; reset at F800. Cells that already hold the right byte are left alone.
        xgdy                        ; D := number of bytes programmed (Y wraps to
        subd    #WINDOW             ; 0000 after a full 2 KB, so compare counts)
        cpd     #VECTORS-WINDOW
        bhi     run
        ldy     #VECTORS
        ldd     #SLOTS
vector: cpy     #RESETV
        bne     1f
        ldd     #WINDOW
1:      std     *word
        bsr     setcell
        ldaa    *word+1
        bsr     setcell
        ldd     *word
        addd    #3
        cpy     #0                  ; Y went past FFFF
        bne     vector
run:    ldaa    #0x1F
        staa    BPROT,x             ; the EEPROM protected again, as after reset
        .endif
        ; The last answer and the program's first byte must not reach the PC
        ; together: a USB adapter hands the PC what came in one latency
        ; period (16 ms by default on FTDI parts) in one packet, and the PC
        ; would take the pair for a wrong answer. The program starts 100 ms
        ; after the last answer went into the transmitter.
        ldaa    #PAUSE
        bsr     wait
        jmp     WINDOW

; get: A := next byte from the PC.  put: sends A.  getput: both.
getput: bsr     get
put:    brclr   SCSR,x #0x80 put
        staa    SCDR,x
        rts
get:    brclr   SCSR,x #0x20 get
        ldaa    SCDR,x
        rts

        .ifdef E2
; Programs A into the cell at Y unless it holds A already; Y moves on.
setcell:
        cmpa    0,y
        beq     1f
        bsr     burn
1:      iny
        rts
        .endif

; Byte-erases the cell at Y, then programs A into it, each with a pulse of
; `mode` milliseconds (0 counts as 256).
burn:   ldab    #ERASEBYTE
        bsr     pulse
        ldab    #PROGRAM
pulse:  stab    PPROG,x             ; EELAT first: EEPGM must not come in the same write
        staa    0,y                 ; latch address (and data)
        incb
        stab    PPROG,x             ; EEPGM on
        psha
        ldaa    *mode
        bsr     wait
        clr     PPROG,x             ; pump off, array back on the bus
        pula
        rts

; Waits A milliseconds (0 counts as 256), each 2000 E cycles counted with
; output compare 2, so never shorter than asked. Uses D.
wait:   staa    *left
        ldd     TCNT,x
2:      addd    #MS
        std     TOC2,x
        bclr    TFLG1,x #0xBF       ; clears OC2F and no other flag
3:      brclr   TFLG1,x #0x40 3b
        dec     left
        bne     2b
        rts

count:  .word   0
mode:   .byte   0
left:   .byte   0
        .ifdef E2
word:   .word   0
        .endif

; The jump slots 00C4-00FF (envoy.ld places them): RTI in each, so that an
; interrupt the installed program enables before it sets its own slot returns
; at once. The stack, from 00FF down, uses the top few while the envoy runs.
        .section .slots,"a"
        .fill   0x100 - SLOTS, 1, 0x3B
