# The resident pack: preparing 64 MiB of files from the disc against reusing a valid cache file.
tovrik_add_bench(resident SOURCES bench_resident.cpp
                 LIBS tovrik::disc_launch tovrik::mods tovrik::cpu tovrik::core tovrik::machine)
target_include_directories(bench_resident PRIVATE ${PROJECT_SOURCE_DIR}/tests)
