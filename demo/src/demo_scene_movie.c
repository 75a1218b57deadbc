/* Scene 2, the movie: MOVIE.STR streamed from the disc by the drive's streaming read, a frame's sectors taken by
 * DMA channel 3 in the drive's interrupt, its stream sent to the MDEC by DMA channel 0 and the pictures taken back
 * by channel 1, then uploaded beside the frame buffers and copied into each frame; the first half of the movie in
 * the 15-bit display mode, the second half in 24-bit. A new picture every four frames: the drive reads on without a
 * pause, at double speed one frame's slot of sectors a picture, and the stream for the next picture gathers in the
 * other of two buffers while the current one shows. The movie's sound is interleaved with the pictures as XA-ADPCM
 * sectors, which the drive decodes itself under its filter into the SPU's CD audio input as it passes them; it
 * plays only while the read runs on (a new read empties the drive's audio buffer), so the movie seeks only when it
 * starts again from its first frame. The file is found in the disc's root directory
 * by the scene itself (the kernel's files cannot stream). Called by the main loop while the scene is on. Guest
 * code. */
#include "demo.h"

#define MDEC_DATA 0x1F801820u
#define MDEC_CTRL 0x1F801824u
#define MOVIE_NAME "MOVIE.STR;1"
#define FRAME_VBLANKS 4u
#define SECTOR_WORDS 512u
#define HEADER_BYTES 32u
#define PAYLOAD_BYTES (2048u - HEADER_BYTES)
#define MAX_SECTORS 12u
#define MAX_MACROBLOCKS 80u /* 160 x 128 */
#define POLLS 4000000u
/* Where the decoded pictures wait beside the frame buffers: 15-bit at (480, 0), 24-bit (240 halfwords a row) at
 * (480, 128). */
#define STORE_X 480u
#define STORE15_Y 0u
#define STORE24_Y 128u

/* The textbook transform matrix, round(32768 k(u) cos((2x + 1) u pi / 16)), row u by row. */
static const int16_t kMatrix[64] = {
    23170, 23170,  23170,  23170,  23170,  23170,  23170,  23170,  32138, 27246,  18205,  6393,  -6393,
    -18205, -27246, -32138, 30274, 12540,  -12540, -30274, -30274, -12540, 12540,  30274,  27246, -6393,
    -32138, -18205, 18205,  32138, 6393,   -27246, 23170,  -23170, -23170, 23170,  23170,  -23170, -23170,
    23170,  18205,  -32138, 6393,  27246,  -27246, -6393,  32138,  -18205, 12540,  -30274, 30274, -12540,
    -12540, 30274,  -30274, 12540, 6393,   -18205, 27246,  -32138, 32138,  -27246, 18205,  -6393};

static uint32_t s_sector[SECTOR_WORDS];
/* Two frames' streams, frame n in buffer n & 1: the decode command's word, then the frame's stream. */
static uint32_t s_stream[2][1 + MAX_SECTORS * PAYLOAD_BYTES / 4];
static uint32_t s_pixels[MAX_MACROBLOCKS * 192u];
static uint32_t s_lba, s_per, s_slot, s_frames, s_w, s_h, s_shown_mode;
/* The frame to show next; each buffer's frame, its sectors gathered and its stream's words. */
static volatile uint32_t s_want, s_single;
static volatile uint32_t s_tag[2], s_got[2], s_words[2];
static int s_ok;

