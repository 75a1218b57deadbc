# The demo title: its executable, built with the guest cross compiler against our kernel's call stubs into
# ${PROJECT_BINARY_DIR}/demo/TVRK_000.01 (its name on the disc, target demo_exe), and its disc image
# ${PROJECT_BINARY_DIR}/demo/demo.cue and demo.bin, mastered by our disc tool from SYSTEM.CNF, the executable and
# data/TEX.BIN (target demo_disc). Included by the top folder and by the program's build when the demo is its
# title; the rules are made once. (No CMakeLists.txt in demo/: game.toml's paths are relative to the project root,
# which is the first folder above the file with such a marker.)
include_guard(GLOBAL)
include(TovrikGuest)

set(TOVRIK_DEMO_DIR ${PROJECT_BINARY_DIR}/demo CACHE INTERNAL "")
set(TOVRIK_DEMO_EXE ${TOVRIK_DEMO_DIR}/TVRK_000.01 CACHE INTERNAL "")
set(TOVRIK_DEMO_CUE ${TOVRIK_DEMO_DIR}/demo.cue CACHE INTERNAL "")

# A function, so that its variables stay out of the including folder.
function(tovrik_demo_rules)
  set(here ${PROJECT_SOURCE_DIR}/demo)
  set(demo_sources start.S demo_main.c demo_gpu.c demo_cube.c demo_sound.c demo_card.c demo_crc.c)
  file(GLOB demo_headers CONFIGURE_DEPENDS ${here}/src/*.h)
  set(demo_kernel ${PROJECT_SOURCE_DIR}/kernel/include)
  set(demo_cflags ${TOVRIK_GUEST_CFLAGS} -Wall -Wextra -Werror -I${here}/src)
  set(objs)
  foreach(src IN LISTS demo_sources)
    get_filename_component(stem ${src} NAME_WE)
    set(obj ${TOVRIK_DEMO_DIR}/obj/${stem}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${TOVRIK_DEMO_DIR}/obj
      COMMAND ${TOVRIK_MIPS_GCC} ${demo_cflags} -c ${here}/src/${src} -o ${obj}
      DEPENDS ${here}/src/${src} ${demo_headers} ${demo_kernel}/kcall.h ${demo_kernel}/kabi.h
      COMMENT "demo: ${src}" VERBATIM)
    list(APPEND objs ${obj})
  endforeach()
  set(kcall_obj ${TOVRIK_DEMO_DIR}/obj/kcall.o)
  add_custom_command(OUTPUT ${kcall_obj}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TOVRIK_DEMO_DIR}/obj
    COMMAND ${TOVRIK_MIPS_GCC} ${demo_cflags} -c ${demo_kernel}/kcall.S -o ${kcall_obj}
    DEPENDS ${demo_kernel}/kcall.S
    COMMENT "demo: kcall.S" VERBATIM)
  set(elf ${TOVRIK_DEMO_DIR}/demo.elf)
  # The header's stack stays 0: Exec then takes the STACK of SYSTEM.CNF.
  add_custom_command(OUTPUT ${TOVRIK_DEMO_EXE}
    COMMAND ${TOVRIK_MIPS_GCC} ${demo_cflags} -static -Wl,--build-id=none -Wl,-T,${here}/demo.ld ${objs} ${kcall_obj}
            -o ${elf}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/psxexe/psxexe_pack.py ${elf} ${TOVRIK_DEMO_EXE} --stack 0
    DEPENDS ${objs} ${kcall_obj} ${here}/demo.ld ${PROJECT_SOURCE_DIR}/tools/psxexe/psxexe_pack.py
    COMMENT "demo: TVRK_000.01" VERBATIM)
  add_custom_target(demo_exe ALL DEPENDS ${TOVRIK_DEMO_EXE})

  set(stage ${TOVRIK_DEMO_DIR}/disc)
  set(mkdisc ${PROJECT_SOURCE_DIR}/tools/mkdisc/mkdisc.py)
  # The folder is made afresh, so a file dropped from the disc's list does not linger on it.
  add_custom_command(OUTPUT ${TOVRIK_DEMO_CUE} ${TOVRIK_DEMO_DIR}/demo.bin
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/DATA
    COMMAND ${CMAKE_COMMAND} -E copy ${here}/SYSTEM.CNF ${stage}/SYSTEM.CNF
    COMMAND ${CMAKE_COMMAND} -E copy ${TOVRIK_DEMO_EXE} ${stage}/TVRK_000.01
    COMMAND ${CMAKE_COMMAND} -E copy ${here}/data/TEX.BIN ${stage}/DATA/TEX.BIN
    COMMAND ${Python3_EXECUTABLE} ${mkdisc} ${stage} --out ${TOVRIK_DEMO_DIR}/demo --volume TOVRIK_DEMO
    DEPENDS ${TOVRIK_DEMO_EXE} ${here}/SYSTEM.CNF ${here}/data/TEX.BIN ${mkdisc}
    COMMENT "demo: demo.cue" VERBATIM)
  add_custom_target(demo_disc ALL DEPENDS ${TOVRIK_DEMO_CUE})
  add_dependencies(demo_disc demo_exe)  # the program is linked once, by its own target, before the disc copies it

  # Where the demo's functions lie, for its presentation plugin (runtime/title): read from the linked ELF.
  find_program(TOVRIK_MIPS_NM mipsel-linux-gnu-nm REQUIRED)
  set(symbols ${TOVRIK_DEMO_DIR}/gen/demo_symbols.h)
  add_custom_command(OUTPUT ${symbols}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TOVRIK_DEMO_DIR}/gen
    COMMAND ${Python3_EXECUTABLE} ${here}/demo_symbols.py ${TOVRIK_MIPS_NM} ${elf} ${symbols}
    DEPENDS ${TOVRIK_DEMO_EXE} ${here}/demo_symbols.py
    COMMENT "demo: demo_symbols.h" VERBATIM)
  add_custom_target(demo_symbols DEPENDS ${symbols})
  add_dependencies(demo_symbols demo_exe)
endfunction()
tovrik_demo_rules()
