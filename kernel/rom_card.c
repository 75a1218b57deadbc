/* Memory cards, run in place from the ROM: 128-byte frames read and written through SIO0 (InitCard, StartCard,
 * StopCard, _card_write, _card_read, _new_card: B0h 4Ah-4Ch, 4Eh-50h; _card_info: A0h ABh), each call done before
 * it returns and reported by an event of class 0xF4000001; and the "bu" device on top (bu00: the first port,
 * bu10: the second), the console's card file system: frame 0 the header, frames 1-15 the directory of blocks
 * 1-15, each block 64 frames (8 KiB) of one file. Called through the call vectors and the device calls. Guest
 * code. */
#include "kernel.h"

#define SIO_DATA K_IO8(0x1F801040u)
#define SIO_STAT K_IO16(0x1F801044u)
#define SIO_MODE K_IO16(0x1F801048u)
#define SIO_CTRL K_IO16(0x1F80104Au)
#define SIO_BAUD K_IO16(0x1F80104Eu)
#define SIO_REPLY_POLLS 4000u
#define SIO_ACK_POLLS 400u

#define FRAME 128u
#define BLOCK_FRAMES 64u
#define BLOCK_BYTES (FRAME * BLOCK_FRAMES)
#define DIR_ENTRIES 15u
#define NAME_MAX 20u

/* Directory entry states (byte 0 of a directory frame). */
enum { DIR_FIRST = 0x51, DIR_MIDDLE = 0x52, DIR_LAST = 0x53, DIR_FREE = 0xA0 };
enum { CARD_OK = 0, CARD_NO_CARD = -1, CARD_ERROR = -2 };

static uint8_t s_dir[2][DIR_ENTRIES][FRAME];
static uint8_t s_frame[FRAME];
static uint32_t s_new_card_ok[2];

static inline uint32_t interrupts_off(void) {
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr & ~1u));
    return sr;
}

static inline void interrupts_restore(uint32_t sr) { __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr)); }

/* ---- Frames ------------------------------------------------------------------------------------------------------- */
static uint8_t exchange(uint8_t out, int wait_ack, int* acked) {
    *acked = 0;
    SIO_DATA = out;
    uint32_t n = 0;
    while (!(SIO_STAT & 2u) && n < SIO_REPLY_POLLS) ++n;
    const uint8_t in = SIO_DATA;
    if (!wait_ack) return in;
    for (n = 0; n < SIO_ACK_POLLS; ++n) {
        if (SIO_STAT & 0x80u) {
            *acked = 1;
            SIO_CTRL = SIO_CTRL | 0x10u;
            break;
        }
    }
    return in;
}

/* One frame of the card on `port` read into or written from `data`, with the interrupts off for the conversation
 * (the vertical blank's pad poll would end it). *flag gets the card's FLAG byte (0x08 until its first write). */
static int card_frame(uint32_t port, uint32_t frame, uint8_t* data, int write, uint8_t* flag) {
    const uint32_t sr = interrupts_off();
    int ok = 1, acked;
    const uint8_t msb = (uint8_t)(frame >> 8), lsb = (uint8_t)frame;
    SIO_CTRL = (uint16_t)(0x0003u | (port << 13));
    exchange(0x81, 1, &acked);
    int result = CARD_NO_CARD;
    if (acked) {
        result = CARD_ERROR;
        const uint8_t f = exchange(write ? 'W' : 'R', 1, &acked);
        if (flag) *flag = f;
        ok = acked && exchange(0x00, 1, &acked) == 0x5A && acked;
        ok = ok && exchange(0x00, 1, &acked) == 0x5D && acked;
        ok = ok && exchange(msb, 1, &acked) == 0x00 && acked;
        if (!write) {
            ok = ok && exchange(lsb, 1, &acked) == 0x00 && acked;
            ok = ok && exchange(0x00, 1, &acked) == 0x5C && acked;
            ok = ok && exchange(0x00, 1, &acked) == 0x5D && acked;
            ok = ok && exchange(0x00, 1, &acked) == msb && acked;
            ok = ok && exchange(0x00, 1, &acked) == lsb && acked;
            uint8_t sum = msb ^ lsb;
            for (uint32_t i = 0; ok && i < FRAME; ++i) {
                data[i] = exchange(0x00, 1, &acked);
                sum ^= data[i];
                ok = acked;
            }
            ok = ok && exchange(0x00, 1, &acked) == sum && acked;
            ok = ok && exchange(0x00, 0, &acked) == 'G';
        } else {
            ok = ok && exchange(lsb, 1, &acked) == msb && acked;
            uint8_t sum = msb ^ lsb;
            for (uint32_t i = 0; ok && i < FRAME; ++i) {
                ok = exchange(data[i], 1, &acked) == (i == 0 ? lsb : 0x00) && acked;
                sum ^= data[i];
            }
            ok = ok && exchange(sum, 1, &acked) == 0x00 && acked;
            ok = ok && exchange(0x00, 1, &acked) == 0x5C && acked;
            ok = ok && exchange(0x00, 1, &acked) == 0x5D && acked;
            ok = ok && exchange(0x00, 0, &acked) == 'G';
        }
        if (ok) result = CARD_OK;
    }
    SIO_CTRL = 0;
    interrupts_restore(sr);
    return result;
}

