// Whole-file reads, atomic replacement (including a writer killed mid-write), durable moves and path rules.
#include "platform/plat_file.h"
#include "support/test_tmp.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Opens in binary mode so bytes come back unchanged. A file that cannot be opened gives an empty
// string, the same as an empty file, so tests that care about the difference also check that the
// path exists.
static std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(PlatformFile, ReadHonoursLimitAndNamesPathOnError) {
  fs::path dir = tovrik_test_dir();
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before anything reads it.
  std::ofstream(dir / "a.bin", std::ios::binary) << std::string(100, 'x');
  std::vector<uint8_t> out;
  std::string err;
  // The limit is inclusive: 100 bytes pass with a limit of 100 and fail with 99, and the message
  // for the failure has to mention the limit.
  ASSERT_TRUE(plat_read_file(dir / "a.bin", 100, &out, &err)) << err;
  EXPECT_EQ(out.size(), 100u);
  EXPECT_FALSE(plat_read_file(dir / "a.bin", 99, &out, &err));
  EXPECT_NE(err.find("limit"), std::string::npos) << err;
  EXPECT_FALSE(plat_read_file(dir / "missing.bin", 100, &out, &err));
  EXPECT_NE(err.find("missing.bin"), std::string::npos) << err;
  EXPECT_FALSE(plat_read_file(dir, 100, &out, &err)) << "a folder is not a file";
}

TEST(PlatformFile, AtomicReplaceWritesKeepsModeAndFollowsSymlink) {
  fs::path dir = tovrik_test_dir();
  fs::path target = dir / "settings.toml";
  std::string err;
  ASSERT_TRUE(plat_atomic_replace(target, std::string("one"), &err)) << err;
  EXPECT_EQ(slurp(target), "one");
  ::chmod(target.c_str(), 0600);
  // The mode was narrowed to 0600 after the first write, so this second replacement shows that an
  // existing file's permissions carry over to the new content.
  ASSERT_TRUE(plat_atomic_replace(target, std::string("two"), &err)) << err;
  EXPECT_EQ(slurp(target), "two");
  struct stat st;
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type bits from st_mode and leaves only the permission bits to compare.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  fs::path link = dir / "link.toml";
  // The link text is relative, so it resolves against the folder that holds the link, not the
  // working folder of the test.
  fs::create_symlink("settings.toml", link);
  ASSERT_TRUE(plat_atomic_replace(link, std::string("three"), &err)) << err;
  // symlink_status looks at the link itself. A plain status call would follow it and report a
  // regular file even if the link were intact.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link))) << "the link itself must stay a link";
  EXPECT_EQ(slurp(target), "three");

  // Three replacements have run by now, and just settings.toml and link.toml should remain. A
  // third entry would be a leftover temporary.
  size_t entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 2u) << "no temporary file may be left behind";
}

TEST(PlatformFile, AtomicReplaceFailureLeavesOldAndNoTemporary) {
  fs::path dir = tovrik_test_dir();
  fs::path target = dir / "busy";
  fs::create_directories(target / "inner");  // a non-empty folder cannot be renamed over
  std::string err;
  EXPECT_FALSE(plat_atomic_replace(target, std::string("data"), &err));
  EXPECT_NE(err.find("busy"), std::string::npos) << err;
  EXPECT_TRUE(fs::is_directory(target / "inner"));
  size_t entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir)) ++entries;
  // The one entry is the folder named busy. A temporary left by the failed rename would make it
  // two.
  EXPECT_EQ(entries, 1u);
  // Missing parent folders are an error here; the replacement does not create them.
  EXPECT_FALSE(plat_atomic_replace(dir / "no" / "such" / "folder" / "f", std::string("x"), &err));
}

