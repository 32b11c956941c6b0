/* The envoy runs where the boot ROM loads it: RAM 0000-00FF. */
OUTPUT_ARCH(m68hc11)
ENTRY(_start)
SECTIONS
{
  .text 0x0000 : { *(.text) }
  .slots 0x00C4 : { *(.slots) }
  /DISCARD/ : { *(.data) *(.bss) *(.comment) }
}
ASSERT(SIZEOF(.text) <= 0xC4, "envoy code runs into the pseudo-vector jump slots at 00C4")
