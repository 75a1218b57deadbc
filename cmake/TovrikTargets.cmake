# Helpers that keep every subsystem's CMakeLists.txt short and alike.
#
# tovrik_add_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
#   Static library tovrik_<name> (alias tovrik::<name>). Sources include headers as
#   "<subsystem>/<file>.h" from runtime/ and contract headers by bare name from runtime/include.
# tovrik_add_test(<name> [RESOURCE_LOCK <resource>] SOURCES ... [LIBS ...] [LABELS ...])
#   GoogleTest executable; every case becomes a ctest test labelled "unit" plus LABELS; its own sources (those of
#   tests/) compile with TOVRIK_TEST_CODE_OPTIONS. Cases that hold the same RESOURCE_LOCK (the sound device, say)
#   never run beside each other; they still run beside every other case.
#   Tests run with the source tree in TOVRIK_SOURCE_DIR, the build folder in TOVRIK_BINARY_DIR (every test program
#   also has the demo's description and disc in TOVRIK_DEMO_TOML and TOVRIK_DEMO_CUE, tests/CMakeLists.txt), and a
#   scratch folder in TOVRIK_TEST_TMP (tests/support/test_tmp.h makes one per case, or one elsewhere where the code
#   under test cares where it lies).
# tovrik_nosan_program(<target>)
#   A program whose every test is labelled nosan: a sanitizer build leaves it out of its default build, as the
#   sanitizer passes run none of its cases (tovrik_add_test does this itself for LABELS nosan).

