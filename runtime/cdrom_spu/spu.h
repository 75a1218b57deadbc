// The SPU as the rest of the runtime sees it: the register file on the bus, sound RAM transfers, the mixer with its
// output ring, the CD audio input and the ring of SPU events. Called by the guest core (bus, DMA channel 4, the
// sample event), the CD-ROM (CD audio pushes), the host front end (reset, gate, pump), savestates, mods and the
// debug server. Emulation thread only: nothing here takes a lock.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- Registers -------------------------------------------------------------------------------------------------
// Catches the mixer up to the current guest cycle, then returns the 16-bit register at `addr` (0x1F801C00-0x1F801DFF,
// the current volumes at 0x1F801E00-0x1F801E5F; 0 anywhere else).
uint32_t spu_read(uint32_t addr);
// Catches the mixer up, then writes the low 16 bits of `value` to the register at `addr` and performs its action
// (key on and off, transfers, the interrupt). Addresses outside 0x1F801C00-0x1F801DFF are ignored.
void spu_write(uint32_t addr, uint32_t value);
// SPUCNT as stored, without catching up (the guest core's sample event asks it between instructions).
uint32_t spu_ctrl_read(void);

// ---- Sound RAM transfers -----------------------------------------------------------------------------------------
// One DMA word to sound RAM at the transfer address (catches up first). A word that would cross the end of sound
// RAM is dropped; the address advances by 4 and wraps.
void spu_dma_write(uint32_t word);
// One DMA word from sound RAM at the transfer address (catches up first); 0 for a word crossing the end.
uint32_t spu_dma_read(void);
// Always 1: the SPU takes or gives a DMA word at any time.
int spu_dma_ready(void);
// Sound RAM itself (524288 bytes, little-endian halfwords), for savestates, digests, mods and the debug server.
uint8_t* spu_get_ram(void);
uint8_t* spu_get_ram_ptr(void);
uint32_t spu_get_ram_bytes(void);
// Copies min(len, 0x80000 - addr) bytes of sound RAM from `addr` into `dst` and returns the count; 0 when `addr` is
// above 0x7FFFF or `dst` is null. Does not catch up.
uint32_t spu_ram_peek(uint32_t addr, void* dst, uint32_t len);

// ---- Mixer and output ring ---------------------------------------------------------------------------------------
// The output gate: called once per catch-up with the elapsed guest cycles, the frames about to be produced and the
// mixer clock before the call. Non-zero keeps this catch-up's frames out of the output ring (they are still mixed).
typedef int (*SpuOutputGateFn)(uint64_t elapsed_cycles, uint64_t frames, uint64_t clock_before);
// The PCM overlay: may rewrite a pass's interleaved stereo frames in place before they are traced and queued.
typedef void (*SpuPcmOverlayFn)(int16_t* frames, uint64_t count);

// Resets the whole SPU (registers, sound RAM, voices, reverb, CD input, events, sample banks); the gate, the overlay
// and the overflow count survive. The next catch-up starts the mixer clock afresh.
void spu_init(void);
// Mixes every whole 768-cycle frame between the mixer clock and the current guest cycle (the remainder waits for the
// next call). A clock that went back resynchronises without mixing; a nested call returns at once. Allocates nothing.
void spu_catch_up(void);
// Frames waiting in the 16384-frame output ring; each frame is left | right << 16.
uint32_t spu_output_available(void);
// Moves up to `n` of the oldest frames into `dst` and returns how many.
uint32_t spu_output_pop(uint32_t* dst, uint32_t n);
// Discards up to `n` of the oldest frames.
void spu_output_drop(uint32_t n);
// Empties the output ring.
void spu_output_flush(void);
// Frames the full output ring has dropped since the process started (never reset).
uint64_t spu_output_overflow_drops(void);
// Install (or, with null, remove) the output gate and the PCM overlay.
void spu_set_output_gate(SpuOutputGateFn fn);
void spu_set_pcm_overlay(SpuPcmOverlayFn fn);

// ---- CD audio input ----------------------------------------------------------------------------------------------
// Appends `count` 44100 Hz stereo frames (interleaved left, right) to the 352800-frame CD input ring, after catching
// the mixer up. The oldest frames give way when it would overflow (counted); null or count <= 0 does nothing.
void spu_cd_audio_push(const int16_t* frames, int count);
// Empties the CD input ring and clears its push, overflow and underflow counts.
void spu_cd_audio_reset(void);
// Bytes of the CD input's savestate section: 4 + 4 x frames held.
uint32_t spu_cd_snapshot_bytes(void);
// Writes the section (u32 frame count, then the frames oldest first) into `dst` of spu_cd_snapshot_bytes() bytes.
void spu_cd_snapshot_write(uint8_t* dst);
// Restores a section; 0 (and nothing changed) for a null source, fewer than 4 bytes, a count above 352800 or a size
// other than 4 + 4 x count; 1 otherwise. The counters are left as they are.
int spu_cd_snapshot_read(const uint8_t* src, size_t size);

// ---- SPU events --------------------------------------------------------------------------------------------------
enum { SPU_EVENT_KEYON = 1, SPU_EVENT_KEYOFF = 2, SPU_EVENT_END_STOP = 3, SPU_EVENT_END_LOOP = 4, SPU_EVENT_IRQ = 5 };
// One key on, key off, loop end or interrupt. `voice` is 0-23 for hardware voices, 24-47 for private voices, 0xFF
// for an interrupt; the registers are the voice's as written (zero for an interrupt).
typedef struct SpuEvent {
    uint64_t seq;
    uint32_t frame;
    uint8_t kind, voice;
    uint16_t pitch;
    uint32_t addr;
    uint16_t adsr1, adsr2, vol_l, vol_r;
} SpuEvent;
// Events recorded since reset.
uint64_t spu_event_total(void);
// Copies the newest min(n, recorded, 1048576) events into `out`, oldest first, and returns the count; 0 for a null
// `out` or n = 0.
uint32_t spu_event_get(SpuEvent* out, uint32_t n);
// Empties the event ring and restarts its sequence.
void spu_event_reset(void);