TEST(PlatformFile, KilledWriterNeverLeavesTruncatedTarget) {
  fs::path dir = tovrik_test_dir();
  fs::path target = dir / "card1.mcd";
  const size_t size = 128 * 1024;
  // The two contents have equal length and no byte in common, so a short file shows up in the size
  // check and a blend of both writes shows up in the comparison.
  std::string a(size, 'A'), b(size, 'B');
  std::string err;
  ASSERT_TRUE(plat_atomic_replace(target, a, &err)) << err;
  // The delay before the kill grows from 2.0 ms in round 0 to 20.7 ms in round 11, so that the
  // signal lands at different points of a write. The target carries over from round to round,
  // which is why either content is accepted afterwards.
  for (int round = 0; round < 12; ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child never leaves this loop by itself. It starts with b because i is 0, so its first
      // replacement differs from the a written before the first fork.
      for (uint64_t i = 0;; ++i) plat_atomic_replace(target, (i & 1) ? a : b, nullptr);
    }
    ::usleep(2000 + 1700 * round);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Read after waitpid has reaped the child, so no writer is still changing the target. Entries
    // in the folder are not counted in this test, because a process ended by SIGKILL gets no
    // chance to remove its temporary.
    std::string now = slurp(target);
    ASSERT_EQ(now.size(), size) << "round " << round;
    EXPECT_TRUE(now == a || now == b) << "round " << round << ": target holds a mix";
  }
}

TEST(PlatformFile, AbsolutePathsAndResolution) {
  // A leading slash alone decides. Drive-letter forms such as C:\x therefore count as relative on
  // this platform, and so does the empty string.
  struct Case {
    const char* path;
    bool absolute;
  } cases[] = {{"/", true}, {"/usr/x", true}, {"//server/share", true}, {"", false},
               {"rel/x", false}, {"./x", false}, {"C:\\x", false}, {"C:/x", false}};
  for (const Case& c : cases) EXPECT_EQ(TovrikV4::host_path_is_absolute(c.path), c.absolute) << c.path;
  EXPECT_EQ(TovrikV4::host_resolve("/base", "/abs/f"), fs::path("/abs/f"));
  EXPECT_EQ(TovrikV4::host_resolve("/base", "f"), fs::path("/base/f"));
  EXPECT_TRUE(TovrikV4::host_resolve("rel", "f").is_absolute());
  // The error code starts out set, so the check after the call proves that success clears it
  // instead of leaving an old error behind.
  std::error_code ec = std::make_error_code(std::errc::io_error);
  EXPECT_EQ(TovrikV4::host_absolute("/abs/./f", ec), fs::path("/abs/./f")) << "kept as written, not normalised";
  EXPECT_FALSE(ec);
  EXPECT_EQ(TovrikV4::host_absolute("rel/f", ec), fs::current_path() / "rel/f");
  EXPECT_FALSE(ec);
  fs::path exe_dir = plat_exe_dir();
  ASSERT_FALSE(exe_dir.empty());
  EXPECT_TRUE(fs::exists(exe_dir / "test_platform"));
  EXPECT_EQ(plat_resolve_exe_relative("x.toml"), exe_dir / "x.toml");
  EXPECT_EQ(plat_resolve_exe_relative("/etc/x"), fs::path("/etc/x"));
  // Non-ASCII names must survive the round trip byte for byte.
  EXPECT_EQ(plat_path_to_utf8(plat_path_from_utf8("caf\xc3\xa9/\xe6\x97\xa5.toml")), "caf\xc3\xa9/\xe6\x97\xa5.toml");
}

