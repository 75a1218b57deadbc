# The renderer on its render thread, on llvmpipe: the emulation thread's cost per recorded primitive against the
# direct GL_BACKEND call (ratio), replay ns per record, and fixture frames per second with and without the render
# thread. Reported, not gated.
if(TARGET tovrik_gl_test_support)
  tovrik_add_bench(rth SOURCES bench_rth.cpp
                   LIBS tovrik::gl_test_support tovrik::renderer tovrik::test_support tovrik::core tovrik::machine)
endif()
