# HD textures: Beetle-style upload tracking and matching over many uploads, the CRC-32 of VRAM, HDT1 checks.
tovrik_add_bench(hdtex SOURCES bench_hdtex.cpp LIBS tovrik::hdtex PNG::PNG)
