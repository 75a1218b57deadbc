// The head-mounted display interface without an XR runtime: the plugin entries check their records and answer
// as a system that never starts a session would, the surface store keeps what a plugin hands over, the desktop
// mirror choice is read once, and the pose arithmetic turns an XR pose into the console's fixed-point view.
// Guest thread.
#include "present/xr.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "gl/gl_rt.h"
#include "platform/plat_xr.h"
#include "present/render_pass_gl.h"

// Keeps the records a headset session would show (statistics, input, hands, two surface slots) and
// does the pose arithmetic for eye views. A frame lives between psx_openxr_begin and
// psx_openxr_end: begin asks the bound platform runtime for eye views and sets the tracking and
// frame-open words, which gate surface uploads, while lookups and xr_frame_view need the
// frame-open word; end clears both. The pose functions stand apart: they use no shared state and
// write their results only after their checks pass.
extern "C" int s_native_surface_enabled;
int s_native_surface_enabled = 0;
int s_native_surface_rect[4] = {0, 0, 0, 0};

namespace {

// Byte offsets of the statistics record the callers read.
constexpr size_t kStatsBytes = 864, kStage = 56;
// Offsets of 32-bit words in s_stats. Only the tracking and frame-open words are set to 1 here;
// the other four stay 0, so psx_openxr_session_active answers 0.
enum { kCompiled = 0, kEnabled = 4, kInitialized = 8, kRunning = 12, kTracking = 20, kFrameOpen = 24 };

uint8_t s_stats[kStatsBytes];
uint8_t s_input[96];
uint8_t s_hands[240];
uint64_t s_hands_sequence = 0;
PsxOpenXRSurface s_surfaces[2];
// Pixel buffers owned by this store; the pixels pointers in s_surfaces refer to them, so
// free_surfaces clears both together.
uint8_t* s_surface_pixels[2];
size_t s_surface_capacity[2];
uint32_t s_surface_mask = 0;
int s_xr_mirror = -2;
int s_native_surface_pending = 0;
double s_native_surface_distance = 0, s_native_surface_width = 0, s_native_surface_units = 0;
PlatXrView s_frame_views[2];  // the eye views of the open frame

void set32(size_t at, uint32_t v) { std::memcpy(s_stats + at, &v, 4); }
uint32_t stat32(size_t at) {
  uint32_t v;
  std::memcpy(&v, s_stats + at, 4);
  return v;
}
void add64(size_t at) {
  uint64_t v;
  std::memcpy(&v, s_stats + at, 8);
  v++;
  std::memcpy(s_stats + at, &v, 8);
}
constexpr size_t kSurfaceUploads = 848, kSurfaceFailures = 856;
constexpr size_t kEyePoses = 304, kEyeFovs = 360;  // per eye f32 position[3], orientation[4]; f32 fov[4]

// The eye views of a frame as the statistics show them.
void note_views(const PlatXrView views[2]) {
  for (int e = 0; e < 2; e++) {
    float pose[7], fov[4];
    for (int i = 0; i < 3; i++) pose[i] = float(views[e].position[i]);
    for (int i = 0; i < 4; i++) pose[3 + i] = float(views[e].orientation[i]);
    for (int i = 0; i < 4; i++) fov[i] = float(views[e].fov[i]);
    // Eye 0's pose is at 304 and eye 1's at 332, ending at 360 where the fovs start; eye 1's fov
    // is at 376.
    std::memcpy(s_stats + kEyePoses + 28 * size_t(e), pose, sizeof pose);
    std::memcpy(s_stats + kEyeFovs + 16 * size_t(e), fov, sizeof fov);
  }
}

void free_surfaces() {
  for (int i = 0; i < 2; i++) {
    std::free(s_surface_pixels[i]);
    s_surface_pixels[i] = nullptr;
    s_surface_capacity[i] = 0;
  }
  std::memset(s_surfaces, 0, sizeof s_surfaces);
  s_surface_mask = 0;
}

// Blanks the hand record and stamps its size, a new sequence at 16 and -1 at 32. The sequence is
// kept outside the record so that clearing does not restart it.
uint64_t new_hands() {
  std::memset(s_hands, 0, sizeof s_hands);
  const uint32_t size = 240;
  std::memcpy(s_hands, &size, 4);
  const uint64_t seq = ++s_hands_sequence;
  std::memcpy(s_hands + 16, &seq, 8);
  const int32_t none = -1;
  std::memcpy(s_hands + 32, &none, 4);
  return seq;
}

// The input sequence lives inside the record at offset 40, so it is read out before the clear and
// written back one higher.
void zero_input() {
  uint64_t seq;
  std::memcpy(&seq, s_input + 40, 8);
  std::memset(s_input, 0, sizeof s_input);
  const uint32_t size = 96;
  std::memcpy(s_input, &size, 4);
  seq++;
  std::memcpy(s_input + 40, &seq, 8);
}

bool finite_in(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }

// Rounds half away from zero.
int32_t rnd(double v) { return int32_t(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

// Gives the component of d along axis col of m; the matrix is row-major, so walking down a column
// steps by 3.
double col_dot(const double m[9], int col, const double d[3]) {
  return m[col] * d[0] + m[3 + col] * d[1] + m[6 + col] * d[2];
}

// R = Ma^T... as the view wants: R[i][j] = column i of a . column j of b, then S R S with S = diag(1, -1, -1).
void relative(const double a[9], const double b[9], double out[9]) {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      const double r = a[i] * b[j] + a[3 + i] * b[3 + j] + a[6 + i] * b[6 + j];
      // Multiplying by S on both sides flips an entry when exactly one index is 0: r01, r02, r10
      // and r20 change sign, the rest keep theirs.
      out[i * 3 + j] = ((i == 0) != (j == 0)) ? -r : r;
    }
}

}  // namespace

extern "C" {

// Blanks the state whichever way it is called. Switching off answers 1, switching on answers 0.
int psx_openxr_enable(int on) {
  free_surfaces();
  zero_input();
  new_hands();
  std::memset(s_stats, 0, sizeof s_stats);
  std::strcpy(reinterpret_cast<char*>(s_stats + kStage), "not_compiled");
  return on ? 0 : 1;
}
int psx_mod_openxr_enable(int on) {
  gl_rth_acquire("openxr_enable");
  // Enabling wipes the whole statistics record, frame-open word included, so an open frame would
  // be forgotten without the runtime's end_frame.
  if (s_pass_active || stat32(kFrameOpen)) return 0;
  return psx_openxr_enable(on);
}
int psx_openxr_recenter(void) { return int(new_hands()); }
int psx_mod_openxr_recenter(void) {
  gl_rth_acquire("openxr_recenter");
  return psx_openxr_recenter();
}
int psx_openxr_shutdown(void) {
  free_surfaces();
  zero_input();
  const uint64_t seq = new_hands();
  std::memset(s_stats + kEnabled, 0, 4);
  return int(seq);
}
// The caller puts 96 in the first four bytes, or gets 0. A successful read advances both the input
// and the hand sequence; psx_openxr_input_snapshot copies without advancing either.
int psx_openxr_input(void* record) {
  if (s_pass_active || !record) return 0;
  uint32_t size;
  std::memcpy(&size, record, 4);
  if (size != 96) return 0;
  zero_input();
  new_hands();
  std::memcpy(record, s_input, 96);
  return 1;
}
int psx_mod_openxr_input(void* record) {
  gl_rth_acquire("openxr_input");
  return psx_openxr_input(record);
}
void psx_openxr_input_snapshot(void* out) {
  if (out) std::memcpy(out, s_input, 96);
}
int psx_openxr_hands(void* record) {
  if (!record) return 0;
  uint32_t size;
  std::memcpy(&size, record, 4);
  if (size != 240) return 0;
  std::memcpy(record, s_hands, 240);
  const int32_t none = -1;
  std::memcpy(static_cast<uint8_t*>(record) + 32, &none, 4);
  return 1;
}
int psx_mod_openxr_hands(void* record) {
  gl_rth_acquire("openxr_hands");
  return psx_openxr_hands(record);
}
int psx_openxr_session_active(void) {
  return stat32(kCompiled) || stat32(kEnabled) || stat32(kInitialized) || stat32(kRunning);
}
void psx_openxr_stats(void* out) {
  if (out) std::memcpy(out, s_stats, sizeof s_stats);
}
const char* psx_openxr_stage(void) { return reinterpret_cast<const char*>(s_stats + kStage); }

int psx_openxr_surface_valid(const PsxOpenXRSurface* s) {
  if (!s || s->size != 64 || s->slot > 1 || s->width < 1 || s->width > 1024 || s->height < 1 || s->height > 1024 ||
      s->facing > 1 || !s->pixels)
    return 0;
  for (float p : s->position)
    if (!finite_in(p, -100, 100)) return 0;
  double n = 0;
  for (float q : s->orientation) {
    if (!std::isfinite(q)) return 0;
    n += double(q) * q;
  }
  // n is the squared length, so a length of 1.004 gives about 1.008 and passes, while 1.01 gives
  // 1.0201 and fails.
  if (std::fabs(n - 1.0) > 0.01) return 0;
  for (float e : s->extent)
    if (!finite_in(e, 0.001f, 2.0f)) return 0;
  return 1;
}

int psx_openxr_surface(const PsxOpenXRSurface* s) {
  if (s_pass_active || !psx_openxr_surface_valid(s) || !stat32(kTracking) || !stat32(kFrameOpen)) return 0;
  const size_t bytes = size_t(s->width) * s->height * 4;
  if (s_surface_capacity[s->slot] < bytes) {
    // On failure realloc leaves the old block alone, so the slot keeps its earlier surface;
    // pointer and capacity change only after success.
    void* p = std::realloc(s_surface_pixels[s->slot], bytes);
    if (!p) {
      add64(kSurfaceFailures);
      return 0;
    }
    s_surface_pixels[s->slot] = static_cast<uint8_t*>(p);
    s_surface_capacity[s->slot] = bytes;
  }
  std::memcpy(s_surface_pixels[s->slot], s->pixels, bytes);
  s_surfaces[s->slot] = *s;
  // The struct copy brought in the plugin's pointer; the store's own copy replaces it, so the
  // plugin may reuse its buffer after the call.
  s_surfaces[s->slot].pixels = s_surface_pixels[s->slot];
  s_surface_mask |= 1u << s->slot;
  add64(kSurfaceUploads);
  return 1;
}
int psx_mod_openxr_surface(const PsxOpenXRSurface* s) {
  gl_rth_acquire("openxr_surface");
  return psx_openxr_surface(s);
}
// Ending a frame does not clear the mask, so a surface from an earlier frame is found again in the
// next one. The returned pixels pointer refers to the store and holds only until that slot's
// buffer grows or the surfaces are freed.
int psx_openxr_surface_get(uint32_t slot, PsxOpenXRSurface* out) {
  if (slot >= 2 || !out || !(s_surface_mask & (1u << slot)) || !stat32(kFrameOpen)) return 0;
  *out = s_surfaces[slot];
  return 1;
}

int psx_mod_openxr_native_surface(double distance, double width, double units) {
  gl_rth_acquire("openxr_native_surface");
  if (s_pass_active || stat32(kFrameOpen) || !stat32(kCompiled)) return 0;
  if (!std::isfinite(distance) || !std::isfinite(width) || !std::isfinite(units)) return 0;
  // Distance 0 switches the surface off and skips the range checks, though width and units must
  // still be finite. Distance 2, width 3 and units 1000 pass; a negative distance fails as below
  // 0.25.
  if (distance != 0 && (distance < 0.25 || distance > 20 || width <= 0 || width > 10 || units < 1 || units > 65536))
    return 0;
  s_native_surface_enabled = distance != 0;
  s_native_surface_pending = 0;
  s_native_surface_distance = distance;
  s_native_surface_width = width;
  s_native_surface_units = units;
  return 1;
}

// A frame opens only when an XR runtime is bound (the platform layer) and hands over tracked eye views; the
// views stay for the copies at the frame's end.
int psx_openxr_begin(int width, int height, double time) {
  const PlatXrRuntime* rt = plat_xr_runtime();
  if (!rt || stat32(kFrameOpen)) return 0;
  PlatXrView views[2] = {};
  // The views arrive in a local array, so a refused frame leaves s_frame_views and the statistics
  // unchanged.
  if (!rt->begin_frame(rt->user, width, height, time, views)) return 0;
  std::memcpy(s_frame_views, views, sizeof views);
  note_views(views);
  set32(kTracking, 1);
  set32(kFrameOpen, 1);
  return 1;
}
int psx_openxr_end(const void*, int (*copy)(int, GLuint, int, int)) {
  const PlatXrRuntime* rt = plat_xr_runtime();
  if (!rt || !stat32(kFrameOpen)) return 0;
  // Runs while the frame-open word is still set, so copy can ask xr_frame_view for an eye's view.
  // Without copy nothing is submitted, yet the frame closes.
  const int submitted = copy ? rt->end_frame(rt->user, copy) : 0;
  set32(kFrameOpen, 0);
  set32(kTracking, 0);
  return submitted;
}
int xr_frame_view(int eye, PlatXrView* out) {
  if (eye < 0 || eye > 1 || !out || !stat32(kFrameOpen)) return 0;
  *out = s_frame_views[eye];
  return 1;
}
int psx_openxr_quad(const void*) { return 0; }
int psx_openxr_view(void*) { return 0; }
void psx_openxr_pair_metadata(uint64_t, uint64_t) {}
void psx_openxr_native_metadata(const void*) {}
int psx_openxr_interp_gate(int a, int b, int c, int d) { return a && b && c && d; }

int psx_mod_openxr_quad(const void* q) {
  gl_rth_acquire("openxr_quad");
  return s_pass_active ? 0 : psx_openxr_quad(q);
}
int psx_mod_openxr_view(void* v) {
  gl_rth_acquire("openxr_view");
  return psx_openxr_view(v);
}

int xr_mirror_mode(void) {
  if (s_xr_mirror == -2) {
    const char* v = std::getenv("PSX_VR_DESKTOP_MIRROR");
    // For 0 only the first character counts; the other words must match in full, and unknown text
    // acts like an unset variable, giving 1.
    if (!v || !*v)
      s_xr_mirror = 1;
    else if (v[0] == '0')
      s_xr_mirror = 0;
    else if (!std::strcmp(v, "sbs") || !std::strcmp(v, "both") || !std::strcmp(v, "2"))
      s_xr_mirror = 2;
    else if (!std::strcmp(v, "right") || !std::strcmp(v, "3") || !std::strcmp(v, "r"))
      s_xr_mirror = 3;
    else
      s_xr_mirror = 1;
  }
  return s_xr_mirror;
}
void xr_mirror_reread(void) { s_xr_mirror = -2; }
int xr_mirror_active(void) { return xr_mirror_mode() == 0 ? 0 : stat32(kRunning) != 0; }

int matrix(const double q[4], double out[9]) {
  for (int i = 0; i < 4; i++)
    if (!std::isfinite(q[i])) return 0;
  const double n2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  // Bounding the squared length rules out the zero quaternion before the division and lets
  // slightly scaled ones through: (0, 0, 0, 0.8) gives 0.64, is normalised to w = 1 and yields the
  // identity.
  if (n2 < 0.5 || n2 > 1.5) return 0;
  const double n = std::sqrt(n2);
  const double x = q[0] / n, y = q[1] / n, z = q[2] / n, w = q[3] / n;
  const double m[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
                       2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
                       2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};
  std::memcpy(out, m, sizeof m);
  return 1;
}

int vr_pose_to_view(const double eye_q[4], const double eye_p[3], const double anchor_q[4], const double anchor_p[3],
                    const double fov[4], double scale, int32_t width, int32_t height, VrPoseView* out) {
  double me[9], ma[9];
  if (!out || !matrix(eye_q, me) || !matrix(anchor_q, ma) || width < 1 || width > 1024 || height < 1 ||
      height > 512 || !std::isfinite(scale) || scale < 1 || scale > 65536)
    return 0;
  for (int i = 0; i < 3; i++)
    if (!std::isfinite(eye_p[i]) || !std::isfinite(anchor_p[i])) return 0;
  // Angles are radians in the order left, right, up, down; the limit of 1.56 stays just below a
  // right angle, where the tangent grows without bound.
  for (int i = 0; i < 4; i++)
    if (!std::isfinite(fov[i]) || std::fabs(fov[i]) >= 1.56) return 0;
  const double tl = std::tan(fov[0]), tr = std::tan(fov[1]), tu = std::tan(fov[2]), td = std::tan(fov[3]);
  if (!(tr - tl > 0.05) || !(tu - td > 0.05)) return 0;
  double r[9];
  relative(me, ma, r);
  const double d[3] = {anchor_p[0] - eye_p[0], anchor_p[1] - eye_p[1], anchor_p[2] - eye_p[2]};
  // The offset from eye to anchor along the eye's own axes, with y and z negated to match
  // relative. With both orientations identity, the eye at the origin, the anchor at (0, 0, -2) and
  // scale 1000, t is (0, 0, 2000).
  const double t[3] = {scale * col_dot(me, 0, d), -scale * col_dot(me, 1, d), -scale * col_dot(me, 2, d)};
  for (double v : t)
    if (!std::isfinite(v) || std::fabs(v) > 65536) return 0;
  const double fx = width / (tr - tl), fy = height / (tu - td);
  // Offsets of the projection centre from the picture's middle. Tangents -1 and 0.6 over width 320
  // give fx 200 and ox 200 - 160 = 40; symmetric tangents give 0.
  const double ox = -tl * fx - width * 0.5, oy = tu * fy - height * 0.5;
  // A value of 32767 times 65536 makes 2147418112, which still fits the signed 32-bit projection
  // fields.
  for (double v : {fx, fy, ox, oy})
    if (!std::isfinite(v) || std::fabs(v) > 32767) return 0;
  std::memset(out, 0, sizeof *out);
  out->size = 176;
  for (int i = 0; i < 9; i++) {
    out->rotation[i] = rnd(r[i] * 4096);
    out->rotation_f[i] = r[i];
  }
  for (int i = 0; i < 3; i++) {
    out->translation[i] = rnd(t[i]);
    out->translation_f[i] = t[i];
  }
  out->one = 1;
  out->zero = 0;
  out->projection[0] = rnd(fx * 65536);
  out->projection[1] = rnd(fy * 65536);
  out->projection[2] = rnd(ox * 65536);
  out->projection[3] = rnd(oy * 65536);
  out->precise = 1;
  return 1;
}

int vr_pose_to_transform(const double obj_q[4], const double obj_p[3], const double ref_q[4], const double ref_p[3],
                         double scale, VrPoseTransform* out, double translation[3]) {
  double mo[9], mr[9];
  if (!out || !translation || !matrix(obj_q, mo) || !matrix(ref_q, mr) || !std::isfinite(scale) || scale < 1 ||
      scale > 65536)
    return 0;
  for (int i = 0; i < 3; i++)
    if (!std::isfinite(obj_p[i]) || !std::isfinite(ref_p[i])) return 0;
  const double d[3] = {obj_p[0] - ref_p[0], obj_p[1] - ref_p[1], obj_p[2] - ref_p[2]};
  // Here the offset runs from the reference to the object, along the reference's axes. With
  // identity orientations, the reference at the origin, the object at (1, 2, -3) and scale 100, t
  // is (100, -200, 300).
  const double t[3] = {scale * col_dot(mr, 0, d), -scale * col_dot(mr, 1, d), -scale * col_dot(mr, 2, d)};
  for (double v : t)
    if (!std::isfinite(v) || std::fabs(v) > 65536) return 0;
  relative(mr, mo, out->rotation);
  std::memcpy(translation, t, sizeof t);
  return 1;
}

}  // extern "C"

extern "C" void xr_native_surface_note(int path, int x, int y, int w, int h) {
  // The rectangle is stored whatever the path, but the surface becomes pending only if it is
  // enabled and path is at most 3.
  s_native_surface_pending = s_native_surface_enabled && path <= 3;
  s_native_surface_rect[0] = x;
  s_native_surface_rect[1] = y;
  s_native_surface_rect[2] = w;
  s_native_surface_rect[3] = h;
}
