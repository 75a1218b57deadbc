# Frame-generation geometry on one core: the camera fit plus placement of 20000 triangles in four views (it shares
# a 16.7 ms frame with rendering; the goal is under 2 ms), and the history rotation of such a frame once warm.
tovrik_add_bench(fg_geometry SOURCES bench_fg_geometry.cpp LIBS tovrik::renderer)