TEST(PlatformFile, CommitMoveReplacesOrRefusesAnExistingTarget) {
  fs::path dir = tovrik_test_dir();
  struct Case {
    const char* name;
    bool replace, target_exists, ok;
    const char* target_after;
  } cases[] = {{"replace over an existing file", true, true, true, "new"},
               {"replace onto nothing", true, false, true, "new"},
               {"no replace onto nothing", false, false, true, "new"},
               {"no replace refuses an existing file", false, true, false, "old"}};
  for (const Case& c : cases) {
    // The temporary sits in the same folder as the target, since a rename works only within one
    // file system.
    const fs::path target = dir / "card.bin", tmp = dir / "card.bin.tmp.1.1";
    // Each case leaves a target behind, so the next one has to start by clearing it. Removing a
    // name that does not exist is not an error for fs::remove.
    fs::remove(target);
    if (c.target_exists) std::ofstream(target, std::ios::binary) << "old";
    // O_EXCL makes this open fail if the case before left its temporary in place.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << c.name;
    ASSERT_EQ(::write(fd, "new", 3), 3) << c.name;
    std::string err;
    // The call takes over both the open descriptor and the temporary, whichever way it ends: the
    // checks below expect the descriptor closed and the temporary gone on refusal as well as on
    // success. Callers must not close fd again.
    EXPECT_EQ(plat_commit_move(fd, tmp, target, c.replace, &err), c.ok) << c.name << ": " << err;
    EXPECT_EQ(err.empty(), c.ok) << c.name;
    EXPECT_EQ(slurp(target), c.target_after) << c.name;
    EXPECT_FALSE(fs::exists(tmp)) << c.name << ": the temporary never stays";
    // F_GETFD returns -1 for a number that is not open. The check must run before anything opens a
    // file and keeps it open, because the kernel hands out the lowest free number again.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << c.name << ": the descriptor is closed";
  }
}

TEST(PlatformFile, ExclusiveCreateAndRenameWithoutReplacing) {
  fs::path dir = tovrik_test_dir();
  const fs::path a = dir / "a.partial", b = dir / "b.png";
  std::FILE* f = plat_create_exclusive(a);
  ASSERT_NE(f, nullptr);
  std::fputs("new", f);
  std::fclose(f);
  // Cleared first, so that the EEXIST checked below can come only from this second attempt.
  errno = 0;
  EXPECT_EQ(plat_create_exclusive(a), nullptr) << "a second writer never shares the name";
  EXPECT_EQ(errno, EEXIST);
  // The refused create must not have truncated the file it found.
  EXPECT_EQ(slurp(a), "new");

  std::ofstream(b, std::ios::binary) << "old";
  // The result is the error number itself, with 0 for success, so errno is not consulted here.
  EXPECT_EQ(plat_rename_noreplace(a, b), EEXIST);
  EXPECT_EQ(slurp(b), "old");
  EXPECT_TRUE(fs::exists(a)) << "the source stays when the move is refused";
  fs::remove(b);
  EXPECT_EQ(plat_rename_noreplace(a, b), 0);
  EXPECT_EQ(slurp(b), "new");
  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(plat_rename_noreplace(dir / "missing", dir / "c"), ENOENT);
}

// Whether a lock is held comes from the lock call alone: a holder that names itself a moment after it took the
// lock is still named, and one whose file names no process ("-1", text, a half-written line, nothing) is held all
// the same, by no one named.
TEST(PlatformFile, ALockIsHeldWhateverItsFileSays) {
  const fs::path dir = tovrik_test_dir();
  const struct {
    const char* name;
    const char* text;  // what the holder writes 20 ms after it took the lock; null: its own id
    long named;        // -1: the holder's id
  } cases[] = {{"names itself late", nullptr, -1},
               {"reads -1", "-1\n", 0},
               {"reads a word", "notes\n", 0},
               {"digits then text", "12abc\n", 0},
               {"names no one", "", 0}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path lock = dir / (std::to_string(n++) + ".lock");
    // Two pipes set the order: the child reports on ready once it has the lock, then holds it
    // until the parent sends a byte on go.
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit on every path, so it neither runs the rest of the test
    // program nor flushes output buffers copied from the parent. Status 1 stands for any failed
    // step.
    if (pid == 0) {
      const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0644);
      if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) ::_exit(1);
      if (::write(ready[1], "r", 1) != 1) ::_exit(1);
      ::usleep(20000);
      // This text is written about 20 ms after the ready byte, so the parent usually finds the
      // file still empty. The first case passes only if the lock attempt gives a late holder time
      // to write its id.
      const std::string text = c.text ? c.text : std::to_string(::getpid()) + "\n";
      if (::pwrite(fd, text.data(), text.size(), 0) != ssize_t(text.size())) ::_exit(1);
      char ch;
      if (::read(go[0], &ch, 1) != 1) ::_exit(1);
      ::_exit(0);
    }
    char ch = 0;
    ASSERT_EQ(::read(ready[0], &ch, 1), 1);
    const PlatFileLock l = plat_lock_file_try(lock);
    EXPECT_EQ(l.state, PlatFileLock::Held);
    EXPECT_EQ(l.fd, -1);
    EXPECT_EQ(l.holder, c.named < 0 ? long(pid) : c.named);
    // Must follow the lock attempt: this byte lets the child exit, and its exit releases the lock.
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
  }
}

