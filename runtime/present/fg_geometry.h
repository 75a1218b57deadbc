// Frame-generation geometry: the recorded-frame history and its primitives, the camera fit between two recorded
// frames and the placement of a frame's vertices at an in-between time. Pure arithmetic on plain records, no GL;
// the render thread owns every record here and is the only caller.
#pragma once
#include <stddef.h>
#include <stdint.h>

// ---- Recorded frames and primitives ------------------------------------------------------------------------------

// One drawn triangle. Vertex i of a primitive p is entry 3p + i of every per-vertex array of the placement.
struct FgPrim {
  uint32_t cmd_index;      // drawing command within its recorded frame
  uint32_t prim_key;       // fg_hash(content hash, relative area, 4)
  uint32_t view_key;       // fg_hash(0x811C9DC5, relative area, 4): one camera view of the frame
  float area[4];           // x1, y1, x2, y2 relative to the display origin
  uint32_t src[3];         // source hash per vertex, 0 = no source
  float sx[3];             // screen x relative to the display origin
  float sy[3];             // screen y relative to the display origin
  float view[9];           // view-space x, y, z per vertex
  float dist[3];           // scaled projection distance per vertex
  float depth[3];          // perspective depth per vertex, 0 when unknown or below 1
};

struct FgPrimList {
  FgPrim* items;
  uint32_t count;
  uint32_t capacity;
};

// What the render thread collects per drawn triangle while recording; screen positions are absolute VRAM
// coordinates (already converted from 16.16 when precise), the area is the drawing area in force.
struct FgRawPrim {
  uint32_t cmd_index;
  uint32_t content_hash;
  uint32_t src[3];
  float sx[3];
  float sy[3];
  float view[9];
  float dist[3];
  float depth[3];
  int32_t area[4];  // x1, y1, x2, y2
};

enum { FG_STATE_WORDS = 27, FG_HISTORY = 4 };

struct FgRecordedFrame {
  uint8_t* cmd_bytes;          // {u16 opcode, u16 sub, u32 payload length, payload padded to 4} per command
  uint64_t bytes_used;
  uint64_t byte_capacity;      // 1 MiB first, then doubling
  uint32_t* cmd_offsets;
  uint32_t cmd_count;
  uint32_t offset_capacity;    // 8192 first, then doubling
  FgPrimList prims;
  int32_t* cmd_to_prim;        // per command: its primitive, -1 = none
  uint32_t map_capacity;
  int32_t draw_state[FG_STATE_WORDS];
  int32_t valid;
  int32_t wide;
  int32_t display[4];          // x, y, width, height of the displayed VRAM area
  int32_t wide_width;
  int32_t wide_offset;
  int32_t output_scale;
  int32_t present_values[2];
};

// The history and its indices. Initial indices: current 2, newer 1, older 0, pending -1/-1.
struct FgHistory {
  FgRecordedFrame frames[FG_HISTORY];
  int32_t current, newer, older;
  int32_t pending_newer, pending_older;  // the two frames of the pending generation, -1 = none
  uint64_t flushed;                      // pending generations ended by rotation before all their frames were shown
};

// What closing the current frame needs from the renderer, and the snapshot the next frame starts from.
struct FgRotateInput {
  const FgRawPrim* raw;
  uint32_t raw_count;
  int32_t display[4];          // the current display buffer's rectangle
  int32_t wide_width, wide_offset, output_scale;
  int32_t partial;             // the frame was only partly recorded
  int32_t pending_all_shown;   // every in-between frame of the pending generation was shown
  int32_t next_state[FG_STATE_WORDS];
};

// Result bits of fg_history_rotate.
enum { FG_ROTATE_ENDED_PENDING = 1, FG_ROTATE_FLUSHED = 2 };

// The renderer's 27-word drawing state (semi-transparency, mask, texture window, modulation, raw flag, drawing area
// and offset, wide drawing and its base, view, flat backdrop, viewport width, full-background composite), and its
// restoration with the wide flag from `wide`, which also clears the next triangle's side channels. Render thread.
void fg_state_capture(int32_t out[FG_STATE_WORDS]);
void fg_state_apply(const int32_t state[FG_STATE_WORDS], int wide);

void fg_prims_reset(FgPrimList* list);
void fg_prims_free(FgPrimList* list);
// Appends a copy; grows to 1024 then doubles. 0 when the allocation fails (the list is unchanged), else 1.
int fg_prims_add(FgPrimList* list, const FgPrim* prim);
// FNV-1a over `count` words, each fed low byte first; the seed when count <= 0. C linkage: the render thread's
// frame capture hashes with it too.
extern "C" uint32_t fg_hash(uint32_t seed, const uint32_t* words, int count);

// Test seam: the allocator every growth of lists, maps and command storage uses (null = realloc).
void fg_frames_alloc_hook(void* (*fn)(void*, size_t));

