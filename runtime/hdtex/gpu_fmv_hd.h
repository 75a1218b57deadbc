// HD movie frames: recognises each picture the guest's movie decoder shows (24-bit, or 15-bit while a movie plays
// and a pack is installed) as a source frame of a prepared movie by a small luma signature and hands back the
// matching pre-rendered HD frame, decoded ahead on six background threads. Called by the CPU-frame present for every
// movie frame (lookup) and every other frame (reset), on the thread that presents CPU frames; the renderer's
// shutdown stops it. Nothing is logged.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The stream position reported with every 24-bit frame.
typedef struct FmvHdQuery {
  uint64_t guest_cycle;        // guest CPU cycles at the present (33,868,800 a second)
  uint64_t frame_count;        // host frame counter
  uint64_t epoch;              // movie timeline epoch: changes when the guest's timeline restarts
  uint64_t stream_generation;  // changes when a new CD stream starts
  int32_t stream_lba;          // start LBA of the current CD stream
  int32_t delivered_lba;       // LBA of the sector most recently delivered
  int32_t decode_serial;       // count of MDEC frame decodes
  int32_t reserved;            // 0
} FmvHdQuery;

// An HD frame handed out: RGBA8 (bytes R, G, B, A), rows top-down, packed. The pixels belong to the module and stay
// valid until a lookup copies a different frame, or until shutdown. The serial changes only with the frame.
typedef struct FmvHdFrame {
  const uint8_t* pixels;
  int32_t width;
  int32_t height;
  uint64_t serial;
} FmvHdFrame;

// 1 with `out` filled when the picture (0xAARRGGBB words, `width` per row) is a known source frame whose HD frame
// is decoded; 0 to show the emulated picture. `visible_width` 0 or not below `width` means the whole width.
int32_t gpu_fmv_hd_lookup(const uint32_t* pixels, int32_t width, int32_t height, int32_t visible_width,
                          const FmvHdQuery* query, FmvHdFrame* out);
// Forgets the current match, the shown frame and the stream position of the picture on screen (any frame that is not
// a movie's CPU frame).
void gpu_fmv_hd_reset_tracking(void);
// 1 when replacement is on: at least one movie loaded and its decoders running (the first call reads the root, the
// list and the indexes, as the first lookup would). Thread that presents CPU frames.
int32_t gpu_fmv_hd_available(void);
// Stops the decoders and frees everything; the next lookup reads the root, list and indexes afresh. The counters
// are kept.
void gpu_fmv_hd_shutdown(void);
// Each non-null pointer receives its counter.
void gpu_fmv_hd_stats(uint64_t* hd_frames, uint64_t* queries, uint64_t* misses);
// The debug fragment (members without braces) with snprintf semantics: the length wanted.
int32_t gpu_fmv_hd_debug_json(char* buffer, uint64_t size);
// The newest 64 lookups, oldest first, as the member "recent" (without braces) with snprintf semantics: each
// [host frame, HD frame shown or -1 for the emulated picture, source frame matched or -1, "the query picture's
// signature cells for the movie matched (else the first movie), two hexadecimal digits each, row by row"]; the
// cells are left out ("") for signatures larger than 256 cells. Any thread.
int32_t gpu_fmv_hd_recent_json(char* buffer, uint64_t size);

#ifdef __cplusplus
}
#endif
