# Applying a plan: sector reads through the flat disc interface with and without the plan's disc changes, and the
# build of a full-size derived disc by the real xdelta3 (decoding and hashing apart).
tovrik_add_bench(mods_apply SOURCES bench_mods_apply.cpp LIBS tovrik::mods)
