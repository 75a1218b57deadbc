# The SPU mixer over a second of guest time: busy (24 voices, noise, reverb) and silent. The disc library comes
# last: the CD-ROM's objects join from the device group, after the SPU's, and need it.
tovrik_add_bench(spu SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_spu.cpp
                 LIBS tovrik::test_support tovrik::cdrom_spu tovrik::core tovrik::device_defaults tovrik::disc)
