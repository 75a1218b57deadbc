# The SPU mixer over a second of guest time: busy (24 voices, noise, reverb) and silent.
tovrik_add_bench(spu SOURCES bench_spu.cpp LIBS tovrik::test_support tovrik::cdrom_spu tovrik::core tovrik::device_defaults)