static uint32_t le16(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
static uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

/* The drive's interrupt: a sector of the frame to show next, or of the one after it, goes into place in that
 * frame's buffer; others (empty sectors, the files behind the movie, a frame the drive reached too early) are taken
 * and dropped. */
static void on_sector(void) {
    demo_cd_take_sector(s_sector, SECTOR_WORDS);
    if (s_single) {
        s_single = 0;
        return;
    }
    const uint8_t* h = (const uint8_t*)s_sector;
    const uint32_t index = le16(h + 4), n = le32(h + 8), b = n & 1u;
    if (le16(h) != 0x0160u || index >= s_per || (n != s_want && n != (s_want + 1u) % s_frames)) return;
    if (s_tag[b] != n) s_tag[b] = n, s_got[b] = 0;
    if (s_got[b] >= s_per) return;
    if (index == 0) s_words[b] = le32(h + 12);
    uint32_t* dst = &s_stream[b][1 + index * (PAYLOAD_BYTES / 4u)];
    for (uint32_t i = 0; i < PAYLOAD_BYTES / 4u; ++i) dst[i] = s_sector[HEADER_BYTES / 4u + i];
    ++s_got[b];
}

static void setloc(uint32_t lba) {
    const uint32_t at = lba + 150u;
    const uint8_t msf[3] = {demo_cd_bcd(at / 4500u), demo_cd_bcd(at / 75u % 60u), demo_cd_bcd(at % 75u)};
    demo_cd_command(0x02, msf, 3, 0);
}

/* Sector `lba` whole into s_sector; 0, or -1 when it did not come. */
static int read_one(uint32_t lba) {
    s_single = 1;
    setloc(lba);
    if (demo_cd_command(0x06, 0, 0, 0) < 0) return -1; /* ReadN */
    for (uint32_t n = 0; s_single && n < POLLS; ++n) {
    }
    demo_cd_command(0x09, 0, 0, 1); /* Pause */
    return s_single ? (s_single = 0, -1) : 0;
}

/* The movie's first sector, by the root directory the volume descriptor (sector 16) points to. */
static uint32_t find_movie(void) {
    if (read_one(16) < 0) return 0;
    const uint8_t* pvd = (const uint8_t*)s_sector;
    const uint32_t root = le32(pvd + 156 + 2);
    if (read_one(root) < 0) return 0;
    const uint8_t* d = (const uint8_t*)s_sector;
    for (uint32_t at = 0; at + 33 < 2048u && d[at];) {
        const uint32_t len = d[at], name_len = d[at + 32];
        if (name_len == sizeof MOVIE_NAME - 1 && !memcmp(d + at + 33, MOVIE_NAME, name_len)) return le32(d + at + 2);
        at += len;
    }
    return 0;
}

/* The streaming read from the movie's first frame on; the interrupt gathers the frames. */
static void request_start(void) {
    s_want = 0;
    s_tag[0] = s_tag[1] = ~0u;
    s_got[0] = s_got[1] = 0;
    setloc(s_lba);
    demo_cd_command(0x1B, 0, 0, 0); /* ReadS */
}

static void mdec_send(uint32_t command, const void* params, uint32_t words) {
    REG32(MDEC_DATA) = command;
    for (uint32_t i = 0; i < words; ++i) REG32(MDEC_DATA) = ((const uint32_t*)params)[i];
}

static void mdec_tables(void) {
    static uint8_t q[128];
    for (uint32_t i = 0; i < 128; ++i) q[i] = (i & 63u) ? DEMO_MOVIE_Q_AC : DEMO_MOVIE_Q_DC;
    REG32(DPCR) |= (1u << 3) | (1u << 7); /* channels 0 and 1 on */
    REG32(MDEC_CTRL) = 0x80000000u;
    mdec_send(0x60000000u, kMatrix, 32);
    mdec_send(0x40000001u, q, 32);
}

/* Buffer `b`'s stream through the MDEC into s_pixels, 15- or 24-bit; 0, or -1 when it did not come back. */
static int decode(uint32_t b, int depth24) {
    const uint32_t blocks = s_w / 16u * (s_h / 16u);
    const uint32_t out_words = blocks * (depth24 ? 192u : 128u);
    const uint32_t words = s_words[b];
    s_stream[b][0] = (depth24 ? 0x30000000u : 0x38000000u) | words;
    REG32(MDEC_CTRL) = 0x80000000u;
    REG32(MDEC_CTRL) = 0x60000000u; /* DMA in and out */
    REG32(DMA_MADR(1)) = (uint32_t)s_pixels & 0x00FFFFFFu;
    REG32(DMA_BCR(1)) = (out_words / 32u) << 16 | 32u;
    REG32(DMA_CHCR(1)) = 0x01000200u;
    REG32(DMA_MADR(0)) = (uint32_t)s_stream[b] & 0x00FFFFFFu;
    REG32(DMA_BCR(0)) = ((1u + words) / 32u) << 16 | 32u;
    REG32(DMA_CHCR(0)) = 0x01000201u;
    for (uint32_t n = 0; (REG32(DMA_CHCR(1)) & DMA_BUSY) && n < POLLS; ++n) {
    }
    return REG32(DMA_CHCR(1)) & DMA_BUSY ? -1 : 0;
}

/* The macroblocks (columns of them, top to bottom) to their place beside the frame buffers. */
static void upload(int depth24) {
    const uint32_t rows = s_h / 16u, mb_w = depth24 ? 24u : 16u, words = depth24 ? 192u : 128u;
    for (uint32_t i = 0; i < s_w / 16u * rows; ++i)
        demo_gpu_upload(STORE_X + i / rows * mb_w, (depth24 ? STORE24_Y : STORE15_Y) + i % rows * 16u, mb_w, 16u,
                        (const uint16_t*)&s_pixels[i * words]);
}

void demo_movie_scene_enter(void) {
    s_ok = 0;
    s_shown_mode = 2;
    demo_cd_open(on_sector);
    demo_sound_tone(0);
    /* Double speed, 2048-byte sectors, XA-ADPCM decoded and only the movie's own channel of it. */
    const uint8_t mode = 0xC8, filter[2] = {DEMO_MOVIE_AUDIO_FILE, DEMO_MOVIE_AUDIO_CHANNEL};
    demo_cd_command(0x0E, &mode, 1, 0);
    demo_cd_command(0x0D, filter, 2, 0);
    demo_cd_audio_volume(0x80, 0x80);
    demo_sound_cd_input(1);
    s_lba = find_movie();
    if (!s_lba || read_one(s_lba) < 0) {
        printf("demo: movie %s not found\n", MOVIE_NAME);
        return;
    }
    const uint8_t* h = (const uint8_t*)s_sector;
    s_per = le16(h + 6), s_w = le16(h + 16), s_h = le16(h + 18), s_frames = le16(h + 20), s_slot = le16(h + 22);
    if (le16(h) != 0x0160u || !s_per || s_per > MAX_SECTORS || s_slot < s_per || !s_frames ||
        s_w / 16u * (s_h / 16u) > MAX_MACROBLOCKS || s_w % 16u || s_h % 16u || !s_w || !s_h) {
        printf("demo: movie %s is not a stream of ours\n", MOVIE_NAME);
        return;
    }
    printf("demo: movie %ux%u, %u frames of %u sectors\n", s_w, s_h, s_frames, s_per);
    mdec_tables();
    s_ok = 1;
    request_start();
}

/* The display stays as it is: the next scene sets its own, and a run that ends here leaves its last picture. */
void demo_movie_scene_leave(void) {
    const uint8_t mode = 0x80; /* the kernel's files want no XA decoding behind them */
    demo_cd_command(0x0E, &mode, 1, 0);
    demo_cd_close();
    demo_sound_cd_input(0);
}

void demo_movie_scene_frame(const DemoFrame* f) {
    const uint32_t k = f->scene_frame / FRAME_VBLANKS % (s_frames ? s_frames : 1u);
    const uint32_t depth24 = s_ok && k >= s_frames / 2u;
    if (s_ok && f->scene_frame % FRAME_VBLANKS == 0) {
        const uint32_t b = k & 1u;
        for (uint32_t n = 0; (s_tag[b] != k || s_got[b] < s_per) && n < POLLS; ++n) {
        }
        if (s_tag[b] != k || s_got[b] < s_per) {
            printf("demo: movie frame %u did not arrive\n", k);
            s_ok = 0;
        } else if (decode(b, (int)depth24) < 0) {
            printf("demo: movie frame %u did not decode\n", k);
            s_ok = 0;
        } else {
            if (k + 1u < s_frames) s_want = k + 1u;
            else request_start(); /* the movie again from its start */
            upload((int)depth24);
        }
        if (s_ok && depth24 != s_shown_mode) {
            s_shown_mode = depth24;
            demo_gpu_display_24((int)depth24);
            printf("demo: movie frame %u on, %s display\n", k, depth24 ? "24-bit" : "15-bit");
        }
    }

    demo_gpu_begin_with(f->buffer, 0, 0);
    const uint32_t y0 = f->buffer ? DEMO_BUFFER_Y1 : DEMO_BUFFER_Y0;
    if (depth24) { /* the 24-bit display reads 480 halfwords a row */
        uint32_t* c = demo_gpu_packet(DEMO_OT_BACK, 3);
        if (c) c[1] = 0x02000000u, c[2] = y0 << 16, c[3] = (240u << 16) | 480u;
    }
    if (s_ok) {
        uint32_t* p = demo_gpu_packet(DEMO_OT_BACK - 1, 4);
        if (p) {
            p[1] = 0x80000000u;
            p[2] = (depth24 ? STORE24_Y : STORE15_Y) << 16 | STORE_X;
            p[3] = (y0 + (240u - s_h) / 2u) << 16 | (depth24 ? (320u - s_w) * 3u / 4u : (320u - s_w) / 2u);
            p[4] = s_h << 16 | (depth24 ? s_w * 3u / 2u : s_w);
        }
    }
    if (!depth24) {
        char line[24] = "MOVIE FRAME ";
        demo_text_uint(line + 12, k, 2);
        demo_text(DEMO_OT_FRONT, 112, 24, line);
    }
}
