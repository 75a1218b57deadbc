// Stand-in for diagnostics and the debug server until runtime/debug provides them: nothing is traced or watched;
// a fatal halt prints its reason and ends the process with status 1.
// Emulation thread.
#include <cstdio>
#include <cstdlib>

#include "core/core_neighbours.h"
#include "cpu/interp_neighbours.h"
#include "psx_contract.h"
#include "core/exc_neighbours.h"
#include "input/sio_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT int g_ram_read_watch_active = 0;
TOVRIK_DEFAULT CPUState* debug_cpu_ptr = nullptr;
TOVRIK_DEFAULT void debug_server_trace_ram_read_watch(uint32_t, uint32_t) {}
TOVRIK_DEFAULT void debug_server_trace_mmio_read(uint32_t, uint32_t, uint8_t) {}
TOVRIK_DEFAULT void debug_server_trace_mmio_write(uint32_t, uint32_t, uint8_t) {}
TOVRIK_DEFAULT void parity_trace_note_write(uint32_t, uint32_t, uint32_t) {}
TOVRIK_DEFAULT int card_data_writes_check(uint32_t, uint32_t, uint8_t) { return 0; }
TOVRIK_DEFAULT void device_trace_note(int, int) {}
TOVRIK_DEFAULT void event_ring_record_aux(int, int, int) {}
TOVRIK_DEFAULT void gpu_timeline_note(int, int, int) {}
TOVRIK_DEFAULT void debug_server_trace_dispatch(uint32_t) {}
TOVRIK_DEFAULT void debug_server_log_probe(void) {}
TOVRIK_DEFAULT void psx_unknown_dispatch_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
TOVRIK_DEFAULT void psx_crash_trace_dump(const char*, const char*) {}
TOVRIK_DEFAULT void psx_fatal_halt(const char* reason) {
    std::fprintf(stderr, "FATAL: %s\n", reason ? reason : "(no reason)");
    std::exit(1);
}
TOVRIK_DEFAULT DirtyRamInsnLogRecord g_dirty_ram_insn_log[1] = {};
TOVRIK_DEFAULT uint64_t g_dirty_ram_insn_log_seq = 0;
TOVRIK_DEFAULT void debug_server_poll(void) {}
TOVRIK_DEFAULT void debug_server_wait_if_paused(void) {}
TOVRIK_DEFAULT int parity_trace_is_armed(void) { return 0; }
TOVRIK_DEFAULT void parity_trace_record(int, uint32_t, uint32_t, uint32_t, uint32_t,
                                        uint32_t (*)(CPUState*, uint32_t), CPUState*) {}
TOVRIK_DEFAULT void debug_server_log_thread_event(int, CPUState*, uint32_t, uint32_t) {}
TOVRIK_DEFAULT void debug_server_log_restore_event(int, uint32_t, int) {}
TOVRIK_DEFAULT void debug_server_log_sio_write(uint32_t, uint32_t, int) {}
TOVRIK_DEFAULT void card_data_writes_arm(uint8_t, int, int, int) {}
TOVRIK_DEFAULT void card_read_summary_record(int, uint8_t, uint16_t, uint8_t, int32_t, const uint8_t*) {}
}
