// The debug server: a loopback TCP port on which outside tools send one request line per connection and read the
// JSON reply lines of that request. The I/O thread "psx-dbg-io" owns the sockets; every command runs on the main
// (guest) thread inside debug_server_poll, between two guest safe points, so handlers touch any subsystem without
// locks of their own. This header is the contract of the transport, of the reply buffer and of the request-key
// readers every command handler uses.
//
// A request line holds at most 8191 characters, its line feed (and a carriage return before it) not counted. A
// longer one is never run, not even in part: the I/O thread answers {"ok":false,"err":"request line longer than
// 8191 bytes"} and closes the connection at once, holding no more of it than the limit and a line end.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- Life cycle (main thread) -----------------------------------------------------------------------------------
// Fills in the report tables of the libraries below diagnostics (the machine's reports, the host-span recorder)
// with the debug library's recorders, so that what they report from then on lands in the rings and the run report.
// Idempotent. Every program that links the library runs it before main (debug_at_start.cpp).
void debug_attach(void);
// Starts the server: reads the debug switches of the environment, then listens on 127.0.0.1 and `port` (above 0
// replaces the current port, which starts at 4370; 0 or less keeps it). Does nothing while already listening.
// A failed step prints "tovrik: debug server ... FAILED" on standard output and leaves the server stopped; the game
// runs on without it. The host front end calls it at device start-up, after the memory cards are set up.
void debug_server_init(int32_t port);
// Stops the I/O thread (waiting for a reply being sent), closes the listener and frees the reply buffer. The
// diagnostic rings and the state of the debug hooks survive. Called by the runtime's shutdown path; harmless when
// not started.
void debug_server_shutdown(void);
// Executes at most one pending request on the calling (main) thread. Idle cost is one atomic load. Callers: the
// host frame (once per frame), the interrupt safe point, SIO register accesses, the interpreter and the halt loop
// of psx_fatal_halt. Does nothing before start-up, and nothing when called from inside a command.
void debug_server_poll(void);
// Each pointer may be null: whether the server listens, its port, and the errno of the last failed start-up step
// (0 when none). Any thread.
void debug_server_get_status(int* listening, int* port, int* last_error);
// Milliseconds spent in blocking reply sends since start. Any thread.
uint64_t debug_server_get_tcp_stall_ms(void);
// No client is ever dropped for slowness: always 0.
uint64_t debug_server_get_tcp_drops(void);
// Connections are not kept between requests: always 0.
int debug_server_is_connected(void);

// Files a client asks a command to write must be relative paths inside the working folder; 1 lifts that rule
// (the --debug-any-path switch, read by main). Any thread.
void debug_set_any_path(int on);
int debug_any_path(void);

// ---- Reply text (main thread, inside a command) -----------------------------------------------------------------
// Formats one reply line (printf conventions) and appends it with a line feed. Dropped outside a command, when the
// reply would pass 64 MiB, or when memory runs out; lines appended earlier are still sent.
void debug_server_send_fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Appends `text` as one reply line.
void debug_server_send_line(const char* text);
// Appends {"id":<id>,"ok":true}.
void send_ok(int32_t id);
// Appends {"id":<id>,"ok":false,"error":"<message>"}; `message` is a fixed text of the handler (not escaped).
void debug_server_send_error(int32_t id, const char* message);

// ---- Request keys ----------------------------------------------------------------------------------------------
// The string key reader, a key finder rather than a JSON parser: the value after the first "<key>" in the line,
// quoted (copied up to the next double quote, escapes not interpreted) or bare (up to a space, comma or closing
// brace). A bare value of decimal digits only is rewritten as "0x%llX", so handlers that read addresses as
// hexadecimal take decimal numbers as meant; quoted values are never converted. At most size - 1 characters are
// written and the text is NUL-terminated. Returns `out`, or null when the key is absent.
char* json_get_str(const char* line, const char* key, char* out, int size);
// The integer key rule: the signed 32-bit value after the first "<key>" (one opening double quote is stepped over),
// with base detection (decimal, 0x hexadecimal, 0 octal) and saturation at the 32-bit limits. A key that is absent
// or not followed by a minus sign or digit gives `def`; *found (when given) says which.
int32_t debug_json_int(const char* line, const char* key, int32_t def, int* found);
// The request id by the integer key rule for "id"; 0 when absent.
int32_t debug_request_id(const char* line);

// ---- Shared reply pieces --------------------------------------------------------------------------------------
// Writes `count` words as a JSON array of quoted "0x%08X" strings at buf + *pos, advancing *pos. Elements stop once
// the position reaches size - 16, so a long array is cut short but stays well formed.
void append_word_array(char* buf, size_t size, size_t* pos, const uint32_t* words, uint32_t count);
// The window keys of the function-entry and function-exit dumps: "seq_lo", "seq_hi" (default 0), "addr_lo",
// "addr_hi" (defaults 0 and 0xFFFFFFFF) and "count" (default 256, clamped to 1..2048).
void fn_dump_parse(const char* line, uint64_t* seq_lo, uint64_t* seq_hi, uint32_t* addr_lo, uint32_t* addr_hi,
                   int32_t* count);

#ifdef __cplusplus
}
#endif
