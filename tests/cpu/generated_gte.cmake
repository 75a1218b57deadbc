# The GTE/PGXP guest function (tests/guest/programs/gte_pgxp.S) translated by the code generator and compiled into
# a test program of its own, which runs it both generated and interpreted. Only the function bodies are compiled:
# the title dispatch file belongs to a program with a code-generation host.
set(gte_gen_dir ${PROJECT_BINARY_DIR}/generated/gte_pgxp)
set(gte_gen_exe ${PROJECT_BINARY_DIR}/guest/gte_pgxp.exe)
file(GLOB codegen_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/codegen/*.py
     ${PROJECT_SOURCE_DIR}/tools/codegen/tovrik_codegen/*.py)
add_custom_command(
  OUTPUT ${gte_gen_dir}/psx_game_funcs_000.c ${gte_gen_dir}/psx_game_dispatch.c ${gte_gen_dir}/psx_codegen_module.h
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/codegen/codegen.py title ${gte_gen_exe} --out ${gte_gen_dir}
  DEPENDS ${gte_gen_exe} ${codegen_sources}
  COMMENT "codegen: gte_pgxp.exe" VERBATIM)
tovrik_generated_c(${gte_gen_dir}/psx_game_funcs_000.c)
tovrik_add_test(cpu_generated
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/generated/gte_generated_test.cpp ${gte_gen_dir}/psx_game_funcs_000.c
  LIBS tovrik::cpu tovrik::core tovrik::machine)
target_include_directories(test_cpu_generated PRIVATE ${gte_gen_dir} ${PROJECT_SOURCE_DIR}/tests/guest/programs
                           ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(test_cpu_generated PRIVATE TOVRIK_GUEST_DIR="${PROJECT_BINARY_DIR}/guest")
add_dependencies(test_cpu_generated guest_gte_pgxp)
