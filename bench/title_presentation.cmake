# The title's keeper-numbers plugin per guest vblank, with all 22 player records to draw.
tovrik_add_bench(title_presentation SOURCES bench_title_presentation.cpp
                 LIBS tovrik::title_presentation tovrik::test_support tovrik::mods tovrik::cpu tovrik::core
                      tovrik::machine)
