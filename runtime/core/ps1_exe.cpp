// PS-X EXE parsing and checks: the header, the image, the analysis-guard record and the static-analysis bound.
// Called by the configuration loader (main thread, before boot) and by tools; no shared state, any thread.
#include "core/ps1_exe.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include <fmt/format.h>

namespace Tovrik {
namespace {

constexpr uint32_t kMinFileBytes = 2052;  // the header and at least one word of image
// This caps the image size on its own and also load offset plus size, so an image may end exactly
// at 8 MiB but not beyond.
constexpr uint64_t kRamWindow = 0x800000;
constexpr uint32_t kGuardMaxBytes = 4096;

// KUSEG, KSEG0 or KSEG1, and within the first 8 MiB of physical memory.
bool in_main_ram(uint32_t a) {
    // The segment test must come first in meaning: the mask below looks only at bits 23 to 28, so
    // 0x20000000 would pass it. With both, 0x80010000 is accepted and 0x80800000 is refused
    // because bit 23 is set.
    bool segment = a < 0x20000000u || (a >= 0x80000000u && a < 0xC0000000u);
    return segment && (a & 0x1F800000u) == 0;
}

// Meaningful only for addresses that passed in_main_ram; anything from 0x20000000 to 0x7FFFFFFF
// would also come out as KSEG0.
const char* segment_name(uint32_t a) {
    if (a < 0x20000000u) return "KUSEG";
    if (a < 0xA0000000u) return "KSEG0";
    return "KSEG1";
}

// Steps of a parse that need only the header and the total byte count; shared by the file and buffer forms so
// a file is judged before its image is read.
bool check_header_and_size(const PS1ExeHeader& header, uint64_t total, std::string& error) {
    if (!PS1ExeParser::validate_header(header, error)) return false;
    // The match is exact, so trailing bytes are refused as well as missing ones: an image size of
    // 0x800 needs a total of 4096. The header check before it has already limited the size to 1
    // byte through 8 MiB, which bounds what parse_file allocates.
    uint64_t expected = PS1ExeHeader::kSize + uint64_t(header.image_size());
    if (total != expected) {
        error = fmt::format("File size mismatch: header specifies {} bytes total (2048 + {}), got {}", expected,
                            header.image_size(), total);
        return false;
    }
    return true;
}

}  // namespace

uint32_t PS1ExeHeader::word(size_t offset) const {
    // Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more never
    // reaches the sign bit of an int. Bytes 00 00 01 80 give 0x80010000.
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
           uint32_t(bytes[offset + 3]) << 24;
}

bool PS1ExeParser::validate_header(const PS1ExeHeader& h, std::string& error) {
    if (std::memcmp(h.bytes.data(), "PS-X EXE", 8) != 0) {
        // Printed like a C string of at most eight characters: stops at the first NUL.
        std::string got(reinterpret_cast<const char*>(h.bytes.data()), strnlen(reinterpret_cast<const char*>(h.bytes.data()), 8));
        error = fmt::format("Invalid magic identifier. Expected 'PS-X EXE', got '{}'", got);
        return false;
    }
    uint32_t load = h.load_address(), size = h.image_size(), entry = h.entry_pc();
    if (!in_main_ram(load)) {
        error = fmt::format(
            "Invalid load address 0x{:08X}. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, KSEG0 "
            "0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF",
            load);
        return false;
    }
    if (size == 0) {
        error = "Invalid file size: 0 bytes";
        return false;
    }
    if (size > kRamWindow) {
        error = fmt::format("Suspicious file size: {} bytes (> 8 MiB main-RAM window)", size);
        return false;
    }
    // Works on the offset inside the window, so one test serves all three segments. Load
    // 0x80010000 with size 0x7F0000 sums to exactly 0x800000 and passes; a single byte more is
    // refused.
    if (uint64_t(load & 0x7FFFFFu) + size > kRamWindow) {
        error = fmt::format("Load region overflows RAM: 0x{:08X}-0x{:08X} (beyond 0x{:08X})", load,
                            uint64_t(load) + size, uint64_t(load & 0xE0000000u) + kRamWindow);
        return false;
    }
    if (!in_main_ram(entry)) {
        error = fmt::format("Invalid entry point 0x{:08X}. Must be in main RAM (KUSEG, KSEG0 or KSEG1)", entry);
        return false;
    }
    // The top three bits tell the segments apart: after the RAM checks they can only be 0 for
    // KUSEG, 4 for KSEG0 or 5 for KSEG1.
    if ((entry >> 29) != (load >> 29)) {
        error = fmt::format(
            "Entry point 0x{:08X} ({}) and load address 0x{:08X} ({}) are in different segments; an image has one "
            "link segment",
            entry, segment_name(entry), load, segment_name(load));
        return false;
    }
    uint64_t end = uint64_t(load) + size;
    // This case sets a message but still falls through to success. Callers must therefore judge by
    // the return value, not by whether the error text is empty.
    if (entry < load || entry >= end) {
        error = fmt::format(
            "Warning: Entry point 0x{:08X} is outside loaded range [0x{:08X}, 0x{:08X}). This may indicate "
            "overlay-based loading.",
            entry, load, end);
    }
    return true;
}

bool PS1Executable::validate(std::string& error) const {
    if (!PS1ExeParser::validate_header(header, error)) return false;
    uint32_t size = header.image_size();
    // The BSS scan below indexes the image by the header's size, so this equality is what keeps it
    // in bounds.
    if (image.size() != size) {
        error = fmt::format("Code data size mismatch: header specifies {} bytes, got {}", size, image.size());
        return false;
    }
    uint32_t bss = header.bss_address(), bss_size = header.bss_size();
    if (bss_size == 0) return true;
    uint32_t load = header.load_address();
    // Compared as physical addresses, because the BSS may be named through another segment than
    // the image. With load 0x80010000 and size 0x1000, a BSS at 0xA0011000 starts right at the
    // image's end and is accepted.
    uint64_t bss_phys = bss & 0x1FFFFFFFu, img_phys = load & 0x1FFFFFFFu;
    uint64_t img_end = img_phys + size;
    if (bss_phys >= img_end) return true;
    uint64_t bss_end_raw = uint64_t(bss) + bss_size, img_end_raw = uint64_t(load) + size;
    if (bss_phys < img_phys) {
        error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) begins before code [0x{:08X}, 0x{:08X})", bss,
                            bss_end_raw, load, img_end_raw);
        return false;
    }
    // The start offset cannot wrap or pass the end, since a BSS before or beyond the image has
    // already returned. Overlap with zero bytes is allowed, as clearing them changes nothing.
    for (uint64_t i = bss_phys - img_phys; i < size; i++) {
        if (image[i] != 0) {
            error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) overlaps non-zero code/data [0x{:08X}, 0x{:08X})",
                                bss, bss_end_raw, load, img_end_raw);
            return false;
        }
    }
    return true;
}

