# The phase sampler's cost to the main thread: bench_mix's generated code in guest instructions per host second
# with no sampler, then with the sampler thread running (its ratio is what sampling costs emulation), and one
# count into a hot-address table. Needs the guest programs (built with the tests).
if(TARGET guest_bench_mix)
  include(${PROJECT_SOURCE_DIR}/tools/codegen/codegen.cmake)
  tovrik_codegen_title(phase_sampler_gen NAME bench_mix_phase EXE ${TOVRIK_GUEST_DIR}/bench_mix.exe DEPENDS guest_bench_mix)
  tovrik_add_bench(phase_sampler SOURCES bench_phase_sampler.cpp ${PROJECT_SOURCE_DIR}/tests/codegen/guest_runner.cpp
                   ${phase_sampler_gen} LIBS tovrik::guest_session tovrik::debug tovrik::cpu tovrik::core
                   tovrik::machine)
  target_include_directories(bench_phase_sampler PRIVATE ${phase_sampler_gen_DIR} ${PROJECT_SOURCE_DIR}/tests
                             ${PROJECT_SOURCE_DIR}/tests/guest/programs)
  target_compile_definitions(bench_phase_sampler PRIVATE GUEST_EXE="${TOVRIK_GUEST_DIR}/bench_mix.exe")
endif()
