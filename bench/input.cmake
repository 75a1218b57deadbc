# SIO0 and memory cards: a guest-style STAT polling loop through the bus, the port's device service with nothing
# pending, and written card frames (each a full atomic rewrite of the card file, in the build folder's disk).
tovrik_add_bench(input SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_input.cpp
                 LIBS tovrik::test_support tovrik::core tovrik::machine)
target_compile_definitions(bench_input PRIVATE TOVRIK_BENCH_TMP="${PROJECT_BINARY_DIR}/bench-tmp")
