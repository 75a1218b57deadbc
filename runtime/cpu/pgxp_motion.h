// Motion tracking and blending for in-between frames: a caller names guest locations holding transforms,
// vectors, angles or scalars; each guest frame records them, pairs them with the previous frame when the change
// is plausible motion, and blends (slerp for rotations, lerp otherwise) at any fraction t. A flat interface on
// an opaque set, like the plugin functions. Guest thread only.
#pragma once
#include <cstdint>

extern "C" {

// The console library's matrix layout in guest memory (32 bytes).
struct PSXMotionMatrix {
  int16_t m[9];      // 3x3 rotation rows, 4096 = 1.0
  uint16_t reserved;
  int32_t t[3];      // translation
};
static_assert(sizeof(PSXMotionMatrix) == 32, "guest matrix layout");

// Entry types: 1 matrix (slerp + lerp), 2 matrix (newer rotation, lerp translation, writes translation only),
// 3 three words, 4 three signed halfwords, 5 three halfword angles (4096 = full turn), 6 one word,
// 7 nine halfwords (rotation only).
enum { PSX_MOTION_MATRIX = 1, PSX_MOTION_TRANSLATION = 2, PSX_MOTION_VEC_WORD = 3, PSX_MOTION_VEC_HALF = 4,
       PSX_MOTION_ANGLES = 5, PSX_MOTION_WORD = 6, PSX_MOTION_ROTATION = 7 };

struct PsxMotionLimits {
  double max_distance;  // per frame; <= 0 unlimited
  double max_angle;     // radians; <= 0 means pi (2048 units for angles)
};
struct PsxMotionStats { uint32_t entries, pairs, rejected, unpartnered, frame_delta; };
struct PsxMotionSet;

uint32_t psx_motion_identity(uint32_t a, uint32_t b, uint32_t c);
// Null for capacity 0 or when the allocation fails.
PsxMotionSet* psx_motion_set_create(uint32_t capacity);
void psx_motion_set_destroy(PsxMotionSet* set);
void psx_motion_invalidate(PsxMotionSet* set);
void psx_motion_begin(PsxMotionSet* set, uint32_t frame_tag);
// False for a type outside 1..7, no current frame or a full buffer (the set is then unchanged).
bool psx_motion_track(PsxMotionSet* set, int type, uint32_t address, uint32_t key);
void psx_motion_read_matrix(uint32_t address, PSXMotionMatrix* out);
void psx_motion_write_matrix(uint32_t address, const PSXMotionMatrix* matrix, bool with_rotation);
// Sorts, merges and pairs the current frame with the previous one; returns the pair count.
uint32_t psx_motion_prepare(PsxMotionSet* set, const PsxMotionLimits* limits, PsxMotionStats* out);
// Writes every pair's blend at t into guest memory at the current entry's address.
void psx_motion_apply(PsxMotionSet* set, double t);
// 1 blended, 0 current value only, -1 not found. `out` takes a PSXMotionMatrix (types 1, 2, 7), one int32
// (type 6) or three int32 (others).
int psx_motion_blend_at(PsxMotionSet* set, int type, uint32_t address, double t, void* out);
// Rotation blend of a toward b (limit in radians, <= 0 means pi) with the translation lerped; on failure out
// takes b and the result is false.
bool psx_motion_blend_matrix(const PSXMotionMatrix* a, const PSXMotionMatrix* b, double t, double limit,
                             PSXMotionMatrix* out);

}  // extern "C"
