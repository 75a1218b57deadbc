/* Our BIOS ROM: 512 KiB at 0xBFC00000, run in place through KSEG1. The RAM kernel is the window .kwin, linked at
   0x500 and copied there byte for byte by the reset; its data lives outside the window, below the stacks, all of it
   under 0x10000. Objects named rom_* run from the ROM, win_* from the window. */
OUTPUT_ARCH(mips)
ENTRY(kernel_reset_vector)

MEMORY
{
  ROM   (rx) : ORIGIN = 0xBFC00000, LENGTH = 0x80000
  KWIN  (rx) : ORIGIN = 0x00000500, LENGTH = 0x5B00   /* 0x500 - 0x5FFF: below 0x8000, so short call vectors reach it */
  KDATA (rw) : ORIGIN = 0x80006000, LENGTH = 0x8000   /* 0x6000 - 0xDFFF; the stacks follow up to 0x10000 */
}

SECTIONS
{
  .rom.reset 0xBFC00000 : { KEEP(*(.text.reset)) } > ROM
  .rom.bev 0xBFC00180 : { KEEP(*(.text.bev)) } > ROM
  .rom.text : ALIGN(4) {
    *rom_*.o(.text .text.*)
    *rom_*.o(.rodata .rodata.*)
    . = ALIGN(4);
    __rom_code_end = .;
  } > ROM

  .kwin : ALIGN(16) {
    __kwin_start = .;
    *win_*.o(.text .text.*)
    *win_*.o(.rodata .rodata.*)
    . = ALIGN(4);
    __kwin_end = .;
  } > KWIN AT > ROM
  __kwin_lma = LOADADDR(.kwin);

  .kdata : ALIGN(16) {
    __kdata_start = .;
    *(.data .data.* .sdata .sdata.*)
    . = ALIGN(4);
    __kdata_end = .;
  } > KDATA AT > ROM
  __kdata_lma = LOADADDR(.kdata);

  .kbss (NOLOAD) : ALIGN(4) {
    __kbss_start = .;
    *(.bss .bss.* .sbss .sbss.* COMMON)
    . = ALIGN(4);
    __kbss_end = .;
  } > KDATA

  /* The last word of the ROM, so that the image is the ROM's full 512 KiB. */
  .rom.tail 0xBFC7FFFC : { LONG(0) } > ROM

  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.note*) *(.gnu.attributes) *(.mdebug.*)
                *(.eh_frame) *(.MIPS.options) }
}

ASSERT(SIZEOF(.rom.reset) <= 0x180, "the reset code runs into the exception function at 0xBFC00180")
ASSERT(__kwin_start == 0x500, "the RAM kernel window must start at 0x500")
