# The GL drawing core on llvmpipe: the cost of a textured and of a flat triangle entering a batch (no flush) next
# to the software rasteriser drawing the same 16-pixel triangle, and the batches and GL draw calls of a fixture
# frame, and the front end's mixed GP0 stream into GL_BACKEND against SW_BACKEND. Reported, not gated.
if(TARGET tovrik_gl_test_support)
  tovrik_add_bench(gl_draw SOURCES bench_gl_draw.cpp
                   LIBS tovrik::gl_test_support tovrik::renderer tovrik::test_support tovrik::core tovrik::machine)
endif()
