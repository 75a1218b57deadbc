// Motion tracking and blending: per-frame capture of guest transforms, pairing with the previous frame under
// distance and angle limits, quaternion/linear blending and write-back. Guest memory is reached through the
// plugin read/write functions. Called by frame generation and plugins; guest thread only.
//
// Sections: rotation maths | set lifecycle | tracking | pairing | blending and lookup
#include "cpu/pgxp_motion.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "core/machine_hook_calls.h"
#include "core/machine_hooks.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"

namespace {

// Smooths guest motion by keeping two frames of tracked transforms and interpolating between
// matching entries. psx_motion_begin flips the two buffers, psx_motion_track appends what guest
// memory holds now, and psx_motion_prepare sorts both frames and pairs entries by address, type
// and key. psx_motion_apply then writes blended values back to the guest, while
// psx_motion_blend_at returns one without writing. The calls must come in that order each frame,
// because pairs are indices into the sorted buffers. Rotations are blended as quaternions when
// they are orthonormal and element by element otherwise.
constexpr double PI = 3.14159265358979323846;

struct PsxMotionEntry {
  uint32_t address, key, sequence;
  uint8_t type;
  int32_t v[12];  // matrices: nine elements then translation; vectors and angles: three; a word: one
};

// One captured frame. sorted means that the entries are in entry_less order with one per address
// and type; tracking another entry clears it.
struct Buffer {
  PsxMotionEntry* e;
  uint32_t count, tag, valid, sorted;
};

// Indices into the previous and current buffers, meaningful only until either buffer is sorted
// again or reused.
struct Pair {
  uint32_t prev, cur;
};

}  // namespace

// Owns four arrays of capacity elements. buf[cur] is the frame being captured and buf[cur ^ 1] the
// one before it. seq keeps rising across frames, so it can order repeated entries.
struct PsxMotionSet {
  uint32_t capacity;
  Buffer buf[2];
  uint32_t cur;
  uint32_t prev_valid;
  Pair* pairs;
  int32_t* partner;  // per current entry: its pair index or -1
  uint32_t pair_count;
  uint32_t delta;
  uint32_t seq;
};

namespace {

// ---- Rotation maths -----------------------------------------------------------------------------------------------

struct Mat {
  double m[9];
};
struct Quat {
  double w, x, y, z;
};

Mat to_mat(const int32_t* e) {
  Mat r;
  for (int i = 0; i < 9; ++i) r.m[i] = e[i];
  return r;
}

// Rows are in 4.12 fixed point, where 4096 is 1.0. Lengths may be off by 4 percent (163.84) and
// dot products by 0.04 of 4096 squared (671088.64), which allows for rounding but rejects scaled
// matrices.
bool orthonormal(const Mat& a) {
  for (int r = 0; r < 3; ++r) {
    const double* v = &a.m[3 * r];
    if (std::fabs(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) - 4096.0) > 163.84) return false;
  }
  for (int r = 0; r < 3; ++r)
    for (int s = r + 1; s < 3; ++s) {
      const double* u = &a.m[3 * r];
      const double* v = &a.m[3 * s];
      if (std::fabs(u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) > 671088.64) return false;
    }
  return true;
}

double det(const Mat& a) {
  const double* m = a.m;
  return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
}

// Each branch divides by a component known to be large, since a small one would magnify rounding
// errors. For a half turn about x the diagonal is 1, -1, -1 and the trace -1, so the second branch
// gives s = 4 and x = 1. The result is normalised because the matrix is only roughly orthonormal.
Quat to_quat(const Mat& a) {
  double m[9];
  for (int i = 0; i < 9; ++i) m[i] = a.m[i] / 4096.0;
  const double tr = m[0] + m[4] + m[8];
  Quat q;
  if (tr > 0) {
    const double s = std::sqrt(tr + 1.0) * 2;
    q = {s / 4, (m[7] - m[5]) / s, (m[2] - m[6]) / s, (m[3] - m[1]) / s};
  } else if (m[0] > m[4] && m[0] > m[8]) {
    const double s = std::sqrt(1.0 + m[0] - m[4] - m[8]) * 2;
    q = {(m[7] - m[5]) / s, s / 4, (m[1] + m[3]) / s, (m[2] + m[6]) / s};
  } else if (m[4] > m[8]) {
    const double s = std::sqrt(1.0 + m[4] - m[0] - m[8]) * 2;
    q = {(m[2] - m[6]) / s, (m[1] + m[3]) / s, s / 4, (m[5] + m[7]) / s};
  } else {
    const double s = std::sqrt(1.0 + m[8] - m[0] - m[4]) * 2;
    q = {(m[3] - m[1]) / s, (m[2] + m[6]) / s, (m[5] + m[7]) / s, s / 4};
  }
  const double n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
  if (n > 0) q = {q.w / n, q.x / n, q.y / n, q.z / n};
  return q;
}

