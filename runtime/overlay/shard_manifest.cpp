// Shard sidecars: the strict parser of the `.ranges` manifest (which guest code each shard function was compiled
// from, and the CRC-32 of those bytes), its structural test of one record, and the `.resident` marker. Called by
// the cache scan (set-up worker, then main thread) and shard binding (main thread); nothing here keeps state.
// Builds on its own (the libFuzzer target compiles this file alone).
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "overlay/loader_internal.h"

namespace ovl {

namespace {

constexpr size_t kLineCap = 160;   // longest line 159 bytes, LF excluded
constexpr size_t kTextCap = 128;   // longest text before a line's first CR
constexpr size_t kFirstCap = 1024;
const char kHeader[] = "# tovrik overlay provenance ";

struct FileSource {
    FILE* f;
    int get() { return getc_unlocked(f); }
};
struct BufferSource {
    const uint8_t* p;
    size_t n, i;
    int get() { return i < n ? p[i++] : EOF; }
};

inline bool blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

inline int hex_digit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One hexadecimal field of 1..max_digits digits after at least one blank; false for a missing, malformed or long
// field, or one run into other characters.
bool field(const uint8_t* line, size_t len, size_t* pos, int max_digits, uint64_t* out) {
    size_t i = *pos;
    if (i >= len || !blank(line[i])) return false;
    while (i < len && blank(line[i])) i++;
    int digits = 0;
    uint64_t v = 0;
    for (; i < len && !blank(line[i]); i++) {
        const int d = hex_digit(line[i]);
        if (d < 0 || ++digits > max_digits) return false;
        v = v << 4 | uint64_t(d);
    }
    if (digits == 0) return false;
    *pos = i;
    *out = v;
    return true;
}

bool only_blanks_from(const uint8_t* line, size_t len, size_t pos) {
    for (; pos < len; pos++)
        if (!blank(line[pos])) return false;
    return true;
}

struct Parse {
    OverlayManifestEntry* recs = nullptr;
    int n = 0, cap = 0;
    bool bad = false, seen_s = false, seen_p = false, seen_f = false;
    uint32_t segment = 0x80000000u;
    int kind = 0, headers = 0;
    uint64_t* pair_id;
    int* has_pair;
};

void header_line(Parse& st, const uint8_t* line, size_t len) {
    const size_t hl = sizeof kHeader - 1;
    if (len < hl || memcmp(line, kHeader, hl) != 0) return;
    if (++st.headers > 1) {
        st.kind = -1;
        return;
    }
    size_t end = len;
    if (end > 0 && line[end - 1] == '\r') end--;
    const size_t rest = end - hl;
    if (rest == 9 && memcmp(line + hl, "hosted-v1", 9) == 0)
        st.kind = 1;
    else if (rest == 9 && memcmp(line + hl, "orphan-v1", 9) == 0)
        st.kind = 2;
    else
        st.kind = -1;
}

// A line of at most 159 bytes (LF excluded).
void one_line(Parse& st, const uint8_t* line, size_t len) {
    size_t text = len;
    for (size_t i = 0; i < len; i++) {
        if (line[i] == 0 || line[i] >= 0x80) {
            st.bad = true;
            return;
        }
        if (line[i] == '\r' && text == len) text = i;
    }
    if (text > kTextCap) {
        st.bad = true;
        return;
    }
    header_line(st, line, len);
    size_t i = 0;
    while (i < len && blank(line[i])) i++;
    if (i >= len) return;
    const uint8_t letter = line[i];
    if (letter != 'S' && letter != 'P' && letter != 'F' && letter != 'R') return;
    if (i + 1 < len && !blank(line[i + 1])) return;  // a letter run into other text is no record
    size_t pos = i + 1;
    uint64_t a = 0, b = 0;
    switch (letter) {
    case 'S':
        if (!field(line, len, &pos, 8, &a) || !only_blanks_from(line, len, pos) || st.seen_s || st.seen_f ||
            (a != 0 && a != 0x80000000u && a != 0xA0000000u)) {
            st.bad = true;
            return;
        }
        st.seen_s = true;
        st.segment = uint32_t(a);
        return;
    case 'P':
        if (!field(line, len, &pos, 16, &a) || !only_blanks_from(line, len, pos) || st.seen_p) {
            st.bad = true;
            return;
        }
        st.seen_p = true;
        if (st.pair_id) *st.pair_id = a;
        if (st.has_pair) *st.has_pair = 1;
        return;
    case 'F': {
        if (!field(line, len, &pos, 8, &a) || !field(line, len, &pos, 8, &b) || !only_blanks_from(line, len, pos) ||
            (uint32_t(a) & 0xE0000000u) != st.segment) {
            st.bad = true;
            return;
        }
        if (st.n == st.cap) {
            const int cap = st.cap ? st.cap * 2 : int(kFirstCap);
            void* grown = realloc(st.recs, size_t(cap) * sizeof(OverlayManifestEntry));
            if (!grown) {
                st.bad = true;
                return;
            }
            st.recs = static_cast<OverlayManifestEntry*>(grown);
            st.cap = cap;
        }
        OverlayManifestEntry& e = st.recs[st.n++];
        memset(&e, 0, sizeof e);
        e.entry = uint32_t(a);
        e.crc = uint32_t(b);
        e.valid = 1;
        st.seen_f = true;
        return;
    }
    default: {  // R
        if (!field(line, len, &pos, 8, &a) || !field(line, len, &pos, 8, &b) || !only_blanks_from(line, len, pos)) {
            st.bad = true;
            return;
        }
        if (!st.seen_f) return;  // a range before any function belongs to nothing
        OverlayManifestEntry& e = st.recs[st.n - 1];
        if (b == 0 || e.range_count >= kMaxRanges) {
            st.bad = true;
            return;
        }
        e.range_start[e.range_count] = uint32_t(a);
        e.range_len[e.range_count] = uint32_t(b);
        e.range_count++;
        return;
    }
    }
}

// One bit per byte of the 8 MiB physical RAM, for the duplicate-entry test; every bit set is cleared again before
// the parse returns. Parses run one at a time (set-up worker, then the main thread); the lock keeps it so.
uint64_t s_entry_seen[0x800000 / 64];
std::mutex s_entry_seen_lock;

bool records_acceptable(const OverlayManifestEntry* recs, int n) {
    for (int k = 0; k < n; k++) {
        const OverlayManifestEntry& e = recs[k];
        if (!e.valid || e.range_count < 1) return false;
        const uint32_t phys = e.entry & 0x1FFFFFFFu;
        bool inside = false;
        for (int r = 0; r < e.range_count; r++) {
            const uint32_t s = e.range_start[r] & 0x1FFFFFFFu;
            if (s > 0x7FFFFFu || e.range_len[r] > 0x800000u - s) return false;
            if (s <= phys && phys - s < e.range_len[r]) inside = true;
        }
        if (!inside) return false;
    }
    // Every physical entry now lies below 8 MiB (inside one of its ranges).
    std::lock_guard<std::mutex> lock(s_entry_seen_lock);
    bool unique = true;
    int marked = 0;
    for (; marked < n; marked++) {
        const uint32_t phys = recs[marked].entry & 0x1FFFFFFFu;
        uint64_t& w = s_entry_seen[phys >> 6];
        const uint64_t bit = 1ull << (phys & 63);
        if (w & bit) {
            unique = false;
            break;
        }
        w |= bit;
    }
    for (int k = 0; k < marked; k++) {
        const uint32_t phys = recs[k].entry & 0x1FFFFFFFu;
        s_entry_seen[phys >> 6] &= ~(1ull << (phys & 63));
    }
    return unique;
}

template <class Source>
OverlayManifestEntry* parse(Source& src, int* count, uint64_t* pair_id, int* has_pair, int* kind,
                            uint32_t* segment) {
    Parse st;
    st.pair_id = pair_id;
    st.has_pair = has_pair;
    uint8_t line[kLineCap];
    size_t len = 0;
    bool overlong = false, any = false;
    for (;;) {
        const int c = src.get();
        if (c == EOF || c == '\n') {
            if (overlong)
                st.bad = true;
            else if (c == '\n' || len > 0 || any)
                one_line(st, line, len);
            if (c == EOF) break;
            len = 0;
            overlong = false;
            any = false;
            continue;
        }
        any = true;
        if (overlong) continue;
        if (len == kLineCap - 1) {
            overlong = true;  // the rest up to the next LF is skipped
            continue;
        }
        line[len++] = uint8_t(c);
    }
    if (st.bad || st.n == 0 || !man_structurally_valid(&st.recs[st.n - 1]) || !records_acceptable(st.recs, st.n)) {
        free(st.recs);
        return nullptr;
    }
    *count = st.n;
    *segment = st.segment;
    if (kind) *kind = st.kind;
    return st.recs;
}

// The largest manifest read: one of 65536 functions of 16 ranges each takes about 22 MiB.
constexpr off_t kManifestMax = off_t(64) << 20;

// A sidecar opened for reading when it is a regular file of at most `max_bytes`: a pipe or folder under its name
// would hold or fail the reader, a huge file would be read whole.
FILE* open_sidecar(const char* path, off_t max_bytes) {
    const int fd = path ? open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1;
    if (fd < 0) return nullptr;
    struct stat st;
    FILE* f = nullptr;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= max_bytes) f = fdopen(fd, "rb");
    if (!f) close(fd);
    return f;
}

void reset_outputs(int* count, uint64_t* pair_id, int* has_pair, int* kind, uint32_t* segment) {
    *count = 0;
    *segment = 0x80000000u;
    if (pair_id) *pair_id = 0;
    if (has_pair) *has_pair = 0;
    if (kind) *kind = 0;
}

}  // namespace

