# The title features: the archive's LZ codec (a 4 MiB entry packed with the linked index and with the ordered map of
# position lists, same bytes, and unpacked) and the translation's dispatch hook (off, armed with registers that hold
# no text, armed with four 500-byte texts to replace).
tovrik_add_bench(title SOURCES bench_title.cpp
                 LIBS tovrik::title tovrik::test_support tovrik::cpu tovrik::core tovrik::machine)
