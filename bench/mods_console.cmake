# Plugin services: the texture-packet bank lookup per triangle with 0 and 16 arenas, a snapshot capture of 64
# providers of 64 KiB, and the live option value per call with 32 live keys.
tovrik_add_bench(mods_console SOURCES bench_mods_console.cpp
                 LIBS tovrik::test_support tovrik::mods tovrik::cpu tovrik::core tovrik::machine)
target_include_directories(bench_mods_console PRIVATE ${PROJECT_SOURCE_DIR}/tests)
