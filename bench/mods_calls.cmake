# The mod runtime's per-call and per-instruction tables: replacements and the override hook per dispatch, and the
# interpreter with 4096 immediate sites live against none.
tovrik_add_bench(mods_calls SOURCES bench_mods_calls.cpp
                 LIBS tovrik::test_support tovrik::mods tovrik::cpu tovrik::core tovrik::machine)
