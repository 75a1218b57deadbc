// Chooses the Python interpreter that runs the code generator, the disc-set tool and the rebuild helper, refusing
// Store-installed Pythons, and maps paths a Store Python wrote to its private LocalCache copy. Main thread during
// launcher set-up, or the launcher's job thread.
#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "overlay/codegen_host/codegen_host.h"

namespace codegen_host {

// Matching works on an ASCII-lowercased copy of at most kPathCap - 1 bytes, so
// "C:/x/Microsoft/WindowsApps/python.exe" is recognised whatever its case. Null and empty paths
// give 0, which is why python_env_usable also asks whether the file exists.
int python_path_is_store(const char* path) {
  if (!path || !path[0]) return 0;
  std::string s(path, strnlen(path, kPathCap - 1));
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s.find("windowsapps") != std::string::npos || s.find("pythonsoftwarefoundation") != std::string::npos;
}

int python_env_usable(const char* path) { return file_exists(path) && !python_path_is_store(path); }

// The Windows names directly in the folder must pass the Store test, while the bin/ names need
// only exist. The first candidate that qualifies decides the result.
int python_exe_under_py_root(const char* folder, char* out, size_t size) {
  if (!dir_exists(folder)) return 0;
  char cand[kBinCap];
  for (const char* name : {"python.exe", "python3.exe"})
    if (join_path(cand, sizeof cand, folder, name) && python_env_usable(cand)) return copy_fit(out, size, cand);
  for (const char* name : {"bin/python3", "bin/python"})
    if (join_path(cand, sizeof cand, folder, name) && file_exists(cand)) return copy_fit(out, size, cand);
  return 0;
}

// The LOCALAPPDATA prefix is swapped for a package's private folder. With LOCALAPPDATA=/u/Local,
// the path /u/local/ondrel/x leaves "ondrel/x" and gives
// /u/Local/Packages/PythonSoftwareFoundation.Python.<suffix>/LocalCache/Local/ondrel/x, if that
// exists. The buffer at out must hold kBinCap bytes.
int store_python_localcache_mirror(const char* path, char* out) {
  std::string keep;
  const char* lad = host_getenv("LOCALAPPDATA", &keep);
  if (!lad || !lad[0] || !path || !path[0]) return 0;
  size_t n = std::strlen(lad);
  if (std::strlen(path) <= n) return 0;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(path[i])) != std::tolower(static_cast<unsigned char>(lad[i])))
      return 0;
  // Without the separator test, /u/Local2/x would pass as lying below /u/Local.
  if (path[n] != '/' && path[n] != '\\') return 0;
  const char* rest = path + n;
  while (*rest == '/' || *rest == '\\') ++rest;
  if (!*rest) return 0;
  std::string packages = std::string(lad) + "/Packages";
  DIR* d = ::opendir(packages.c_str());
  if (!d) return 0;
  int found = 0;
  static const char kPrefix[] = "PythonSoftwareFoundation.Python.";
  while (!found) {
    struct dirent* e = ::readdir(d);
    if (!e) break;
    if (std::strncmp(e->d_name, kPrefix, sizeof kPrefix - 1) != 0) continue;
    std::string pkg = packages + "/" + e->d_name;
    if (!dir_exists(pkg.c_str())) continue;
    std::string cand = pkg + "/LocalCache/Local/" + rest;
    if (path_exists(cand.c_str())) found = copy_fit(out, kBinCap, cand.c_str());
  }
  ::closedir(d);
  return found;
}

// The interpreter a probe program reports as sys.executable, when it is a real file outside the Store.
static int probe_interpreter(const char* program) {
  char line[kPathCap];
  if (!capture_cmd_first_line({program, "-c", "import sys; print(sys.executable)"}, line)) return 0;
  if (!python_env_usable(line)) return 0;
  return copy_fit(g_python, sizeof g_python, line);
}

// The order is the precedence: the two variables, the active pack's own python folder, then
// whatever the machine offers. activate_toolchain_path sets ONDREL_PYTHON to the pack's
// interpreter, so after activation the first step can settle it.
int find_python() {
  std::string keep;
  for (const char* var : {"ONDREL_PYTHON", "PYTHON"}) {
    const char* v = host_getenv(var, &keep);
    if (v && python_env_usable(v) && copy_fit(g_python, sizeof g_python, v)) return 1;
  }
  char bin[kBinCap];
  if (resolve_toolchain_bin(bin, sizeof bin)) {
    char root[kBinCap], py_root[kBinCap], exe[kToolCap];
    if (parent_dir(root, sizeof root, bin) && join_path(py_root, sizeof py_root, root, "python") &&
        python_exe_under_py_root(py_root, exe, sizeof exe) && copy_fit(g_python, sizeof g_python, exe))
      return 1;
  }
  if (probe_interpreter("python3") || probe_interpreter("python")) return 1;
  // Reached when neither name reported a usable interpreter. A name found on PATH is then accepted
  // without being run, provided its path is not a Store one.
  for (const char* name : {"python3", "python"}) {
    std::string full = host_which(name);
    if (!full.empty() && !python_path_is_store(full.c_str()) && copy_fit(g_python, sizeof g_python, full.c_str()))
      return 1;
  }
  return 0;
}

}  // namespace codegen_host
