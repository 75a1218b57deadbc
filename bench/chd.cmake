# CHD reading: sequential throughput and hunk-decode latency per codec.
tovrik_add_bench(chd SOURCES bench_chd.cpp LIBS tovrik::disc)
