// The debug command table: one row per command, in the catalogue's order, looked up by exact name. A command
// whose row is absent answers "unknown command". Main (guest) thread; the table is read-only.
#include <cstring>

#include "debug/debug_internal.h"

// Frame, register and memory commands (debug_cmd_basic.cpp).
void cmd_ping(int32_t id, const char* line);
void cmd_frame(int32_t id, const char* line);
void cmd_frame_fingerprint(int32_t id, const char* line);
void cmd_record_frame(int32_t id, const char* line);
void cmd_record_frame_dump(int32_t id, const char* line);
void cmd_record_reads_dump(int32_t id, const char* line);
void cmd_get_registers(int32_t id, const char* line);
void cmd_read_ram(int32_t id, const char* line);
void cmd_write_ram(int32_t id, const char* line);
void cmd_write_bulk(int32_t id, const char* line);

// Event ring (event_ring.cpp).
void cmd_event_ring_dump(int32_t id, const char* line);
void cmd_event_ring_tail(int32_t id, const char* line);
void cmd_event_ring_clear(int32_t id, const char* line);

// Rows join as their commands are built, each at its place in the catalogue. read_ram and dump_ram share a handler.
const DebugCommand s_commands[] = {
    {"ping", cmd_ping},
    {"frame", cmd_frame},
    {"frame_fingerprint", cmd_frame_fingerprint},
    {"record_frame", cmd_record_frame},
    {"record_frame_dump", cmd_record_frame_dump},
    {"record_reads_dump", cmd_record_reads_dump},
    {"get_registers", cmd_get_registers},
    {"read_ram", cmd_read_ram},
    {"dump_ram", cmd_read_ram},
    {"write_ram", cmd_write_ram},
    {"write_bulk", cmd_write_bulk},
    {"event_ring_dump", cmd_event_ring_dump},
    {"event_ring_tail", cmd_event_ring_tail},
    {"event_ring_clear", cmd_event_ring_clear},
    {nullptr, nullptr},
};

const DebugCommand* debug_command_find(const char* name) {
  if (!name) return nullptr;
  for (const DebugCommand* c = s_commands; c->name; ++c)
    if (std::strcmp(c->name, name) == 0) return c;
  return nullptr;
}
