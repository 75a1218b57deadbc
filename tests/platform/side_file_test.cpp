// Side files' first lines whatever lies under the name: regular files and links to them give their line, a
// missing name reads as missing, and everything else (a pipe no one writes, a folder, a socket, a device, a line
// too long to keep or cut by a NUL) is refused with what it is, at once; and whether a side file may be written.
#include "platform/plat_side_file.h"
#include "support/test_tmp.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

struct Read {
  PlatSideFile got;
  std::string line, why;
};

// The reader on another thread, so that a reader that blocks fails the case instead of hanging the test.
Read read_within_deadline(const fs::path& p) {
  auto f = std::async(std::launch::async, [p] {
    Read r;
    r.got = plat_side_file_first_line(p, kPlatSideFileLineMax, &r.line, &r.why);
    return r;
  });
  if (f.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << p << ": the reader blocked";
    const int w = ::open(p.c_str(), O_WRONLY | O_NONBLOCK);  // a writer that leaves at once ends the wait
    if (w >= 0) ::close(w);
  }
  return f.get();
}

}  // namespace

TEST(PlatformSideFile, FirstLineOfWhateverTheNameIs) {
  const fs::path dir = tovrik_test_dir();
  const std::string first(1386, 'a');
  write_text(dir / "plain", "discs/game.cue\r\nsecond line\n");
  write_text(dir / "no-end", "x.bin");
  write_text(dir / "empty", "");
  write_text(dir / "set", first + "\n" + std::string(1386, 'b') + "\n" + std::string(1385, 'c'));  // 4159 bytes
  write_text(dir / "at-limit", std::string(4096, 'p') + "\nnext");
  write_text(dir / "over-limit", std::string(4097, 'p'));
  write_text(dir / "nul", std::string("a.cue\0b.cue\n", 12));
  fs::create_symlink("plain", dir / "link");
  fs::create_symlink("nothing-here", dir / "dangling");
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  fs::create_symlink("fifo", dir / "link-to-fifo");
  // A socket's path must be short: it is made in a folder of its own under /tmp, and named through a link.
  char sock_dir[] = "/tmp/tovrik-sock-XXXXXX";
  ASSERT_NE(::mkdtemp(sock_dir), nullptr);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/s", sock_dir);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  fs::create_symlink(addr.sun_path, dir / "sock");
  write_text(dir / "locked", "x.cue\n");
  ::chmod((dir / "locked").c_str(), 0);
  const bool root = ::geteuid() == 0;  // root reads a file of mode 0 anyway

  const struct {
    const char* name;
    fs::path path;
    PlatSideFile got;
    std::string line_or_why;
  } cases[] = {
      {"a line ended by CR LF: the CR stays for the caller", dir / "plain", PlatSideFile::Line, "discs/game.cue\r"},
      {"no line end: the whole file", dir / "no-end", PlatSideFile::Line, "x.bin"},
      {"an empty file", dir / "empty", PlatSideFile::Line, ""},
      {"a disc set of three lines and 4159 bytes: its first line", dir / "set", PlatSideFile::Line, first},
      {"a first line of 4096 bytes", dir / "at-limit", PlatSideFile::Line, std::string(4096, 'p')},
      {"4097 bytes without a line end", dir / "over-limit", PlatSideFile::Refused,
       "has a first line longer than 4096 bytes"},
      {"a NUL inside the first line", dir / "nul", PlatSideFile::Refused, "has a NUL byte in its first line"},
      {"a link to a regular file counts as the file", dir / "link", PlatSideFile::Line, "discs/game.cue\r"},
      {"nothing of that name", dir / "missing", PlatSideFile::Missing, ""},
      {"a name below a file", dir / "plain" / "x", PlatSideFile::Missing, ""},
      {"a link to nothing", dir / "dangling", PlatSideFile::Missing, ""},
      {"a folder", dir / "folder", PlatSideFile::Refused, "is a folder, not a file"},
      {"a named pipe no one writes", dir / "fifo", PlatSideFile::Refused, "is a named pipe, not a file"},
      {"a link to a named pipe", dir / "link-to-fifo", PlatSideFile::Refused, "is a named pipe, not a file"},
      {"a link to a socket", dir / "sock", PlatSideFile::Refused, "is a socket, not a file"},
      {"a device", "/dev/null", PlatSideFile::Refused, "is a device, not a file"},
      {"a file this user may not read", dir / "locked", root ? PlatSideFile::Line : PlatSideFile::Refused,
       root ? "x.cue" : "cannot be read (Permission denied)"},
  };
  for (const auto& c : cases) {
    const Read r = read_within_deadline(c.path);
    EXPECT_EQ(int(r.got), int(c.got)) << c.name;
    EXPECT_EQ(c.got == PlatSideFile::Line ? r.line : r.why, c.line_or_why) << c.name;
    if (c.got != PlatSideFile::Line) EXPECT_EQ(r.line, "") << c.name;
    if (c.got != PlatSideFile::Refused) EXPECT_EQ(r.why, "") << c.name;
  }
  ::close(sock);
  fs::remove_all(sock_dir);
  ::chmod((dir / "locked").c_str(), 0644);
}

TEST(PlatformSideFile, OnlyARegularFileOrNothingMayBeWritten) {
  const fs::path dir = tovrik_test_dir();
  write_text(dir / "plain", "old\n");
  fs::create_symlink("plain", dir / "link");
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  const struct {
    const char* name;
    fs::path path;
    const char* why;  // null: writable
  } cases[] = {
      {"nothing there yet", dir / "new", nullptr},
      {"a regular file", dir / "plain", nullptr},
      {"a link to a regular file", dir / "link", nullptr},
      {"a named pipe", dir / "fifo", "is a named pipe, not a file"},
      {"a folder", dir / "folder", "is a folder, not a file"},
  };
  for (const auto& c : cases) {
    std::string why = "stale";
    EXPECT_EQ(plat_side_file_writable(c.path, &why), c.why == nullptr) << c.name;
    EXPECT_EQ(why, c.why ? c.why : "") << c.name;
  }
}

// Three readers may pass over one file under different names (relative to the working folder, absolute, through a
// link): the player is told once a run for each file and reason.
TEST(PlatformSideFile, APassedOverFileIsToldOnceWhateverNamesIt) {
  const fs::path dir = tovrik_test_dir();
  ASSERT_EQ(::mkfifo((dir / "disc.cfg").c_str(), 0644), 0);
  fs::create_symlink("disc.cfg", dir / "link.cfg");
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  testing::internal::CaptureStderr();
  plat_side_file_tell("tovrik: ", dir / "disc.cfg", "is a named pipe, not a file", "read as if it were missing");
  plat_side_file_tell("[launcher] ", "disc.cfg", "is a named pipe, not a file", "read as if it were missing");
  plat_side_file_tell("tovrik: ", dir / "link.cfg", "is a named pipe, not a file", "not written");
  plat_side_file_tell("tovrik: ", dir / "disc.cfg", "is a folder, not a file", "read as if it were missing");
  const std::string err = testing::internal::GetCapturedStderr();
  fs::current_path(old);
  EXPECT_EQ(err, "tovrik: " + (dir / "disc.cfg").string() + " is a named pipe, not a file; read as if it were missing\n"
                 "tovrik: " + (dir / "disc.cfg").string() + " is a folder, not a file; read as if it were missing\n");
}
