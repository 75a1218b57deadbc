# Generated-code contract: dispatch overhead per call through the BIOS table and through the title glue.
tovrik_add_bench(contract SOURCES bench_contract.cpp LIBS tovrik::cpu tovrik::core tovrik::machine)
