// bxsp.py against the runtime: it reads the runtime's images section by section, its stored repack of a compressed
// image is byte for byte the runtime's raw image, its compressed repack loads back into the machine, and it names
// a broken image instead of reading it.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "disc/disc_checksum.h"
#include "state_fixture.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the script
// runs with the test's own environment.
extern char** environ;

using namespace st;

namespace {

using Bxsp = StateTest;

// The status stays -1 when the pipe or the spawn fails or a signal ends the child, so a test that
// expects exit code 1 can't pass on a script that never started.
struct PyRun {
    int status = -1;
    std::string out;
};

// Runs the script and collects its standard output; standard error goes where the test's own goes.
// posix_spawn doesn't search PATH, so PYTHON3 has to be a path to the interpreter.
PyRun bxsp(std::vector<std::string> args) {
    // Has to come before the pointers are gathered, because the insertion moves the strings they
    // point into.
    args.insert(args.begin(), {PYTHON3, BXSP_PY});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // The argument array must end in a null pointer.
    argv.push_back(nullptr);
    int fds[2];
    PyRun r;
    if (::pipe(fds) != 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    // The child writes to the pipe and has no use for its reading end.
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc == 0) {
        char buf[4096];
        // Reads to the end of the output before waiting: a child blocked on a full pipe would
        // never exit. The end is reached only because the parent has closed its own writing end
        // above.
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) r.out.append(buf, size_t(n));
        int status = 0;
        ::waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    ::close(fds[0]);
    return r;
}

// The expected text is built from the image as the fixture parses it and compared whole, so a
// missing, extra or reordered line fails too.
TEST_F(Bxsp, ReadsTheRuntimesImage) {
    make_busy();
    const Bytes raw = raw_image();
    spit(dir / "raw.bxsp", raw);
    const PyRun r = bxsp({"info", (dir / "raw.bxsp").string()});
    ASSERT_EQ(r.status, 0);
    const Image img = Image::parse(raw);
    char line[160];
    std::snprintf(line, sizeof line,
                  "magic=50535842\nversion=9\nbios=%08X\nentry=%08X\ncodegen_hash=0DF37B5A\nabi_tag=00020023\n"
                  "codegen_version=18\nsections=19\ncookie=34B261B6\n",
                  kBios, kEntry);
    std::string want = line;
    // Indexed by section id, with an unused entry at 0: id 2 is ram, id 11 is cdrom.
    const char* names[23] = {"",       "cpu",        "ram",          "scratchpad",  "interrupts", "root_counters",
                             "clock",  "gpu",        "vram",         "spu",         "spu_ram",    "cdrom",
                             "dma",    "sio",        "dirty_ram",    "mdec",        "icache",     "mod_memory",
                             "game_started", "cycle_scale", "cpu_timing", "spu_cd_input", "mod_snapshot_blob"};
    for (const auto& s : img.sections) {
        // The checksum is computed again from the payload instead of being taken from the image,
        // so the script's figure is held against an independent one.
        std::snprintf(line, sizeof line, "section %u %s encoding=0 length=%zu crc=%08X\n", s.id, names[s.id],
                      s.payload.size(), crc32_compute(s.payload.data(), s.payload.size()));
        want += line;
    }
    EXPECT_EQ(r.out, want);
}

TEST_F(Bxsp, RepacksAgreeWithTheRuntime) {
    make_busy();
    const Bytes raw = raw_image(), packed = compressed_image();
    spit(dir / "packed.bxsp", packed);
    spit(dir / "raw.bxsp", raw);
    ASSERT_EQ(bxsp({"repack", (dir / "packed.bxsp").string(), (dir / "stored.bxsp").string(), "--store"}).status, 0);
    EXPECT_TRUE(slurp(dir / "stored.bxsp") == raw) << "the stored repack of the compressed image is the raw image";

    ASSERT_EQ(bxsp({"repack", (dir / "raw.bxsp").string(), (dir / "zlib.bxsp").string(), "--compress"}).status, 0);
    const Bytes zlib_image = slurp(dir / "zlib.bxsp");
    // Byte equality needs both sides to compress alike. A changed compression level on one side
    // would fail here even if the image still loaded.
    EXPECT_TRUE(zlib_image == packed) << "compressed as the runtime's compressing sinks do";
    // Spoils the machine first, so that the match with raw below can only come from the load.
    scramble();
    ASSERT_EQ(load_quiet(zlib_image), 1);
    resync_after_load();
    EXPECT_TRUE(raw_image() == raw);

    ASSERT_EQ(bxsp({"extract", (dir / "packed.bxsp").string(), "11", (dir / "cdrom.bin").string()}).status, 0);
    // Extracted from the compressed image but compared with the raw image's section, so the script
    // must have inflated it.
    EXPECT_EQ(slurp(dir / "cdrom.bin"), Image::parse(raw).find(11)->payload);
}

TEST_F(Bxsp, NamesABrokenImage) {
    Image img = Image::parse(compressed_image());
    // One more than the payload's size, the smallest disagreement; the rest of the image is as the
    // runtime wrote it.
    img.find(2)->prefix = int64_t(img.find(2)->payload.size()) + 1;
    spit(dir / "bad.bxsp", img.bytes());
    // Twenty zero bytes, too few for the header values that info prints.
    spit(dir / "short.bxsp", Bytes(20, 0));
    EXPECT_EQ(bxsp({"info", (dir / "bad.bxsp").string()}).status, 1);
    EXPECT_EQ(bxsp({"info", (dir / "short.bxsp").string()}).status, 1);
    // This file is never written: a path that can't be opened must end in exit code 1 as well.
    EXPECT_EQ(bxsp({"info", (dir / "missing.bxsp").string()}).status, 1);
}

}  // namespace
