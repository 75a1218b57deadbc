# The launch layer's searches and checks: BIOS lookup over a full bios/ folder, and (with disc choice) the disc
# verdict's whole-image CRC and the disc search beside the executable.
tovrik_add_bench(disc_launch SOURCES bench_disc_launch.cpp
                 LIBS tovrik::disc_launch tovrik::cpu tovrik::core tovrik::machine)
