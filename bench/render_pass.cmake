# Render-pass checkpoint save plus restore at 2 and 8 MiB (with a memcpy of the same bytes beside it for the
# ratio), the state hash over 8 MiB, and the store guard per store. Reported, not gated.
tovrik_add_bench(render_pass SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_render_pass.cpp
                 LIBS tovrik::renderer tovrik::test_support tovrik::cpu tovrik::core tovrik::machine
                      tovrik::platform)