inline int32_t round_clamp16(double v) {
  const double r = std::nearbyint(v);
  return (int32_t)(r < -32768 ? -32768 : r > 32767 ? 32767 : r);
}

// Expects a unit quaternion and returns 4.12 elements, rounded and clamped to 16 bits.
void from_quat(const Quat& q, int32_t* out) {
  const double w = q.w, x = q.x, y = q.y, z = q.z;
  const double m[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
                       2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
                       2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};
  for (int i = 0; i < 9; ++i) out[i] = round_clamp16(m[i] * 4096.0);
}

// Makes a pair of orthonormal rotations proper; false when exactly one of them is a reflection.
bool proper_pair(Mat& a, Mat& b, bool& both_reflected) {
  const bool ra = det(a) < 0, rb = det(b) < 0;
  if (ra != rb) return false;
  // Negating the third row of both matrices turns two reflections into rotations that a quaternion
  // can express. The caller has to negate that row again in the output, which is what
  // both_reflected is for.
  if (ra)
    for (int i = 6; i < 9; ++i) {
      a.m[i] = -a.m[i];
      b.m[i] = -b.m[i];
    }
  both_reflected = ra;
  return true;
}

// Angle between two orthonormal rotations (2 pi when exactly one is a reflection).
double rotation_angle(const int32_t* a, const int32_t* b) {
  Mat ma = to_mat(a), mb = to_mat(b);
  bool refl;
  if (!proper_pair(ma, mb, refl)) return 2 * PI;
  const Quat qa = to_quat(ma), qb = to_quat(mb);
  const double d = qa.w * qb.w + qa.x * qb.x + qa.y * qb.y + qa.z * qb.z;
  // q and -q are the same rotation, hence the absolute value. The minimum keeps a dot product
  // rounded just above 1 inside the domain of acos.
  return 2 * std::acos(std::min(1.0, std::fabs(d)));
}

// The test for matrices that aren't pure rotations: no element may move by more than 4096, which
// is 1.0.
bool elements_close(const int32_t* a, const int32_t* b) {
  for (int i = 0; i < 9; ++i)
    if (std::abs(a[i] - b[i]) > 4096) return false;
  return true;
}

// Rotation blend of a toward b at t; on failure out = b.
bool blend_rotation(const int32_t* a, const int32_t* b, double t, double limit, int32_t* out) {
  if (limit <= 0) limit = PI;
  Mat ma = to_mat(a), mb = to_mat(b);
  if (orthonormal(ma) && orthonormal(mb)) {
    bool refl = false;
    if (proper_pair(ma, mb, refl)) {
      const Quat qa = to_quat(ma);
      Quat qb = to_quat(mb);
      double d = qa.w * qb.w + qa.x * qb.x + qa.y * qb.y + qa.z * qb.z;
      // theta is half the rotation angle, so the limit is compared with 2 * theta. The absolute
      // value holds theta to a quarter turn, and so the rotation to a half turn.
      const double theta = std::acos(std::min(1.0, std::fabs(d)));
      if (2 * theta <= limit) {
        // Flipping the sign of qb makes the blend take the shorter way round.
        if (d < 0) {
          qb = {-qb.w, -qb.x, -qb.y, -qb.z};
          d = -d;
        }
        double wa, wb;
        // Spherical weights divide by sin(theta), which goes to zero for nearly equal rotations,
        // so linear weights are used there.
        if (theta <= 1e-6) {
          wa = 1 - t;
          wb = t;
        } else {
          wa = std::sin((1 - t) * theta) / std::sin(theta);
          wb = std::sin(t * theta) / std::sin(theta);
        }
        Quat q{wa * qa.w + wb * qb.w, wa * qa.x + wb * qb.x, wa * qa.y + wb * qb.y, wa * qa.z + wb * qb.z};
        const double n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
        if (n > 0) q = {q.w / n, q.x / n, q.y / n, q.z / n};
        from_quat(q, out);
        if (refl)
          for (int i = 6; i < 9; ++i) out[i] = round_clamp16(-(double)out[i]);
        return true;
      }
    }
  } else if (elements_close(a, b)) {
    for (int i = 0; i < 9; ++i) out[i] = (int32_t)std::nearbyint(a[i] + (b[i] - a[i]) * t);
    return true;
  }
  // Reached when only one matrix is a reflection, the angle is beyond the limit, or the elements
  // are too far apart. out holds b, so a caller may ignore the return value and get the current
  // pose.
  for (int i = 0; i < 9; ++i) out[i] = b[i];
  return false;
}

