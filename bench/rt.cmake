# Render-thread command ring: producer cost per 64-byte record against a mutex-guarded deque, and the context
# hand-over round trip. No GL.
tovrik_add_bench(rt SOURCES bench_rt.cpp LIBS tovrik::renderer tovrik::platform)
