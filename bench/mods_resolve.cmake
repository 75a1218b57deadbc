# Mod resolution: the plan-wide write collision check on many writes of one target, and resolve over 200 scanned
# packages.
tovrik_add_bench(mods_resolve SOURCES bench_mods_resolve.cpp LIBS tovrik::mods)
