// The textured batching policy: which primitives may share one textured batch. Called by the drawing core when it
// builds batches and by the context set-up for its report. Context-owner thread (pure functions).
#include "gl/gl_renderer.h"

namespace {
uint64_t pack(int cls, int high) { return (uint64_t)(uint32_t)cls | ((uint64_t)(uint32_t)high << 32); }
}  // namespace

uint64_t gl_batch_policy_lle(int blend, int mask_check, int bank_batchable) {
  if (blend < 0) return pack(-1, 0);
  return pack((mask_check || blend == 2) ? blend : 4, bank_batchable ? 0 : 1);
}

// Without mask checking, opaque and blend modes 0, 1 and 3 share one dual-source batch whatever their bank; only
// subtractive blending needs its own equation.
uint64_t gl_batch_policy_hle(int blend, int mask_check, int bank_batchable) {
  if (!mask_check && blend != 2) return pack(4, 0);
  return gl_batch_policy_lle(blend, mask_check, bank_batchable);
}

uint64_t gl_batch_classify(int blend, int mask_check, int bank_batchable) {
  return gl_batch_policy_hle(blend, mask_check, bank_batchable);
}

const char* gl_batch_policy_name(void) { return "HLE"; }
