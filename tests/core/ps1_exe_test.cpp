// PS-X EXE parser: every refusal message from a small built-in fixture, the warning that still parses, the
// analysis guard, the static-analysis bound, and the file reader's size-first checks.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "core/ps1_exe.h"
#include "support/test_tmp.h"

using Tovrik::PS1ExeParser;

namespace {

// Builds small PS-X EXE images in memory, spoils one property at a time and compares the parser's
// result and its exact message. ExeSpec describes an image, make_exe turns it into bytes, and
// put32 stores the little-endian header fields. The images go to parse_buffer directly or through
// a temporary file to parse_file, and parsed results also feed the analysis guard and the
// static-analysis bound. Because the messages are compared as text, a change of wording in the
// parser has to be made here too.
void put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; i++) b[off + i] = uint8_t(v >> (8 * i));
}

// The defaults describe a valid image, so a test names only the fields it wants to change. The
// header's size and the bytes really present are separate, which lets a file contradict its own
// header.
struct ExeSpec {
    uint32_t load = 0x80010000, entry = 0x80010000, size = 0x1000, bss = 0, bss_size = 0;
    size_t file_image_bytes = SIZE_MAX;  // bytes actually present after the header; default = size
};

// A header plus an image filled with 0x11 so that BSS overlap checks have non-zero bytes to find.
std::vector<uint8_t> make_exe(const ExeSpec& s) {
    // SIZE_MAX stands for "as the header says", so 0 remains usable as a real body length.
    size_t body = s.file_image_bytes == SIZE_MAX ? s.size : s.file_image_bytes;
    // The whole buffer is filled with 0x11 and then the 2048 header bytes are cleared, so header
    // fields that are not set below read as 0.
    std::vector<uint8_t> b(2048 + body, 0x11);
    std::fill(b.begin(), b.begin() + 2048, 0);
    std::memcpy(b.data(), "PS-X EXE", 8);
    put32(b, 0x10, s.entry);
    put32(b, 0x18, s.load);
    put32(b, 0x1C, s.size);
    put32(b, 0x28, s.bss);
    put32(b, 0x2C, s.bss_size);
    return b;
}

// Binary mode keeps bytes such as 0x0A from being translated on platforms that do so. The stream
// closes when the function returns, so the data is in the file before a parser opens it.
void write_file(const std::filesystem::path& p, const std::vector<uint8_t>& b) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

}  // namespace

