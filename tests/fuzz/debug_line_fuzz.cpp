// The debug server's request line framing, fed as the I/O thread feeds it: the input describes a byte stream and how it
// arrives. Byte 0 seeds the sizes of the pieces a receive delivers (1 byte to 64 KiB). The rest is the stream, where
// 0xFE, a count byte and a fill byte stand for count x 4096 fill bytes, so that small inputs reach lines far beyond the
// limit (up to 2 MiB). The framing must agree with a reading of the whole stream: the line ends at the first line feed
// (one carriage return before it dropped) and is taken when it holds at most 8191 characters, refused when it holds
// more, and a stream that ends first without reaching the limit has no line. It must never ask for more than its buffer
// holds. A taken line then goes through the request-key readers, which must stay inside it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "debug/debug_line.h"
#include "debug/debug_server.h"
#include "fuzz/fuzz_support.h"

namespace {

// Streams stop at 2 MiB, far beyond what the framing may hold; longer ones would only slow the target.
std::string expand(const uint8_t* data, size_t size) {
  std::string out;
  for (size_t i = 0; i < size && out.size() < (size_t{2} << 20); ++i) {
    if (data[i] == 0xFE && i + 2 < size) {
      out.append(size_t{data[i + 1]} * 4096, char(data[i + 2]));
      i += 2;
    } else {
      out += char(data[i]);
    }
  }
  return out;
}

enum class Want { line, too_long, none };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint32_t rng = data[0] * 2654435761u + 1;
  const std::string stream = expand(data + 1, size - 1);

  // The whole-stream reading.
  Want want = Want::none;
  std::string want_line;
  const size_t lf = stream.find('\n');
  if (lf != std::string::npos) {
    want_line = stream.substr(0, lf);
    if (!want_line.empty() && want_line.back() == '\r') want_line.pop_back();
    want = want_line.size() <= kDebugLineMax ? Want::line : Want::too_long;
  } else if (stream.size() > kDebugLineMax + 1) {
    want = Want::too_long;  // the buffer fills without a line feed
  }

  // The I/O thread's loop, with receives of random sizes.
  static char buf[kDebugLineBuffer];
  size_t held = 0, taken = 0, len = 0;
  Want got = Want::none;
  while (taken < stream.size()) {
    const size_t room = kDebugLineBuffer - 1 - held;
    if (room == 0) fuzz::fail("the framing asks for more only while it has room", std::to_string(held));
    rng = rng * 1103515245u + 12345u;
    size_t piece = 1 + (rng >> 8) % (rng & 1 ? 65536 : 64);
    piece = std::min({piece, room, stream.size() - taken});
    std::memcpy(buf + held, stream.data() + taken, piece);
    taken += piece;
    const size_t old = held;
    held += piece;
    const DebugLine r = debug_line_scan(buf, old, held, &len);
    if (r == DebugLine::done) {
      got = Want::line;
      break;
    }
    if (r == DebugLine::too_long) {
      got = Want::too_long;
      break;
    }
  }
  if (taken > kDebugLineBuffer - 1) fuzz::fail("the framing holds at most one buffer", std::to_string(taken));
  if (got != want) fuzz::fail("the framing agrees with the whole stream", std::to_string(stream.size()) + " bytes");
  if (got != Want::line) return 0;
  if (len != want_line.size() || std::memcmp(buf, want_line.data(), len) != 0 || buf[len] != 0)
    fuzz::fail("the taken line is the stream's first line", std::to_string(len));

  char name[64];
  if (json_get_str(buf, "cmd", name, sizeof name) && std::strlen(name) > 63)
    fuzz::fail("the command name fits its buffer", name);
  debug_request_id(buf);
  debug_json_int(buf, "count", 0, nullptr);
  char addr[32];
  json_get_str(buf, "addr", addr, sizeof addr);
  uint64_t seq_lo, seq_hi;
  uint32_t addr_lo, addr_hi;
  int32_t count;
  fn_dump_parse(buf, &seq_lo, &seq_hi, &addr_lo, &addr_hi, &count);
  if (count < 1 || count > 2048) fuzz::fail("a dump count stays in 1..2048", std::to_string(count));
  return 0;
}
