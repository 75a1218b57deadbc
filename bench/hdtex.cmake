# HD textures: Beetle-style upload tracking and matching over many uploads, the CRC-32 of VRAM, HDT1 checks,
# replacement image decoding, preload on several threads, leases of ready images, and the DuckStation-style
# catalogue and name parser.
tovrik_add_bench(hdtex SOURCES bench_hdtex.cpp
                 LIBS tovrik::renderer PNG::PNG JPEG::JPEG PkgConfig::WEBPMUX PkgConfig::WEBP ZLIB::ZLIB)
target_include_directories(bench_hdtex PRIVATE ${PROJECT_SOURCE_DIR}/tests/hdtex ${PROJECT_SOURCE_DIR}/runtime)
