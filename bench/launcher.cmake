# The launcher core: its digests over 64 MiB (SHA-1 against the runtime's SHA-256 and CRC-32), building the model
# for a three-disc set judged by the runtime's own disc verdict, the settings rows' label enumeration and the job
# poll.
tovrik_add_bench(launcher SOURCES bench_launcher.cpp
                 LIBS tovrik::launcher_core tovrik::disc_launch tovrik::cpu tovrik::core tovrik::machine)
target_include_directories(bench_launcher PRIVATE ${PROJECT_SOURCE_DIR}/tests/disc)
