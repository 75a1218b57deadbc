# The demo's media tools (tools/media): tovrik-media, built for the host and run by the demo's disc rules
# (demo/demo.cmake) on the pictures and sounds demo/make_media.py writes. Included once, by demo/demo.cmake.
include_guard(GLOBAL)
set(TOVRIK_MEDIA_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "")
add_library(tovrik_media_lib STATIC ${TOVRIK_MEDIA_DIR}/media_wav.cpp ${TOVRIK_MEDIA_DIR}/adpcm.cpp ${TOVRIK_MEDIA_DIR}/movie.cpp
            ${TOVRIK_MEDIA_DIR}/fmv_hd.cpp)
target_include_directories(tovrik_media_lib PUBLIC ${TOVRIK_MEDIA_DIR})
target_compile_features(tovrik_media_lib PUBLIC cxx_std_20)
add_executable(tovrik-media ${TOVRIK_MEDIA_DIR}/tovrik_media.cpp)
target_link_libraries(tovrik-media PRIVATE tovrik_media_lib)
target_include_directories(tovrik-media PRIVATE ${STB_INCLUDE_DIR})
