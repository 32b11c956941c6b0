/* The envoy runs where the boot ROM loads it: RAM 0000-00FF. The source
   stops itself before its code reaches the stack at the top. */
OUTPUT_ARCH(m68hc11)
ENTRY(_start)
SECTIONS
{
  .text 0x0000 : { *(.text) }
  /DISCARD/ : { *(.data) *(.bss) *(.comment) }
}
ASSERT(SIZEOF(.text) == 0x100, "the envoy image is not 256 bytes")
ASSERT(filled <= 0xC4, "the code that fills the jump slots with RTI must lie below them, at 00C4")
