# The debug server's bulk RAM write: a 1024-byte request parsed and written.
tovrik_add_bench(mods_enh SOURCES bench_mods_enh.cpp
                 LIBS tovrik::test_support tovrik::mods tovrik::cpu tovrik::core tovrik::machine)
target_include_directories(bench_mods_enh PRIVATE ${PROJECT_SOURCE_DIR}/tests)
