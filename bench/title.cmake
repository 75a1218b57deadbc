# The title archive's LZ codec: packing a 4 MiB entry with the linked index and with the ordered map of position
# lists (same bytes), and unpacking it.
tovrik_add_bench(title SOURCES bench_title.cpp LIBS tovrik::title)
