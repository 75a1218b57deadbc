// Memory-card files: blank cards for missing files, extension blocks kept or refusing every write, the atomic
// replace and its failures (temporary names taken, a file-size limit), cards that may not be touched (disabled,
// unreadable, short, held by another program), rebinding, over-long paths and the launcher's summary.
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "memcard_fixture.h"

using namespace cardtest;
using namespace siotest;

namespace {

using MemcardFile = CardTest;

// Writes frame `frame` through the guest's protocol on port 0 and returns the end status byte.
uint8_t guest_write(uint16_t frame, const Bytes& data) {
    const std::string r = talk(0, write_script(frame, data));
    return uint8_t(std::stoul(r.substr(r.size() - 3, 2), nullptr, 16));
}

TEST_F(MemcardFile, EmptyFolderGetsTwoBlankCardsThatAnswer) {
    memcard_init(dir.c_str());
    for (const fs::path& p : {card1, card2}) {
        const Bytes b = slurp(p);
        ASSERT_EQ(b.size(), 131072u) << p;
        EXPECT_EQ(b, blank_card()) << p;
        EXPECT_EQ(crc32(b), 0xB4500DA7u) << p << ": the blank-card layout";
    }
    EXPECT_TRUE(temporaries(dir).empty());
    ASSERT_EQ(memcard_format_file((dir / "formatted.mcd").c_str()), 0);
    EXPECT_EQ(slurp(dir / "formatted.mcd"), blank_card()) << "the launcher's format writes the same card";
    EXPECT_EQ(memcard_format_file(""), -1);
    for (int port = 0; port < 2; ++port) {
        EXPECT_EQ(memcard_is_present(port), 1u) << port;
        EXPECT_EQ(talk(port, {0x81, 0x53, 0, 0, 0, 0, 0, 0}), "FF+ 08+ 5A+ 5D+ 04+ 00+ 00+ 80.") << port;
    }
    uint8_t buf[200];
    EXPECT_EQ(memcard_debug_read_buffer(0, 131000, 200, buf), 72u);
    EXPECT_EQ(memcard_debug_read_buffer(0, 131072, 1, buf), 0u);
}

TEST_F(MemcardFile, ExtensionBlocksAreKeptOrRefuseEveryWrite) {
    struct Case {
        const char* name;
        size_t tail;
        uint8_t end;
        int32_t flush_result;
        bool file_changes;
    } cases[] = {{"no extension: the card stays 131072 bytes", 0, 'G', 0, true},
                 {"100 trailing bytes come back after the new image", 100, 'G', 0, true},
                 {"a 131072-byte block is still kept", 131072, 'G', 0, true},
                 {"a 131073-byte block cannot be kept: the file is never rewritten", 131073, 'N', -2, false}};
    for (const Case& c : cases) {
        Bytes file = blank_card();
        for (size_t i = 0; i < c.tail; ++i) file.push_back(uint8_t(i * 7 + 1));
        spit(card1, file);
        memcard_init(dir.c_str());
        ASSERT_EQ(memcard_is_present(0), 1u) << c.name << ": the card loads and answers";
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(guest_write(uint16_t(70 + round), pattern(uint8_t(round))), c.end) << c.name << " write " << round;
            EXPECT_EQ(memcard_last_flush_result(0), c.flush_result) << c.name;
        }
        Bytes want = file;
        if (c.file_changes)
            for (int round = 0; round < 2; ++round) {
                const Bytes d = pattern(uint8_t(round));
                std::copy(d.begin(), d.end(), want.begin() + (70 + round) * 128);
            }
        EXPECT_EQ(slurp(card1), want) << c.name;
        EXPECT_TRUE(temporaries(dir).empty()) << c.name;
    }
}

