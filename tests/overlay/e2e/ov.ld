/* One overlay: code only, at the address the build passes with -Ttext. */
SECTIONS
{
  .text : { *(.text .text.*) }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.note*) *(.gnu.attributes) *(.data*) *(.bss*) }
}
