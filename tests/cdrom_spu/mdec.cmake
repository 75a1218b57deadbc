# MDEC: the Python references drive the real decoder through a small probe program.
add_executable(mdec_probe ${CMAKE_CURRENT_LIST_DIR}/mdec_probe.cpp)
# The decoder comes through the device group, whose members' own dependencies (the disc reader) follow it.
target_link_libraries(mdec_probe PRIVATE tovrik::test_support tovrik::core tovrik::device_defaults)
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