// The difference is formed in double, because b - a can overflow 32 bits when the two are far
// apart.
inline int32_t lerp(int32_t a, int32_t b, double t) {
  return (int32_t)std::nearbyint((double)a + ((double)b - (double)a) * t);
}

// Returns the shorter signed turn, with 4096 units to a full circle. From 4090 to 10 the raw
// difference is -4080, which masks to 16.
inline int32_t wrap_angle(int32_t d) {
  d &= 0xFFF;
  return d > 2048 ? d - 4096 : d;  // -2047..2048
}

int value_count(int type) {
  switch (type) {
    case PSX_MOTION_MATRIX: case PSX_MOTION_TRANSLATION: return 12;
    case PSX_MOTION_ROTATION: return 9;
    case PSX_MOTION_WORD: return 1;
    default: return 3;
  }
}

void blend_entry(const PsxMotionEntry& a, const PsxMotionEntry& b, double t, int32_t* out) {
  switch (b.type) {
    case PSX_MOTION_MATRIX: case PSX_MOTION_ROTATION:
      // The limit of 2 pi can't reject a rotation here; entries that turned too far were already
      // refused by pair_allowed.
      blend_rotation(a.v, b.v, t, 2 * PI, out);
      if (b.type == PSX_MOTION_MATRIX)
        for (int i = 9; i < 12; ++i) out[i] = lerp(a.v[i], b.v[i], t);
      break;
    case PSX_MOTION_TRANSLATION:
      // Only the translation is blended for this type, while the rotation is taken unchanged from
      // the current frame so that an exported matrix is complete.
      for (int i = 0; i < 9; ++i) out[i] = b.v[i];
      for (int i = 9; i < 12; ++i) out[i] = lerp(a.v[i], b.v[i], t);
      break;
    case PSX_MOTION_ANGLES:
      // Steps from a along the shorter turn, so the result may leave 0..4095: 4090 toward 10 at t
      // = 0.5 gives 4098. write_entry masks it to 2, but psx_motion_blend_at returns it unmasked.
      for (int i = 0; i < 3; ++i) out[i] = a.v[i] + (int32_t)std::nearbyint(wrap_angle(b.v[i] - a.v[i]) * t);
      break;
    default:
      for (int i = 0; i < value_count(b.type); ++i) out[i] = lerp(a.v[i], b.v[i], t);
      break;
  }
}

void write_entry(const PsxMotionEntry& e, const int32_t* v) {
  switch (e.type) {
    case PSX_MOTION_MATRIX: case PSX_MOTION_ROTATION:
      // The nine halfwords take 18 bytes and two of padding follow, so the translation words start
      // at offset 20. A full matrix falls through to write them, and a bare rotation stops before.
      for (int i = 0; i < 9; ++i) psx_mod_write_half(e.address + 2 * i, (uint16_t)v[i]);
      if (e.type == PSX_MOTION_ROTATION) break;
      [[fallthrough]];
    case PSX_MOTION_TRANSLATION:
      for (int i = 0; i < 3; ++i) psx_mod_write_word(e.address + 20 + 4 * i, (uint32_t)v[9 + i]);
      break;
    case PSX_MOTION_VEC_WORD:
      for (int i = 0; i < 3; ++i) psx_mod_write_word(e.address + 4 * i, (uint32_t)v[i]);
      break;
    case PSX_MOTION_VEC_HALF:
      for (int i = 0; i < 3; ++i) psx_mod_write_half(e.address + 2 * i, (uint16_t)v[i]);
      break;
    case PSX_MOTION_ANGLES:
      for (int i = 0; i < 3; ++i) psx_mod_write_half(e.address + 2 * i, (uint16_t)(v[i] & 0xFFF));
      break;
    case PSX_MOTION_WORD:
      psx_mod_write_word(e.address, (uint32_t)v[0]);
      break;
  }
}