TEST_F(MemcardFile, TakenTemporaryNamesFailTheWriteAndLeaveTheCard) {
    memcard_init(dir.c_str());
    const Bytes before = slurp(card1);
    // The process-wide sequence as a fresh process starts it, with all 32 names it will try already taken.
    g_memcard_publish_seq = 0;
    std::vector<fs::path> taken;
    for (int i = 1; i <= 32; ++i) {
        taken.push_back(dir / ("card1.mcd.tmp." + std::to_string(getpid()) + "." + std::to_string(i)));
        spit(taken.back(), {0x42});
    }
    EXPECT_EQ(guest_write(80, pattern(1)), 'N');
    EXPECT_EQ(memcard_last_flush_result(0), -1);
    EXPECT_EQ(slurp(card1), before) << "the card file is untouched";
    for (const fs::path& t : taken) EXPECT_EQ(slurp(t), Bytes{0x42}) << t << " is not someone else's to replace";
    EXPECT_EQ(guest_write(81, pattern(2)), 'G') << "the 33rd name is free";
    const Bytes after = slurp(card1);
    EXPECT_EQ(frame_of(after, 80), pattern(1)) << "the frame stayed dirty and went out with the next write";
    EXPECT_EQ(frame_of(after, 81), pattern(2));
}

TEST_F(MemcardFile, FailedWriteKeepsTheOldFileAndRetriesWithTheNextFrame) {
    memcard_init(dir.c_str());
    const Bytes before = slurp(card1);
    const MemcardSlotPaths only1 = {card1.c_str(), 1, nullptr, 0};
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Root ignores permission bits, so the write fails by a file-size limit instead.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {65536, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &lim);
        sio_init();
        memcard_init_slots(nullptr, &only1);
        uint8_t r[8] = {};
        r[0] = guest_write(90, pattern(9));
        r[1] = uint8_t(memcard_last_flush_result(0));
        uint32_t present = 0, dirty = 0;
        memcard_debug_info(0, nullptr, nullptr, &present, &dirty);
        r[2] = uint8_t(dirty);
        uint8_t frame[128];
        r[3] = memcard_read_sector(0, 90, frame) == 0 && Bytes(frame, frame + 128) == pattern(9);
        r[4] = slurp(card1) == before;
        r[5] = temporaries(dir).empty();
        lim.rlim_cur = RLIM_INFINITY;
        setrlimit(RLIMIT_FSIZE, &lim);
        r[6] = guest_write(91, pattern(10));
        r[7] = uint8_t(memcard_last_flush_result(0));
        (void)!write(pipefd[1], r, sizeof r);
        _exit(0);
    }
    close(pipefd[1]);
    uint8_t r[8] = {};
    ASSERT_EQ(read(pipefd[0], r, sizeof r), ssize_t(sizeof r));
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(r[0], 'N');
    EXPECT_EQ(int8_t(r[1]), -1);
    EXPECT_EQ(r[2], 1) << "the frame stays dirty in the image";
    EXPECT_EQ(r[3], 1) << "the image holds the frame";
    EXPECT_EQ(r[4], 1) << "the old file is intact";
    EXPECT_EQ(r[5], 1) << "no temporary left";
    EXPECT_EQ(r[6], 'G') << "the next write retries";
    EXPECT_EQ(r[7], 0);
    const Bytes after = slurp(card1);
    EXPECT_EQ(frame_of(after, 90), pattern(9));
    EXPECT_EQ(frame_of(after, 91), pattern(10));
}

