# The mod runtime: loading a 700 MB Mode 2 donor disc against SHA-256 of the same bytes in memory.
tovrik_add_bench(mods SOURCES bench_mods.cpp LIBS tovrik::mods)
target_include_directories(bench_mods PRIVATE ${PROJECT_SOURCE_DIR}/tests)