// The caller's out must suit the type: a PSXMotionMatrix for the three matrix types, otherwise
// three int32 values, or one for a word. A rotation leaves the translation at zero.
void export_value(int type, const int32_t* v, void* out) {
  if (type == PSX_MOTION_MATRIX || type == PSX_MOTION_TRANSLATION || type == PSX_MOTION_ROTATION) {
    PSXMotionMatrix m{};
    for (int i = 0; i < 9; ++i) m.m[i] = (int16_t)v[i];
    if (type != PSX_MOTION_ROTATION)
      for (int i = 0; i < 3; ++i) m.t[i] = v[9 + i];
    *(PSXMotionMatrix*)out = m;
  } else {
    int32_t* o = (int32_t*)out;
    for (int i = 0; i < value_count(type); ++i) o[i] = v[i];
  }
}

bool entry_less(const PsxMotionEntry& a, const PsxMotionEntry& b) {
  if (a.address != b.address) return a.address < b.address;
  if (a.type != b.type) return a.type < b.type;
  // std::sort isn't stable, so the sequence number is what places the latest duplicate last for
  // sort_buffer to keep.
  return a.sequence < b.sequence;
}

// Sorts by (address, type, sequence) and keeps the last tracked entry of each (address, type).
void sort_buffer(Buffer& b) {
  if (b.sorted) return;
  std::sort(b.e, b.e + b.count, entry_less);
  uint32_t n = 0;
  for (uint32_t i = 0; i < b.count; ++i) {
    // Duplicates are compacted in place, with a later entry overwriting the earlier one. count may
    // shrink, so indices taken before sorting no longer hold.
    if (n > 0 && b.e[n - 1].address == b.e[i].address && b.e[n - 1].type == b.e[i].type) b.e[n - 1] = b.e[i];
    else b.e[n++] = b.e[i];
  }
  b.count = n;
  b.sorted = 1;
}

double dist3(const int32_t* a, const int32_t* b) {
  double s = 0;
  for (int i = 0; i < 3; ++i) {
    const double d = (double)a[i] - b[i];
    s += d * d;
  }
  return std::sqrt(s);
}

bool rotation_close(const int32_t* a, const int32_t* b, double max_angle) {
  const Mat ma = to_mat(a), mb = to_mat(b);
  // If either matrix is not orthonormal the angle has no meaning, so the element test applies and
  // max_angle is ignored.
  if (orthonormal(ma) && orthonormal(mb)) return rotation_angle(a, b) <= max_angle;
  return elements_close(a, b);
}

bool pair_allowed(const PsxMotionEntry& p, const PsxMotionEntry& c, uint32_t delta, const PsxMotionLimits& lim) {
  // The distance limit is per frame and grows with the gap: a limit of 100 allows 300 over three
  // frames. The angle limit is not scaled. Zero or less means no distance limit and half a turn
  // for angles.
  const double max_d = lim.max_distance > 0 ? lim.max_distance * delta : INFINITY;
  const double max_a = lim.max_angle > 0 ? lim.max_angle : PI;
  switch (c.type) {
    case PSX_MOTION_MATRIX:
      return dist3(p.v + 9, c.v + 9) <= max_d && rotation_close(p.v, c.v, max_a);
    case PSX_MOTION_TRANSLATION:
      return dist3(p.v + 9, c.v + 9) <= max_d;
    case PSX_MOTION_VEC_WORD: case PSX_MOTION_VEC_HALF:
      return dist3(p.v, c.v) <= max_d;
    case PSX_MOTION_ANGLES: {
      // Converts radians to 4096 units per turn, so pi / 4 becomes 512. The default of 2048
      // accepts any turn, as wrap_angle never returns more.
      const double units = lim.max_angle > 0 ? lim.max_angle * 4096.0 / (2 * PI) : 2048.0;
      for (int i = 0; i < 3; ++i)
        if (std::abs(wrap_angle(c.v[i] - p.v[i])) > units) return false;
      return true;
    }
    case PSX_MOTION_WORD:
      return std::fabs((double)c.v[0] - p.v[0]) <= max_d;
    case PSX_MOTION_ROTATION:
      return rotation_close(p.v, c.v, max_a);
  }
  return false;
}