// A lock is taken only on a regular file of its own name: a link there (to a file elsewhere, or to none) is never
// followed, so the file it points at is neither truncated nor created; a folder or a pipe is refused without
// waiting; a lock file that cannot be made at all is no refusal. Taken, the file names this process.
TEST(PlatformFile, ALockIsTakenOnlyOnARegularFileOfItsOwnName) {
  const fs::path dir = tovrik_test_dir();
  const fs::path notes = dir / "notes.txt", gone = dir / "gone.txt";
  std::ofstream(notes) << "my notes\n";
  fs::create_symlink(notes, dir / "to_notes.lock");
  fs::create_symlink(gone, dir / "to_gone.lock");
  fs::create_directories(dir / "folder.lock");
  ASSERT_EQ(::mkfifo((dir / "pipe.lock").c_str(), 0644), 0);
  const struct {
    const char* name;
    PlatFileLock::State state;
    const char* kind;
  } cases[] = {{"new.lock", PlatFileLock::Taken, ""},
               {"to_notes.lock", PlatFileLock::NotRegular, "a symbolic link"},
               {"to_gone.lock", PlatFileLock::NotRegular, "a symbolic link"},
               {"folder.lock", PlatFileLock::NotRegular, "a folder"},
               {"pipe.lock", PlatFileLock::NotRegular, "a named pipe"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PlatFileLock l = plat_lock_file_try(dir / c.name);
    EXPECT_EQ(l.state, c.state);
    EXPECT_STREQ(l.kind, c.kind);
    // A descriptor comes back exactly when the lock was taken, and the caller then has to close
    // it.
    EXPECT_EQ(l.fd >= 0, c.state == PlatFileLock::Taken);
    if (l.fd >= 0) {
      EXPECT_EQ(slurp(dir / c.name), std::to_string(::getpid()) + "\n");
      ::close(l.fd);
    }
  }
  EXPECT_EQ(slurp(notes), "my notes\n") << "the file a link points at is untouched";
  EXPECT_FALSE(fs::exists(gone)) << "a link's missing target is not created";

  // A read-only folder (in a child without the capability that lets root write anywhere): nothing to lock with.
  fs::create_directories(dir / "ro");
  // Read and search without write permission, so looking up a name in the folder works but
  // creating one fails with EACCES.
  fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  // Dropping capabilities cannot be undone by the process that did it, so a child does it and
  // reports through its exit status.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the interface takes two of these structures, for 64 capability bits. All zero
    // clears the effective, permitted and inheritable sets.
    __user_cap_data_struct d[2] = {};
    ::syscall(SYS_capset, &h, d);
    const PlatFileLock l = plat_lock_file_try(dir / "ro" / "card.lock");
    ::_exit(l.state == PlatFileLock::Unavailable && l.error == EACCES && l.fd < 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Write permission is given back before the result is checked, so the folder can be cleaned up
  // whatever the outcome.
  fs::permissions(dir / "ro", fs::perms::owner_all);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a lock that cannot be created is Unavailable";
}
