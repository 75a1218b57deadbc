// Crash safety of archive installation, update and removal: modpkg_child runs one operation on a copy of a mods
// root and is SIGKILLed after a random 0 to 1.2 times its measured run. A fresh manager's scan and load_state must
// then show the old or the new versions, each folder equal to its archive, state.toml the old or the new text; a
// left staging folder blocks its archive with the documented message, and a removal folder is gone.
// The suite runs a short slice (TOVRIK_MODPKG_KILLS, default 12); scripts/modpkg-kill-trial runs the full thousand,
// which also demands that each operation ended old and new 20 times or more and that 20 or more installations
// were cut mid-extraction.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <set>
#include <thread>

#include "archive_fixture.h"
#include "selection_fixture.h"

using namespace TovrikV4;
using namespace modpkg_test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kId = "kp";

// A package of 50 files, about 2 MiB: random and text files in a few folders, different for each version.
fs::path write_package(const fs::path& src, const std::string& version, uint32_t seed) {
  write_text(src / "manifest.toml", package_manifest(kId, version));
  std::mt19937 rng(seed);
  for (int i = 0; i < 49; ++i) {
    const fs::path name = src / ("part" + std::to_string(i % 5)) / ("file" + std::to_string(i) + ".dat");
    Bytes b(20000 + rng() % 44000);
    if (i % 2) {
      for (auto& v : b) v = static_cast<uint8_t>(rng());
    } else {
      for (size_t k = 0; k < b.size(); ++k) b[k] = static_cast<uint8_t>("package text, version "[k % 22] + (rng() % 3));
    }
    write_bytes(name, b);
  }
  return src;
}

std::string read_text_or_empty(const fs::path& p) {
  std::error_code ec;
  if (!fs::exists(p, ec)) return "";
  const Bytes b = read_bytes(p);
  return std::string(b.begin(), b.end());
}

void copy_root(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::remove_all(to, ec);
  fs::copy(from, to, fs::copy_options::recursive);
}

struct Op {
  Op(const char* n, std::vector<std::string> a, const fs::path* t, std::set<std::string> o, std::set<std::string> v,
     bool changes = false)
      : name(n), args(std::move(a)), root_template(t), old_versions(std::move(o)), new_versions(std::move(v)),
        state_changes(changes) {}
  const char* name;
  std::vector<std::string> args;  // after the child and before nothing: the command line's tail
  const fs::path* root_template;
  std::set<std::string> old_versions, new_versions;
  bool state_changes = false;
  double run_us = 0;
  std::vector<double> runs;  // microseconds of each uncut run
  std::string new_state;
  int trials = 0, old_count = 0, new_count = 0, staging_left = 0;
};

uint32_t run_child(const std::vector<std::string>& argv, PlatProcess** out) {
  PlatSpawnOptions opt;
  opt.capture_output = false;
  std::string err;
  PlatProcess* p = plat_process_start(argv, opt, &err);
  EXPECT_NE(p, nullptr) << err;
  if (out) {
    *out = p;
    return 0;
  }
  const uint32_t code = p ? plat_process_wait(p, -1) : PLAT_EXIT_CANNOT_START;
  if (p) plat_process_free(p);
  return code;
}

}  // namespace

