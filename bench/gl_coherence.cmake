# VRAM coherence of the OpenGL renderer on llvmpipe: the upload conversion against memcpy, a whole read-back and the
# per-primitive marking. Reported, not gated.
if(TARGET tovrik_gl_test_support)
  tovrik_add_bench(gl_coherence SOURCES bench_gl_coherence.cpp
                   LIBS tovrik::gl_test_support tovrik::renderer tovrik::test_support tovrik::core tovrik::machine)
endif()