uint32_t decode_analysis_guard_bytes(const PS1ExeHeader& header, uint32_t image_size) {
    if (std::memcmp(header.bytes.data() + 0x7E0, "KVTAGRD1", 8) != 0) return 0;
    uint32_t g = header.word(0x7E8);
    if (g < 1 || g > kGuardMaxBytes || g % 4 != 0) return 0;
    // The image must hold the guard and at least one more word: a count of 4096 needs 4100 bytes
    // or more.
    if (uint64_t(image_size) < uint64_t(g) + 4) return 0;
    return g;
}

std::optional<PS1Executable> PS1ExeParser::parse_buffer(const std::vector<uint8_t>& data, std::string& error) {
    if (data.size() < kMinFileBytes) {
        error = fmt::format("Buffer too small: {} bytes (minimum 2052 bytes)", data.size());
        return std::nullopt;
    }
    PS1Executable exe;
    std::memcpy(exe.header.bytes.data(), data.data(), PS1ExeHeader::kSize);
    if (!check_header_and_size(exe.header, data.size(), error)) return std::nullopt;
    exe.image.assign(data.begin() + PS1ExeHeader::kSize, data.end());
    // A missing or malformed guard record just yields 0 and does not fail the parse.
    exe.guard_bytes = decode_analysis_guard_bytes(exe.header, exe.header.image_size());
    if (!exe.validate(error)) return std::nullopt;
    return exe;
}

