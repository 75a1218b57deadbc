# Presentation surfaces and present commands on llvmpipe (SDL's offscreen driver unless SDL_VIDEODRIVER names
# another): the mask-stencil rebuild whole against a small stale box, the dynamic-resolution rescale, the window
# tile lookup every present makes, recording a present with its four display images, and the milliseconds per
# presented frame at scale 1, 2 and 4 with and without each post-effect preset beside the software renderer's
# present. Reported, not gated.
if(TARGET tovrik_gl_test_support)
  tovrik_add_bench(present SOURCES bench_present.cpp
                   LIBS tovrik::gl_test_support tovrik::renderer tovrik::test_support tovrik::core
                        tovrik::machine)
endif()
