# The SPU mixer over a second of guest time (busy and silent), a pass with the shadow mixer, and the resampling
# ring (pull rate, fill under clock skew). The core comes first: its
# calls into the CD-ROM then pull the CD-ROM's objects ahead of the disc library they need.
tovrik_add_bench(spu SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_spu.cpp
                 LIBS tovrik::test_support tovrik::core tovrik::cdrom_spu tovrik::machine)