std::optional<PS1Executable> PS1ExeParser::parse_file(const std::filesystem::path& path, std::string& error) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    // The size is taken from the open handle, so it describes the same file that is read below.
    struct stat st;
    if (!f || fstat(fileno(f.get()), &st) != 0) {
        error = fmt::format("Failed to open file: {}", path.string());
        return std::nullopt;
    }
    // The size checks rely on st_size, which is a byte count to trust only for regular files;
    // directories and pipes stop here.
    if (!S_ISREG(st.st_mode)) {
        error = "Failed to read file";
        return std::nullopt;
    }
    uint64_t file_size = uint64_t(st.st_size);
    if (file_size < kMinFileBytes) {
        error = fmt::format("File too small: {} bytes (minimum 2052 bytes)", file_size);
        return std::nullopt;
    }
    // The header decides how much is read: a huge or malformed file is refused before its body is touched.
    std::vector<uint8_t> data(PS1ExeHeader::kSize);
    if (std::fread(data.data(), 1, data.size(), f.get()) != data.size()) {
        error = "Failed to read file";
        return std::nullopt;
    }
    PS1ExeHeader header;
    std::memcpy(header.bytes.data(), data.data(), PS1ExeHeader::kSize);
    if (!check_header_and_size(header, file_size, error)) return std::nullopt;
    // Growing the vector keeps the header bytes at the front, and the next read continues at file
    // offset 2048, right behind them.
    data.resize(PS1ExeHeader::kSize + size_t(header.image_size()));
    size_t want = header.image_size();
    if (std::fread(data.data() + PS1ExeHeader::kSize, 1, want, f.get()) != want) {
        error = "Failed to read file";
        return std::nullopt;
    }
    // Repeats the header checks on the assembled bytes and adds the guard decoding and the BSS
    // checks.
    return parse_buffer(data, error);
}

// Every refusal returns before the first write to exe, which is what leaves it unchanged on
// failure; new checks belong above the header patch.
bool apply_static_analysis_bound(PS1Executable& exe, uint32_t bound, std::string& error) {
    if (bound == 0) {
        error = "game.text_size must be nonzero";
        return false;
    }
    if (bound % 4 != 0) {
        error = fmt::format("game.text_size 0x{:X} is not instruction-aligned", bound);
        return false;
    }
    uint32_t load = exe.header.load_address(), size = exe.header.image_size(), entry = exe.header.entry_pc();
    if (uint64_t(load & 0x1FFFFFFFu) + bound > kRamWindow) {
        error = fmt::format("game.text_size 0x{:X} extends past PS1 RAM", bound);
        return false;
    }
    // The entry must lie in the part that is both kept and present in the file, hence the smaller
    // of the two sizes. An entry outside the image, which parsing only warns about, is refused
    // here.
    if (entry < load || uint64_t(entry) >= uint64_t(load) + std::min(bound, size)) {
        error = fmt::format("game.text_size 0x{:X} excludes entry_pc 0x{:08X}", bound, entry);
        return false;
    }
    if (bound > size) {
        // A bound above the size is accepted only as the size rounded up to 4 KiB: 0x1800 allows
        // 0x2000 and nothing else. The image is not padded and the header keeps its size.
        uint64_t canonical = (uint64_t(size) + 0xFFF) & ~uint64_t(0xFFF);
        if (bound == canonical) return true;
        error = fmt::format(
            "game.text_size 0x{:X} exceeds PS-X EXE size 0x{:X} and is not its canonical page-rounded reservation",
            bound, size);
        return false;
    }
    if (bound == size) return true;
    if (bound % 4096 != 0) {
        error = fmt::format("truncated game.text_size 0x{:X} must be 4 KiB page-aligned", bound);
        return false;
    }
    if (exe.image.size() != size) {
        error = fmt::format("cannot apply analysis bound: EXE payload is {} bytes, header is {}", exe.image.size(), size);
        return false;
    }
    // Rewrites the little-endian word that image_size() reads, so header and image still agree
    // after the resize and validate() keeps passing its size check.
    exe.header.bytes[0x1C] = uint8_t(bound);
    exe.header.bytes[0x1D] = uint8_t(bound >> 8);
    exe.header.bytes[0x1E] = uint8_t(bound >> 16);
    exe.header.bytes[0x1F] = uint8_t(bound >> 24);
    exe.image.resize(bound);
    // The count was decoded against the untrimmed image size, so it is dropped with the tail; the
    // two accepting returns above keep it.
    exe.guard_bytes = 0;
    return true;
}

}  // namespace Tovrik
