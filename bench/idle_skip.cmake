tovrik_add_bench(idle_skip SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_idle_skip.cpp
                 LIBS tovrik::test_support tovrik::core tovrik::cpu tovrik::machine)
