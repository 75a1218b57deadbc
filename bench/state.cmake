# Boot-state images and state digests: a raw capture into a reused buffer (VRAM dirty tracking off and on), a
# compressed save, raw and compressed loads, the core and audio-visual digests, on the machine the tests use.
tovrik_add_bench(state SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_state.cpp
                 LIBS tovrik::test_support tovrik::state tovrik::cpu tovrik::core tovrik::machine)
target_include_directories(bench_state PRIVATE ${PROJECT_SOURCE_DIR}/tests/state)
