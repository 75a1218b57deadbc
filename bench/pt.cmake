# Frame generation's capture in the replay: what logging and summarising one replayed triangle costs beside the
# replay itself (the ratio of frame generation on against off). Reported, not gated.
if(TARGET tovrik_gl_test_support)
  tovrik_add_bench(pt SOURCES bench_pt.cpp
                   LIBS tovrik::gl_test_support tovrik::renderer tovrik::test_support tovrik::core tovrik::machine)
endif()
