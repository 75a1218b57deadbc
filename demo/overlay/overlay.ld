/* A demo overlay: code and read-only data only, its entry first, at the address the build passes with -Ttext
 * (DEMO_OVERLAY_BASE of demo/src/demo_overlay.h). */
SECTIONS
{
  .text : { KEEP(*(.text.entry)) *(.text .text.*) *(.rodata .rodata.*) }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.note*) *(.gnu.attributes) *(.data*) *(.bss*) *(.sdata*) *(.sbss*) }
}
