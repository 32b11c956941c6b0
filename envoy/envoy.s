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
; Protocol (README.md has all of it):
;   PC: count high   envoy: echo
;   PC: count low    envoy: echo      count = number of data bytes, mod 65536
;   PC: mode         envoy: echo      bits 6-0: EEPROM pulse in ms (2 soft,
;                                     10 hard); bit 7: the PC asks for the
;                                     9600-baud pass
;   with bit 7, both sides go to 9600 baud and the PC sends $5A: its echo at
;   9600 starts the fast pass; anything else sends both back to 1200, where
;   the PC, having had no echo for a second, sends $00 and the envoy echoes
;   it;
;   then min(count, EEPROM size) times:
;   PC: data byte    envoy: the cell windowStart + n read back after it has
;                    been given that byte (erased only if a bit must rise)
; In the fast pass the PC sends the next byte while a cell is programmed:
; the SCI holds it until it is read, and every answer still follows its own
; byte. Then the default vector list (E2 only), 1200 baud, a pause of 100 ms,
; RTI into every jump slot, and JMP windowStart.
;
; Room: the first four bytes (the branch over "F1", by which the PC knows
; this envoy) hold the variables once they have run, the jump slots at
; 00C4-00FA hold code during the installation (the end fills them with RTI
; from code below them), and the stack takes 00FB-00FF.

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
        .equ    STACK, 0x00FB       ; lowest byte the stack reaches: data loop ->
                                    ; burn (a return address and a byte) -> pulse

        .equ    REGS, 0x1000        ; register block, addressed through X
        .equ    TCNT, 0x0E
        .equ    TOC2, 0x18
        .equ    TFLG1, 0x23
        .equ    BAUD, 0x2B
        .equ    SCSR, 0x2E
        .equ    SCDR, 0x2F
        .equ    BPROT, 0x35
        .equ    PPROG, 0x3B

        .equ    TDRE, 0x80          ; SCSR
        .equ    TC, 0x40
        .equ    RDRF, 0x20
        .equ    FE, 0x02
        .equ    B1200, 0x33         ; BAUD at E = 2 MHz: 1201.9 baud
        .equ    B9600, 0x30         ; 9615 baud
        .equ    HARD, 0x08          ; mode bit: set in 10 (hard), clear in 2 (soft)
        .equ    SYNC, 0x5A          ; the PC's first byte at 9600
        .equ    QUIET, 20           ; ms, see fellback

        .equ    MS, 2000            ; E cycles per millisecond, timer prescaler 1
        .equ    ERASEBYTE, 0x16     ; PPROG: BYTE ERASE EELAT; +1 sets EEPGM as well
        .equ    PROGRAM, 0x02       ; PPROG: EELAT
        .equ    PAUSE, 100          ; ms between the last answer and the program's start
        .equ    RTI, 0x3B

        .sect   .text
        .globl  _start
; The PC recognises our envoy by these four bytes: 20 02 46 31. Once they
; have run they hold the variables.
_start: bra     start
        .ascii  "F1"
        .equ    last, _start        ; 2: windowStart + the bytes asked for (E2: mod 65536)
        .equ    mode, _start+2      ; 1: the mode byte
        .equ    left, _start+3      ; 1: milliseconds still to wait

; The boot ROM leaves SP = 00FF (its first instruction sets it); TMSK2 is
; still $00 from reset (the boot ROM runs no timer): TCNT at E/1.
start:  ldx     #REGS
        .ifdef E2
        clr     BPROT,x             ; special mode: block protection can be lifted any time
        .endif

        jsr     *getput             ; count, high byte
        .ifdef E2
        adda    #WINDOW>>8          ; windowStart's low byte is 00
        .endif
        staa    *last
        jsr     *getput             ; count, low byte
        staa    *last+1
        .ifdef A1
        ldd     *last
        cpd     #CAPACITY
        bls     1f
        ldd     #CAPACITY           ; what does not fit is never asked for
1:      addd    #WINDOW
        std     *last
        .endif
        ldy     #WINDOW
        jsr     *getput             ; mode
        staa    *mode
        bpl     next                ; bit 7 clear: the 1200-baud pass

        ; The PC goes to 9600 once it has the mode's echo; the SCI does once
        ; that echo has left the transmitter entirely.
        ldab    #B9600
        jsr     *setbaud
        jsr     *get
        bne     fellback            ; a framing error
        cmpa    #SYNC
        bne     garbled
        jsr     *put                ; its echo, at 9600: the fast pass
        cpy     *last
        beq     next                ; (no data)
        jsr     *get
        beq     data                ; clean: data byte 0
fellback:
        ; A framing error. The PC's 00 at 1200, seen at 9600, reads 00 and
        ; leaves the line quiet: the PC has gone back to 1200 (its port
        ; would not take 9600, its 5A was lost, or it missed the 5A's
        ; echo). Anything else is not that 00, which is still to come: a
        ; 5A spoilt by the change of rate, or a 5A from a line that never
        ; left 1200 and goes on into more bytes.
        tsta
        bne     garbled
        jsr     *slow
        ldaa    #QUIET
        jsr     *wait
        brclr   SCSR,x #RDRF echo0
