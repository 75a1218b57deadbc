# Presentation's timing records without GL: ns per sample of both dynamic-resolution controllers and per
# frame-generation planning step (with the allocations they make, which must be none), and the frame pacer's
# wake-up lateness against its deadline over 600 frames at 60 Hz. Reported, not gated.
tovrik_add_bench(present_timing SOURCES bench_present_timing.cpp LIBS tovrik::renderer tovrik::core tovrik::machine)
