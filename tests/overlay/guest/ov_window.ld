/* The overlay test window: code only, linked where the title would load it. */
SECTIONS
{
  . = 0x80100000;
  .text : { *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.note*) *(.gnu.attributes) *(.data*) *(.bss*) *(.sdata*) *(.sbss*) }
}
