# Rewind: a capture every frame, resident memory of a full history at depths 50 and 200, and the redraws of the
# rewind panel and the save-state menu image, on the machine the state tests use.
tovrik_add_bench(rewind SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_rewind.cpp
                 LIBS tovrik::test_support tovrik::state tovrik::cpu tovrik::core tovrik::machine)
target_include_directories(bench_rewind PRIVATE ${PROJECT_SOURCE_DIR}/tests/state)