TEST(Ps1ExeParser, RefusesEachFaultWithItsMessage) {
    struct Case {
        const char* name;
        ExeSpec spec;
        const char* message;
    };
    // Rows with a false size carry only 4 body bytes, which works because the size and region
    // checks come before the comparison with the real length. In the overflow row 0x80010000 +
    // 0x800000 = 0x80810000, past the 0x80800000 limit. In the mismatch row the header promises
    // 2048 + 4096 = 6144 bytes but only 2048 + 2048 = 4096 exist.
    const Case cases[] = {
        {"load outside RAM", {.load = 0x1F000000, .entry = 0x1F000000},
         "Invalid load address 0x1F000000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, KSEG0 "
         "0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
        {"load in KSEG2", {.load = 0xC0000000, .entry = 0xC0000000}, "Invalid load address 0xC0000000."},
        {"size zero", {.size = 0, .file_image_bytes = 4}, "Invalid file size: 0 bytes"},
        {"size above 8 MiB", {.size = 0x800004, .file_image_bytes = 4},
         "Suspicious file size: 8388612 bytes (> 8 MiB main-RAM window)"},
        {"region overflow", {.size = 0x800000, .file_image_bytes = 4},
         "Load region overflows RAM: 0x80010000-0x80810000 (beyond 0x80800000)"},
        {"entry outside RAM", {.entry = 0x80800000}, "Invalid entry point 0x80800000. Must be in main RAM"},
        {"different segments", {.entry = 0x00010000},
         "Entry point 0x00010000 (KUSEG) and load address 0x80010000 (KSEG0) are in different segments; an image "
         "has one link segment"},
        {"file size mismatch", {.file_image_bytes = 0x800},
         "File size mismatch: header specifies 6144 bytes total (2048 + 4096), got 4096"},
        {"bss overlaps data", {.bss = 0x80010800, .bss_size = 0x100},
         "BSS section [0x80010800, 0x80010900) overlaps non-zero code/data [0x80010000, 0x80011000)"},
        {"bss before image", {.bss = 0x8000F000, .bss_size = 0x10},
         "BSS section [0x8000F000, 0x8000F010) begins before code [0x80010000, 0x80011000)"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_FALSE(PS1ExeParser::parse_buffer(make_exe(c.spec), err)) << c.name;
        // rfind at position 0 tests for a prefix, so a row may give just the start of a long
        // message.
        EXPECT_EQ(err.rfind(c.message, 0), 0u) << c.name << ": got \"" << err << "\"";
    }
}

TEST(Ps1ExeParser, BufferEdgesAndMagic) {
    std::string err;
    // The smallest accepted input is the 2048-byte header plus one 4-byte instruction, 2052 bytes.
    // Dropping a single byte below must change the result.
    std::vector<uint8_t> small = make_exe({.size = 4});
    ASSERT_EQ(small.size(), 2052u);
    auto exe = PS1ExeParser::parse_buffer(small, err);
    ASSERT_TRUE(exe) << err;
    EXPECT_EQ(exe->image.size(), 4u);
    EXPECT_EQ(exe->header.entry_pc(), 0x80010000u);

    small.pop_back();
    EXPECT_FALSE(PS1ExeParser::parse_buffer(small, err));
    EXPECT_EQ(err, "Buffer too small: 2051 bytes (minimum 2052 bytes)");

    std::vector<uint8_t> bad = make_exe({});
    // The length of 8 copies the embedded zero as well. The message prints the magic only up to
    // that zero, hence 'PS-Y' without the X characters.
    std::memcpy(bad.data(), "PS-Y\0XXX", 8);
    EXPECT_FALSE(PS1ExeParser::parse_buffer(bad, err));
    EXPECT_EQ(err, "Invalid magic identifier. Expected 'PS-X EXE', got 'PS-Y'");
}

TEST(Ps1ExeParser, EntryOutsideImageWarnsButParses) {
    std::string err;
    // The entry is in RAM and in the same segment as the image but past its end at 0x80011000.
    // Parsing succeeds with text in err, so a caller must judge by the result and not by whether
    // err is empty.
    auto exe = PS1ExeParser::parse_buffer(make_exe({.entry = 0x80020000}), err);
    ASSERT_TRUE(exe);
    EXPECT_EQ(err, "Warning: Entry point 0x80020000 is outside loaded range [0x80010000, 0x80011000). This may "
                   "indicate overlay-based loading.");
}

TEST(Ps1ExeParser, BssOverZeroTailPasses) {
    // The BSS runs from 0x80010F00 to 0x80011100 and the image ends at 0x80011000, so they share
    // the last 0x100 bytes, the ones cleared on the next line.
    std::vector<uint8_t> b = make_exe({.bss = 0x80010F00, .bss_size = 0x200});
    std::fill(b.end() - 0x100, b.end(), 0);
    std::string err;
    EXPECT_TRUE(PS1ExeParser::parse_buffer(b, err)) << err;
    // The last image byte, at 0x80010FFF, lies inside the shared part, so one non-zero byte there
    // is enough for a refusal.
    b.back() = 1;
    EXPECT_FALSE(PS1ExeParser::parse_buffer(b, err));
    // A BSS in another segment alias of the image is compared physically.
    std::vector<uint8_t> after = make_exe({.bss = 0x00011000, .bss_size = 0x200});
    // Physically 0x00011000 is exactly where the image ends. Compared as plain numbers it would be
    // below 0x80010000 and be refused as beginning before the code.
    EXPECT_TRUE(PS1ExeParser::parse_buffer(after, err)) << err;
}

TEST(Ps1ExeParser, AnalysisGuardCount) {
    struct Case {
        const char* name;
        uint32_t count, image_size, expected;
        bool magic;
    };
    // A count is taken when the magic is present and it is a non-zero multiple of 4, at most 4096
    // and smaller than the image. 4096 of 4100 bytes leaves one instruction; 4096 of 4096 leaves
    // none and decodes as 0.
    const Case cases[] = {
        {"4096 with 4100 bytes", 4096, 4100, 4096, true},
        {"4096 with 4096 bytes", 4096, 4096, 0, true},
        {"4097 too large", 4097, 8192, 0, true},
        {"6 not a multiple of 4", 6, 8192, 0, true},
        {"zero", 0, 8192, 0, true},
        {"no magic", 16, 8192, 0, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = make_exe({.size = c.image_size});
        // The marker at 0x7E0 and the count at 0x7E8 sit at the end of the 0x800-byte header, so
        // they do not change the image.
        if (c.magic) std::memcpy(b.data() + 0x7E0, "KVTAGRD1", 8);
        put32(b, 0x7E8, c.count);
        std::string err;
        auto exe = PS1ExeParser::parse_buffer(b, err);
        // A bad guard record never refuses the EXE; it only makes the guard count 0.
        ASSERT_TRUE(exe) << c.name << ": " << err;
        EXPECT_EQ(exe->guard_bytes, c.expected) << c.name;
        EXPECT_EQ(Tovrik::decode_analysis_guard_bytes(exe->header, c.image_size), c.expected) << c.name;
    }
}

TEST(Ps1ExeParser, StaticAnalysisBound) {
    struct Case {
        const char* name;
        uint32_t bound;
        const char* message;  // nullptr = accepted
        uint32_t size_after;
    };
    // The image is 0x2800 bytes, which rounds up to 0x3000 in 4 KiB pages. That one larger value
    // is accepted and changes nothing, while 0x5000 is refused. Smaller bounds cut the image and
    // must be page-aligned. For the RAM row, 0x10000 + 0x7F0004 = 0x800004, 4 bytes past the 8 MiB
    // window.
    const Case cases[] = {
        {"zero", 0, "game.text_size must be nonzero", 0x2800},
        {"unaligned", 0x1002, "game.text_size 0x1002 is not instruction-aligned", 0x2800},
        {"past RAM", 0x7F0004, "game.text_size 0x7F0004 extends past PS1 RAM", 0x2800},
        {"page rounded reservation", 0x3000, nullptr, 0x2800},
        {"larger than image", 0x5000,
         "game.text_size 0x5000 exceeds PS-X EXE size 0x2800 and is not its canonical page-rounded reservation",
         0x2800},
        {"equal", 0x2800, nullptr, 0x2800},
        {"truncate unaligned", 0x1800, "truncated game.text_size 0x1800 must be 4 KiB page-aligned", 0x2800},
        {"truncate", 0x2000, nullptr, 0x2000},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = make_exe({.size = 0x2800});
        std::memcpy(b.data() + 0x7E0, "KVTAGRD1", 8);
        // A valid guard of 16 bytes, so each row can also show whether the guard survives the
        // bound.
        put32(b, 0x7E8, 16);
        std::string err;
        auto exe = PS1ExeParser::parse_buffer(b, err);
        ASSERT_TRUE(exe);
        bool ok = Tovrik::apply_static_analysis_bound(*exe, c.bound, err);
        EXPECT_EQ(ok, c.message == nullptr) << c.name << ": " << err;
        if (c.message) {
            EXPECT_EQ(err, c.message) << c.name;
        }
        // Header and payload must change together or not at all; a refused bound leaves both at
        // 0x2800.
        EXPECT_EQ(exe->header.image_size(), c.size_after) << c.name;
        EXPECT_EQ(exe->image.size(), c.size_after) << c.name;
        EXPECT_EQ(exe->guard_bytes, c.size_after == 0x2000 ? 0u : 16u) << c.name << ": a truncation drops the guard";
    }
    // Entry beyond the truncated bound, and a payload that no longer matches the header.
    std::string err;
    // The entry is 0x1800 bytes into the image, so a bound of 0x1000, though page-aligned, would
    // cut off the code where execution starts.
    auto exe = PS1ExeParser::parse_buffer(make_exe({.entry = 0x80011800, .size = 0x3000}), err);
    ASSERT_TRUE(exe);
    EXPECT_FALSE(Tovrik::apply_static_analysis_bound(*exe, 0x1000, err));
    EXPECT_EQ(err, "game.text_size 0x1000 excludes entry_pc 0x80011800");
    // 0x1234 bytes round up to 0x2000, which makes 0x2000 the only larger bound accepted here and
    // 0x3000 one page too many.
    exe = PS1ExeParser::parse_buffer(make_exe({.size = 0x1234}), err);
    EXPECT_TRUE(Tovrik::apply_static_analysis_bound(*exe, 0x2000, err));
    EXPECT_FALSE(Tovrik::apply_static_analysis_bound(*exe, 0x3000, err));
    // The payload is now 4659 bytes against 4660 in the header. This is reported before the bound
    // is applied, because a cut would rest on a wrong size.
    exe->image.pop_back();
    EXPECT_FALSE(Tovrik::apply_static_analysis_bound(*exe, 0x1000, err));
    EXPECT_EQ(err, "cannot apply analysis bound: EXE payload is 4659 bytes, header is 4660");
}

TEST(Ps1ExeParser, FileReaderChecksSizeBeforeReading) {
    auto dir = tovrik_test_dir();
    std::string err;
    EXPECT_FALSE(PS1ExeParser::parse_file(dir / "missing.exe", err));
    EXPECT_EQ(err, "Failed to open file: " + (dir / "missing.exe").string());

    std::vector<uint8_t> b = make_exe({.size = 4});
    b.pop_back();
    write_file(dir / "small.exe", b);
    EXPECT_FALSE(PS1ExeParser::parse_file(dir / "small.exe", err));
    EXPECT_EQ(err, "File too small: 2051 bytes (minimum 2052 bytes)");

    // A file longer than its header says is refused from the header and the size alone.
    write_file(dir / "long.exe", make_exe({.size = 0x1000, .file_image_bytes = 0x3000}));
    EXPECT_FALSE(PS1ExeParser::parse_file(dir / "long.exe", err));
    // The real length is 2048 + 0x3000 = 14336 bytes.
    EXPECT_EQ(err, "File size mismatch: header specifies 6144 bytes total (2048 + 4096), got 14336");

    // Long enough to pass the minimum size, so the magic check is the one that answers, before any
    // size field made of 0xEE bytes is considered.
    std::vector<uint8_t> junk(4096, 0xEE);
    write_file(dir / "junk.bin", junk);
    EXPECT_FALSE(PS1ExeParser::parse_file(dir / "junk.bin", err));
    EXPECT_EQ(err.rfind("Invalid magic identifier.", 0), 0u) << err;

    // A directory gets past the open step and fails at the read, so its message differs from that
    // of a missing path.
    EXPECT_FALSE(PS1ExeParser::parse_file(dir, err));
    EXPECT_EQ(err, "Failed to read file");

    write_file(dir / "good.exe", make_exe({}));
    auto exe = PS1ExeParser::parse_file(dir / "good.exe", err);
    ASSERT_TRUE(exe) << err;
    // The image holds only the 4096 body bytes; the header is not part of it.
    EXPECT_EQ(exe->image, std::vector<uint8_t>(0x1000, 0x11));
}

TEST(Ps1ExeParser, GuestTestProgramsParse) {
    for (const char* name : {"checksum", "syscalls"}) {
        std::string err;
        // Reads programs produced by the build, so these files must exist under the binary
        // directory before the test runs.
        auto exe = PS1ExeParser::parse_file(std::filesystem::path(TOVRIK_BINARY_DIR) / "guest" / (std::string(name) + ".exe"), err);
        ASSERT_TRUE(exe) << name << ": " << err;
        // An empty err rules out warnings as well, so the entry point must lie inside the loaded
        // range.
        EXPECT_EQ(err, "") << name;
        EXPECT_EQ(exe->header.load_address(), 0x80010000u) << name;
    }
}
