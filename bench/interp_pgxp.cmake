# The interpreter's speed on a straight-line ALU/load/store loop, with PGXP off and on.
tovrik_add_bench(interp_pgxp SOURCES bench_interp_pgxp.cpp LIBS tovrik::cpu tovrik::core tovrik::device_defaults)
