// The edited-data tests' fixtures: the reference script cfs_ref.py (archives, club files, packing and changed
// blocks of its own), run from an argument vector, several at once where a test needs many; file helpers; and the
// three disc images of an archive (Debian's genisoimage, our mkdisc, chdman's CHD of the cue/bin).
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/plat_process.h"
#include "support/test_tmp.h"
#include "title/title_error.h"

namespace cfs_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline Bytes read_bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), {});
}
inline void write_bytes(const fs::path& p, const Bytes& b) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
inline void write_text(const fs::path& p, const std::string& s) { write_bytes(p, Bytes(s.begin(), s.end())); }
inline Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The message of the edited-data error `f` throws; empty when it throws none.
inline std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const TovrikV4::title::EditedDataError& e) {
    return e.what();
  }
  return "";
}

struct ToolRun {
  uint32_t exit_code = PLAT_EXIT_CANNOT_START;
  std::string output;  // standard output and error, in order
};

// Starts every argument vector at once and waits for all of them.
inline std::vector<ToolRun> run_all(const std::vector<std::vector<std::string>>& commands) {
  std::vector<PlatProcess*> procs;
  std::vector<ToolRun> runs(commands.size());
  PlatSpawnOptions opt;
  opt.stdin_null = true;
  for (size_t i = 0; i < commands.size(); ++i) {
    std::string err;
    procs.push_back(plat_process_start(commands[i], opt, &err));
    if (!procs.back()) runs[i].output = err;
  }
  for (size_t i = 0; i < procs.size(); ++i) {
    if (!procs[i]) continue;
    char buf[4096];
    for (int n; (n = plat_process_read(procs[i], buf, sizeof buf, -1)) > 0;) runs[i].output.append(buf, size_t(n));
    runs[i].exit_code = plat_process_wait(procs[i], -1);
    plat_process_free(procs[i]);
  }
  return runs;
}
inline ToolRun run(const std::vector<std::string>& argv) { return run_all({argv})[0]; }

inline std::vector<std::string> ref_args(std::vector<std::string> args) {
  args.insert(args.begin(), {TOVRIK_PYTHON, std::string(TOVRIK_SOURCE_DIR) + "/tests/title/cfs_ref.py"});
  return args;
}
// The reference, which must succeed; its output.
inline std::string run_ref(const std::vector<std::string>& args) {
  const ToolRun r = run(ref_args(args));
  EXPECT_EQ(r.exit_code, 0u) << r.output;
  return r.output;
}

// A synthetic FOOTBALL.CFS from the reference (`options` as its "archive" command takes them) and its bytes.
inline Bytes ref_archive(const fs::path& out, const std::vector<std::string>& options = {}) {
  std::vector<std::string> a{"archive", out.string()};
  a.insert(a.end(), options.begin(), options.end());
  run_ref(a);
  return read_bytes(out);
}
// The fixture's clubs (or `count` generated ones) as a club-name file.
inline fs::path ref_clubs(const fs::path& out, int count = 0) {
  run_ref({"clubs", out.string(), "--count", std::to_string(count)});
  return out;
}

// A disc folder holding `archive` as `folder`/`file` (none when `folder` is empty) beside a SYSTEM.CNF, as our
// disc tool needs one, and 256 KiB of filler: chdman writes a damaged hunk map for images of only a few hunks.
inline fs::path disc_stage(const fs::path& dir, const Bytes& archive, const std::string& folder = "KQ2",
                           const std::string& file = "FOOTBALL.CFS") {
  const fs::path stage = dir / "stage";
  fs::remove_all(stage);
  write_text(stage / "SYSTEM.CNF", "BOOT = cdrom:\\SLES_000.00;1\r\n");
  write_bytes(stage / "FILLER.BIN", Bytes(256 << 10, 0));
  if (!folder.empty()) write_bytes(stage / folder / file, archive);
  return stage;
}
inline std::vector<std::string> genisoimage(const fs::path& stage, const fs::path& iso) {
  return {"genisoimage", "-quiet", "-allow-lowercase", "-o", iso.string(), stage.string()};
}
// An .iso of the stage by genisoimage, names as given.
inline fs::path make_iso(const fs::path& dir, const Bytes& archive, const std::string& folder = "KQ2",
                         const std::string& file = "FOOTBALL.CFS") {
  const ToolRun r = run(genisoimage(disc_stage(dir, archive, folder, file), dir / "disc.iso"));
  EXPECT_EQ(r.exit_code, 0u) << r.output;
  return dir / "disc.iso";
}
// The three images of the archive as KQ2/FOOTBALL.CFS: "disc.iso" by genisoimage, "disc.cue" by our mkdisc and
// "disc.chd" by chdman from that cue, in that order.
inline std::vector<fs::path> make_discs(const fs::path& dir, const Bytes& archive) {
  const fs::path stage = disc_stage(dir, archive);
  const std::vector<std::vector<std::string>> tools = {
      genisoimage(stage, dir / "disc.iso"),
      {TOVRIK_PYTHON, std::string(TOVRIK_SOURCE_DIR) + "/tools/mkdisc/mkdisc.py", stage.string(), "--out",
       (dir / "disc").string()}};
  for (const ToolRun& r : run_all(tools)) EXPECT_EQ(r.exit_code, 0u) << r.output;
  const ToolRun chd = run({"chdman", "createcd", "-f", "-i", (dir / "disc.cue").string(), "-o", (dir / "disc.chd").string()});
  EXPECT_EQ(chd.exit_code, 0u) << chd.output;
  return {dir / "disc.iso", dir / "disc.cue", dir / "disc.chd"};
}

}  // namespace cfs_test
