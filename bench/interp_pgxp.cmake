# The interpreter's speed on a straight-line ALU/load/store loop: PGXP off and on, widescreen margin 0 and positive.
tovrik_add_bench(interp_pgxp SOURCES bench_interp_pgxp.cpp LIBS tovrik::cpu tovrik::core tovrik::device_defaults)
