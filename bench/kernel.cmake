# Our BIOS kernel: one A0h call through the vector and the table, printf of a 40-character line and memcpy of 64 KiB,
# compiled against the interpreted kernel, and the boot from reset to the shell in guest cycles and host time.
tovrik_add_bench(kernel SOURCES bench_kernel.cpp
                 LIBS tovrik::openbios tovrik::guest_session tovrik::cpu tovrik::gpu tovrik::core tovrik::machine)
target_compile_definitions(bench_kernel PRIVATE TOVRIK_OPENBIOS_ROM="${TOVRIK_OPENBIOS_ROM}")
add_dependencies(bench_kernel openbios_rom)
