# The plugins' disc data on the disc reader's road and through the effective file view: iso_read_sector with no
# extent and with 16 appended, and whole reads of a 64 MiB replaced file.
tovrik_add_bench(mods_disc SOURCES bench_mods_disc.cpp
                 LIBS tovrik::test_support tovrik::mods tovrik::cpu tovrik::core tovrik::machine)