TEST_F(MemcardFile, CardsThatMayNotBeTouchedStayAsTheyAre) {
    // A disabled port has no card; an explicit path is used as given, even without the .mcd name.
    const fs::path mine = dir / "saves" / "mine";
    fs::create_directories(mine.parent_path());
    const MemcardSlotPaths paths = {nullptr, 0, mine.c_str(), 1};
    memcard_init_slots(dir.c_str(), &paths);
    EXPECT_EQ(memcard_is_present(0), 0u);
    EXPECT_FALSE(fs::exists(card1));
    EXPECT_EQ(talk(0, {0x81, 0x53}), "FF. FF.") << "an empty port";
    EXPECT_EQ(memcard_is_present(1), 1u);
    EXPECT_EQ(slurp(mine), blank_card());

    // Short cards and cards the process may not read are never replaced, and no write reaches them.
    Bytes short_card = blank_card();
    short_card.resize(1000);
    spit(card2, short_card);
    const Bytes locked = pattern(5);
    spit(card1, locked);
    fs::permissions(card1, fs::perms::owner_write);
    if (geteuid() == 0) {
        // As its owner the dropped child may write the card but not read it: a plain create would truncate it.
        ASSERT_EQ(chown(card1.c_str(), 65534, 65534), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
            memcard_init(dir.c_str());
            const int ok = memcard_is_present(0) == 0 && memcard_is_present(1) == 0 &&
                           memcard_write_sector(0, 1, pattern(1).data()) == -1;
            memcard_flush_all();
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    } else {
        memcard_init(dir.c_str());
        EXPECT_EQ(memcard_is_present(0), 0u);
        memcard_flush_all();
    }
    fs::permissions(card1, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(slurp(card1), locked) << "the unreadable card is byte-identical";
    EXPECT_EQ(slurp(card2), short_card) << "the short card is byte-identical";

    // Moving the cards elsewhere writes only the one that was loaded.
    spit(card1, blank_card());
    memcard_init(dir.c_str());
    ASSERT_EQ(memcard_is_present(0), 1u);
    ASSERT_EQ(memcard_is_present(1), 0u);
    const fs::path moved = dir / "moved";
    EXPECT_EQ(memcard_rebind_dir(moved.c_str()), 0);
    EXPECT_EQ(slurp(moved / "card1.mcd"), blank_card());
    EXPECT_FALSE(fs::exists(moved / "card2.mcd")) << "the short card2.mcd was never loaded";
    EXPECT_EQ(slurp(card2), short_card);
}

// One program at a time on a card file: a card another process holds leaves the port empty and names the holder,
// its file untouched; one file bound to both ports is taken by the first only; released, the card is free again.
TEST_F(MemcardFile, ACardAnotherProgramHoldsIsLeftAlone) {
    Bytes mine = blank_card();
    const Bytes frame = pattern(7);
    std::copy(frame.begin(), frame.end(), mine.begin() + 128 * 100);
    spit(card1, mine);
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {  // the other copy of the game: binds both cards, then waits until this test lets it go
        close(done[1]);
        memcard_init(dir.c_str());
        char c = memcard_is_present(0) && memcard_is_present(1) ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1) _exit(2);
        (void)!read(done[0], &c, 1);  // a byte, or the end of the pipe when the test is gone
        _exit(0);
    }
    close(done[0]);
    close(ready[1]);
    struct Release {
        int fd;
        ~Release() { close(fd); }
    } release{done[1]};
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    ASSERT_EQ(c, 'y');
    memcard_init(dir.c_str());
    EXPECT_EQ(memcard_is_present(0), 0u);
    EXPECT_EQ(memcard_is_present(1), 0u);
    ASSERT_NE(memcard_refusal(0), nullptr);
    EXPECT_EQ(std::string(memcard_refusal(0)), "in use by process " + std::to_string(holder));
    EXPECT_EQ(memcard_write_sector(0, 1, pattern(1).data()), -1);
    memcard_flush_all();
    EXPECT_EQ(slurp(card1), mine) << "the held card is byte-identical";
    ASSERT_EQ(write(done[1], &c, 1), 1);
    int status = 0;
    waitpid(holder, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // The holder gone, the card is this process's; the same file in port 2 is refused while port 1 has it.
    const MemcardSlotPaths same = {card1.c_str(), 1, card1.c_str(), 1};
    memcard_init_slots(dir.c_str(), &same);
    EXPECT_EQ(memcard_is_present(0), 1u);
    EXPECT_EQ(memcard_refusal(0), nullptr);
    EXPECT_EQ(memcard_is_present(1), 0u);
    ASSERT_NE(memcard_refusal(1), nullptr);
    EXPECT_STREQ(memcard_refusal(1), "already in slot 1");
    // Released (as before another program takes over), a second bind here finds both free.
    memcard_release_all();
    EXPECT_EQ(memcard_is_present(0), 0u);
    memcard_init(dir.c_str());
    EXPECT_EQ(memcard_is_present(0), 1u);
    EXPECT_EQ(memcard_is_present(1), 1u);
    // A short card names why the port is empty.
    spit(card2, Bytes(10));
    memcard_init(dir.c_str());
    ASSERT_NE(memcard_refusal(1), nullptr);
    EXPECT_STREQ(memcard_refusal(1), "not a card image");
}

// A child process holding the lock on `lock` (its file reading `text`) until the holder goes out of scope.
struct LockHolder {
    pid_t pid = -1;
    int done[2] = {-1, -1};
    LockHolder(const fs::path& lock, const std::string& text) {
        int ready[2];
        if (pipe(ready) != 0 || pipe(done) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(done[1]);
            const int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0644);
            char c = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 && ftruncate(fd, 0) == 0 &&
                             write(fd, text.data(), text.size()) == ssize_t(text.size())
                         ? 'y'
                         : 'n';
            if (write(ready[1], &c, 1) != 1) _exit(2);
            (void)!read(done[0], &c, 1);
            _exit(0);
        }
        close(done[0]);
        close(ready[1]);
        char c = 0;
        if (read(ready[0], &c, 1) != 1 || c != 'y') pid = -1;
        close(ready[0]);
    }
    ~LockHolder() {
        close(done[1]);
        if (pid > 0) waitpid(pid, nullptr, 0);
    }
};

// A card behind a link is the file at the link's end: it is written there (the link stays a link, no temporary
// beside the link), locked there, and one file in both ports is refused in port 2 whichever names they have.
TEST_F(MemcardFile, ALinkedCardIsTheFileItLinksTo) {
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere);
    Bytes mine = blank_card();
    const Bytes saved = pattern(3);
    std::copy(saved.begin(), saved.end(), mine.begin() + 128 * 100);
    spit(elsewhere / "real.mcd", mine);
    fs::create_symlink("elsewhere/real.mcd", card1);  // relative to the link's folder
    const std::string target = (elsewhere / "real.mcd").string();
    const MemcardSlotPaths link_and_target = {nullptr, 1, target.c_str(), 1};
    testing::internal::CaptureStdout();
    memcard_init_slots(dir.c_str(), &link_and_target);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("memory card 1: " + card1.string() + " links to " + target),
              std::string::npos);
    ASSERT_EQ(memcard_is_present(0), 1u);
    EXPECT_EQ(talk(0, read_script(100)), read_replies(0x08, 100, saved, 'G')) << "the target's frames answer";
    EXPECT_EQ(memcard_is_present(1), 0u) << "the link's target in port 2 is the card port 1 has";
    ASSERT_NE(memcard_refusal(1), nullptr);
    EXPECT_STREQ(memcard_refusal(1), "already in slot 1");
    EXPECT_STREQ(memcard_refusal_shown(1), "the same file as card 1");
    char path[512];
    memcard_debug_info(0, path, nullptr, nullptr, nullptr);
    EXPECT_EQ(path, card1.string()) << "the card keeps the name it was bound by";

    const Bytes frame = pattern(9);
    EXPECT_EQ(guest_write(70, frame), 'G');
    EXPECT_TRUE(fs::is_symlink(card1)) << "the write went through the link, not over it";
    Bytes want = mine;
    std::copy(frame.begin(), frame.end(), want.begin() + 128 * 70);
    EXPECT_EQ(slurp(elsewhere / "real.mcd"), want);
    EXPECT_TRUE(fs::exists(elsewhere / "real.mcd.lock")) << "the lock lies beside the card file";
    EXPECT_FALSE(fs::exists(dir / "card1.mcd.lock"));
    EXPECT_TRUE(temporaries(dir).empty() && temporaries(elsewhere).empty());

    // A link to a file not there yet gets its blank card at the link's end.
    memcard_release_all();
    fs::remove(card1);
    fs::create_symlink(elsewhere / "new.mcd", card1);
    memcard_init(dir.c_str());
    EXPECT_EQ(memcard_is_present(0), 1u);
    EXPECT_TRUE(fs::is_symlink(card1));
    EXPECT_EQ(slurp(elsewhere / "new.mcd"), blank_card());
}

