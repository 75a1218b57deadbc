// PGXP entry points the GTE calls, inert until precise geometry is built. Guest thread.
#include "cpu/pgxp_api.h"

extern "C" {
// These entry points keep no shadow state: setters, notes and invalidations do nothing, while
// lookups report failure and leave their output pointers untouched. Callers that test the results
// therefore get no precise data from here.
int g_pgxp_active = 0;
void pgxp_set_enabled(bool) {}
bool pgxp_projection_tracking(void) { return false; }
// The one query here that answers true; tracking, preserve-projection and culling report off.
bool pgxp_position_fallback(void) { return true; }
bool pgxp_preserve_projection(void) { return false; }
bool pgxp_culling(void) { return false; }
void pgxp_invalidate_all(void) {}
void pgxp_suppress_begin(void) {}
void pgxp_suppress_end(void) {}
void pgxp_checkpoint_begin(void) {}
void pgxp_checkpoint_rollback(void) {}
void pgxp_note_nclip(bool, bool) {}
void pgxp_gte_op_end(uint32_t) {}
void pgxp_gte_mvmva(const PgxpMvmvaRecord*) {}
// The result 0 means no precise projection, the same value the working version returns when it
// refuses its inputs, and neither output is written.
int pgxp_project_precise(int64_t, int64_t, int64_t, int, int32_t, int32_t, uint32_t, uint32_t, int32_t, int32_t,
                         uint32_t, uint32_t, int32_t*, int32_t*) { return 0; }
bool pgxp_ppp_accept(int32_t, int32_t, uint32_t) { return false; }
void pgxp_gte_push_sxy(int32_t, int32_t, uint32_t, uint32_t) {}
void pgxp_gte_mark_unclamped(uint32_t) {}
void pgxp_gte_set_projection(const PgxpProjection*) {}
void pgxp_gte_reg_written(uint32_t, uint32_t) {}
// False means no usable shadow, so a caller must not read the two output words afterwards.
bool pgxp_get_gte_sxy_checked(int, uint32_t, bool, int32_t*, int32_t*) { return false; }
bool pgxp_get_gte_projection(int, uint32_t, PgxpProjection*) { return false; }
bool pgxp_gte_nclip_precise(const uint32_t*, int64_t*) { return false; }
void pgxp_store_gte_reg(uint32_t, uint32_t) {}
bool pgxp_load_precise_word(uint32_t, uint32_t, int32_t*, int32_t*, uint16_t*) { return false; }
}