TEST(ArchiveKill, InstallUpdateAndRemoveSurviveKill9) {
  const char* env = std::getenv("TOVRIK_MODPKG_KILLS");
  const int trials = env && *env ? std::atoi(env) : 12;
  const fs::path dir = tovrik_test_dir();
  const fs::path src1 = write_package(dir / "src1", "1.0.0", 1);
  const fs::path src2 = write_package(dir / "src2", "2.0.0", 2);
  const fs::path zip1 = dir / "v1.zip", zip2 = dir / "v2.zip";
  zip_folder(src1, zip1, {"-r"});
  zip_folder(src2, zip2, {"-r"});
  const std::map<std::string, fs::path> sources = {{"1.0.0", src1}, {"2.0.0", src2}};
  std::map<std::string, std::map<std::string, Bytes>> expected;
  for (const auto& [v, s] : sources) expected[v] = folder_files(s);

  // Template roots: version 1 installed and selected; versions 1 and 2 installed with 2 selected.
  auto make_template = [&](const fs::path& root, bool with_v2) {
    ModPackageManager m(root);
    std::string error;
    ASSERT_TRUE(m.install_archive(zip1, nullptr, nullptr, &error)) << error;
    if (with_v2) {
      ASSERT_TRUE(m.install_archive(zip2, nullptr, nullptr, &error)) << error;
    }
    ASSERT_TRUE(m.scan(&error)) << error;
    ASSERT_TRUE(m.select_version(kId, with_v2 ? "2.0.0" : "1.0.0", &error)) << error;
    ASSERT_TRUE(m.save_state(&error)) << error;
  };
  const fs::path one = dir / "template-one", both = dir / "template-both";
  make_template(one, false);
  make_template(both, true);
  const std::string state_one = read_text_or_empty(one / "state.toml");
  const std::string state_both = read_text_or_empty(both / "state.toml");

  Op ops[] = {
      {"install", {"install", "", zip2.string()}, &one, {"1.0.0"}, {"1.0.0", "2.0.0"}},
      {"update", {"update", "", zip2.string()}, &one, {"1.0.0"}, {"1.0.0", "2.0.0"}, true},
      {"remove", {"remove", "", kId, "1.0.0"}, &both, {"1.0.0", "2.0.0"}, {"2.0.0"}},
  };
  const fs::path root = dir / "trial";
  auto argv_for = [&](const Op& op) {
    std::vector<std::string> argv = {MODPKG_CHILD};
    for (const std::string& a : op.args) argv.push_back(a.empty() ? root.string() : a);
    return argv;
  };
  // Each operation's uncut run, measured again every 25 of its trials and taken as the median of the last
  // five, so that the kill moments follow the machine's load as other work comes and goes.
  auto measure = [&](Op& op) {
    copy_root(*op.root_template, root);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(run_child(argv_for(op), nullptr), 0u) << op.name;
    op.runs.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    std::vector<double> sorted(op.runs.end() - static_cast<std::ptrdiff_t>(std::min<size_t>(op.runs.size(), 5)),
                               op.runs.end());
    std::sort(sorted.begin(), sorted.end());
    op.run_us = sorted[sorted.size() / 2];
    op.new_state = read_text_or_empty(root / "state.toml");
  };
  for (Op& op : ops)
    for (int i = 0; i < 3; ++i) measure(op);
  ASSERT_NE(ops[1].new_state, state_one);

  std::mt19937 rng(12345);
  for (int trial = 0; trial < trials; ++trial) {
    // Removal gets half of the trials: only its short start, before the one rename, can end old.
    Op& op = ops[std::min(trial % 4, 2)];
    if (++op.trials % 25 == 0) measure(op);
    SCOPED_TRACE(testing::Message() << "trial " << trial << " (" << op.name << ")");
    copy_root(*op.root_template, root);
    const std::string old_state = op.root_template == &one ? state_one : state_both;
    const double delay = std::uniform_real_distribution<double>(0.0, 1.2)(rng) * op.run_us;
    PlatProcess* child = nullptr;
    run_child(argv_for(op), &child);
    ASSERT_NE(child, nullptr);
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(delay)));
    plat_process_kill(child);
    plat_process_wait(child, -1);
    plat_process_free(child);

    // A staging folder the cut installation left is reported as a blocked archive, then removed by hand.
    const fs::path left = root / ".staging" / ("install-" + std::to_string(crc32_compute(
                                                              read_bytes(zip2).data(), fs::file_size(zip2))));
    bool staged = false;
    std::error_code ec;
    for (auto it = fs::directory_iterator(root / ".staging", ec); !ec && it != fs::directory_iterator(); ++it) {
      const std::string name = it->path().filename().string();
      if (name.rfind("remove-", 0) == 0) continue;  // the scan below deletes it
      ASSERT_EQ(it->path(), left) << "unexpected staging entry " << name;
      staged = true;
    }
    if (staged) {
      ModPackageManager blocked(root);
      std::string error;
      EXPECT_FALSE(blocked.install_archive(zip2, nullptr, nullptr, &error));
      EXPECT_EQ(error, "install staging path already exists; remove " + left.string());
      fs::remove_all(left);
      ++op.staging_left;
    }

    ModPackageManager m(root);
    std::string error;
    ASSERT_TRUE(m.scan(&error)) << error;
    ASSERT_TRUE(m.load_state(&error)) << error;
    EXPECT_TRUE(m.ignored_manifests.empty()) << m.ignored_manifests.front();
    std::set<std::string> versions;
    for (const auto& [v, p] : m.catalog.at(kId)) {
      versions.insert(v);
      EXPECT_EQ(folder_files(p.folder), expected.at(v)) << "version " << v << " is not whole";
    }
    std::set<std::string> folders;  // nothing but whole versions below installed/<id>
    for (const auto& e : fs::directory_iterator(root / "installed" / kId)) folders.insert(e.path().filename().string());
    EXPECT_EQ(folders, versions);
    for (const auto& e : fs::directory_iterator(root / ".staging"))
      ADD_FAILURE() << "left after the scan: " << e.path();
    const std::string state = read_text_or_empty(root / "state.toml");
    EXPECT_TRUE(state == old_state || (op.state_changes && state == op.new_state)) << state;
    if (versions == op.old_versions) {
      ++op.old_count;
    } else {
      EXPECT_EQ(versions, op.new_versions);
      ++op.new_count;
    }
    if (HasFailure()) break;
  }
  for (const Op& op : ops) {
    std::printf("%-8s run %7.0f us: old %4d  new %4d  staging left %4d\n", op.name, op.run_us, op.old_count,
                op.new_count, op.staging_left);
  }
  if (trials >= 1000) {
    for (const Op& op : ops) {
      EXPECT_GE(op.old_count, 20) << op.name;
      EXPECT_GE(op.new_count, 20) << op.name;
    }
    EXPECT_GE(ops[0].staging_left + ops[1].staging_left, 20);
  }
}
