// Overlay loader inspection commands: the native candidates (all, or those of one entry address) and the shadow
// comparison's state and first captured divergence. The loader writes the JSON; these only frame it and change
// nothing. Main (guest) thread, one command at a time, so each reply buffer is its command's own static.
#include <cstdlib>

#include "debug/debug_internal.h"
#include "debug/debug_neighbours.h"
#include "debug/debug_server.h"

namespace {

// The loader's producers return the length the formatting asked for; a reply never reads past its buffer.
int framed_length(int n, int size) { return n < 0 ? 0 : n < size ? n : size - 1; }

}  // namespace

void cmd_overlay_candidates(int32_t id, const char* line) {
  static char cbuf[65536];
  char pc[32];
  int n;
  if (json_get_str(line, "pc", pc, sizeof pc)) {
    const uint32_t addr = uint32_t(std::strtoul(pc, nullptr, 16));
    n = debug_json_int(line, "lazy", 0, nullptr) ? overlay_loader_dump_lazy_at(addr, cbuf, sizeof cbuf)
                                                 : overlay_loader_dump_candidates_at(addr, cbuf, sizeof cbuf);
  } else {
    n = overlay_loader_dump_candidates(cbuf, sizeof cbuf);
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"candidates\":%.*s}\n", id, framed_length(n, sizeof cbuf), cbuf);
}

void cmd_overlay_shadow_dump(int32_t id, const char*) {
  static char sbuf[262144];
  const int n = overlay_loader_dump_shadow(sbuf, sizeof sbuf);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"shadow\":%.*s}\n", id, framed_length(n, sizeof sbuf), sbuf);
}

void cmd_overlay_shadow_detail(int32_t id, const char*) {
  static char dbuf[8192];
  const int n = overlay_loader_dump_shadow_detail(dbuf, sizeof dbuf);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"detail\":%.*s}\n", id, framed_length(n, sizeof dbuf), dbuf);
}
