// The capture file overlay_captures.json: window cutting, the JSON/Base64 records, the atomic commit, the immutable
// history folder beside it and the addendum journal. Called by the capture store (main thread and the preserve
// writer) and by automatic capture's writer thread; commits are serialised by s_commit_mutex.
//
// Sections: text helpers - page selection - windows - commit - history journal - configuration.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/code_tracking.h"
#include "core/psx_memory.h"
#include "overlay/capture_internal.h"
#include "overlay/overlay_capture.h"
#include "platform/plat_file.h"

namespace {

// The version files are named after this hash, so changing the prime or the start value would give
// contents already in the history folder new names and store them twice.
constexpr uint64_t kFnvPrime = 0x100000001B3ull;
constexpr uint64_t kFnvStart = 0x14650FB0739D0383ull;
// The read loops take a count below this as the end of the file or an error, and check ferror to
// tell the two apart.
constexpr size_t kBlock = 64 * 1024;

std::mutex s_commit_mutex;
// Highest sequence that has become the main capture file; an older snapshot must not replace it.
uint64_t s_latest_commit_seq = 0;  // under s_commit_mutex
std::atomic<uint64_t> s_new_versions{0};  // versions this process added to the history folder
std::atomic<uint32_t> s_snapshot_seq{0};

// History state: written by configure (before any writer runs), then only under s_commit_mutex.
bool s_history_enabled = false;
std::string s_history_persist_dir;
uint32_t s_history_sequence = 0;
// Key of the last journalled version. It means something only while s_history_written is true.
uint64_t s_history_last_sig = 0;
bool s_history_written = false;
std::string s_history_game_id;
std::string s_history_addendum;
std::string s_history_session;

// One bit per 4-byte word. Address 0x10014 is word 0x4005, so it is bit 5 of byte 0x800.
inline bool bit_at(const uint8_t* bm, uint32_t word) { return (bm[word >> 3] >> (word & 7)) & 1; }

// ---- Text helpers ---------------------------------------------------------------------------------------------------

bool file_exists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

// 1 identical, 0 different (or unreadable).
bool files_identical(const std::string& a, const std::string& b) {
    FILE* fa = std::fopen(a.c_str(), "rb");
    if (!fa) return false;
    FILE* fb = std::fopen(b.c_str(), "rb");
    if (!fb) {
        std::fclose(fa);
        return false;
    }
    std::vector<uint8_t> ba(kBlock), bb(kBlock);
    bool same = true;
    for (;;) {
        // Both files advance in equal blocks. A difference in length shows up as unequal counts,
        // so the sizes need no separate check.
        const size_t na = std::fread(ba.data(), 1, kBlock, fa), nb = std::fread(bb.data(), 1, kBlock, fb);
        if (na != nb || std::memcmp(ba.data(), bb.data(), na) != 0 || std::ferror(fa) || std::ferror(fb)) {
            same = false;
            break;
        }
        if (na < kBlock) break;
    }
    std::fclose(fa);
    std::fclose(fb);
    return same;
}

// Copies `from` to the exclusive temporary `tmp`, forces it to disk and moves it over `to`. On failure the copy is
// removed and nothing exists under `to` that was not there before.
bool copy_commit(const std::string& from, const std::string& tmp, const std::string& to) {
    FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) return false;
    FILE* out = plat_create_exclusive(tmp);
    if (!out) {
        std::fclose(in);
        return false;
    }
    std::vector<uint8_t> buf(kBlock);
    bool ok = true;
    for (;;) {
        const size_t n = std::fread(buf.data(), 1, kBlock, in);
        if (n && std::fwrite(buf.data(), 1, n, out) != n) ok = false;
        if (!ok || n < kBlock) break;
    }
    if (std::ferror(in)) ok = false;
    std::fclose(in);
    // Errors of buffered writes can surface late, so the stream state, the commit to disk and the
    // close must all succeed before the file is moved into place.
    if (ok && (std::ferror(out) || !plat_file_commit(out))) ok = false;
    if (std::fclose(out) != 0) ok = false;
    std::string err;
    if (ok && !plat_move_replace(tmp, to, &err)) ok = false;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

// The v1 payload: the version file without white space outside string literals. False when it cannot be read or
// ends inside a string.
bool minify_file(const std::string& path, std::string* out) {
    // Appends to `out` instead of replacing it, since the caller has already put the start of the
    // journal line there. After a failure `out` holds part of the file and must be thrown away.
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<char> buf(kBlock);
    // Both flags live outside the read loop, so a string or an escape that is split between two
    // blocks is still followed correctly.
    bool in_str = false, esc = false;
    for (;;) {
        const size_t n = std::fread(buf.data(), 1, kBlock, f);
        for (size_t i = 0; i < n; i++) {
            const char c = buf[i];
            if (in_str) {
                out->push_back(c);
                // The character after a backslash is taken as it is. In "a\" b" the inner quote
                // therefore doesn't end the string, and the blank after it is kept.
                if (esc) esc = false;
                else if (c == '\\') esc = true;
                else if (c == '"') in_str = false;
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') continue;
            if (c == '"') in_str = true;
            out->push_back(c);
        }
        if (n < kBlock) break;
    }
    const bool ok = !std::ferror(f) && !in_str;
    std::fclose(f);
    return ok;
}

std::string json_escape_path(const std::string& s) {
    std::string o;
    // The unsigned type matters: as negative chars, the bytes of a UTF-8 name would fall below
    // 0x20 and be escaped.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            o.push_back('\\');
            o.push_back(char(c));
        } else if (c < 0x20) {
            char u[8];
            std::snprintf(u, sizeof u, "\\u%04X", c);
            o += u;
        } else {
            o.push_back(char(c));
        }
    }
    return o;
}

