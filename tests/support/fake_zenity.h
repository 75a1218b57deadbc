// A zenity stand-in first on PATH for the life of the object, for the tests of the dialogs that start zenity (the
// start-up picker, the launcher's pickers): it appends its arguments (one per line, then "---") to log() and
// answers each run with the next of the answers it was given: "CANCEL" exits 1, "EXIT:<n>" exits n, anything else
// is printed on standard output after a line of toolkit chatter on standard error, exit 0. Header-only.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tovrik_test {

class FakeZenity {
 public:
  FakeZenity(const std::filesystem::path& dir, const std::vector<std::string>& answers) {
    const std::filesystem::path bin = dir / "fakebin";
    std::filesystem::create_directories(bin);
    log_ = dir / "zenity.log";
    const std::filesystem::path answers_file = dir / "zenity.answers";
    std::string text;
    for (const std::string& a : answers) text += a + "\n";
    write(answers_file, text);
    write(log_, "");
    write(bin / "zenity",
          "#!/bin/sh\n"
          "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log_.string() + "'; done\n"
          "echo --- >> '" + log_.string() + "'\n"
          "answer=$(head -n 1 '" + answers_file.string() + "')\n"
          "sed -i 1d '" + answers_file.string() + "'\n"
          "[ \"$answer\" = CANCEL ] && exit 1\n"
          "case \"$answer\" in EXIT:*) exit \"${answer#EXIT:}\";; esac\n"
          "echo 'Gtk-Message: toolkit chatter' >&2\n"
          "printf '%s\\n' \"$answer\"\n");
    std::filesystem::permissions(bin / "zenity", std::filesystem::perms::owner_all);
    const char* p = std::getenv("PATH");
    old_path_ = p ? p : "";
    setenv("PATH", (bin.string() + ":" + old_path_).c_str(), 1);
  }
  ~FakeZenity() { setenv("PATH", old_path_.c_str(), 1); }
  FakeZenity(const FakeZenity&) = delete;
  FakeZenity& operator=(const FakeZenity&) = delete;

  std::string log() const {
    std::ifstream f(log_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  int runs() const {
    const std::string l = log();
    int n = 0;
    for (size_t at = l.find("---\n"); at != std::string::npos; at = l.find("---\n", at + 1)) ++n;
    return n;
  }

 private:
  static void write(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::filesystem::path log_;
  std::string old_path_;
};

// PATH narrowed to an empty folder (no zenity, no python3) for the life of the object.
class EmptyPath {
 public:
  explicit EmptyPath(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir / "emptybin");
    const char* p = std::getenv("PATH");
    old_path_ = p ? p : "";
    setenv("PATH", (dir / "emptybin").c_str(), 1);
  }
  ~EmptyPath() { setenv("PATH", old_path_.c_str(), 1); }
  EmptyPath(const EmptyPath&) = delete;
  EmptyPath& operator=(const EmptyPath&) = delete;

 private:
  std::string old_path_;
};

}  // namespace tovrik_test
