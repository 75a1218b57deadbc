// PS-X EXE files: header checks, image loading, the optional analysis-guard record and the static-analysis bound.
// Called by the configuration loader before boot and by tools; pure functions, any thread.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Tovrik {

// The 2048-byte header exactly as stored in the file (little-endian words). Only the fields below are read;
// every other byte is carried unchanged.
struct PS1ExeHeader {
    static constexpr size_t kSize = 2048;
    std::array<uint8_t, kSize> bytes{};

    // Little-endian word at `offset` (must be <= kSize - 4).
    uint32_t word(size_t offset) const;
    uint32_t entry_pc() const { return word(0x010); }
    uint32_t load_address() const { return word(0x018); }
    uint32_t image_size() const { return word(0x01C); }
    uint32_t bss_address() const { return word(0x028); }
    uint32_t bss_size() const { return word(0x02C); }
};

struct PS1Executable {
    PS1ExeHeader header;
    std::vector<uint8_t> image;        // exactly header.image_size() bytes after a successful parse
    uint32_t guard_bytes = 0;          // analysis-guard byte count, 0 when no valid guard record

    // Header checks, then the image size and the BSS placement. False with one message in `error`.
    bool validate(std::string& error) const;
};

class PS1ExeParser {
public:
    // Reads and parses a PS-X EXE. The header is read and checked against the file's size first, so an
    // oversized or malformed file is refused before its image is read. Empty result with one message on failure.
    static std::optional<PS1Executable> parse_file(const std::filesystem::path& path, std::string& error);
    // Parses a whole file held in memory. Empty result with one message on failure.
    static std::optional<PS1Executable> parse_buffer(const std::vector<uint8_t>& data, std::string& error);
    // True when the header's fields are usable; a true result may still leave a warning in `error` (entry point
    // outside the image). False with one message otherwise.
    static bool validate_header(const PS1ExeHeader& header, std::string& error);
};

// The analysis-guard byte count of `header` when its record ("KVTAGRD1" at 0x7E0, count at 0x7E8) is valid for an
// image of `image_size` bytes, else 0. Never fails.
uint32_t decode_analysis_guard_bytes(const PS1ExeHeader& header, uint32_t image_size);

// Checks the title description's text-size `bound` against `exe` and trims the image to it when smaller.
// False with one message (and `exe` unchanged) when the bound is refused.
bool apply_static_analysis_bound(PS1Executable& exe, uint32_t bound, std::string& error);

}  // namespace Tovrik
