# Widescreen engine: a frame of an ordering table through the UI prepass, list validation and GP0, widescreen
# off against stretch mode with automatic HUD squashing; cull-site lookups and the aspect-cone test.
tovrik_add_bench(ws SOURCES bench_ws.cpp gpu_bench_support.cpp LIBS tovrik::gpu)
