# Native-wide surfaces on llvmpipe: a textured batch flushed with a wide target against without one (ratio, GL
# draw calls per batch) and a feedback copy at scale 2. Reported, not gated.
if(TARGET tovrik_gl_test_support)
  tovrik_add_bench(gl_wide SOURCES bench_gl_wide.cpp
                   LIBS tovrik::gl_test_support tovrik::renderer tovrik::test_support tovrik::core tovrik::machine)
endif()