/* ---- The low-level calls: done when they return, reported by an event ---------------------------------------- */
/* A channel is 0x00 for the first port, 0x10 for the second. */
static int port_of(uint32_t channel, uint32_t* port) {
    if ((channel & ~0x10u) != 0) return 0;
    *port = channel >> 4;
    return 1;
}

static void report(int result) {
    kernel_deliver_event(K_EV_CLASS_CARD, result == CARD_OK ? K_EV_SPEC_IOE
                                          : result == CARD_NO_CARD ? K_EV_SPEC_TIMEOUT : K_EV_SPEC_ERROR);
}

uint32_t kernel_init_card(uint32_t pad_enable) {
    (void)pad_enable;
    SIO_MODE = 0x000D;
    SIO_BAUD = 0x0088;
    return 1;
}

uint32_t kernel_start_card(void) { return 1; }
uint32_t kernel_stop_card(void) { return 1; }

uint32_t kernel_card_read(uint32_t channel, uint32_t frame, uint8_t* dst) {
    uint32_t port;
    if (!port_of(channel, &port) || frame >= 1024 || !dst) return 0;
    report(card_frame(port, frame, dst, 0, 0));
    return 1;
}

uint32_t kernel_card_write(uint32_t channel, uint32_t frame, uint8_t* src) {
    uint32_t port;
    if (!port_of(channel, &port) || frame >= 1024 || !src) return 0;
    report(card_frame(port, frame, src, 1, 0));
    return 1;
}

/* A card that was never written to since it came in reports itself as new (EvSpNEW) until _new_card. */
uint32_t kernel_card_info(uint32_t channel) {
    uint32_t port;
    if (!port_of(channel, &port)) return 0;
    uint8_t flag = 0;
    const int r = card_frame(port, 0, s_frame, 0, &flag);
    if (r == CARD_OK && (flag & 0x08) && !s_new_card_ok[port])
        kernel_deliver_event(K_EV_CLASS_CARD, K_EV_SPEC_NEW);
    else
        report(r);
    return 1;
}

uint32_t kernel_new_card(void) {
    s_new_card_ok[0] = s_new_card_ok[1] = 1;
    return 1;
}

/* ---- The "bu" file system ------------------------------------------------------------------------------------------ */
static uint8_t checksum(const uint8_t* f) {
    uint8_t x = 0;
    for (uint32_t i = 0; i < FRAME - 1; ++i) x ^= f[i];
    return x;
}

static uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
static void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

static int load_directory(uint32_t port) {
    for (uint32_t e = 0; e < DIR_ENTRIES; ++e)
        if (card_frame(port, 1 + e, s_dir[port][e], 0, 0) != CARD_OK) return 0;
    return 1;
}

static int store_entry(uint32_t port, uint32_t e) {
    uint8_t* f = s_dir[port][e];
    f[FRAME - 1] = checksum(f);
    return card_frame(port, 1 + e, f, 1, 0) == CARD_OK;
}

static uint32_t next_of(const uint8_t* f) { return f[8] | (uint32_t)f[9] << 8; }

