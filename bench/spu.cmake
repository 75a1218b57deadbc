# The SPU mixer over a second of guest time: busy (24 voices, noise, reverb) and silent. The core comes first: its
# calls into the CD-ROM then pull the CD-ROM's objects ahead of the disc library they need.
tovrik_add_bench(spu SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_spu.cpp
                 LIBS tovrik::test_support tovrik::core tovrik::cdrom_spu tovrik::device_defaults)
