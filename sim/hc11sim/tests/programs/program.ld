/* A program in the EEPROM: code from the window's start (WINDOW, given on
   the command line), and on the 811E2 its vector table at FFD6-FFFF. */
OUTPUT_ARCH(m68hc11)
ENTRY(_start)
SECTIONS
{
  .text WINDOW : { *(.text) *(.rodata) }
  .vectors 0xFFD6 : { *(.vectors) }
  /DISCARD/ : { *(.data) *(.bss) *(.comment) }
}
