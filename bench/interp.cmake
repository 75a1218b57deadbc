# The interpreter: guest instructions per host second on a 10^7-iteration loop, every per-instruction duty on.
tovrik_add_bench(interp SOURCES bench_interp.cpp LIBS tovrik::test_support tovrik::cpu tovrik::core tovrik::machine)