// ---- Windows --------------------------------------------------------------------------------------------------------

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Turns three bytes into four characters and writes through a small buffer. The buffer size is a
// multiple of four, so the flush test hits it exactly, and after the loop there is always room for
// the last group.
void write_base64(FILE* f, const uint8_t* p, size_t n) {
    char out[4096];
    size_t o = 0, i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
        out[o++] = kB64[v >> 18];
        out[o++] = kB64[(v >> 12) & 63];
        out[o++] = kB64[(v >> 6) & 63];
        out[o++] = kB64[v & 63];
        if (o == sizeof out) {
            std::fwrite(out, 1, o, f);
            o = 0;
        }
    }
    // A single byte left over yields two characters and two "=": 0x4D gives the indices 19 and 16,
    // hence "TQ==".
    if (n - i == 1) {
        const uint32_t v = uint32_t(p[i]) << 16;
        out[o++] = kB64[v >> 18];
        out[o++] = kB64[(v >> 12) & 63];
        out[o++] = '=';
        out[o++] = '=';
    } else if (n - i == 2) {
        const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8;
        out[o++] = kB64[v >> 18];
        out[o++] = kB64[(v >> 12) & 63];
        out[o++] = kB64[(v >> 6) & 63];
        out[o++] = '=';
    }
    std::fwrite(out, 1, o, f);
}

// Addresses of the words [w0, w1) whose bit is set in `bm` (and in `seg` when given), OR `base`.
void write_list(FILE* f, const uint8_t* bm, const uint8_t* seg, uint32_t w0, uint32_t w1, uint32_t base) {
    bool first = true;
    for (uint32_t w = w0; w < w1;) {
        // Skips eight words at once when their byte is empty, which is the usual case in a sparse
        // bitmap. It needs `w` on a byte boundary and all eight words inside the range.
        if ((w & 7) == 0 && w + 8 <= w1 && bm[w >> 3] == 0) {
            w += 8;
            continue;
        }
        if (bit_at(bm, w) && (!seg || bit_at(seg, w))) {
            // Word 0x4005 with base 0x80000000 is printed as "0x80010014". The base selects the
            // segment and must not share bits with the offset.
            std::fprintf(f, first ? "\"0x%08X\"" : ", \"0x%08X\"", base | (w * 4u));
            first = false;
        }
        w++;
    }
}