static int name_equal(const uint8_t* f, const char* name) {
    return k_strncmp((const char*)f + 0x0A, name, NAME_MAX + 1) == 0;
}

static int find_entry(uint32_t port, const char* name) {
    for (uint32_t e = 0; e < DIR_ENTRIES; ++e)
        if (s_dir[port][e][0] == DIR_FIRST && name_equal(s_dir[port][e], name)) return (int)e;
    return -1;
}

static int port_of_file(const KFile* f, uint32_t* port) { return port_of(f->unit, port); }

static int valid_name(const char* name) {
    const uint32_t n = k_strlen(name);
    return n > 0 && n <= NAME_MAX;
}

/* Creates `name` with `blocks` blocks: 0x51 on its first directory entry (its size at 4-7), 0x52 on the middle
 * ones, 0x53 on the last, each naming the next at 8-9 (0xFFFF at the end). */
static int create_file(uint32_t port, const char* name, uint32_t blocks) {
    uint32_t free_list[DIR_ENTRIES], nfree = 0;
    for (uint32_t e = 0; e < DIR_ENTRIES; ++e)
        if ((s_dir[port][e][0] & 0xF0) == DIR_FREE) free_list[nfree++] = e;
    if (blocks == 0 || blocks > nfree) return -1;
    for (uint32_t k = 0; k < blocks; ++k) {
        uint8_t* f = s_dir[port][free_list[k]];
        k_memset(f, 0, FRAME);
        f[0] = k == 0 ? DIR_FIRST : k + 1 == blocks ? DIR_LAST : DIR_MIDDLE;
        if (k == 0) {
            put32(f + 4, blocks * BLOCK_BYTES);
            k_strcpy((char*)f + 0x0A, name);
        }
        const uint32_t next = k + 1 < blocks ? free_list[k + 1] : 0xFFFFu;
        f[8] = (uint8_t)next;
        f[9] = (uint8_t)(next >> 8);
    }
    /* The chain's later entries first: a card pulled half way never shows a file whose blocks are missing. */
    for (uint32_t k = blocks; k-- > 0;)
        if (!store_entry(port, free_list[k])) return -1;
    return (int)free_list[0];
}

static int bu_open(void* fcb, const char* name, uint32_t mode) {
    KFile* f = (KFile*)fcb;
    uint32_t port;
    if (!port_of_file(f, &port) || !valid_name(name) || !load_directory(port)) return -1;
    int e = find_entry(port, name);
    if (mode & K_O_CREAT) {
        if (e >= 0) return -1;
        const uint32_t blocks = mode >> 16 ? mode >> 16 : 1;
        e = create_file(port, name, blocks);
        if (e < 0) return -1;
        f->mode = mode | K_O_RDWR;
    }
    if (e < 0) return -1;
    f->start = (uint32_t)e;
    f->size = le32(s_dir[port][e] + 4);
    f->position = 0;
    return 0;
}

/* The card frame of byte `position` of the file whose chain starts at directory entry `first`. */
static int frame_at(uint32_t port, uint32_t first, uint32_t position, uint32_t* frame) {
    uint32_t e = first;
    for (uint32_t b = position / BLOCK_BYTES; b; --b) {
        e = next_of(s_dir[port][e]);
        if (e >= DIR_ENTRIES) return 0;
    }
    *frame = (1 + e) * BLOCK_FRAMES + (position % BLOCK_BYTES) / FRAME;
    return 1;
}

/* Whole frames only: the position and the length are multiples of 128. */
static int bu_inout(void* fcb, int command) {
    KFile* f = (KFile*)fcb;
    uint32_t port;
    if (!port_of_file(f, &port) || (f->position | f->length) % FRAME) return -1;
    uint32_t n = f->length;
    if (f->position >= f->size) return 0;
    if (n > f->size - f->position) n = f->size - f->position;
    uint8_t* p = (uint8_t*)f->buffer;
    for (uint32_t done = 0; done < n; done += FRAME) {
        uint32_t frame;
        if (!frame_at(port, f->start, f->position, &frame)) return -1;
        if (card_frame(port, frame, p + done, command == 2, 0) != CARD_OK) return done ? (int)done : -1;
        f->position += FRAME;
    }
    return (int)n;
}

