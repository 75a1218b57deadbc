// The render-thread command ring: a single-producer, single-consumer byte ring of 16-byte-aligned records that the
// emulation thread writes and the render thread replays in order, with frame-end markers and a frames-ahead limit,
// drain, and the hand-over of the GL context between the two threads (acquire / release with the render thread
// parked). The ring knows no GL: what a record means, how the context is bound and what a timer tick does are
// callbacks given to rt_start. One producer thread calls the rt_cmd_*, rt_frame_end, rt_drain, rt_acquire,
// rt_release and rt_stop functions; only the render thread runs `exec`, `tick` and rt_tick_at.
#pragma once
#include <stdint.h>

extern "C" {

// Record header, little-endian, at a 16-byte aligned ring offset; the payload follows.
struct RtCommandHeader {
  uint32_t size;           // whole record: (payload_bytes + 31) & ~15 for a command, the pad length, 16 for a frame end
  uint16_t opcode;         // 1.. command; 0 = pad or frame-end marker
  uint16_t sub;            // command modifier; on opcode 0, 0x8000 marks a frame end and 0 padding
  uint32_t payload_bytes;  // payload bytes the recorder asked for (0 for markers and pads)
  uint32_t seq;            // sequence number (0 in pads, which take none)
};
static_assert(sizeof(RtCommandHeader) == 16, "ring record header");
constexpr uint16_t kRtFrameEndSub = 0x8000;

// Replays one command record (opcode not 0) on the render thread.
typedef void (*RtExecFn)(void* user, const RtCommandHeader* header, const uint8_t* payload);
// bind 1 makes the GL context current on the calling thread, bind 0 releases it from the calling thread.
typedef void (*RtCtxFn)(void* user, int bind);
// Periodic work on the render thread; returns the next due time in ns of rt_now_ns, or 0 for none.
typedef uint64_t (*RtTickFn)(void* user, uint64_t now_ns);

struct RtStartConfig {
  uint64_t ring_bytes;  // a power of two, at least 0x100000
  int32_t max_frames;   // frames the producer may run ahead (values below 2 become 1)
  RtExecFn exec;        // required
  RtCtxFn ctx;          // required
  void* user;
  RtTickFn tick;        // optional
};

struct RtAcquireEvent {
  uint64_t frame;       // frames produced at the acquire
  uint64_t wait_ns;     // from entering rt_acquire until the context was current
  const char* reason;   // the caller's static text, "?" when none was given
};

struct RtStats {
  uint64_t records, bytes, frames_produced, frames_consumed, acquires, releases, oversize, frame_waits,
      ring_full_waits, frame_wait_ns, ring_full_wait_ns, acquire_wait_ns, busy_ns, idle_ns, high_water;
  int32_t max_frames, running, held;
};

// Starts the ring and the render thread, which takes the context (the caller's is released first). 1 on success;
// 0 for a null config, null exec or ctx, a running ring, a ring size below 1 MiB or not a power of two, or when the
// ring or thread cannot be had; the caller then still owns the context.
int rt_start(const RtStartConfig* config);
// Replays what is queued (unless the context is held), stops and joins the render thread, leaves the context
// current on the caller and frees the ring. Nothing when not running.
void rt_stop(void);

// Reserves a record and returns its payload (16-byte aligned, zeroed, payload_bytes long), or null for opcode 0,
// a stopped ring, a reservation already open, or a record over half the ring (counted in `oversize`). Waits for
// the render thread while the ring is full (null instead while the context is held: the parked render thread
// could never make room). Fill the payload, then rt_cmd_commit. No allocation, no lock unless it must wait or
// wake the render thread.
uint8_t* rt_cmd_begin(uint16_t opcode, uint16_t sub, uint32_t payload_bytes);
// Publishes the open reservation; nothing when none is open.
void rt_cmd_commit(void);
// Writes a frame-end marker, then waits while more than max_frames frames are unconsumed.
void rt_frame_end(void);
// Returns once every published record has been replayed (its exec returned). Nothing while held.
void rt_drain(void);
// Moves the GL context to the caller: drains, parks the render thread, binds the context here. Nothing when not
// running or already held.
void rt_acquire(const char* reason);
// Gives the context back to the render thread (without waiting for it to take it). Nothing unless held.
void rt_release(void);

// ---- Queries -----------------------------------------------------------------------------------------------------
int rt_running(void);
int rt_on_render_thread(void);     // 1 on the render thread while it runs
int rt_held(void);                 // the producer holds the context
int64_t rt_frames_ahead(void);     // frames produced - consumed - 1, never below 0
uint64_t rt_render_idle_ns(void);
uint64_t rt_backpressure_events(void);  // producer waits for space or frames; any thread
uint64_t rt_now_ns(void);          // performance counter in ns; any thread
// The producer's frame-limit and ring-full waits added up, in ns; any thread.
uint64_t rt_wait_ns(void);
void rt_get_stats(RtStats* out);
// Copies the most recent acquires, newest first, at most `max` (and at most 64); returns the number copied.
int rt_acquire_events(RtAcquireEvent* out, int max);
// Render thread only (ignored elsewhere and for 0): makes the next tick no later than t.
void rt_tick_at(uint64_t t_ns);
// Diagnostics: the render thread is inside its sleep; the producer is inside a wait. Any thread.
int rt_consumer_sleeping(void);
int rt_producer_waiting(void);

// ---- The renderer's acquire prologue ------------------------------------------------------------------------------
// First step of every public renderer and presentation entry, with the entry's name as reason: when the render
// thread runs and the caller neither is it nor holds the context, takes the context back and makes the front end's
// VRAM copy (refreshed from the render thread's) the one the renderer, the software rasteriser and the HD
// textures use. It stays held until the next frame boundary gives it back.
void gl_rth_acquire(const char* reason);
// The same prologue under a public name, for callers outside the renderer.
void gl_renderer_render_thread_sync(const char* reason);

}  // extern "C"