uint32_t count_bits(const uint8_t* bm, uint32_t w0, uint32_t w1) {
    uint32_t n = 0;
    for (uint32_t w = w0; w < w1; w++) n += bit_at(bm, w);
    return n;
}

}  // namespace

// ---- Page selection -------------------------------------------------------------------------------------------------

extern "C" void capture_executed_pages(uint32_t* page_bitmap, uint32_t words, const uint8_t* exec_bitmap,
                                       uint32_t start, uint32_t end, int widen) {
    // Cleared before the range checks, so an empty range or one outside RAM gives an empty page
    // set, not the previous one.
    std::memset(page_bitmap, 0, size_t(words) * 4);
    if (end > g_psx_ram_size) end = g_psx_ram_size;
    if (start >= end) return;
    // Rounds outwards to whole pages. Start 0x10800 and end 0x12001 select pages 0x10 to 0x12, or
    // 0x0F to 0x13 when widened.
    uint32_t last = (end - 1) / 4096, first = start / 4096;
    if (widen) {
        // Grows upwards only if the next page lies completely in RAM: with 2 MB, page 510 may grow
        // to 511, but 511 stays the last.
        if (uint64_t(last + 2) * 4096 <= g_psx_ram_size) last++;
        if (start >= 4096) first--;
    }
    for (uint32_t p = first; p <= last; p++) {
        // Ends the loop at the capacity of either bitmap: `words` * 32 pages in the result, 128
        // bytes per page in the input.
        if (p >= words * 32u || p >= OVERLAY_CAPTURE_BITMAP_BYTES / 128) break;
        const uint8_t* b = exec_bitmap + size_t(p) * 128;  // 1024 word bits of one page
        bool any = false;
        for (int i = 0; i < 128 && !any; i += 8) {
            uint64_t v;
            // Tests 64 words in one step; memcpy avoids any demand on the alignment of the bitmap.
            std::memcpy(&v, b + i, 8);
            any = v != 0;
        }
        if (any) page_bitmap[p >> 5] |= 1u << (p & 31);
    }
}

