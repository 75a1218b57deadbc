# The demo title booted from its disc by our kernel, headless with the software renderer: frames and guest cycles
# per host second with the title module generated from its executable against the title interpreted, their ratio
# from one run; each scene's frames per second, real-time multiple and guest CPU share; and the disc tool's mastering
# speed.
if(TARGET demo_disc)
  include(${PROJECT_SOURCE_DIR}/tools/codegen/codegen.cmake)
  tovrik_codegen_title(demo_bench_gen NAME demo_bench EXE ${TOVRIK_DEMO_EXE} DESC ${PROJECT_SOURCE_DIR}/demo/title.json
                       DEPENDS demo_exe)
  tovrik_add_bench(demo SOURCES bench_demo.cpp ${demo_bench_gen}
                   LIBS tovrik::openbios tovrik::guest_session tovrik::core tovrik::machine tovrik::platform)
  target_include_directories(bench_demo PRIVATE ${demo_bench_gen_DIR} ${TOVRIK_DEMO_DIR}/gen)
  add_dependencies(bench_demo demo_disc demo_symbols openbios_rom)
  target_compile_definitions(bench_demo PRIVATE TOVRIK_OPENBIOS_ROM="${TOVRIK_OPENBIOS_ROM}"
                             TOVRIK_DEMO_CUE="${TOVRIK_DEMO_CUE}" TOVRIK_DEMO_DIR="${TOVRIK_DEMO_DIR}" PYTHON3="${Python3_EXECUTABLE}"
                             MKDISC="${PROJECT_SOURCE_DIR}/tools/mkdisc/mkdisc.py")
endif()