// ---- Sample banks and private voices (for mods) ---------------------------------------------------------------------
// A private voice's register block, laid out as a hardware voice's 8 registers: volumes (register form), pitch, start
// and repeat addresses (8-byte units into the bank), ADSR words; `env` is not used.
typedef struct SpuPrivateVoiceSetup {
    int16_t vol_l, vol_r;
    uint16_t pitch, start, adsr1, adsr2, env, repeat;
} SpuPrivateVoiceSetup;

// Copies `length` bytes of ADPCM data into bank 1-31: 1, or 0 for a bad index, missing data, a length of 0, above
// 0x80000 or not a multiple of 16, a failed allocation, or a bank already holding other data (a bank holding the same
// bytes answers 1 and changes nothing; banks are replaced only by a reset).
int spu_register_sample_bank(uint32_t index, const void* data, uint32_t length);
// Changes at every SPU reset (never 0 after the first): a caller that registered banks learns that they are gone.
uint32_t spu_sample_bank_epoch(void);
// Hardware voice 0-23 reads bank 0-31 (0 = sound RAM) from its next key on, for that key on only. 0 for a voice above
// 23, a bank above 31 or an empty bank.
int spu_bind_next_voice_bank(uint32_t voice, uint32_t bank);
// Starts private voice 0-23 on bank 1-31 with the given registers; mode bit 0 plays noise, bit 1 sends to reverb.
// 0 (nothing changed) for a voice above 23, an empty or out-of-range bank, a mode above 3 or a null setup.
int spu_private_voice_play(uint32_t voice, uint32_t bank, const SpuPrivateVoiceSetup* setup, uint32_t mode);
// Releases the playing private voices whose bits are set.
void spu_private_voice_stop(uint32_t mask);
// Sets both volume registers of private voice 0-23 (a fixed volume applies at once); 0 for a voice above 23.
int spu_private_voice_volume(uint32_t voice, int16_t left, int16_t right);
// Bit n set while private voice n plays.
uint32_t spu_private_voice_active(void);

// ---- Snapshot ------------------------------------------------------------------------------------------------------
// The SPU section of a savestate (registers, voices, mixer state; sound RAM and the CD input are sections of their
// own): 3316 bytes, or 6460 once private voices were started. 3312 and 6456 (without the cycle remainder) load too.
uint32_t spu_snapshot_bytes(void);
int spu_snapshot_len_ok(size_t size);
// Catches the mixer up, then writes the full form into `dst` of spu_snapshot_bytes() bytes.
void spu_snapshot_write(uint8_t* dst);
// 1 when spu_snapshot_read would accept the section (size and every field it checks); changes nothing.
int spu_snapshot_validate(const uint8_t* src, size_t size);
// Restores a section: 1, or 0 with nothing changed for a size not accepted or a field out of its range (a voice's
// index above 28, envelope phase above 3, bank above 31; a private mode above 3; a transfer address above 0x7FFFF).
// The next output frame comes due as long after the restore as it was after the save (a full 768 cycles for the
// short forms); the output ring is emptied.
int spu_snapshot_read(const uint8_t* src, size_t size);
// CRC-32 of the registers, of the hardware voices and of the rest of a fresh snapshot; zeros if no scratch buffer.
void spu_snapshot_part_digests(uint32_t out[3]);

// ---- Diagnostics -----------------------------------------------------------------------------------------------------
typedef struct SpuDebugInfo {
    uint32_t spucnt, active_mask;
    int16_t main_l, main_r;  // current main volumes >> 1
    uint16_t cd_vol_l, cd_vol_r;
    uint32_t key_on_count;
    uint64_t render_frames, nonzero_frames;
    int32_t last_peak, peak, cd_frame_count;
    uint64_t cd_push_frames, cd_overflow_frames, cd_underflow_frames;
} SpuDebugInfo;

typedef struct SpuVoiceState {
    int32_t active;
    uint16_t vol_l, vol_r, pitch, start, adsr1, adsr2, repeat;  // registers as written
    uint32_t cur_addr, repeat_addr;
    uint8_t block_flags, index;
    uint16_t pitch_counter;  // low half
    uint16_t env_level;
    uint8_t env_phase;
    int16_t cur_vol_l, cur_vol_r;
} SpuVoiceState;

typedef struct SpuGlobalState {
    uint16_t spucnt, main_vol_l, main_vol_r;
    uint32_t kon, koff, pitch_mod, noise_mode, reverb_send, endx, active_mask;
    uint16_t irq_flag, reverb_on;
    uint32_t irq_addr, reverb_base, rev_cur, capture_pos;
    uint16_t noise_lfsr, zero;
    uint32_t sweep_l_mask, sweep_r_mask, main_sweep_bits;
} SpuGlobalState;

// Views of the SPU as of its last catch-up (none of these catch up); a null `out` is ignored.
void spu_debug_info(SpuDebugInfo* out);
void spu_get_global_state(SpuGlobalState* out);
// Fills `out` for hardware voices 0-23; zeroes it for any other number.
void spu_get_voice_state(uint32_t voice, SpuVoiceState* out);

#ifdef __cplusplus
}
#endif
