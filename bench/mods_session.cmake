# The mod session: a commit of a 700 MB disc image (the disc measurement) and a second commit of the same image.
tovrik_add_bench(mods_session SOURCES bench_mods_session.cpp LIBS tovrik::mods)
