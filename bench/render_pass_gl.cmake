# The renderer's side of render passes on llvmpipe: begin plus end over a 320x240 rectangle at scale 4 with fresh
# backups against reused ones (ms each, and their ratio), and a stereo pair with and without the eyes' baseline
# reuse (ms). Reported, not gated.
if(TARGET tovrik_gl_test_support)
  tovrik_add_bench(render_pass_gl SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_render_pass_gl.cpp
                   LIBS tovrik::gl_test_support tovrik::renderer tovrik::test_support tovrik::cpu
                        tovrik::core tovrik::machine tovrik::platform)
endif()
