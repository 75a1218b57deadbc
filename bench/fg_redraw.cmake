# Frame generation by redraw on llvmpipe: one generated frame of a recorded 2000-triangle frame through the tick
# (base copy, replay through the GL back end, composition, swap) at internal scale 1 and 4, with its CPU and GPU
# milliseconds, and the heap growth across warm ticks. Reported, not gated.
if(TARGET tovrik_gl_test_support)
  tovrik_add_bench(fg_redraw SOURCES bench_fg_redraw.cpp
                   LIBS tovrik::gl_test_support tovrik::renderer tovrik::test_support tovrik::core
                        tovrik::machine)
endif()
