# Pacing of frame generation by redraw on the renderer's render thread (llvmpipe, headless, swap interval 0): due-time
# error and frame time over 600 generated frames at 120 and 240 Hz, and the allocations inside fg_tick (the tick
# and the malloc family are linked wrapped so that the benchmark can count them). Reported, not gated.
if(TARGET tovrik_gl_test_support)
  tovrik_add_bench(fg_pacing SOURCES bench_fg_pacing.cpp
                   LIBS tovrik::gl_test_support tovrik::renderer tovrik::test_support tovrik::core
                        tovrik::machine)
  target_link_options(bench_fg_pacing PRIVATE "LINKER:--wrap=fg_tick,--wrap=malloc,--wrap=calloc,--wrap=realloc")
endif()
