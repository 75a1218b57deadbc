# Mod package manager: manifest reading (every start reads every package's manifest).
tovrik_add_bench(modpkg SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_modpkg.cpp LIBS tovrik::modpkg)
