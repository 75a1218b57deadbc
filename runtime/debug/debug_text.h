// Reply-building helpers shared by the debug commands that list rings: a heap text buffer with a fixed budget, the
// window of a sequence-numbered ring, the one walk every ring listing uses, JSON escaping for echoed text, and the
// rule for paths a client asks a command to write. Included only by runtime/debug sources and their tests.
// Main (guest) thread, inside a command; the pure helpers may run on any thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "debug/debug_server.h"

// A whole reply built in one heap buffer of a size fixed up front. A piece that does not fit whole is dropped, so
// the text always stays well formed up to the last piece that fitted; listings stop on their own budget first.
struct DebugText {
  char* buf = nullptr;
  size_t cap = 0, len = 0;
  explicit DebugText(size_t bytes) : buf(static_cast<char*>(std::malloc(bytes ? bytes : 1))), cap(bytes ? bytes : 1) {
    if (buf) buf[0] = 0;
  }
  ~DebugText() { std::free(buf); }
  DebugText(const DebugText&) = delete;
  DebugText& operator=(const DebugText&) = delete;
  bool ok() const { return buf != nullptr; }
  __attribute__((format(printf, 2, 3))) void add(const char* fmt, ...) {
    if (!buf || len >= cap) return;
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf + len, cap - len, fmt, ap);
    va_end(ap);
    if (n >= 0 && size_t(n) < cap - len)
      len += size_t(n);
    else
      buf[len] = 0;
  }
};

// The records a ring of `capacity` slots still holds after `total` appends: [oldest, total).
struct DebugRingWindow {
  uint64_t total, oldest;
};
inline DebugRingWindow debug_ring_window(uint64_t total, uint64_t capacity) {
  return {total, total > capacity ? total - capacity : 0};
}
// The newest `n` of them, never before `oldest`: the first sequence number to list.
inline uint64_t debug_ring_newest_first(DebugRingWindow w, uint64_t n) {
  const uint64_t from = w.total > n ? w.total - n : 0;
  return from > w.oldest ? from : w.oldest;
}

// Walks the sequence numbers [first, end) oldest first, or newest first when `newest_first`, and calls
// emit(seq, sep) for each, where `sep` is "" for the first written entry and "," after it. emit returns false for
// a record it skips (a slot whose stored sequence number is not `seq`, or one a filter rejects). The walk stops when
// `max_entries` entries are written or the text reaches `stop_len` bytes. Returns the entries written.
template <class Emit>
int debug_ring_list(DebugText& t, uint64_t first, uint64_t end, bool newest_first, size_t stop_len,
                    uint64_t max_entries, Emit emit) {
  int written = 0;
  for (uint64_t k = 0; first + k < end; ++k) {
    if (uint64_t(written) >= max_entries || t.len >= stop_len) break;
    const uint64_t seq = newest_first ? end - 1 - k : first + k;
    if (emit(seq, written ? "," : "")) ++written;
  }
  return written;
}

// Zeroes a large static ring and gives its whole pages back to the system (they stop counting as resident).
void debug_ring_release(void* base, size_t bytes);

// A request's string key read as a hexadecimal word ("0x" optional); false when the key is missing.
bool debug_json_hex(const char* line, const char* key, uint32_t* out);

// Copies `in` into `out` (NUL-terminated, at most cap - 1 bytes) escaped for a JSON string: a double quote and a
// backslash get a backslash, a byte below 0x20 becomes \u00XX. Copying stops before an escape that would not fit.
// A null `in` gives `null_text`.
void debug_json_escape(const char* in, char* out, size_t cap, const char* null_text = "");

// The rule for a file a client names: a relative path without a ".." component whose folder resolves inside the
// working folder. Returns the descriptor opened for writing (created or truncated, O_NOFOLLOW), or -1 with `err`
// set to the reply's error text (the rule's text, or `open_error` when the open itself fails).
// debug_set_any_path(1) (the --debug-any-path switch) lifts the folder rule; O_NOFOLLOW stays.
int debug_open_output(const char* path, const char* open_error, const char** err);
// The same rule without opening, for a file another part writes later (the presenter's next shot): true when the
// path may be handed on. A lexically sound path whose folder does not exist passes with *folder_missing set when
// that pointer is given (the writer's own open fails there and says so); without it, that is `open_error`.
bool debug_path_allowed(const char* path, const char* open_error, const char** err, bool* folder_missing);
extern const char kDebugPathOutside[];
// Writes a PNG of `rgb` (width x height, three bytes a pixel) to a client-named `path` whole or not at all: the path
// rule first (a link at `path` is refused), then the image encoded in memory and moved into place over any older
// file, which a failure leaves as it was (no temporary stays behind). Null on success, else the rule's error text
// or `fail_text`.
const char* debug_write_png_atomic(const char* path, const uint8_t* rgb, uint32_t width, uint32_t height,
                                   const char* fail_text);
