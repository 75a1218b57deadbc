# The texture-pack session's draw lookup: the GL variant with no session, answered from the renderer's cache, and
# with a Beetle-style match and a ready image (ns), and a frame of 1,000 replaced sprites on llvmpipe against the
# same frame with no pack (the ratio). Reported, not gated.
if(TARGET tovrik_gl_test_support)
  tovrik_add_bench(hdtex_session SOURCES bench_hdtex_session.cpp
                   LIBS tovrik::gl_test_support tovrik::renderer tovrik::test_support tovrik::core tovrik::machine
                        PNG::PNG ZLIB::ZLIB PkgConfig::XXHASH)
  target_include_directories(bench_hdtex_session PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tests/hdtex)
endif()
