# CD-ROM controller: the idle cost of its device service and next-event query, and an instant 1000-sector read.
tovrik_add_bench(cdrom SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_cdrom.cpp
                 LIBS tovrik::test_support tovrik::cdrom_spu tovrik::core tovrik::machine)
