# Interrupt safe points: the check generated code makes before every taken branch.
tovrik_add_bench(exc SOURCES bench_exc.cpp LIBS tovrik::test_support tovrik::core tovrik::machine)