OverlayManifestEntry* parse_manifest(const char* manifest_path, int* count, uint64_t* pair_id, int* has_pair,
                                     int* kind, uint32_t* segment) {
    reset_outputs(count, pair_id, has_pair, kind, segment);
    FILE* f = open_sidecar(manifest_path, kManifestMax);
    if (!f) return nullptr;
    FileSource src{f};
    OverlayManifestEntry* r = parse(src, count, pair_id, has_pair, kind, segment);
    fclose(f);
    return r;
}

OverlayManifestEntry* parse_manifest_buffer(const uint8_t* data, size_t size, int* count, uint64_t* pair_id,
                                            int* has_pair, int* kind, uint32_t* segment) {
    reset_outputs(count, pair_id, has_pair, kind, segment);
    BufferSource src{data, data ? size : 0, 0};
    return parse(src, count, pair_id, has_pair, kind, segment);
}

int man_structurally_valid(const OverlayManifestEntry* e) {
    if (!e || !e->valid || e->range_count < 1 || e->range_count > kMaxRanges) return 0;
    const uint32_t top = e->entry & 0xE0000000u;
    if ((top != 0 && top != 0x80000000u && top != 0xA0000000u) || (e->entry & 0x1F800000u) || (e->entry & 3))
        return 0;
    for (int r = 0; r < e->range_count; r++) {
        const uint32_t s = e->range_start[r], len = e->range_len[r];
        // Only KSEG0 starts 0x80000000-0x807FFFFF: the compiler writes every range in that form.
        if (int32_t(s) > int32_t(0x807FFFFFu) || (s & 3)) return 0;
        if (len < 4 || (len & 3) || len > 0x800000u - (s & 0x7FFFFFu)) return 0;
        const uint32_t b = s & 0x7FFFFFu;
        for (int j = 0; j < r; j++) {
            const uint32_t a = e->range_start[j] & 0x1FFFFFFFu, la = e->range_len[j];
            if (a < b + len && b < a + la) return 0;
        }
    }
    const uint32_t x = e->entry & 0x7FFFFFu;
    for (int r = 0; r < e->range_count; r++) {
        const uint32_t s = e->range_start[r] & 0x7FFFFFu;
        if (s <= x && x - s <= e->range_len[r] - 4) return 1;
    }
    return 0;
}

int shard_sidecar_path(const char* shard_path, const char* ext, char* out, size_t out_size) {
    if (!shard_path || !ext || !out) return 0;
    const size_t n = strlen(shard_path);
    if (n < 4 || strcmp(shard_path + n - 3, ".so") != 0) return 0;
    const size_t stem = n - 3, el = strlen(ext);
    if (stem + el + 1 > out_size) return 0;
    memcpy(out, shard_path, stem);
    memcpy(out + stem, ext, el + 1);
    return 1;
}

int cache_path_is_bios_resident(const char* shard_path) {
    char path[kPathMax + 16];
    if (!shard_sidecar_path(shard_path, ".resident", path, sizeof path)) return 0;
    FILE* f = open_sidecar(path, kManifestMax);
    if (!f) return 0;
    char head[256];
    const size_t n = fread(head, 1, 255, f);
    fclose(f);
    static const char tag[] = "tovrik bios resident shard v1";
    const size_t tl = sizeof tag - 1;
    for (size_t i = 0; i + tl <= n; i++)
        if (memcmp(head + i, tag, tl) == 0) return 1;
    return 0;
}

}  // namespace ovl
