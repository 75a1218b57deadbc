// The debug server's bulk RAM write, run by its main-thread command handler.
#include <cstdint>
#include <cstring>

#include "core/psx_memory.h"
#include "mods/psx_host_enh.h"

extern "C" {
// Bulk RAM write of the debug server's write_bulk command: keys found by substring search, "hex" a quoted string
// of 2 to 2048 hex digits, "addr" a quoted hex text (optional 0x, 1 to 8 digits) or a bare decimal number. The whole
// range must lie in main RAM; nothing is written unless every digit decodes.
const char* debug_bulk_write(const char* line) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    auto hexval = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    const char* kBadHex = "missing or invalid hex string";
    const char* p = line ? std::strstr(line, "\"hex\"") : nullptr;
    if (!p) return kBadHex;
    p += 5;
    while (blank(*p)) ++p;
    if (*p++ != ':') return kBadHex;
    while (blank(*p)) ++p;
    if (*p++ != '"') return kBadHex;
    const char* hex = p;
    size_t hex_len = 0;
    for (; hex[hex_len] != '"'; ++hex_len)
        if (!hex[hex_len] || hex[hex_len] == '\\' || uint8_t(hex[hex_len]) < 0x20) return kBadHex;

    const char* kMissingAddr = "missing or invalid addr";
    const char* kBadAddr = "bad addr";
    const char* a = std::strstr(line, "\"addr\"");
    if (!a) return kMissingAddr;
    a += 6;
    while (blank(*a)) ++a;
    if (*a != ':') return kMissingAddr;
    ++a;
    while (blank(*a)) ++a;
    uint64_t addr = 0;
    const char* q = a;
    bool quoted_text = false;
    if (*q == '"') {
        ++q;
        quoted_text = true;
        for (const char* e = q; *e != '"'; ++e)
            if (!*e || *e == '\\' || uint8_t(*e) < 0x20) {
                quoted_text = false;
                break;
            }
    }
    if (quoted_text) {
        if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) q += 2;
        int digits = 0;
        for (; *q != '"'; ++q, ++digits) {
            int d = hexval(*q);
            if (d < 0 || digits >= 8) return kBadAddr;
            addr = addr * 16 + uint64_t(d);
        }
        if (digits == 0) return kBadAddr;
    } else {
        if (!(*a >= '0' && *a <= '9')) return kMissingAddr;
        if (a[0] == '0' && a[1] >= '0' && a[1] <= '9') return kBadAddr;
        for (; *a >= '0' && *a <= '9'; ++a) {
            addr = addr * 10 + uint64_t(*a - '0');
            if (addr > 0xFFFFFFFFull) return kBadAddr;
        }
        if (*a && !blank(*a) && *a != ',' && *a != '}') return kBadAddr;
    }

    if (hex_len < 1 || hex_len > 2048 || (hex_len & 1)) return "hex must contain 1 to 1024 complete bytes";
    const uint32_t count = uint32_t(hex_len / 2);
    const uint32_t phys = uint32_t(addr) & 0x1FFFFFFFu;
    if (phys > 0x7FFFFFu || g_psx_ram_size < (phys & g_psx_ram_mask) ||
        g_psx_ram_size - (phys & g_psx_ram_mask) < count)
        return "write outside contiguous main RAM";
    uint8_t bytes[1024];
    for (uint32_t k = 0; k < count; ++k) {
        int hi = hexval(hex[2 * k]), lo = hexval(hex[2 * k + 1]);
        if (hi < 0 || lo < 0) return "bad hex";
        bytes[k] = uint8_t(hi * 16 + lo);
    }
    for (uint32_t k = 0; k < count; ++k) psx_host_write_byte(uint32_t(addr) + k, bytes[k]);
    return nullptr;
}
}
