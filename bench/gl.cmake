# OpenGL renderer on llvmpipe (SDL's offscreen driver unless SDL_VIDEODRIVER names another): context creation to
# "ready" and program build times. Reported, not gated.
if(TARGET tovrik_gl_test_support)
  tovrik_add_bench(gl SOURCES bench_gl.cpp
                   LIBS tovrik::gl_test_support tovrik::renderer tovrik::test_support tovrik::core tovrik::machine)
endif()
