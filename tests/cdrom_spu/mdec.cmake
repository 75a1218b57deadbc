# MDEC: the Python references drive the real decoder through a small probe program.
add_executable(mdec_probe ${CMAKE_CURRENT_LIST_DIR}/mdec_probe.cpp)
# The decoder comes through the device group, whose members' own dependencies (the disc reader) follow it.
target_link_libraries(mdec_probe PRIVATE tovrik::test_support tovrik::core tovrik::machine)
target_include_directories(mdec_probe PRIVATE ${PROJECT_SOURCE_DIR}/tests)
add_test(NAME mdec_reference_py COMMAND ${Python3_EXECUTABLE} -m unittest -q mdec_reference_test
         WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
set_tests_properties(mdec_reference_py PROPERTIES LABELS "unit" ENVIRONMENT "MDEC_PROBE=$<TARGET_FILE:mdec_probe>")

# The end-to-end guest program, and what the model says its two passes must leave in RAM.
include(TovrikGuest)
tovrik_guest_program(mdec_frame crt0.S mdec_frame.c mdec_frame_irq.S)
set(mdec_expect_dir ${PROJECT_BINARY_DIR}/mdec)
set(mdec_frame_header ${PROJECT_SOURCE_DIR}/tests/guest/programs/mdec_frame_stream.h)
add_custom_command(OUTPUT ${mdec_expect_dir}/frame_24.bin ${mdec_expect_dir}/frame_15.bin
  COMMAND ${CMAKE_COMMAND} -E make_directory ${mdec_expect_dir}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/mdec_model.py frame-expect ${mdec_frame_header}
          ${mdec_expect_dir}/frame_24.bin ${mdec_expect_dir}/frame_15.bin
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/mdec_model.py ${mdec_frame_header} COMMENT "mdec: the model's frame output" VERBATIM)
add_custom_target(mdec_frame_expect DEPENDS ${mdec_expect_dir}/frame_24.bin ${mdec_expect_dir}/frame_15.bin)
if(TARGET test_cdrom_spu)
  add_dependencies(test_cdrom_spu guest_mdec_frame mdec_frame_expect)
  target_compile_definitions(test_cdrom_spu PRIVATE TOVRIK_GUEST_DIR="${TOVRIK_GUEST_DIR}"
                             MDEC_FRAME_EXPECT_DIR="${mdec_expect_dir}")
  target_include_directories(test_cdrom_spu PRIVATE ${PROJECT_SOURCE_DIR}/tests/guest/programs)
endif()

# The MDEC's output as a title takes it: mdec_rules.exe compiled as this test's title module and interpreted (the
# generated-code tests' runner), and run by tovrik-game, against the test's own decode.
include(${PROJECT_SOURCE_DIR}/tools/codegen/codegen.cmake)
find_package(PNG REQUIRED)
tovrik_guest_program(mdec_rules crt0.S mdec_rules.c)
tovrik_codegen_title(mdec_rules_gen NAME mdec_rules EXE ${TOVRIK_GUEST_DIR}/mdec_rules.exe DEPENDS guest_mdec_rules)
tovrik_add_test(mdec_rules SOURCES ${CMAKE_CURRENT_LIST_DIR}/mdec_rules_guest.cpp
                ${PROJECT_SOURCE_DIR}/tests/codegen/guest_runner.cpp ${mdec_rules_gen}
                LIBS tovrik::guest_session tovrik::cpu tovrik::core tovrik::platform tovrik::machine PNG::PNG)
target_include_directories(test_mdec_rules PRIVATE ${mdec_rules_gen_DIR} ${PROJECT_SOURCE_DIR}/tests/guest/programs)
target_compile_definitions(test_mdec_rules PRIVATE TOVRIK_GUEST_DIR="${TOVRIK_GUEST_DIR}"
                           TOVRIK_GAME="$<TARGET_FILE:tovrik-game>")
add_dependencies(test_mdec_rules tovrik-game)
