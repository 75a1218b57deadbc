# The demo title's executable, built with the guest cross compiler against our kernel's call stubs into
# ${PROJECT_BINARY_DIR}/demo/TVRK_000.01 (its name on the disc), target demo_exe. Included by demo/ (which masters
# the disc around it) and by the program's build when the demo is its title; the rule is made once.
include_guard(GLOBAL)
include(TovrikGuest)

set(TOVRIK_DEMO_DIR ${PROJECT_BINARY_DIR}/demo CACHE INTERNAL "")
set(TOVRIK_DEMO_EXE ${TOVRIK_DEMO_DIR}/TVRK_000.01 CACHE INTERNAL "")

# A function, so that its variables stay out of the including folder.
function(tovrik_demo_exe_rule)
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
endfunction()
tovrik_demo_exe_rule()
