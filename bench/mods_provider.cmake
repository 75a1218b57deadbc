# The launcher's mod page through the provider table: one refresh of 100 packages with 10 features of two options
# each (every package, feature and option record).
tovrik_add_bench(mods_provider SOURCES bench_mods_provider.cpp LIBS tovrik::mods)