int cmp_loc(const PsxMotionEntry& a, const PsxMotionEntry& b) {
  if (a.address != b.address) return a.address < b.address ? -1 : 1;
  if (a.type != b.type) return a.type < b.type ? -1 : 1;
  return 0;
}

}  // namespace

// ---- Set lifecycle ------------------------------------------------------------------------------------------------

extern "C" uint32_t psx_motion_identity(uint32_t a, uint32_t b, uint32_t c) {
  // This is the FNV-1a hash over the twelve bytes, low byte of each word first, so the order of
  // the arguments matters.
  uint32_t h = 0x811C9DC5u;
  for (uint32_t w : {a, b, c})
    for (int i = 0; i < 4; ++i) {
      h ^= (w >> (8 * i)) & 0xFF;
      h *= 0x01000193u;
    }
  return h;
}

extern "C" PsxMotionSet* psx_motion_set_create(uint32_t capacity) {
  if (capacity == 0) return nullptr;
  auto* s = (PsxMotionSet*)std::calloc(1, sizeof(PsxMotionSet));
  if (!s) return nullptr;
  s->capacity = capacity;
  // The memory starts zeroed, so both buffers are invalid and tracking fails until the first
  // psx_motion_begin. If an allocation fails, the destroy call frees those that succeeded, as free
  // accepts null.
  s->buf[0].e = (PsxMotionEntry*)std::calloc(capacity, sizeof(PsxMotionEntry));
  s->buf[1].e = (PsxMotionEntry*)std::calloc(capacity, sizeof(PsxMotionEntry));
  s->pairs = (Pair*)std::calloc(capacity, sizeof(Pair));
  s->partner = (int32_t*)std::calloc(capacity, sizeof(int32_t));
  if (!s->buf[0].e || !s->buf[1].e || !s->pairs || !s->partner) {
    psx_motion_set_destroy(s);
    return nullptr;
  }
  return s;
}

extern "C" void psx_motion_set_destroy(PsxMotionSet* set) {
  if (!set) return;
  std::free(set->buf[0].e);
  std::free(set->buf[1].e);
  std::free(set->pairs);
  std::free(set->partner);
  std::free(set);
}

extern "C" void psx_motion_invalidate(PsxMotionSet* set) {
  if (!set) return;
  // Both frames are dropped, for use when old and new positions must not be joined. Tracking is
  // refused until the next psx_motion_begin, and the frame that starts there has no partners.
  for (Buffer& b : set->buf) b.count = b.valid = b.sorted = b.tag = 0;
  set->prev_valid = 0;
  set->pair_count = 0;
  set->delta = 0;
}

extern "C" void psx_motion_begin(PsxMotionSet* set, uint32_t frame_tag) {
  if (!set) return;
  // Validity is read before the flip, while cur still names the frame that is about to become the
  // previous one. The older buffer is then reused, and its pairs are cleared because their indices
  // point into it.
  set->prev_valid = set->buf[set->cur].valid;
  set->cur ^= 1;
  Buffer& b = set->buf[set->cur];
  b.count = 0;
  b.tag = frame_tag;
  b.valid = 1;
  b.sorted = 0;
  set->pair_count = 0;
  set->delta = 0;
}

// ---- Tracking -----------------------------------------------------------------------------------------------------

