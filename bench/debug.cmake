# The debug server's idle poll, as the host frame, the safe points, SIO and the interpreter call it.
tovrik_add_bench(debug SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_debug.cpp
                 LIBS tovrik::debug tovrik::test_support tovrik::gpu tovrik::cpu tovrik::core tovrik::machine)
