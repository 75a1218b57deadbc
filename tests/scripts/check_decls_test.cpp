// scripts/check-decls on this checkout's headers, and on a scratch source tree of two headers: the owner's, which
// stays, and a second one written per case, which either declares one of the owner's names again (the check fails,
// naming both headers) or only looks as if it did (the check passes).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/plat_process.h"
#include "support/test_tmp.h"

namespace fs = std::filesystem;

namespace {

struct Ran {
  uint32_t code = 0;
  std::string out;
};

Ran check_decls(const fs::path& root) {
  Ran r;
  PlatSpawnOptions opt;
  opt.stdin_null = true;
  const PlatRunResult res =
      plat_run({(fs::path(TOVRIK_SOURCE_DIR) / "scripts" / "check-decls").string(), root.string()}, opt,
               [&](std::string_view l) { r.out += std::string(l) + "\n"; }, nullptr, 120000);
  r.code = res.exit_code;
  if (!res.error.empty()) r.out += "(" + res.error + ")";
  return r;
}

// The owner's header of the scratch tree.
constexpr const char* kOwner =
    "#pragma once\n"
    "#include <stdint.h>\n"
    "#ifdef __cplusplus\n"
    "extern \"C\" {\n"
    "#endif\n"
    "int dev_read(uint32_t addr);\n"
    "extern int g_dev_level;\n"
    "extern void (*g_dev_hook)(int level);\n"
    "uint32_t dev_span(uint32_t first,\n"
    "                  uint32_t count);\n"
    "static inline int dev_clamp(int v) { return v < 0 ? 0 : v; }\n"
    "struct DevRegs { int read(void); };\n"
    "#ifdef __cplusplus\n"
    "}\n"
    "namespace dev { void reset(void); }\n"
    "#endif\n";

// A scratch tree: the owner's header in runtime/dev, `other` as runtime/user/user_neighbours.h.
fs::path tree(const std::string& other) {
  const fs::path root = tovrik_test_dir();
  fs::create_directories(root / "runtime/dev");
  fs::create_directories(root / "runtime/user");
  std::ofstream(root / "runtime/dev/dev.h") << kOwner;
  std::ofstream(root / "runtime/user/user_neighbours.h") << other;
  return root;
}

}  // namespace

TEST(CheckDecls, ThisCheckoutDeclaresEachNameOnce) {
  const Ran r = check_decls(TOVRIK_SOURCE_DIR);
  EXPECT_EQ(r.code, 0u) << r.out;
  EXPECT_NE(r.out.find("each declared in one"), std::string::npos) << r.out;
}

TEST(CheckDecls, ASecondDeclarationFailsNamingBothHeaders) {
  struct Case {
    const char* other;
    const char* expect;  // the line of check-decls' report
  };
  const Case cases[] = {
      {"extern \"C\" int dev_read(uint32_t addr);\n", "  dev_read (function): runtime/dev/dev.h:6, "
                                                       "runtime/user/user_neighbours.h:1\n"},
      // A type that drifted is the fault C linkage hides from the compiler.
      {"extern \"C\" {\nint dev_read(int addr);\n}\n", "  dev_read (function): runtime/dev/dev.h:6, "
                                                        "runtime/user/user_neighbours.h:2\n"},
      {"#include <stdint.h>\nextern int other_level, g_dev_level;\n",
       "  g_dev_level (variable): runtime/dev/dev.h:7, runtime/user/user_neighbours.h:2\n"},
      {"extern void (*g_dev_hook)(int);\n", "  g_dev_hook (variable): runtime/dev/dev.h:8, "
                                           "runtime/user/user_neighbours.h:1\n"},
      {"// the device's span\nuint32_t dev_span(uint32_t first, uint32_t count);\n",
       "  dev_span (function): runtime/dev/dev.h:9, runtime/user/user_neighbours.h:2\n"},
      {"namespace dev {\nvoid reset(void);\n}\n", "  dev::reset (function): runtime/dev/dev.h:15, "
                                                 "runtime/user/user_neighbours.h:2\n"},
  };
  for (const Case& c : cases) {
    const Ran r = check_decls(tree(c.other));
    EXPECT_EQ(r.code, 1u) << c.other << r.out;
    EXPECT_NE(r.out.find("1 names are declared in more than one header"), std::string::npos) << c.other << r.out;
    EXPECT_NE(r.out.find(c.expect), std::string::npos) << c.other << r.out;
  }
}

TEST(CheckDecls, WhatOnlyLooksLikeASecondDeclarationPasses) {
  const char* const others[] = {
      "static inline int dev_clamp(int v) { return v; }\n",    // each header's own
      "struct UserRegs { int read(void); int dev_read(uint32_t addr); };\n",  // members
      "namespace user { void reset(void); }\n",                // another namespace's name
      "// int dev_read(uint32_t addr);\n/* extern int g_dev_level; */\n",
      "#define dev_read(a) dev_read_fast(a)\n",
      "inline int user_poll(void) { int dev_read(unsigned addr); return dev_read(0); }\n",  // a body's own
      "static const char* kName = \"int dev_read(uint32_t addr);\";\n",
  };
  for (const char* other : others) {
    const Ran r = check_decls(tree(other));
    EXPECT_EQ(r.code, 0u) << other << r.out;
    EXPECT_NE(r.out.find("check-decls: "), std::string::npos) << other << r.out;
  }
}