garbled:
        ; The PC gets no 5A back: after its second it goes to 1200 and
        ; sends 00. Whatever comes before that 00 is not data.
        jsr     *slow
1:      jsr     *get
        bne     1b                  ; framing error
        tsta
        bne     1b
echo0:  clra
        jsr     *put                ; the 1200-baud pass from here

next:   cpy     *last
        beq     done
        jsr     *get
data:   jsr     *burn               ; cell (Y) := A
        ldaa    0,y                 ; what the cell really holds now
        jsr     *put
        iny
        .ifdef E2
        bne     next                ; past FFFF: the whole window is done
        .else
        bra     next
        .endif

done:
        .ifdef E2
        ; A program whose data stopped short of FFD6 has no vector list of its
        ; own: give it one. Every vector points at the jump slot the boot ROM
        ; uses for it in RAM (SCI 00C4, SPI 00C7, ... clock monitor 00FD) and
        ; reset at F800. The cells are set as the data's are, in its mode.
        dey                         ; the last cell the data reached (FFFF
        cpy     #VECTORS            ; after a full 2 KB)
        bhs     run
        ldy     #VECTORS
vector: ldaa    *slot
        adda    #3                  ; C4, C7, ... FD, and 00 with a carry for reset
        staa    *slot
        ldaa    #0
        bcc     1f
        ldaa    #WINDOW>>8
1:      jsr     *burn
        iny
        ldaa    *slot
        jsr     *burn
        iny
        bne     vector              ; Y went past FFFF
run:    ldaa    #0x1F
        staa    BPROT,x             ; the EEPROM protected again, as after reset
        .endif
        ; The last answer and the program's first byte must not reach the PC
        ; together: a USB adapter hands the PC what came in one latency
        ; period (16 ms by default on FTDI parts) in one packet, and the PC
        ; would take the pair for a wrong answer. The program starts 100 ms
        ; after the last answer has left, with the SCI at 1200 baud.
        jsr     *slow
        ldaa    #PAUSE
        jsr     *wait
        bra     fill

; get: A := next byte from the PC, Z clear if it came with a framing error.
; put: sends A.  getput: both.  Use B.
getput: jsr     *get
put:    brclr   SCSR,x #TDRE put
        staa    SCDR,x
        rts
get:    ldab    SCSR,x
        bitb    #RDRF
        beq     get
        ldaa    SCDR,x
        bitb    #FE
        rts

; slow: BAUD := 1200 baud, setbaud: BAUD := B, each once the transmitter has
; sent all it had.
slow:   ldab    #B1200
setbaud:
        brclr   SCSR,x #TC setbaud
        stab    BAUD,x
        rts

; RTI in every jump slot, 00FF down to 00C4, so that an interrupt the
; installed program enables before it sets its own slot returns at once.
; This code lies below the slots; the stack is not needed any more.
fill:   ldd     #RTI << 8 | (0x100 - SLOTS)   ; A: RTI, B: the slots' bytes
1:      psha
        decb
        bne     1b
        lds     #0x00FF
        jmp     WINDOW
        .globl  filled
filled:
        .ifdef E2
slot:   .byte   SLOTS-3             ; the low byte of the last vector's slot
        .endif

; Gives the cell at Y the byte A. The cell is erased only when a bit of it
; must go from 0 to 1; then soft mode programs it only when it differs from
; the byte, hard mode whenever the byte has a 0 bit, also when the cell
; reads right already. Each pulse lasts `mode` milliseconds.
burn:   psha
        coma
        oraa    0,y
        coma                        ; the bits that are 0 in the cell and 1 in the byte
        beq     1f
        ldab    #ERASEBYTE
        bsr     pulse
1:      pula
        ldab    0,y
        brclr   *mode #HARD 2f
        ldab    #0xFF
2:      cba
        beq     ret
        ldab    #PROGRAM
pulse:  stab    PPROG,x             ; EELAT first: EEPGM must not come in the same write
        staa    0,y                 ; latch address (and data)
        incb
        stab    PPROG,x             ; EEPGM on
        ldaa    *mode
        ; falls into wait, which turns the pump off at the end

; Waits A milliseconds (bit 7 ignored; 0 counts as 256), each 2000 E cycles
; counted with output compare 2, so never shorter than asked, and clears
; PPROG. Uses D.
wait:   anda    #0x7F
        staa    *left
        ldd     TCNT,x
2:      addd    #MS
        std     TOC2,x
        bclr    TFLG1,x #0xBF       ; clears OC2F and no other flag
3:      brclr   TFLG1,x #0x40 3b
        dec     left
        bne     2b
        clr     PPROG,x             ; pump off, array back on the bus
ret:    rts

; The rest is the stack; RTI in the image as in every slot.
        .org    STACK, RTI          ; the assembler stops here if the code runs into the stack
        .fill   0x100 - STACK, 1, RTI
