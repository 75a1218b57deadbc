// Stand-in for the later parts of diagnostics until runtime/debug provides them: no SIO trace, GPU timeline,
// present image ring, phase sampler;
// the interpreter's last-record logs stay empty. Emulation thread.
#include <cstdio>
#include <cstdlib>

#include "core/core_neighbours.h"
#include "cpu/interp_neighbours.h"
#include "psx_contract.h"
#include "core/exc_neighbours.h"
#include "debug/debug_neighbours.h"
#include "input/sio_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT void gpu_timeline_note(int, int, int) {}
TOVRIK_DEFAULT void gpu_timeline_set_frozen(int) {}
TOVRIK_DEFAULT void present_image_ring_set_frozen(int) {}
TOVRIK_DEFAULT DirtyRamInsnLogRecord g_dirty_ram_insn_log[1] = {};
TOVRIK_DEFAULT uint64_t g_dirty_ram_insn_log_seq = 0;
TOVRIK_DEFAULT DirtyRamBlockLogRecord g_dirty_ram_block_log[1] = {};
TOVRIK_DEFAULT uint64_t g_dirty_ram_block_log_seq = 0;
TOVRIK_DEFAULT void debug_server_log_sio_write(uint32_t, uint32_t, int) {}
// No sampler thread exists to start.
TOVRIK_DEFAULT void phase_sampler_start(void) {}
}
