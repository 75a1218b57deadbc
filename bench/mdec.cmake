# MDEC: a 320x240 movie frame at 24 and 15 bits, the transform per block fast against plain, and colour
# conversion per macroblock.
tovrik_add_bench(mdec SOURCES bench_mdec.cpp LIBS tovrik::test_support tovrik::core tovrik::machine)
