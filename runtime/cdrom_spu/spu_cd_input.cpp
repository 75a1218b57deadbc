// The SPU's CD audio input: a ring of 352800 stereo frames (8 seconds) that the CD-ROM fills with decoded CD-DA and
// XA-ADPCM and the mixer drains one frame per output frame, with its overflow and underflow counts and its savestate
// section. Called by the CD-ROM controller, the mixer, savestates and the shadow mixer. Emulation thread.
#include <cstring>

#include "cdrom_spu/spu_internal.h"
#include "core/psx_devices.h"

namespace {

constexpr uint32_t kAuditCdPush = 7;  // audio trace kind CD_PUSH

int16_t s_cd_ring[SPU_CD_FRAMES][2];
uint32_t s_cd_read_pos, s_cd_write_pos;
int32_t s_cd_frame_count;
uint64_t s_cd_push_frames, s_cd_overflow_frames, s_cd_underflow_frames;

void cd_drop_oldest(uint32_t n) {
    s_cd_read_pos = (s_cd_read_pos + n) % SPU_CD_FRAMES;
    s_cd_frame_count -= int32_t(n);
    s_cd_overflow_frames += n;
}

uint32_t get_u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

bool spu_cd_take(int32_t* l, int32_t* r, bool cd_on) {
    if (s_cd_frame_count > 0) {
        *l = s_cd_ring[s_cd_read_pos][0];
        *r = s_cd_ring[s_cd_read_pos][1];
        s_cd_read_pos = (s_cd_read_pos + 1) % SPU_CD_FRAMES;
        s_cd_frame_count--;
        return true;
    }
    *l = *r = 0;
    if (cd_on && s_cd_push_frames > 0) s_cd_underflow_frames++;
    return false;
}

int32_t spu_cd_frame_count(void) { return s_cd_frame_count; }
uint64_t spu_cd_push_frames(void) { return s_cd_push_frames; }
uint64_t spu_cd_overflow_frames(void) { return s_cd_overflow_frames; }
uint64_t spu_cd_underflow_frames(void) { return s_cd_underflow_frames; }

extern "C" {

void spu_cd_audio_push(const int16_t* frames, int count) {
    // Frames already due are mixed with the older input before the new frames join it.
    spu_catch_up();
    if (!frames || count <= 0) return;
    uint32_t n = uint32_t(count);
    if (n > SPU_CD_FRAMES) {
        s_cd_overflow_frames += n - SPU_CD_FRAMES;
        frames += size_t(n - SPU_CD_FRAMES) * 2;
        n = SPU_CD_FRAMES;
    }
    if (uint64_t(s_cd_frame_count) + n > SPU_CD_FRAMES) cd_drop_oldest(uint32_t(s_cd_frame_count) + n - SPU_CD_FRAMES);
    for (uint32_t done = 0; done < n;) {
        const uint32_t run = n - done < SPU_CD_FRAMES - s_cd_write_pos ? n - done : SPU_CD_FRAMES - s_cd_write_pos;
        std::memcpy(s_cd_ring[s_cd_write_pos], frames + size_t(done) * 2, size_t(run) * 4);
        s_cd_write_pos = (s_cd_write_pos + run) % SPU_CD_FRAMES;
        done += run;
    }
    s_cd_frame_count += int32_t(n);
    s_cd_push_frames += n;
    audio_trace_pcm(1, frames, int32_t(n));
    audio_trace_event(kAuditCdPush, int32_t(uint32_t(psx_get_cycle_count())), uint32_t(s_cd_frame_count));
}

void spu_cd_audio_reset(void) {
    std::memset(s_cd_ring, 0, sizeof s_cd_ring);
    s_cd_read_pos = s_cd_write_pos = 0;
    s_cd_frame_count = 0;
    s_cd_push_frames = s_cd_overflow_frames = s_cd_underflow_frames = 0;
}

uint32_t spu_cd_snapshot_bytes(void) { return 4 + 4 * uint32_t(s_cd_frame_count); }

void spu_cd_snapshot_write(uint8_t* dst) {
    const uint32_t n = uint32_t(s_cd_frame_count);
    for (int i = 0; i < 4; i++) dst[i] = uint8_t(n >> (8 * i));
    uint8_t* p = dst + 4;
    for (uint32_t k = 0; k < n; k++) {
        const int16_t* f = s_cd_ring[(s_cd_read_pos + k) % SPU_CD_FRAMES];
        const uint16_t l = uint16_t(f[0]), r = uint16_t(f[1]);
        p[0] = uint8_t(l);
        p[1] = uint8_t(l >> 8);
        p[2] = uint8_t(r);
        p[3] = uint8_t(r >> 8);
        p += 4;
    }
}

int spu_cd_snapshot_read(const uint8_t* src, size_t size) {
    if (!src || size < 4) return 0;
    const uint32_t n = get_u32(src);
    if (n > SPU_CD_FRAMES || size != 4 + size_t(n) * 4) return 0;
    const uint8_t* p = src + 4;
    for (uint32_t k = 0; k < n; k++, p += 4) {
        s_cd_ring[k][0] = int16_t(uint16_t(p[0] | p[1] << 8));
        s_cd_ring[k][1] = int16_t(uint16_t(p[2] | p[3] << 8));
    }
    s_cd_read_pos = 0;
    s_cd_frame_count = int32_t(n);
    s_cd_write_pos = n % SPU_CD_FRAMES;
    return 1;
}

}  // extern "C"
