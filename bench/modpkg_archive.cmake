# Package archives: the inflater against zlib's on one 64 MiB stream, and installing a 200 MiB package.
tovrik_add_bench(modpkg_archive SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_modpkg_archive.cpp
                 LIBS tovrik::modpkg ZLIB::ZLIB)