extern "C" void psx_motion_read_matrix(uint32_t address, PSXMotionMatrix* out) {
  if (!out) return;
  *out = PSXMotionMatrix{};
  for (int i = 0; i < 9; ++i) out->m[i] = (int16_t)psx_mod_read_half(address + 2 * i);
  for (int i = 0; i < 3; ++i) out->t[i] = (int32_t)psx_mod_read_word(address + 20 + 4 * i);
}

extern "C" void psx_motion_write_matrix(uint32_t address, const PSXMotionMatrix* matrix, bool with_rotation) {
  if (!matrix) return;
  if (with_rotation)
    for (int i = 0; i < 9; ++i) psx_mod_write_half(address + 2 * i, (uint16_t)matrix->m[i]);
  for (int i = 0; i < 3; ++i) psx_mod_write_word(address + 20 + 4 * i, (uint32_t)matrix->t[i]);
}

extern "C" bool psx_motion_track(PsxMotionSet* set, int type, uint32_t address, uint32_t key) {
  if (!set || type < 1 || type > 7) return false;
  Buffer& b = set->buf[set->cur];
  // A full set refuses the entry and returns false without disturbing those already tracked.
  // Repeated entries count against the capacity until sort_buffer merges them.
  if (!b.valid || b.count >= set->capacity) return false;
  PsxMotionEntry& e = b.e[b.count];
  e = PsxMotionEntry{};
  e.address = address;
  e.key = key;
  e.sequence = ++set->seq;
  e.type = (uint8_t)type;
  switch (type) {
    case PSX_MOTION_MATRIX: case PSX_MOTION_TRANSLATION: {
      PSXMotionMatrix m;
      psx_motion_read_matrix(address, &m);
      for (int i = 0; i < 9; ++i) e.v[i] = m.m[i];
      for (int i = 0; i < 3; ++i) e.v[9 + i] = m.t[i];
      break;
    }
    case PSX_MOTION_ROTATION:
      for (int i = 0; i < 9; ++i) e.v[i] = (int16_t)psx_mod_read_half(address + 2 * i);
      break;
    case PSX_MOTION_VEC_WORD:
      for (int i = 0; i < 3; ++i) e.v[i] = (int32_t)psx_mod_read_word(address + 4 * i);
      break;
    case PSX_MOTION_VEC_HALF:
      for (int i = 0; i < 3; ++i) e.v[i] = (int16_t)psx_mod_read_half(address + 2 * i);
      break;
    case PSX_MOTION_ANGLES:
      for (int i = 0; i < 3; ++i) e.v[i] = psx_mod_read_half(address + 2 * i) & 0xFFF;
      break;
    case PSX_MOTION_WORD:
      e.v[0] = (int32_t)psx_mod_read_word(address);
      break;
  }
  ++b.count;
  // Clearing this sends psx_motion_blend_at back to a linear search without pairs until
  // psx_motion_prepare runs again.
  b.sorted = 0;
  return true;
}

// ---- Pairing ------------------------------------------------------------------------------------------------------

extern "C" uint32_t psx_motion_prepare(PsxMotionSet* set, const PsxMotionLimits* limits, PsxMotionStats* out) {
  PsxMotionStats st{};
  if (!set) {
    if (out) *out = st;
    return 0;
  }
  Buffer& cur = set->buf[set->cur];
  Buffer& prev = set->buf[set->cur ^ 1];
  set->pair_count = 0;
  if (cur.valid) {
    // Sorting comes first because it settles count and the positions that partner and pairs refer
    // to.
    sort_buffer(cur);
    for (uint32_t i = 0; i < cur.count; ++i) set->partner[i] = -1;
    st.entries = cur.count;
    // Unsigned subtraction lets the frame tag wrap: 2 - 0xFFFFFFFF is 3. Gaps of 0 or more than 8
    // frames leave the whole frame unpartnered.
    const uint32_t delta = cur.tag - prev.tag;
    set->delta = delta;
    st.frame_delta = delta;
    const PsxMotionLimits lim = limits ? *limits : PsxMotionLimits{0, 0};
    if (set->prev_valid && prev.valid && delta >= 1 && delta <= 8) {
      sort_buffer(prev);
      uint32_t i = 0, j = 0;
      // Merges two sorted lists, so neither index ever goes back. i can stay in place after a
      // match because locations are unique within the current frame.
      while (j < cur.count) {
        while (i < prev.count && cmp_loc(prev.e[i], cur.e[j]) < 0) ++i;
        // The key must agree as well as the location, so an address reused for another object
        // isn't blended with its former owner. That counts as unpartnered, while rejected means a
        // true match beyond the limits.
        if (i < prev.count && cmp_loc(prev.e[i], cur.e[j]) == 0 && prev.e[i].key == cur.e[j].key) {
          if (pair_allowed(prev.e[i], cur.e[j], delta, lim)) {
            set->partner[j] = (int32_t)set->pair_count;
            set->pairs[set->pair_count++] = Pair{i, j};
          } else {
            ++st.rejected;
          }
        } else {
          ++st.unpartnered;
        }
        ++j;
      }
    } else {
      st.unpartnered = cur.count;
    }
  }
  st.pairs = set->pair_count;
  if (out) *out = st;
  return set->pair_count;
}

