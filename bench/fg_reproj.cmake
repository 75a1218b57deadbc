# Depth reprojection on llvmpipe (SDL's offscreen driver unless SDL_VIDEODRIVER names another): the warp plus resolve
# of one generated frame at scales 1 and 4 with the depth maps cached, the whole generated frame through the tick
# reprojected against redrawn in full (ms each and their ratio), and the newer depth map build that runs once per
# guest frame. Reported, not gated.
if(TARGET tovrik_gl_test_support)
  tovrik_add_bench(fg_reproj SOURCES bench_fg_reproj.cpp
                   LIBS tovrik::gl_test_support tovrik::renderer tovrik::test_support tovrik::core
                        tovrik::machine)
endif()