// Lock names the game does not own: a link there (to a file outside or to none), a folder, a lock another program
// holds whose file names no process. Each leaves its port empty with its reason and changes no file; the other
// port plays. The card file itself as a pipe is no card either (and does not hold the start).
TEST_F(MemcardFile, APortIsLeftEmptyWhenItsLockIsNotTheGamesToTake) {
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    const std::string notes = "my notes\n";
    const struct {
        const char* name;
        void (*make)(const fs::path& card, const fs::path& outside);
        const char* refusal;
        const char* shown;
    } cases[] = {
        {"lock links to a file outside", [](const fs::path& c, const fs::path& o) {
             fs::create_symlink(o / "notes.txt", c.string() + ".lock");
         }, "card1.mcd.lock is not a regular file", "its lock file is not a regular file"},
        {"lock links to nothing", [](const fs::path& c, const fs::path& o) {
             fs::create_symlink(o / "gone.txt", c.string() + ".lock");
         }, "card1.mcd.lock is not a regular file", "its lock file is not a regular file"},
        {"lock is a folder", [](const fs::path& c, const fs::path&) { fs::create_directories(c.string() + ".lock"); },
         "card1.mcd.lock is not a regular file", "its lock file is not a regular file"},
        {"lock held, its file reading -1", nullptr, "in use by another program", "in use by another program"},
        {"card is a named pipe", [](const fs::path& c, const fs::path&) {
             fs::remove(c);
             mkfifo(c.c_str(), 0644);
         }, "not a card image (a named pipe)", "not a card image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<fs::path> old;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path() != outside) old.push_back(e.path());
        for (const fs::path& p : old) fs::remove_all(p);
        spit(outside / "notes.txt", Bytes(notes.begin(), notes.end()));
        spit(card1, blank_card());
        const Bytes before = slurp(card1);
        std::unique_ptr<LockHolder> holder;
        if (c.make)
            c.make(card1, outside);
        else
            ASSERT_GT((holder = std::make_unique<LockHolder>(dir / "card1.mcd.lock", "-1\n"))->pid, 0);
        testing::internal::CaptureStderr();
        memcard_init(dir.c_str());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(memcard_is_present(0), 0u);
        ASSERT_NE(memcard_refusal(0), nullptr);
        EXPECT_STREQ(memcard_refusal(0), c.refusal);
        EXPECT_STREQ(memcard_refusal_shown(0), c.shown);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line: " << err;
        EXPECT_EQ(memcard_is_present(1), 1u) << "the other port plays";
        EXPECT_EQ(memcard_write_sector(0, 1, pattern(1).data()), -1);
        memcard_flush_all();
        const Bytes n = slurp(outside / "notes.txt");
        EXPECT_EQ(std::string(n.begin(), n.end()), notes) << "the file outside is untouched";
        EXPECT_FALSE(fs::exists(outside / "gone.txt")) << "a link's missing target is not created";
        if (fs::is_regular_file(card1)) {
            EXPECT_EQ(slurp(card1), before);
        }
    }
}

TEST_F(MemcardFile, PathsLongerThan511CharactersAreRefused) {
    const std::string long_dir = (dir / std::string(200, 'd') / std::string(200, 'e') / std::string(150, 'f')).string();
    const MemcardSlotPaths paths = {nullptr, 1, nullptr, 0};
    testing::internal::CaptureStderr();
    memcard_init_slots(long_dir.c_str(), &paths);
    EXPECT_EQ(memcard_rebind_path(0, (long_dir + "/x.mcd").c_str()), -1);
    EXPECT_EQ(memcard_rebind_paths((long_dir + "/x.mcd").c_str(), nullptr), -1);
    EXPECT_EQ(memcard_rebind_dir(long_dir.c_str()), -1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(memcard_is_present(0), 0u);
    uint32_t present = 1;
    char path[512];
    memcard_debug_info(0, path, nullptr, &present, nullptr);
    EXPECT_STREQ(path, "") << "no cut path was bound";
    EXPECT_FALSE(fs::exists(dir / std::string(200, 'd'))) << "no folder was made from a cut path";
    EXPECT_NE(err.find("more than 511"), std::string::npos) << err;
    size_t lines = 0;
    for (char ch : err) lines += ch == '\n';
    EXPECT_EQ(lines, 5u) << "one line per refusal: " << err;
}

TEST_F(MemcardFile, SummaryCountsUsedDirectoryEntries) {
    Bytes card = blank_card();
    card[2 * 128] = 0x51;
    card[7 * 128] = 0x51;
    card[9 * 128] = 0xA1;
    spit(card1, card);
    MemcardSummary s;
    ASSERT_EQ(memcard_summary_path(card1.c_str(), &s), 0);
    EXPECT_EQ(s.exists, 1);
    EXPECT_EQ(s.valid, 1);
    EXPECT_EQ(s.used_entries, 2);
    EXPECT_EQ(s.total_entries, 15);
    EXPECT_EQ(s.used[1] + s.used[6], 2);
    EXPECT_EQ(s.size_bytes, 131072);
    EXPECT_GT(s.mtime_s, 0);
    ASSERT_EQ(memcard_summary_path((dir / "none.mcd").c_str(), &s), 0);
    EXPECT_EQ(s.exists, 0);
    EXPECT_EQ(s.total_entries, 15);
    EXPECT_EQ(memcard_summary_path(card1.c_str(), nullptr), -1);
}

// A codec that keeps a one-byte extension: the image's first frame byte.
int32_t codec_load(int, const uint8_t*, const uint8_t* ext, uint32_t len) { return len == 0 || ext[0] != 0xEE ? 0 : -1; }
int32_t codec_save(int, const uint8_t* image, uint8_t* out, uint32_t) {
    out[0] = image[64 * 128];
    return 1;
}

TEST_F(MemcardFile, ExtensionCodecEncodesTheBlockAndGuardsCardsItDidNotDecode) {
    memcard_set_extension_codec(codec_load, codec_save);
    EXPECT_EQ(memcard_extension_codec_active(), 1);
    memcard_init(dir.c_str());
    EXPECT_EQ(guest_write(64, pattern(0x30)), 'G');
    Bytes want = blank_card();
    const Bytes d = pattern(0x30);
    std::copy(d.begin(), d.end(), want.begin() + 64 * 128);
    want.push_back(0x30);
    EXPECT_EQ(slurp(card1), want) << "the image, then the encoded block";

    Bytes rejected = blank_card();
    rejected.push_back(0xEE);
    spit(card2, rejected);
    memcard_init(dir.c_str());
    EXPECT_EQ(memcard_is_present(1), 1u);
    EXPECT_EQ(talk(1, write_script(70, pattern(1))), write_replies(0x08, 70, 'N')) << "the codec rejected card 2";
    EXPECT_EQ(memcard_last_flush_result(1), -2);
    EXPECT_EQ(slurp(card2), rejected);

    // Cards loaded before a codec is installed were not decoded by it: no write may replace them.
    memcard_set_extension_codec(nullptr, nullptr);
    memcard_init(dir.c_str());
    memcard_set_extension_codec(codec_load, codec_save);
    const Bytes before = slurp(card1);
    EXPECT_EQ(guest_write(65, pattern(2)), 'N');
    EXPECT_EQ(memcard_last_flush_result(0), -2);
    EXPECT_EQ(slurp(card1), before);
    memcard_set_extension_codec(codec_load, nullptr);
    EXPECT_EQ(memcard_extension_codec_active(), 0) << "both hooks or none";
    EXPECT_EQ(guest_write(66, pattern(3)), 'G') << "removing the codec lifts the guard";
}

}  // namespace