void fg_history_init(FgHistory* h);
void fg_history_free(FgHistory* h);
// Appends one render-thread command to the current frame (grows bytes from 1 MiB and offsets from 8192, doubling).
// 0 when the allocation fails; the frame then stays as it was.
int fg_frame_append(FgRecordedFrame* f, uint16_t opcode, uint16_t sub, const void* payload, uint32_t len);
// Closes the current frame from `in` (its primitives built from the raw records), moves the indices current ->
// newer -> older, picks the next current index and starts it from the snapshot. When no index is free the pending
// generation is ended; the result bits say so (the caller shows its kept real frame). Render thread.
int fg_history_rotate(FgHistory* h, const FgRotateInput* in);

// ---- Camera fit ---------------------------------------------------------------------------------------------------

struct FgCamParams {
  int32_t iterations;
  float tolerance;
  float inlier_share;
  int32_t min_count;
  float max_turn;
  float max_move;
  float object_slack;
  int32_t accept_partial;
  int32_t reprojection;
};

enum { FG_MAX_VIEWS = 4 };

struct FgCamView {
  uint32_t view_key;
  uint32_t samples;
  uint32_t pairs;
  uint32_t inliers;
  int32_t ok;
  float area[4];
  double rot[4];    // w, x, y, z with w >= 0
  double trans[3];
  const char* reason;
};

struct FgCamFit {
  int32_t ok;
  int32_t reprojection;
  const char* reason;
  uint32_t views;
  uint32_t primitives;
  uint32_t with_camera;
  uint32_t with_own_match;
  uint32_t like_neighbours;
  uint32_t unchanged;
  uint32_t clamped;
  uint32_t guessed;
  FgCamView view[FG_MAX_VIEWS];
};

enum { FG_V_UNCHANGED = 0, FG_V_CAMERA = 1, FG_V_OWN = 2, FG_V_NEIGHBOURS = 3 };

struct FgVertexState {
  uint8_t state;
  int8_t view;      // -1 = none
  uint8_t matched;
  float target[3];  // own target position (state 2)
};

struct FgSample {
  uint32_t src;
  float x, y, z;
  float dist;
};

extern FgCamFit g_fg_cam_fit;  // the render thread's fit, read by the status record without a lock

void fg_cam_defaults(FgCamParams* p);
// Fits the camera motion that maps A's view positions onto B's, per view, and classifies B's vertices into
// `states` (3 per primitive of B). 1 when usable, else 0 with the reason in `fit`.
int fg_cam_fit(const FgPrimList* a, const FgPrimList* b, const FgCamParams* p, FgCamFit* fit,
               FgVertexState* states);
// The render thread's sequence over the history: reprojection fits older -> newer with share 0.3, accept-partial
// and the reprojection flag; redraw fits newer -> older and places the older frame when the main view (most
// samples) moves forward, else refits older -> newer and places the newer one. Views spanning a wide-presented
// frame are widened by its wide offset. `states` holds 3 per primitive of the larger list. `placed_newer` says which
// frame the states belong to. 1 when usable.
int fg_cam_fit_history(const FgRecordedFrame* older, const FgRecordedFrame* newer, int reproject, FgCamFit* fit,
                       FgVertexState* states, int* placed_newer);
// The source samples of one view, sorted by fg_src_cmp with exact duplicates dropped; `out` holds 3 per primitive.
uint32_t fg_gather(const FgPrimList* list, uint32_t view_key, FgSample* out);
int fg_src_cmp(const FgSample* a, const FgSample* b);
// Least-squares rigid motion mapping the selected A points onto B points (Horn): out = w, x, y, z, tx, ty, tz.
// 0 when it cannot be determined.
int fg_fit_rigid(const float* a, const float* b, const uint32_t* idx, uint32_t count, double out[7]);

// The rotation matrix (row-major) of the unit quaternion q = (w, x, y, z).
void fg_quat_matrix(const double q[4], double r[9]);

// ---- Placement ----------------------------------------------------------------------------------------------------

// Screen positions of B's vertices at time t (0 = A, 1 = B); `extents` (4 views x 4 floats) may be null.
void fg_cam_place(const FgPrimList* b, FgCamFit* fit, const FgVertexState* states, float t, float* x_out,
                  float* y_out, float* extents);
void fg_hud_lerp(const FgPrimList* b, const FgPrimList* a, float f, float* x, float* y, float tol);
void fg_hud_match(const FgPrimList* b, const FgPrimList* a, float tol, uint8_t* flags);
// Affines that move a B (or A, for _older) view position to time t. 0 for a missing fit or a view out of range.
int fg_view_affine(const FgCamFit* fit, int view, float t, float m[9], float tr[3]);
int fg_view_affine_older(const FgCamFit* fit, int view, float t, float m[9], float tr[3]);
