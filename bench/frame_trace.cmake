# The frame trace's record path and export, and the renderer's VRAM comparison behind gl_vram_diff (on the
# machine's GL driver, Mesa's llvmpipe in CI). Reported, not gated.
if(TARGET tovrik_gl_test_support)
  tovrik_add_bench(frame_trace SOURCES bench_frame_trace.cpp
                   LIBS tovrik::gl_test_support tovrik::debug tovrik::renderer tovrik::test_support tovrik::core
                   tovrik::machine)
endif()
