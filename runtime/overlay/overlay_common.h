// Small pieces every overlay source shares: the JSON producer of the dumps and reports, and the clock charge after
// scaling (the wrappers' inline charge and the datashard replay both end in it). Runtime/overlay sources only.
// Main (guest) thread.
#pragma once
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

namespace ovl {

// A JSON producer into a caller's buffer (null for a size query): `len` counts what the formatting asked for, even
// past the end.
struct JsonOut {
    char* buf;
    int size;
    int len = 0;
    void put(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, fmt);
        const int room = buf && len < size ? size - len : 0;
        const int n = vsnprintf(room ? buf + len : nullptr, size_t(room), fmt, ap);
        va_end(ap);
        if (n > 0) len += n;
    }
    // Another record fits only while `margin` bytes are left.
    bool room_for(int margin) const { return size - len >= margin; }
};

// The cycle charge after clock scaling: the pending inline batch folded in, then the clock advanced.
void charge_unscaled(uint32_t cycles);

}  // namespace ovl