extern "C" void write_json_window(FILE* f, uint32_t first_page, uint32_t end_page, int* first,
                                  const uint32_t* page_bitmap, const uint8_t* entry_bitmap,
                                  const uint8_t* segment_bitmaps, const uint8_t* exec_bitmap, const uint8_t* ram,
                                  uint32_t ram_size) {
    // Writes one JSON record for each run of neighbouring selected pages. A run never crosses the
    // window limits, so pages on both sides of a limit end up in separate records. `first` is
    // shared between the calls for one file, so commas come out right across windows.
    const uint32_t ram_pages = ram_size / 4096;
    if (end_page > ram_pages) end_page = ram_pages;  // a page bit past RAM has no bytes to write
    const uint32_t mask = g_psx_ram_mask;
    uint32_t p = first_page;
    while (p < end_page) {
        if (!((page_bitmap[p >> 5] >> (p & 31)) & 1)) {
            p++;
            continue;
        }
        // `e` is the first page of the run and `a` the page after its last: pages 5, 6 and 7 give
        // e = 5, a = 8 and a run of 0x3000 bytes.
        const uint32_t e = p;
        while (p < end_page && ((page_bitmap[p >> 5] >> (p & 31)) & 1)) p++;
        const uint32_t a = p;
        const uint32_t off = e * 4096, run = (a - e) * 4096, end = off + run;
        // The word after the run is stored too when RAM has one. A run that ends at the top of RAM
        // gets no guard.
        const bool guard = end <= ram_size && uint64_t(end) + 4 <= ram_size;
        const uint32_t size = run + (guard ? 4 : 0);
        const uint32_t w0 = off / 4, w1 = end / 4;
        // Pages chosen only by widening may hold neither executed words nor entries. Such a run is
        // dropped before the comma is written, which keeps the array valid.
        if (count_bits(exec_bitmap, w0, w1) == 0 && count_bits(entry_bitmap, w0, w1) == 0) continue;
        if (!*first) std::fputs(",\n", f);
        *first = 0;
        std::fputs("  {\n    \"schema\": \"tovrik overlay capture v3\",\n", f);
        std::fprintf(f, "    \"load_addr\": \"0x%08X\",\n", 0x80000000u | (off & mask & 0x7FF000u));
        // "size" includes the guard bytes, so a reader must subtract "guard_bytes" to get the
        // length of the pages. The address lists below cover the pages alone.
        std::fprintf(f, "    \"size\": %u,\n    \"guard_bytes\": %u,\n    \"bytes_b64\": \"", size, guard ? 4u : 0u);
        write_base64(f, ram + off, size);
        std::fputs("\",\n    \"executed_pcs\": [", f);
        write_list(f, exec_bitmap, nullptr, w0, w1, 0x80000000u);
        std::fputs("],\n    \"dispatch_entry_pcs\": [", f);
        write_list(f, entry_bitmap, nullptr, w0, w1, 0x80000000u);
        std::fputs("],\n    \"dispatch_entry_segments\": {\"kuseg\": [", f);
        // `segment_bitmaps` is three bitmaps of OVERLAY_CAPTURE_BITMAP_BYTES in a row, for kuseg,
        // kseg0 and kseg1. An entry that was reached through two segments appears in both lists.
        write_list(f, entry_bitmap, segment_bitmaps, w0, w1, 0);
        std::fputs("], \"kseg0\": [", f);
        write_list(f, entry_bitmap, segment_bitmaps + OVERLAY_CAPTURE_BITMAP_BYTES, w0, w1, 0x80000000u);
        std::fputs("], \"kseg1\": [", f);
        write_list(f, entry_bitmap, segment_bitmaps + 2 * OVERLAY_CAPTURE_BITMAP_BYTES, w0, w1, 0xA0000000u);
        std::fputs("]},\n    \"function_entry_pcs\": [],\n    \"seeds\": [", f);
        // The seeds repeat the dispatch entries; function_entry_pcs is written empty.
        write_list(f, entry_bitmap, nullptr, w0, w1, 0x80000000u);
        std::fputs("]\n  }", f);
    }
}

// ---- History journal (under s_commit_mutex) -------------------------------------------------------------------------

