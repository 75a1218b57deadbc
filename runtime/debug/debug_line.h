// Framing of the debug server's request line as its bytes arrive on a connection: the line ends at the first line
// feed, one carriage return before it is dropped, and a line longer than the limit is refused rather than cut, so
// the text that runs is always the whole line the client sent. Pure; called by the server's I/O thread and the
// fuzz target.
#pragma once
#include <cstddef>

// Most characters of a request line, its line end not counted.
constexpr size_t kDebugLineMax = 8191;
// Bytes a connection's line buffer holds: the longest line, its carriage return and line feed, and a NUL. A buffer
// filled this far without a line feed holds a line over the limit.
constexpr size_t kDebugLineBuffer = kDebugLineMax + 3;

enum class DebugLine { more, done, too_long };

// Looks at `buf` after bytes were added: it holds `held` bytes (at most kDebugLineBuffer - 1), the first `old` of
// which were looked at before and held no line feed. done: the line is NUL-terminated in place (the line feed,
// what follows it and one carriage return before it dropped) and its length is in *len. too_long: the line passes
// kDebugLineMax characters, or the buffer is full without a line feed. more: add bytes at buf + held.
DebugLine debug_line_scan(char* buf, size_t old, size_t held, size_t* len);
