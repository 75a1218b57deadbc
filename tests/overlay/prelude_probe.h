/* The probe a test shard carries beside the prelude: one exported entry that calls any prelude thunk or helper by
 * number with up to four 32-bit arguments, and views of the prelude's data. Shared by the probe (C) and the
 * prelude tests (C++). */
#ifndef TOVRIK_TEST_PRELUDE_PROBE_H
#define TOVRIK_TEST_PRELUDE_PROBE_H

#include <stdint.h>

#include "cpu_state.h"

enum ProbeCall {
  PROBE_DISPATCH_CALL, PROBE_CHECK_INTERRUPTS, PROBE_CHECK_INTERRUPTS_AT, PROBE_GTE_EXECUTE, PROBE_SYSCALL,
  PROBE_UNKNOWN_DISPATCH, PROBE_LOG_CALL_ENTRY, PROBE_RESTORE_STATE_ESCAPE, PROBE_NATIVE_BAD_ENTRY,
  PROBE_CYC_LOAD_WORD, PROBE_CYC_LOAD_HALF, PROBE_CYC_LOAD_BYTE, PROBE_CYC_LWC2_READ, PROBE_ICACHE_FETCH,
  PROBE_MULDIV_SET, PROBE_MULDIV_STALL, PROBE_MULT_LATENCY_S, PROBE_MULT_LATENCY_U, PROBE_GTE_STALL, PROBE_GTE_READ,
  PROBE_SLICE_BLOCK, PROBE_GTE_READ_DATA, PROBE_GTE_READ_CTRL, PROBE_GTE_WRITE_DATA, PROBE_GTE_WRITE_CTRL,
  PROBE_RFE_MARK_ESCAPE, PROBE_WS_BACKDROP_X, PROBE_WS_X_MARGIN, PROBE_WS_SPRITE_TAG, PROBE_WS_BACKDROP_VALUE,
  PROBE_WS_PLAYER_X_BOUND, PROBE_GTE_PRECISION_STORE_WORD, PROBE_WS_DEPTH_BOUND, PROBE_WS_PLANE_NX,
  PROBE_WS_XCLIP_BOUND, PROBE_WS_CULL_KEEP_RESULT, PROBE_WS_ASPECT_CONE_RESULT, PROBE_WS_ANGLE_WIDEN,
  PROBE_GAME_TEXT_NATIVE_OK, PROBE_WS_SCREEN_X_BOUND, PROBE_MOD_FUNCTION_ENTRY, PROBE_WS_MASKED_REJECT,
  PROBE_WS_NCLIP_BRANCH, PROBE_WS_CULL_SCALE, PROBE_NCLIP_EXACT_SIGN, PROBE_MOD_INSTRUCTION,
  PROBE_MOD_MEMORY_ADDRESS, PROBE_MOD_IMMEDIATE_SELECT, PROBE_MOD_TRY_FUNCTION_REPLACEMENT, PROBE_PGXP_LOAD,
  PROBE_PGXP_STORE, PROBE_PGXP_ALU, PROBE_PGXP_MULDIV, PROBE_PGXP_COP2,
  /* the cycle charges and the widescreen cull helpers */
  PROBE_CPU_CHARGE, PROBE_ADVANCE_CYCLES, PROBE_WS_CULL_SLTIU, PROBE_WS_CULL_SLTU_BAND, PROBE_WS_CULL_SLTI,
  PROBE_WS_CULL_SLTI_LOWER, PROBE_WS_CULL_BLTZ, PROBE_WS_CULL_BGEZ, PROBE_WS_CULL_BLTZ_HI, PROBE_WS_CULL_VXRANGE,
  PROBE_WS_CLIP_EDGE_X, PROBE_WS_CULL_LUI_HI, PROBE_WS_CULL_SXY_AND,
  PROBE_COUNT
};

/* The prelude's data as the shard sees it. */
typedef struct ProbeData {
  uint32_t pending_cycles;
  const void* call_bail_p;
  const void* bail_first_p;
  const void* bail_resolved_p;
  const void* last_store_pc_p;
  const void* cbs;
} ProbeData;

/* What a body makes of the runtime's view at one moment with `acc` cycles held (probe_body): the budgets it keeps
 * between calls (PSX_SHARD_OPEN), whether a safe point there is quiet, and whether the view is the runtime's. */
typedef struct ProbeBody {
  uint32_t budget, lbudget, bbudget, quiet, runtime_view;
} ProbeBody;

#endif