/* `*` matches any run of characters, `?` any one. */
static int glob(const char* p, const char* s) {
    for (; *p; ++p, ++s) {
        if (*p == '*') {
            for (;; ++s) {
                if (glob(p + 1, s)) return 1;
                if (!*s) return 0;
            }
        }
        if (!*s || (*p != '?' && *p != *s)) return 0;
    }
    return *s == 0;
}

static uint32_t s_list_port, s_list_next;
static char s_list_pattern[NAME_MAX + 2];

static KDirEntry* list_from(KDirEntry* entry) {
    for (uint32_t e = s_list_next; e < DIR_ENTRIES; ++e) {
        const uint8_t* f = s_dir[s_list_port][e];
        if (f[0] != DIR_FIRST || !glob(s_list_pattern, (const char*)f + 0x0A)) continue;
        s_list_next = e + 1;
        k_memset(entry, 0, sizeof *entry);
        for (uint32_t i = 0; i < NAME_MAX && f[0x0A + i]; ++i) entry->name[i] = (char)f[0x0A + i];
        entry->attr = f[0];
        entry->size = le32(f + 4);
        entry->head = e + 1;
        return entry;
    }
    s_list_next = DIR_ENTRIES;
    return 0;
}

static void* bu_firstfile(void* fcb, const char* pattern, void* entry) {
    uint32_t port;
    if (!port_of_file((KFile*)fcb, &port) || k_strlen(pattern) > NAME_MAX || !load_directory(port)) return 0;
    s_list_port = port;
    s_list_next = 0;
    k_strcpy(s_list_pattern, *pattern ? pattern : "*");
    return list_from((KDirEntry*)entry);
}

static void* bu_nextfile(void* entry) { return list_from((KDirEntry*)entry); }

/* The file's entries become free again (0xA1 first, 0xA2 middle, 0xA3 last: deleted, as the console marks them). */
static int bu_erase(void* fcb, const char* name) {
    uint32_t port;
    if (!port_of_file((KFile*)fcb, &port) || !valid_name(name) || !load_directory(port)) return 0;
    int e = find_entry(port, name);
    if (e < 0) return 0;
    for (uint32_t n = 0; (uint32_t)e < DIR_ENTRIES && n < DIR_ENTRIES; ++n) {
        uint8_t* f = s_dir[port][e];
        const uint32_t next = next_of(f);
        f[0] = (uint8_t)(DIR_FREE | (f[0] & 0x0F));
        if (!store_entry(port, (uint32_t)e)) return 0;
        e = (int)next;
    }
    return 1;
}

/* A blank card: the header (frame 0 and its copy at 63), 15 free directory entries, the unused list of frames
 * 16-35, zeros up to 62. The data blocks are left as they are. */
static int bu_format(void* fcb) {
    uint32_t port;
    if (!port_of_file((KFile*)fcb, &port)) return 0;
    for (uint32_t frame = 0; frame < 64; ++frame) {
        k_memset(s_frame, 0, FRAME);
        if (frame == 0 || frame == 63) {
            s_frame[0] = 'M';
            s_frame[1] = 'C';
        } else if (frame <= DIR_ENTRIES) {
            s_frame[0] = DIR_FREE;
            s_frame[8] = s_frame[9] = 0xFF;
        } else if (frame <= 35) {
            s_frame[0] = s_frame[1] = s_frame[2] = s_frame[3] = 0xFF;
            s_frame[8] = s_frame[9] = 0xFF;
        }
        s_frame[FRAME - 1] = checksum(s_frame);
        if (card_frame(port, frame, s_frame, 1, 0) != CARD_OK) return 0;
        if (frame >= 1 && frame <= DIR_ENTRIES) k_memcpy(s_dir[port][frame - 1], s_frame, FRAME);
    }
    return 1;
}

KDevice kernel_dev_bu = {"bu", 0x14, FRAME, "memory card", 0, bu_open, bu_inout, 0, 0, 0, 0, bu_erase, 0,
                         bu_firstfile, bu_nextfile, bu_format, 0, 0, 0, 0};
