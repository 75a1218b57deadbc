# The on-screen display: the per-frame question and picture with nothing changed, and a full rebuild of a
# three-line picture, on the tests' guest machine (the display asks rewind and the save-state menu about theirs).
tovrik_add_bench(osd SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_osd.cpp
                 LIBS tovrik::test_support tovrik::state tovrik::cpu tovrik::core tovrik::machine)
