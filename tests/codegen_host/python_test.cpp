// Python discovery: refused Store paths and folders, the pack's interpreter first, the real python3 otherwise, and
// the LocalCache mirror of a Store Python's writes.
#include "codegen_host/host_fixture.h"

using namespace codegen_host;

TEST_F(HostTest, PythonVariablesRefuseStorePathsAndFolders) {
  // The Store is recognised from the text of the path, so a plain folder named WindowsApps is
  // enough to test the rule on any platform.
  fs::path store = dir_ / "Users/me/AppData/Local/Microsoft/WindowsApps/python3";
  write_program(store, "exit 0");
  fs::path good = dir_ / "py/python3";
  write_program(good, "exec python3 \"$@\"");
  ::setenv("ONDREL_PYTHON", store.c_str(), 1);
  ::setenv("PYTHON", (dir_ / "py").c_str(), 1);
  // Neither variable is usable: one holds a Store path, the other a folder. The search still
  // succeeds with an interpreter from elsewhere.
  ASSERT_EQ(find_python(), 1);
  EXPECT_NE(std::string(g_python), store.string());
  EXPECT_NE(std::string(g_python), (dir_ / "py").string());
  EXPECT_EQ(python_path_is_store(g_python), 0);

  ::setenv("PYTHON", good.c_str(), 1);
  ASSERT_EQ(find_python(), 1);
  EXPECT_EQ(std::string(g_python), good.string()) << "a usable PYTHON is taken after a refused ONDREL_PYTHON";
}

TEST_F(HostTest, PackInterpreterWinsOverPathAndRealPythonOtherwise) {
  ASSERT_EQ(find_python(), 1);
  std::string system_py = g_python;
  EXPECT_TRUE(fs::exists(system_py)) << system_py;

  fs::path pack = make_pack(dir_ / "pack");
  write_program(pack / "python/bin/python3", "exec python3 \"$@\"");
  ::setenv("ONDREL_TOOLCHAIN_DIR", pack.c_str(), 1);
  // Clears the result of the first search, so the pack's interpreter has to come from a new one.
  g_python[0] = 0;
  ASSERT_EQ(find_python(), 1);
  EXPECT_EQ(std::string(g_python), (pack / "python/bin/python3").string());
}

TEST_F(HostTest, StoreLocalCacheMirrorNeedsTheSeparatorAfterThePrefix) {
  fs::path lad = dir_ / "Local";
  // The mirror keeps what follows the LOCALAPPDATA prefix: Local/ondrel/toolchains maps to this
  // package's LocalCache/Local/ondrel/toolchains.
  fs::path mirrored = lad / "Packages/PythonSoftwareFoundation.Python.3.12_x/LocalCache/Local/ondrel/toolchains";
  fs::create_directories(mirrored);
  // Another app's package has the same folders; it must not be taken for Python's.
  fs::create_directories(lad / "Packages/Other.App/LocalCache/Local/ondrel/toolchains");
  ::setenv("LOCALAPPDATA", lad.c_str(), 1);
  char out[kBinCap];
  ASSERT_EQ(store_python_localcache_mirror((lad / "ondrel/toolchains").c_str(), out), 1);
  EXPECT_EQ(std::string(out), mirrored.string());
  // "Localx" begins with the prefix text, but no separator follows it.
  EXPECT_EQ(store_python_localcache_mirror((lad.string() + "x/ondrel/toolchains").c_str(), out), 0);
  EXPECT_EQ(store_python_localcache_mirror((dir_ / "elsewhere/ondrel/toolchains").c_str(), out), 0);
  // The path has the right prefix, but the package holds no such folder, so no mirror is reported.
  EXPECT_EQ(store_python_localcache_mirror((lad / "ondrel/missing").c_str(), out), 0);
  EXPECT_EQ(store_python_localcache_mirror(lad.c_str(), out), 0) << "nothing after the prefix";
  ::unsetenv("LOCALAPPDATA");
  EXPECT_EQ(store_python_localcache_mirror((lad / "ondrel/toolchains").c_str(), out), 0);
}

TEST_F(HostTest, StorePathTest) {
  // Either mark is enough by itself: the WindowsApps folder or the package name.
  EXPECT_EQ(python_path_is_store("/x/WindowsApps/python.exe"), 1);
  EXPECT_EQ(python_path_is_store("/p/PythonSoftwareFoundation.Python.3.12/python"), 1);
  EXPECT_EQ(python_path_is_store("/usr/bin/python3"), 0);
  EXPECT_EQ(python_path_is_store(""), 0);
  EXPECT_EQ(python_path_is_store(nullptr), 0);
}
