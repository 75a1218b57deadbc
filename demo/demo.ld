/* The demo title: one image linked at 0x80010000 (KSEG0, the first address above the kernel's RAM), entry _start.
 * The vertical-blank wait follows the entry at 0x80010040 and the drones' screen test at 0x80010080, where
 * demo/game.toml names their instructions. */
ENTRY(_start)
SECTIONS
{
  . = 0x80010000;
  .text : {
    KEEP(*(.text.start))
    . = 0x40;
    KEEP(*(.text.fixed))
    . = 0x80;
    KEEP(*(.text.fixed.cull))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) *(.sdata .sdata.*) }
  . = ALIGN(4);
  .bss : { __bss_start = .; *(.bss .bss.*) *(.sbss .sbss.*) *(COMMON) . = ALIGN(4); __bss_end = .; }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.note*) *(.gnu.attributes) }
}
ASSERT(demo_vsync_wait == 0x80010040, "the vertical-blank wait must stay where game.toml names it")
ASSERT(demo_on_screen_x == 0x80010080, "the screen test must stay where game.toml names it")