namespace {

// Adds one complete line and reports success only after it has been forced to disk. The caller
// supplies the final newline.
bool journal_append(const std::string& line) {
    const int fd = ::open(s_history_addendum.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    struct stat st;
    // An append that was interrupted earlier can leave a line without its end. Adding the missing
    // newline first keeps the new record on a line of its own. The check uses a second descriptor
    // because `fd` is open for writing only.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        const int rd = ::open(s_history_addendum.c_str(), O_RDONLY | O_CLOEXEC);
        char last = '\n';
        if (rd < 0 || ::pread(rd, &last, 1, st.st_size - 1) != 1) ok = false;
        if (rd >= 0) ::close(rd);
        if (ok && last != '\n' && ::write(fd, "\n", 1) != 1) ok = false;
    }
    size_t done = 0;
    while (ok && done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n <= 0) {
            // An interrupted write is repeated, and a partial one goes on from `done`.
            if (n < 0 && errno == EINTR) continue;
            ok = false;
            break;
        }
        done += size_t(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    return ok;
}

// Writes one journal line for a version in the history folder. With a persistent folder the line
// names the copy made there (v2); without one, or if the copy fails, the line contains the
// captures themselves (v1). `reason` goes into the JSON unescaped, so callers must pass plain
// text.
void journal_version(const std::string& history_name, const char* reason, uint64_t key) {
    // Repeated snapshots of an unchanged state have the same key and add no second line. Only the
    // last key is remembered, so going from A to B and back to A gives three lines.
    if (!s_history_enabled || (s_history_written && key == s_history_last_sig)) return;
    // Counted before anything is written, so a failed append leaves a gap in the numbers and a
    // sequence number is not used twice within a session.
    s_history_sequence++;
    if (!reason || !*reason) reason = "snapshot";
    char head[512];
    bool v2 = false;
    std::string persist_name;
    if (!s_history_persist_dir.empty()) {
        char name[1024];
        std::snprintf(name, sizeof name, "%s/%s_%s_%04u_%016llX.json", s_history_persist_dir.c_str(),
                      s_history_game_id.c_str(), s_history_session.c_str(), s_history_sequence,
                      (unsigned long long)key);
        persist_name = name;
        std::error_code ec;
        std::filesystem::create_directories(s_history_persist_dir, ec);
        char tmp[1100];
        std::snprintf(tmp, sizeof tmp, "%s.tmp-p%d", name, int(::getpid()));
        v2 = copy_commit(history_name, tmp, persist_name);
        if (!v2) std::fprintf(stderr, "tovrik: failed to persist overlay capture snapshot %s\n", name);
    }
    std::string line;
    bool ok = true;
    if (v2) {
        std::snprintf(head, sizeof head,
                      "{\"schema\":\"tovrik overlay capture addendum v2\",\"game\":\"%s\",\"session\":\"%s\","
                      "\"sequence\":%u,\"reason\":\"%s\",\"fnv64\":\"%016llX\",\"snapshot\":",
                      s_history_game_id.c_str(), s_history_session.c_str(), s_history_sequence, reason,
                      (unsigned long long)key);
        line = head;
        // Only the path is escaped: the game id was reduced to letters, digits, "-" and "_" when
        // history was configured, and the session is built from similar characters.
        line += '"' + json_escape_path(persist_name) + "\"}\n";
    } else {
        std::snprintf(head, sizeof head,
                      "{\"schema\":\"tovrik overlay capture addendum v1\",\"game\":\"%s\",\"session\":\"%s\","
                      "\"sequence\":%u,\"reason\":\"%s\",\"fnv64\":\"%016llX\",\"captures\":",
                      s_history_game_id.c_str(), s_history_session.c_str(), s_history_sequence, reason,
                      (unsigned long long)key);
        line = head;
        ok = minify_file(history_name, &line);
        line += "}\n";
    }
    if (ok) ok = journal_append(line);
    if (!ok) {
        std::fprintf(stderr, "tovrik: failed to append overlay capture history %s\n", s_history_addendum.c_str());
        return;
    }
    // A v1 line standing in for a failed persistent copy leaves the key unjournalled, so the next identical
    // version tries the copy again.
    if (v2 || s_history_persist_dir.empty()) {
        s_history_last_sig = key;
        s_history_written = true;
    }
}

}  // namespace

// ---- Commit ---------------------------------------------------------------------------------------------------------

extern "C" uint64_t write_and_commit_snapshot(uint32_t words, const uint32_t* page_bitmap,
                                              const uint8_t* entry_bitmap, const uint8_t* segment_bitmaps,
                                              const uint8_t* exec_bitmap, const uint8_t* ram, uint32_t ram_size,
                                              const char* reason, uint64_t sequence) {
    // Returns the content key, or 0 on failure. The slow work, writing and hashing the temporary
    // file, happens before the lock is taken; the lock then covers the history folder, the main
    // file and the journal.
    const std::string path = capture_path_copy();
    if (path.empty()) return 0;
    const unsigned long pid = (unsigned long)::getpid();
    char tmp[1024];
    // Process id and sequence make the name unique, so several writers can prepare their files
    // side by side.
    std::snprintf(tmp, sizeof tmp, "%s.%lu.%llu.tmp", path.c_str(), pid, (unsigned long long)sequence);
    FILE* f = plat_create_exclusive(tmp);
    if (!f) return 0;
    // setvbuf must come before the first output, and its buffer must last until fclose. Being
    // thread_local, the buffer does, and it is reused by the thread's later snapshots.
    static thread_local std::vector<char> iobuf(1 << 20);
    std::setvbuf(f, iobuf.data(), _IOFBF, iobuf.size());
    std::fputs("[\n", f);
    int first = 1;
    // The pages fall into three windows: 0 to 15, 16 up to the overlay floor, and the floor
    // upwards. A floor of 0x98000 is page 152; one below 0x10000 is raised to page 16, which
    // leaves the middle window empty.
    uint32_t floor_page = (g_overlay_region_floor < 0x10000u ? 0x10000u : g_overlay_region_floor) / 4096;
    const uint32_t all = words * 32u;
    if (floor_page > all) floor_page = all;
    write_json_window(f, 0, 16 < all ? 16 : all, &first, page_bitmap, entry_bitmap, segment_bitmaps, exec_bitmap,
                      ram, ram_size);
    write_json_window(f, 16, floor_page, &first, page_bitmap, entry_bitmap, segment_bitmaps, exec_bitmap, ram,
                      ram_size);
    write_json_window(f, floor_page, all, &first, page_bitmap, entry_bitmap, segment_bitmaps, exec_bitmap, ram,
                      ram_size);
    std::fputs("\n]\n", f);
    bool ok = !std::ferror(f) && plat_file_commit(f);
    if (std::fclose(f) != 0) ok = false;
    if (!ok) return 0;

    // The key is computed from the file as read back, so it describes the bytes that will be
    // copied into the history.
    uint64_t key = kFnvStart;
    {
        FILE* r = std::fopen(tmp, "rb");
        bool rd_ok = r != nullptr;
        if (r) {
            std::vector<uint8_t> b(kBlock);
            for (;;) {
                const size_t n = std::fread(b.data(), 1, kBlock, r);
                for (size_t i = 0; i < n; i++) key = (key ^ b[i]) * kFnvPrime;
                if (n < kBlock) break;
            }
            if (std::ferror(r)) rd_ok = false;
            std::fclose(r);
        }
        // 0 is the failure value of this function, so contents that happen to hash to it can't be
        // reported and are refused.
        if (!rd_ok || key == 0) {
            ::unlink(tmp);
            return 0;
        }
    }

    std::lock_guard<std::mutex> lock(s_commit_mutex);
    const std::string dir = path + ".d";
    ::mkdir(dir.c_str(), 0755);
    std::string hist;
    // Equal keys don't prove equal contents. With key 0x1F, 000000000000001F.json is reused if its
    // bytes match; otherwise 000000000000001F-1.json is tried, and so on. A stored version is
    // therefore never overwritten by different data.
    for (uint32_t n = 0;; n++) {
        char name[1100];
        if (n == 0) std::snprintf(name, sizeof name, "%s/%016llX.json", dir.c_str(), (unsigned long long)key);
        else std::snprintf(name, sizeof name, "%s/%016llX-%u.json", dir.c_str(), (unsigned long long)key, n);
        if (!file_exists(name) || files_identical(name, tmp)) {
            hist = name;
            break;
        }
    }
    bool hist_failed = false;
    // If the file exists here, the loop above found it identical, so nothing is copied and no new
    // version is counted.
    if (!file_exists(hist)) {
        char htmp[1200];
        std::snprintf(htmp, sizeof htmp, "%s.%lu.%llu.tmp", hist.c_str(), pid, (unsigned long long)sequence);
        // Copied and not moved, because the temporary file is still needed as the new main capture
        // file.
        if (!copy_commit(tmp, htmp, hist)) {
            std::fprintf(stderr, "tovrik: ERROR: additive capture history write failed: %s\n", hist.c_str());
            hist_failed = true;
        } else {
            s_new_versions.fetch_add(1);
        }
    }
    // A slow writer can arrive after a newer one. If 7 is already committed, snapshot 6 still gets
    // its history file and journal line, but the main file stays at 7.
    if (sequence < s_latest_commit_seq) {
        ::unlink(tmp);
    } else {
        std::string err;
        if (plat_move_replace(tmp, path, &err)) {
            s_latest_commit_seq = sequence;
        } else {
            ::unlink(tmp);
            // Not treated as a failure of the call: the version is kept in the history folder, and
            // its key is still returned.
            std::fprintf(stderr, "tovrik: ERROR: latest capture write failed: %s\n", path.c_str());
        }
    }
    // Checked only now, so that a failed history copy doesn't stop the main file from being
    // updated. The version stays out of the journal, as there is no history file to record.
    if (hist_failed) return 0;
    journal_version(hist, reason, key);
    return key;
}

// The first number is 1, so any snapshot is newer than the initial 0 of s_latest_commit_seq.
extern "C" uint64_t overlay_capture_next_sequence(void) { return uint64_t(++s_snapshot_seq); }

extern "C" uint64_t overlay_capture_new_versions(void) { return s_new_versions.load(); }

// ---- Configuration --------------------------------------------------------------------------------------------------

extern "C" void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id) {
    // The journal's location comes from the capture path, so that path must be set first. Calling
    // this again restarts the numbering and forgets the last key.
    std::lock_guard<std::mutex> lock(s_commit_mutex);
    s_history_enabled = enabled != 0;
    s_history_persist_dir.clear();
    s_history_sequence = 0;
    s_history_last_sig = 0;
    s_history_written = false;
    std::string id = (game_id && *game_id) ? game_id : "UNKNOWN";
    // The id becomes part of file names and JSON text, so every other character turns into an
    // underscore: "AB 12.X" becomes "AB_12_X".
    for (char& c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) c = '_';
    if (id.size() > 63) id.resize(63);
    s_history_game_id = id;
    if (persist_dir && *persist_dir) {
        s_history_persist_dir = persist_dir;
        // The limit keeps the name that journal_version builds, with game id, session, sequence
        // and key, inside its 1024-character buffer.
        if (s_history_persist_dir.size() > 599) s_history_persist_dir.resize(599);
    }
    const std::string path = capture_path_copy();
    const size_t cut = path.find_last_of("/\\");
    // "x/y.json" gives "x", and a bare file name gives ".". A file directly under the root gives
    // an empty folder, to which the append below adds the slash.
    std::string folder = cut == std::string::npos ? std::string(".") : path.substr(0, cut);  // "" for "/x"
    if (folder.size() > 511) folder.resize(511);
    folder.append("/overlay_captures.addendum.jsonl");
    s_history_addendum = folder;
    char stamp[32];
    const time_t now = ::time(nullptr);
    struct tm tmv;
    gmtime_r(&now, &tmv);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tmv);
    // UTC time to the second plus the process id, so two processes started in the same second
    // still get different sessions.
    s_history_session = std::string(stamp) + "-p" + std::to_string(int(::getpid()));
    if (s_history_enabled) {
        std::printf("tovrik: durable overlay capture history enabled (%s%s%s)\n", s_history_addendum.c_str(),
                    s_history_persist_dir.empty() ? "" : "; immutable dir=", s_history_persist_dir.c_str());
        std::fflush(stdout);
    }
}

// Points into the stored string, so the text is valid only until the next configuration or reset.
extern "C" const char* overlay_capture_history_journal(void) { return s_history_addendum.c_str(); }
extern "C" const char* overlay_capture_history_session(void) { return s_history_session.c_str(); }

void capture_file_reset_for_test() {
    // The snapshot counter and the count of new versions are left alone. Later sequence numbers go
    // on rising, and all of them are above the reset commit mark.
    std::lock_guard<std::mutex> lock(s_commit_mutex);
    s_latest_commit_seq = 0;
    s_history_enabled = false;
    s_history_persist_dir.clear();
    s_history_sequence = 0;
    s_history_last_sig = 0;
    s_history_written = false;
    s_history_game_id.clear();
    s_history_addendum.clear();
    s_history_session.clear();
}
