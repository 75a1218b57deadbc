// Portable toolchain packs (bin/cmake, bin/clang, bin/ld.lld or bin/lld, optional python/, ondrel-toolchain.json):
// the cache bases, the search for the active pack, the version gate, the health test, the system toolchain as the
// fallback, and activation through the host's environment overlay. Main thread during launcher set-up, or the
// launcher's job thread.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "overlay/codegen_host/codegen_host.h"

namespace codegen_host {

static const char kPackDir[] = "cmake-clang-v1";

// The order of the result is the search priority used by resolve_toolchain_bin, so a base added
// earlier wins over a later one. Each row of out holds kBinCap bytes, and the return value is the
// number of rows filled.
int collect_toolchain_cache_bases(char out[kMaxCacheBases][kBinCap]) {
  std::string raw[kMaxCacheBases];
  int n = 0;
  // An empty string, an over-long one or one beyond kMaxCacheBases is dropped silently. A failed
  // join in under() comes back empty and so disappears here.
  auto add = [&](const std::string& s) {
    if (n < kMaxCacheBases && !s.empty() && s.size() < kBinCap) raw[n++] = s;
  };
  auto env = [](const char* name) {
    std::string keep;
    const char* v = host_getenv(name, &keep);
    return std::string(v ? v : "");
  };
  auto under = [](const std::string& base, const std::string& rest) {
    char j[kBinCap];
    return join_path(j, sizeof j, base.c_str(), rest.c_str()) ? std::string(j) : std::string();
  };
  add(env("ONDREL_TOOLCHAIN_CACHE"));
  if (std::string v = env("ONDREL_DATA_HOME"); !v.empty()) add(under(v, std::string("toolchains/") + kPackDir));
  std::string lad = env("LOCALAPPDATA");
  if (!lad.empty()) {
    add(under(lad, std::string("ondrel/toolchains/") + kPackDir));
    add(under(lad, std::string("tovrik/toolchains/") + kPackDir));
    // The count is frozen before mirrors are appended, otherwise the loop would go on to look for
    // mirrors of the mirrors it has just added.
    int gathered = n;
    for (int i = 0; i < gathered; ++i) {
      char m[kBinCap];
      if (store_python_localcache_mirror(raw[i].c_str(), m)) add(m);
    }
  }
  if (std::string v = env("XDG_DATA_HOME"); !v.empty()) {
    add(under(v, std::string("ondrel/toolchains/") + kPackDir));
    add(under(v, std::string("tovrik/toolchains/") + kPackDir));
  }
  if (std::string v = env("HOME"); !v.empty()) {
    add(under(v, std::string(".local/share/ondrel/toolchains/") + kPackDir));
    add(under(v, std::string(".local/share/tovrik/toolchains/") + kPackDir));
  }
  // The first of several equal bases stays, which keeps the priority order. With
  // XDG_DATA_HOME=/h/.local/share and HOME=/h, both blocks build
  // /h/.local/share/ondrel/toolchains/cmake-clang-v1, and it is returned once.
  int count = 0;
  for (int i = 0; i < n; ++i) {
    bool dup = false;
    for (int j = 0; j < count && !dup; ++j) dup = text_ieq(out[j], raw[i].c_str());
    if (!dup) copy_fit(out[count++], kBinCap, raw[i].c_str());
  }
  return count;
}

// The first base with "ondrel" anywhere in its path is preferred, and the first base of all is the
// fallback. shared_base in toolchain_install.cpp applies the same rule; the two must agree, or the
// "latest" link would end up in a different base from the versions it points to.
int shared_toolchain_latest_dir(char* out) {
  char bases[kMaxCacheBases][kBinCap];
  int n = collect_toolchain_cache_bases(bases);
  if (n == 0) return 0;
  int pick = 0;
  for (int i = 0; i < n; ++i)
    if (std::strstr(bases[i], "ondrel")) {
      pick = i;
      break;
    }
  return join_path(out, kBinCap, bases[pick], "latest");
}

// The path itself is tried before its Store mirror, so out may name a different folder from the
// one asked for. Callers go on with out and not with path.
int resolve_existing_dir(const char* path, char* out) {
  if (!path || !path[0]) return 0;
  if (dir_exists(path)) return copy_fit(out, kBinCap, path);
  char m[kBinCap];
  if (store_python_localcache_mirror(path, m) && dir_exists(m)) return copy_fit(out, kBinCap, m);
  return 0;
}

static int has_cmake(const char* bin) {
  char c[kBinCap];
  return join_path(c, sizeof c, bin, "cmake") && file_exists(c);
}

// Accepts either a pack root or a folder that holds packs one level down: for /c, both
// /c/bin/cmake and /c/1.0.15/bin/cmake are found, the second giving /c/1.0.15/bin. Among several
// packs the first in directory order wins, which is not necessarily the newest.
int resolve_toolchain_bin_under(const char* folder, char* out, size_t size) {
  char d[kBinCap], bin[kBinCap];
  if (!resolve_existing_dir(folder, d)) return 0;
  if (join_path(bin, sizeof bin, d, "bin") && has_cmake(bin)) return copy_fit(out, size, bin);
  DIR* dir = ::opendir(d);
  if (!dir) return 0;
  int found = 0;
  while (!found) {
    struct dirent* e = ::readdir(dir);
    if (!e) break;
    // Besides "." and "..", this hides .staging-host, the folder an install fills inside the cache
    // base, so a half-extracted pack is not picked up.
    if (e->d_name[0] == '.') continue;
    // A pack set aside as broken must not be found again by the next search.
    size_t len = std::strlen(e->d_name);
    if (len >= 7 && std::strcmp(e->d_name + len - 7, ".broken") == 0) continue;
    char sub[kBinCap];
    if (!join_path(sub, sizeof sub, d, e->d_name) || !dir_exists(sub)) continue;
    if (join_path(bin, sizeof bin, sub, "bin") && has_cmake(bin)) found = copy_fit(out, size, bin);
  }
  ::closedir(dir);
  return found;
}

// Goes from the most explicit choice to the most general: the pinned bin folder, the variables,
// the project's stamp, the project's toolchain folder, then the cache bases. A step that leads
// nowhere falls through to the next. Presence of cmake is the sole test here; version and health
// are judged later by host_portable_cmake_ready.
int resolve_toolchain_bin(char* out, size_t size) {
  char d[kBinCap];
  // The pinned value is itself a bin folder, so cmake is looked for directly in it instead of in a
  // bin below it.
  if (g_cli_toolchain_bin[0] && resolve_existing_dir(g_cli_toolchain_bin, d) && has_cmake(d))
    return copy_fit(out, size, d);
  for (const char* var : {"ONDREL_TOOLCHAIN_DIR", "TOVRIK_TOOLCHAIN_DIR", "TOOLCHAIN_DIR", "ZVK_TOOLCHAIN_DIR"}) {
    std::string keep;
    const char* v = host_getenv(var, &keep);
    if (v && v[0] && resolve_toolchain_bin_under(v, out, size)) return 1;
  }
  if (g_project_root[0]) {
    char stamp[kBinCap], mirror[kBinCap];
    // The stamp is the one-line file written by write_project_toolchain_stamp. A stale or empty
    // one does no harm, because the folder it names must still exist and contain cmake before it
    // is used.
    if (join_path(stamp, sizeof stamp, g_project_root, "toolchain/.tovrik-bin")) {
      const char* read_from = stamp;
      if (!file_exists(stamp) && store_python_localcache_mirror(stamp, mirror) && file_exists(mirror))
        read_from = mirror;
      std::FILE* f = std::fopen(read_from, "r");
      if (f) {
        char line[kBinCap];
        line[0] = 0;
        if (!std::fgets(line, sizeof line, f)) line[0] = 0;
        std::fclose(f);
        size_t n = std::strlen(line);
        while (n && (line[n - 1] == '\n' || line[n - 1] == '\r' || line[n - 1] == ' ')) line[--n] = 0;
        if (resolve_existing_dir(line, d) && has_cmake(d)) return copy_fit(out, size, d);
      }
    }
    char tc[kBinCap];
    if (join_path(tc, sizeof tc, g_project_root, "toolchain") && resolve_toolchain_bin_under(tc, out, size)) return 1;
  }
  char bases[kMaxCacheBases][kBinCap];
  int n = collect_toolchain_cache_bases(bases);
  for (int i = 0; i < n; ++i) {
    // "latest" comes before "offline", the tag given to packs without a readable version. The base
    // itself is searched last and covers the versioned folders beside them.
    for (const char* leaf : {"latest", "offline"}) {
      char p[kBinCap];
      if (join_path(p, sizeof p, bases[i], leaf) && resolve_toolchain_bin_under(p, out, size)) return 1;
    }
    if (resolve_toolchain_bin_under(bases[i], out, size)) return 1;
  }
  return 0;
}

int pack_root_has_cmake_direct(const char* folder) {
  char c[kBinCap];
  return join_path(c, sizeof c, folder, "bin/cmake") && file_exists(c);
}

// Turns a pack root, or a folder with a pack one level down, into the root that directly has
// bin/cmake: /s containing /s/pack/bin/cmake gives /s/pack. The rest of the code uses this as its
// test for "holds a pack".
int unwrap_toolchain_pack_root(const char* folder, char* out) {
  if (!folder || !folder[0]) return 0;
  if (pack_root_has_cmake_direct(folder)) return copy_fit(out, kBinCap, folder);
  char bin[kBinCap], root[kBinCap];
  if (!resolve_toolchain_bin_under(folder, bin, sizeof bin) || !parent_dir(root, sizeof root, bin)) return 0;
  return pack_root_has_cmake_direct(root) && copy_fit(out, kBinCap, root);
}

// Recognises both forms, the root and its bin folder: /b/latest and /b/latest/bin give 1,
// /b/1.0.15/bin gives 0. host_toolchain_is_ready uses this to remove such a folder instead of
// renaming it.
int path_is_toolchain_latest_leaf(const char* path) {
  if (!path) return 0;
  char last[kBinCap], up[kBinCap], prev[kBinCap];
  last_component(path, last, sizeof last);
  if (std::strcmp(last, "latest") == 0) return 1;
  if (std::strcmp(last, "bin") != 0 || !parent_dir(up, sizeof up, path)) return 0;
  return std::strcmp(last_component(up, prev, sizeof prev), "latest") == 0;
}

// A plain text search and not a JSON parser: it finds the first "version" key in the first 4095
// bytes and takes the next quoted string, so {"version": "1.0.15"} gives 1.0.15. A longer value is
// cut to size - 1 characters. On an early failure out is left untouched, so callers that print it
// must set it beforehand.
int read_pack_version(const char* pack_root, char* out, size_t size) {
  if (size <= 1 || !pack_root || !pack_root[0]) return 0;
  char path[kBinCap];
  if (!join_path(path, sizeof path, pack_root, "ondrel-toolchain.json")) return 0;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return 0;
  char buf[4096];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  const char* k = std::strstr(buf, "\"version\"");
  if (!k) return 0;
  // The 9 steps over "version" with its two quotes, so the next quote found is the one that opens
  // the value.
  const char* q = std::strchr(k + 9, '"');
  if (!q) return 0;
  ++q;
  size_t len = 0;
  while (q[len] && q[len] != '"' && len < size - 1) {
    out[len] = q[len];
    ++len;
  }
  out[len] = 0;
  return len > 0;
}

// The effective minimum: "" when the gate is off.
static std::string effective_min_version() {
  std::string keep;
  const char* v = host_getenv("ONDREL_TOOLCHAIN_MIN_VERSION", &keep);
  // Unset and empty both mean the built-in minimum; turning the gate off takes one of the explicit
  // words below. min_gate_note repeats these words and has to change with them.
  if (!v || !v[0]) return "1.0.14";
  if (std::strcmp(v, "0") == 0 || text_ieq(v, "off") || text_ieq(v, "none")) return "";
  return v;
}

// Components are compared as numbers from the left, so 1.0.9 is below 1.0.14 although it sorts
// after it as text. A leading v counts for nothing when a digit follows. Reading stops at the
// first non-digit that is not the dot after a number, so 1.0.14-rc1 compares equal to 1.0.14.
int version_meets(const char* version, const char* minimum) {
  auto skip_v = [](const char* s) {
    return ((s[0] == 'v' || s[0] == 'V') && std::isdigit(static_cast<unsigned char>(s[1]))) ? s + 1 : s;
  };
  const char* a = skip_v(version);
  const char* b = skip_v(minimum);
  // Moves s past one number and the dot behind it, leaving the next call at the next component. It
  // returns false at the end of the numeric part.
  auto component = [](const char*& s, unsigned long long* value) {
    if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
    unsigned long long v = 0;
    while (std::isdigit(static_cast<unsigned char>(*s))) v = v * 10 + static_cast<unsigned>(*s++ - '0');
    if (*s == '.') ++s;
    *value = v;
    return true;
  };
  for (;;) {
    unsigned long long va = 0, vb = 0;
    bool ha = component(a, &va);
    bool hb = component(b, &vb);
    // The minimum is tested first so that equal versions, which run out together, count as met.
    // With 1.0.14 against 1.0 the minimum ends first and the answer is 1; with 1.0 against 1.0.14
    // the installed version ends first and the answer is 0.
    if (!hb) return 1;
    if (!ha) return 0;
    if (va != vb) return va > vb;
  }
}

// With the gate off the pack's file is not even read. With the gate on, a pack without a readable
// version fails.
int pack_meets_min_version(const char* pack_root) {
  std::string min = effective_min_version();
  if (min.empty()) return 1;
  char v[64];
  if (!read_pack_version(pack_root, v, sizeof v)) return 0;
  return version_meets(v, min.c_str());
}

static int version_runs(const char* program) {
  // The exit code starts at 1 and must come back as 0, so a program that exists but cannot start
  // or reports an error does not pass.
  uint32_t code = 1;
  return file_exists(program) && run_quiet_wait({program, "--version"}, &code) && code == 0;
}

// Compiles and links the 26-byte probe in a private folder; `linker_flag` empty uses the compiler's own linker.
static int probe_compiles(const std::string& compiler, const std::string& linker_flag,
                          const std::vector<std::string>& env) {
  std::string keep;
  const char* tmp = host_getenv("TMPDIR", &keep);
  std::string tmpl = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/tovrik-tc-probe-XXXXXX";
  if (tmpl.size() >= kToolCap) return 0;
  // mkdtemp replaces the trailing X characters in place, so it needs a writable copy with its own
  // terminator.
  std::vector<char> dir(tmpl.begin(), tmpl.end());
  dir.push_back(0);
  if (!::mkdtemp(dir.data())) return 0;
  std::string src = std::string(dir.data()) + "/probe.c";
  std::string exe = std::string(dir.data()) + "/probe";
  int ok = 0;
  if (std::FILE* f = std::fopen(src.c_str(), "w")) {
    bool written = std::fputs("int main(void){return 0;}\n", f) >= 0;
    // Buffered text may reach the disk only at fclose, so its result counts as much as that of
    // fputs; otherwise the compiler could be blamed for a full disk.
    if (std::fclose(f) == 0 && written) {
      std::vector<std::string> argv = {compiler, src, "-o", exe};
      if (!linker_flag.empty()) argv.push_back(linker_flag);
      uint32_t code = 1;
      ok = run_quiet_wait(argv, &code, env) && code == 0;
    }
  }
  ::unlink(src.c_str());
  ::unlink(exe.c_str());
  ::rmdir(dir.data());
  return ok;
}

// The tests run from cheap to costly: cmake answers, the files exist, clang answers, and finally a
// program is compiled and linked. The last step is needed because a compiler can print its version
// and still be unable to link.
int toolchain_bin_is_healthy(const char* bin) {
  if (!bin || !bin[0]) return 0;
  char cmake[kBinCap], clang[kBinCap], ld1[kBinCap], ld2[kBinCap];
  if (!join_path(cmake, sizeof cmake, bin, "cmake") || !join_path(clang, sizeof clang, bin, "clang") ||
      !join_path(ld1, sizeof ld1, bin, "ld.lld") || !join_path(ld2, sizeof ld2, bin, "lld"))
    return 0;
  if (!version_runs(cmake)) return 0;
  if (!file_exists(clang) || !(file_exists(ld1) || file_exists(ld2))) return 0;
  if (!version_runs(clang)) return 0;
  std::string keep;
  const char* path = host_getenv("PATH", &keep);
  // The pack's bin folder leads PATH for this run, so clang can find the pack's lld. The value is
  // passed to the probe and does not change the host's own environment.
  std::string p = std::string(bin) + (path && path[0] ? std::string(":") + path : std::string());
  return probe_compiles(clang, "-fuse-ld=lld", {"PATH=" + p});
}

// Here gcc links with its default linker. No minimum version applies, since there is no pack file
// to read one from.
int system_toolchain_is_healthy() {
  std::string cmake = host_which("cmake");
  std::string gcc = host_which("gcc");
  if (cmake.empty() || gcc.empty()) return 0;
  return version_runs(cmake.c_str()) && version_runs(gcc.c_str()) && probe_compiles(gcc, "", {});
}

// An existing CMAKE file wins over the pack, and the pack over PATH. The program is not run here,
// so callers follow up with version_runs.
int find_cmake() {
  std::string keep;
  const char* v = host_getenv("CMAKE", &keep);
  if (v && file_exists(v)) return copy_fit(g_cmake, sizeof g_cmake, v);
  char bin[kBinCap], c[kBinCap];
  if (resolve_toolchain_bin(bin, sizeof bin) && join_path(c, sizeof c, bin, "cmake") && file_exists(c))
    return copy_fit(g_cmake, sizeof g_cmake, c);
  std::string found = host_which("cmake");
  return !found.empty() && copy_fit(g_cmake, sizeof g_cmake, found.c_str());
}

// Fills g_cmake and, when still empty, g_toolchain_bin. The system toolchain is considered solely
// when no pack is found; a pack that is too old or unhealthy gives 0 even on a machine with a
// working gcc.
int host_portable_cmake_ready() {
  if (!find_cmake() || !file_exists(g_cmake) || !version_runs(g_cmake)) return 0;
  if (!g_toolchain_bin[0] && !resolve_toolchain_bin(g_toolchain_bin, sizeof g_toolchain_bin)) {
    // No pack anywhere: a machine whose own cmake and compiler work needs none.
    g_toolchain_bin[0] = 0;
    return system_toolchain_is_healthy();
  }
  char root[kBinCap];
  if (!parent_dir(root, sizeof root, g_toolchain_bin) || !pack_meets_min_version(root)) return 0;
  return toolchain_bin_is_healthy(g_toolchain_bin);
}

// Starts from a cleared global so that a pack which has vanished is not kept. When no pack is
// found the environment stays as it was. For a pack at /p with its own interpreter and an old PATH
// of /usr/bin, the new PATH is /p/python/bin:/p/bin:/usr/bin.
void activate_toolchain_path() {
  g_toolchain_bin[0] = 0;
  if (!resolve_toolchain_bin(g_toolchain_bin, sizeof g_toolchain_bin)) {
    g_toolchain_bin[0] = 0;
    return;
  }
  char root[kBinCap];
  if (!parent_dir(root, sizeof root, g_toolchain_bin)) root[0] = 0;
  char py[kToolCap];
  py[0] = 0;
  char py_root[kBinCap];
  bool have_py = root[0] && join_path(py_root, sizeof py_root, root, "python") &&
                 python_exe_under_py_root(py_root, py, sizeof py);
  std::string keep;
  const char* old = host_getenv("PATH", &keep);
  // The interpreter's own folder goes first, so a child asking PATH for python3 gets the pack's.
  char py_dir[kBinCap];
  if (have_py && !parent_dir(py_dir, sizeof py_dir, py)) have_py = false;
  std::string path = have_py ? std::string(py_dir) + ":" + g_toolchain_bin : std::string(g_toolchain_bin);
  if (old) path += std::string(":") + old;
  // A joined PATH above 8191 bytes is not stored and the previous one stays in force, while the
  // other variables below are still set.
  if (path.size() <= 8191) host_setenv("PATH", path.c_str());
  if (have_py) host_setenv("ONDREL_PYTHON", py);
  if (root[0]) {
    host_setenv("ONDREL_TOOLCHAIN_DIR", root);
    host_setenv("ZLIB_ROOT", root);
    std::string keep2;
    const char* cpp = host_getenv("CMAKE_PREFIX_PATH", &keep2);
    // A prefix list that already mentions the root is left alone, so activating the same pack
    // again does not lengthen it.
    if (!cpp || !cpp[0])
      host_setenv("CMAKE_PREFIX_PATH", root);
    else if (!std::strstr(cpp, root))
      host_setenv("CMAKE_PREFIX_PATH", (std::string(root) + ":" + cpp).c_str());
  }
}

// Pins the pack through g_cli_toolchain_bin, the first place resolve_toolchain_bin looks, and that
// must happen before activate_toolchain_path runs its search. A 0 from the last two checks arrives
// after the globals, the variables and the stamp have already been changed.
int activate_installed_pack_root(const char* folder) {
  char root[kBinCap], bin[kBinCap];
  if (!unwrap_toolchain_pack_root(folder, root) || !join_path(bin, sizeof bin, root, "bin")) return 0;
  copy_fit(g_cli_toolchain_bin, sizeof g_cli_toolchain_bin, bin);
  host_setenv("ONDREL_TOOLCHAIN_DIR", root);
  host_setenv("TOVRIK_TOOLCHAIN_DIR", root);
  write_project_toolchain_stamp(bin);
  activate_toolchain_path();
  if (!find_cmake() || !file_exists(g_cmake) || !version_runs(g_cmake)) return 0;
  return toolchain_bin_is_healthy(bin);
}

// Best effort: without a project root, or when the folder or file cannot be made, the stamp is
// simply not written and the search has one hint fewer.
void write_project_toolchain_stamp(const char* bin) {
  if (!g_project_root[0] || !bin || !bin[0]) return;
  char dir[kBinCap], file[kBinCap];
  if (!join_path(dir, sizeof dir, g_project_root, "toolchain") || !mkdir_p(dir) ||
      !join_path(file, sizeof file, dir, ".tovrik-bin"))
    return;
  if (std::FILE* f = std::fopen(file, "w")) {
    std::fputs(bin, f);
    std::fputs("\n", f);
    std::fclose(f);
  }
}

}  // namespace codegen_host