// ---- Blending and lookup ------------------------------------------------------------------------------------------

extern "C" void psx_motion_apply(PsxMotionSet* set, double t) {
  if (!set) return;
  const Buffer& cur = set->buf[set->cur];
  const Buffer& prev = set->buf[set->cur ^ 1];
  // The blend starts from the captured values and not from guest memory, so calls with different t
  // don't build on each other. Entries without a partner are not written.
  for (uint32_t k = 0; k < set->pair_count; ++k) {
    const PsxMotionEntry& c = cur.e[set->pairs[k].cur];
    int32_t v[12];
    blend_entry(prev.e[set->pairs[k].prev], c, t, v);
    write_entry(c, v);
  }
}

extern "C" int psx_motion_blend_at(PsxMotionSet* set, int type, uint32_t address, double t, void* out) {
  if (!set || !out) return -1;
  const Buffer& cur = set->buf[set->cur];
  int64_t found = -1;
  // Returns -1 for an entry that isn't tracked, 0 for the current value and 1 for a blended one. A
  // sorted buffer allows a binary search for the first entry not below the probe.
  if (cur.sorted) {
    PsxMotionEntry probe{};
    probe.address = address;
    probe.type = (uint8_t)type;
    uint32_t lo = 0, hi = cur.count;
    while (lo < hi) {
      const uint32_t mid = (lo + hi) / 2;
      if (cmp_loc(cur.e[mid], probe) < 0) lo = mid + 1;
      else hi = mid;
    }
    if (lo < cur.count && cmp_loc(cur.e[lo], probe) == 0) found = lo;
  } else {
    // Searching backward finds the latest duplicate, the same one that sort_buffer would keep.
    for (uint32_t i = cur.count; i-- > 0;)
      if (cur.e[i].address == address && cur.e[i].type == type) {
        found = i;
        break;
      }
  }
  if (found < 0) return -1;
  const PsxMotionEntry& c = cur.e[found];
  // partner is filled only by psx_motion_prepare, so it is read only for a sorted buffer that has
  // pairs.
  const int32_t pair = cur.sorted && set->pair_count ? set->partner[found] : -1;
  if (pair >= 0) {
    int32_t v[12];
    blend_entry(set->buf[set->cur ^ 1].e[set->pairs[pair].prev], c, t, v);
    export_value(type, v, out);
    return 1;
  }
  export_value(type, c.v, out);
  return 0;
}

extern "C" bool psx_motion_blend_matrix(const PSXMotionMatrix* a, const PSXMotionMatrix* b, double t, double limit,
                                        PSXMotionMatrix* out) {
  if (!a || !b || !out) return false;
  int32_t ra[9], rb[9], r[9];
  for (int i = 0; i < 9; ++i) {
    ra[i] = a->m[i];
    rb[i] = b->m[i];
  }
  // The result is built in a local and copied at the end, so out may be the same matrix as a or b.
  // On failure out receives all of b, including its translation.
  PSXMotionMatrix m{};
  if (!blend_rotation(ra, rb, t, limit, r)) {
    *out = *b;
    return false;
  }
  for (int i = 0; i < 9; ++i) m.m[i] = (int16_t)r[i];
  for (int i = 0; i < 3; ++i) m.t[i] = lerp(a->t[i], b->t[i], t);
  *out = m;
  return true;
}
