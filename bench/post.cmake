# Post effects and temporal blending on llvmpipe (SDL's offscreen driver unless SDL_VIDEODRIVER names another): the
# bloom preset and a 4-pass player chain at 1280 x 960, and the blending cadence at 120 presents/s from 60.
# Reported, not gated.
if(TARGET tovrik_gl_test_support)
  tovrik_add_bench(post SOURCES bench_post.cpp
                   LIBS tovrik::gl_test_support tovrik::renderer tovrik::test_support tovrik::core
                        tovrik::machine)
endif()
