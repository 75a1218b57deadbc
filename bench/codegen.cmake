# Generated code against the interpreter on the same compute-heavy guest program (bench_mix), in guest
# instructions per host second, with their ratio from one run. Needs the guest programs (built with the tests).
# bench_codegen_no_last_block is the same program with the cycle profile's block record compiled out: its
# generated_ips against bench_codegen's is what the record costs.
if(TARGET guest_bench_mix)
  include(${PROJECT_SOURCE_DIR}/tools/codegen/codegen.cmake)
  tovrik_codegen_title(bench_mix_gen NAME bench_mix_bench EXE ${TOVRIK_GUEST_DIR}/bench_mix.exe DEPENDS guest_bench_mix)
  foreach(variant codegen codegen_no_last_block)
    tovrik_add_bench(${variant} SOURCES bench_codegen.cpp ${PROJECT_SOURCE_DIR}/tests/codegen/guest_runner.cpp
                     ${bench_mix_gen} LIBS tovrik::guest_session tovrik::cpu tovrik::core tovrik::machine)
    target_include_directories(bench_${variant} PRIVATE ${bench_mix_gen_DIR} ${PROJECT_SOURCE_DIR}/tests
                               ${PROJECT_SOURCE_DIR}/tests/guest/programs)
    target_compile_definitions(bench_${variant} PRIVATE GUEST_EXE="${TOVRIK_GUEST_DIR}/bench_mix.exe")
  endforeach()
  target_compile_definitions(bench_codegen_no_last_block PRIVATE PSX_CODEGEN_NO_LAST_BLOCK)
endif()