function(tovrik_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(tovrik_${name} STATIC ${A_SOURCES})
  add_library(tovrik::${name} ALIAS tovrik_${name})
  target_include_directories(tovrik_${name} PUBLIC ${PROJECT_SOURCE_DIR}/runtime ${PROJECT_SOURCE_DIR}/runtime/include)
  if(A_DEPS)
    target_link_libraries(tovrik_${name} PUBLIC ${A_DEPS})
  endif()
  if(A_PRIVATE_DEPS)
    target_link_libraries(tovrik_${name} PRIVATE ${A_PRIVATE_DEPS})
  endif()
endfunction()

function(tovrik_nosan_program target)
  if(TOVRIK_SANITIZE OR TOVRIK_SANITIZE_THREAD)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
endfunction()

function(tovrik_add_test name)
  cmake_parse_arguments(A "" "RESOURCE_LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(test_${name} ${A_SOURCES})
  # The test's own sources (those of tests/) take TOVRIK_TEST_CODE_OPTIONS; runtime sources and generated code
  # compiled into the program keep theirs.
  set(tests_dir ${PROJECT_SOURCE_DIR}/tests)
  set(build_dir ${PROJECT_BINARY_DIR})
  foreach(src IN LISTS A_SOURCES)
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE abs)
    cmake_path(IS_PREFIX tests_dir "${abs}" NORMALIZE own)
    cmake_path(IS_PREFIX build_dir "${abs}" NORMALIZE built)
    if(own AND NOT built)
      set_property(SOURCE ${src} APPEND PROPERTY COMPILE_OPTIONS ${TOVRIK_TEST_CODE_OPTIONS})
    endif()
  endforeach()
  if("nosan" IN_LIST A_LABELS)
    tovrik_nosan_program(test_${name})
  endif()
  target_link_libraries(test_${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(test_${name} PRIVATE
    TOVRIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TOVRIK_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(tmp ${PROJECT_BINARY_DIR}/test-tmp/${name})
  # The game program a test starts plays at once: its launcher window waits for a player. A test of the launcher
  # asks for it (--launcher) or clears the variable. It is a property of its own: discovery writes each item of a
  # list value apart, which would cut a second variable out of ENVIRONMENT and the properties after it.
  set(extra)
  if(A_RESOURCE_LOCK)
    list(APPEND extra RESOURCE_LOCK ${A_RESOURCE_LOCK})
  endif()
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    # A case in an X server of its own draws through the software GL driver, whose threads take every core: two of
    # ctest's slots each, so a parallel run does not crowd the machine with windows.
    list(APPEND extra PROCESSORS 2)
  endif()
  gtest_discover_tests(test_${name}
    DISCOVERY_TIMEOUT 60 TEST_LIST test_${name}_CASES
    PROPERTIES ENVIRONMENT "TOVRIK_TEST_TMP=${tmp}" ENVIRONMENT_MODIFICATION "PSX_NO_LAUNCHER=set:1" TIMEOUT 300
    ${extra})
  # Discovery writes a property list that cannot carry a list value, so the labels are set by a script of our own
  # that ctest reads after the discovered cases.
  set(labels_script ${CMAKE_CURRENT_BINARY_DIR}/test_${name}_labels.cmake)
  set(labels unit ${A_LABELS})
  file(WRITE ${labels_script}
    "foreach(test IN LISTS test_${name}_CASES)\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${labels}\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_script})
endfunction()

# tovrik_lock_cases(<name> <regex> <resource>)
#   The cases of test_<name> whose names match <regex> hold <resource> (a share of the machine that is not the
#   test's own, such as the netplay UDP ports) and so never run beside another case that holds it.
function(tovrik_lock_cases name regex resource)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/test_${name}_lock_${resource}.cmake)
  file(WRITE ${script}
    "foreach(test IN LISTS test_${name}_CASES)\n"
    "  if(test MATCHES \"${regex}\")\n"
    "    set_tests_properties(\"\${test}\" PROPERTIES RESOURCE_LOCK ${resource})\n"
    "  endif()\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# tovrik_subsystem(<name> [DEPS ...] [PRIVATE_DEPS ...])
#   The subsystem library from every .c/.cpp file in the calling folder (found again whenever a file is added), but
#   its <name>_at_start.cpp (tovrik_attach_at_start).
function(tovrik_subsystem name)
  cmake_parse_arguments(A "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER srcs EXCLUDE REGEX "/${name}_at_start\\.cpp$")
  list(SORT srcs)
  if(NOT srcs)
    add_library(tovrik_${name} INTERFACE)
    add_library(tovrik::${name} ALIAS tovrik_${name})
    target_include_directories(tovrik_${name} INTERFACE ${PROJECT_SOURCE_DIR}/runtime ${PROJECT_SOURCE_DIR}/runtime/include)
    if(A_DEPS)
      target_link_libraries(tovrik_${name} INTERFACE ${A_DEPS})
    endif()
    return()
  endif()
  tovrik_add_library(${name} SOURCES ${srcs} DEPS ${A_DEPS} PRIVATE_DEPS ${A_PRIVATE_DEPS})
endfunction()

# tovrik_attach_at_start(<name>)
#   Compiles the library's <name>_at_start.cpp into every program that links tovrik_<name>: its initialiser fills in
#   the hook tables the floors below own with the library's functions before main runs, so that no link that leaves
#   the library's functions unreferenced drops them (a static library's member is linked only when something calls
#   it, and the floors below call it only through their tables).
function(tovrik_attach_at_start name)
  target_sources(tovrik_${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/${name}_at_start.cpp)
endfunction()

# tovrik_subsystem_tests(<name> [LIBS ...] [LABELS ...])
#   One test program test_<name> from every *_test.cpp in the calling folder; nothing while there is none.
function(tovrik_subsystem_tests name)
  cmake_parse_arguments(A "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  list(SORT srcs)
  if(srcs)
    tovrik_add_test(${name} SOURCES ${srcs} LIBS ${A_LIBS} LABELS ${A_LABELS})
  endif()
endfunction()

# tovrik_link_group(<group> <member>...)
#   Interface target tovrik::<group> (the README's layer table): libraries of one floor that call one another both
#   ways, linked as one rescanned group with their own dependencies after it, so that a program that names one of
#   those earlier on its link line still finds it after the objects the group pulls in. Programs and the floors
#   above link the group, never a member alone.
function(tovrik_link_group group)
  set(members)
  set(names)
  foreach(m IN LISTS ARGN)
    list(APPEND members tovrik_${m})
    list(APPEND names tovrik_${m} tovrik::${m})
  endforeach()
  set(after)
  foreach(m IN LISTS members)
    get_target_property(deps ${m} INTERFACE_LINK_LIBRARIES)
    if(deps)
      list(APPEND after ${deps})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES after)
  list(REMOVE_ITEM after ${names})
  list(JOIN members "," joined)
  add_library(tovrik_${group} INTERFACE)
  add_library(tovrik::${group} ALIAS tovrik_${group})
  target_link_libraries(tovrik_${group} INTERFACE "$<LINK_GROUP:RESCAN,${joined}>" ${after})
endfunction()
