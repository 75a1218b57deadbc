# Plugin hooks per guest call and instruction: function entry with 0 to 1000 hooks, one instruction hook, and the
# interpreter with an instruction hook active against none.
tovrik_add_bench(mods_hooks SOURCES bench_mods_hooks.cpp
                 LIBS tovrik::test_support tovrik::mods tovrik::cpu tovrik::core tovrik::machine)
