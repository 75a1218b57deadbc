/* The kernel's CD-ROM, run in place from the ROM: the drive driven through its four registers and DMA channel 3,
 * the ISO9660 volume (the root and one directory below, names of any length, case ignored) and the "cdrom"
 * device on top; CdInit and CdRemove (A0h 54h/71h, 56h/72h). Called by the device calls, the disc boot and
 * through the A0h vector. Guest code.
 *
 * The driver polls the drive's interrupt flag and acknowledges each response before it issues the next command,
 * so it needs no interrupt handler; a response 5 (an error) repeats the command, twice at most. After CdRemove it
 * never touches the drive's registers or interrupt line 2 again. */
#include "kernel.h"

/* ---- Registers ---------------------------------------------------------------------------------------------------- */
#define CD_INDEX K_IO8(0x1F801800u)  /* write: the bank; read: the status */
#define CD_REG1 K_IO8(0x1F801801u)   /* bank 0 write: command; read: response */
#define CD_REG2 K_IO8(0x1F801802u)   /* bank 0 write: parameter */
#define CD_REG3 K_IO8(0x1F801803u)   /* bank 0 write: request; bank 1: interrupt flag, acknowledge */
#define DMA_DPCR K_IO32(0x1F8010F0u)
#define DMA3_MADR K_IO32(0x1F8010B0u)
#define DMA3_BCR K_IO32(0x1F8010B4u)
#define DMA3_CHCR K_IO32(0x1F8010B8u)

enum { CMD_SETLOC = 0x02, CMD_READN = 0x06, CMD_PAUSE = 0x09, CMD_INIT = 0x0A, CMD_SETMODE = 0x0E, CMD_GETID = 0x1A };
enum { INT_DATA = 1, INT_COMPLETE = 2, INT_ACK = 3, INT_ERROR = 5 };

/* Polls of the interrupt flag before a response counts as lost: far more than the slowest one the kernel waits
 * for (a Pause's second response, some 2.3 million cycles at single speed). */
#define CD_POLLS 4000000u
#define CD_ATTEMPTS 3
#define MODE_SPEED2_2048 0x80 /* double speed, 2048-byte sectors */

static uint32_t s_removed;
static uint32_t s_ready; /* the drive answered and the volume is read */
static uint32_t s_root_lba, s_root_size;
static uint8_t s_response[16];
static uint8_t s_sector[2048] __attribute__((aligned(4))); /* DMA lands here */
static uint8_t s_dir[2048];

/* ---- Driver ------------------------------------------------------------------------------------------------------- */
static uint32_t irq_flag(void) {
    CD_INDEX = 1;
    return CD_REG3 & 7u;
}

/* Reads the response, then acknowledges it in the drive (clearing the parameter FIFO too) and in I_STAT. */
static void take_response(void) {
    for (uint32_t n = 0; (CD_INDEX & 0x20u) && n < sizeof s_response; ++n) s_response[n] = CD_REG1;
    CD_INDEX = 1;
    CD_REG3 = 0x5F;
    K_I_STAT = ~4u;
}

/* The next response's number, taken and acknowledged; 0 when none comes. */
static uint32_t next_response(void) {
    for (uint32_t n = 0; n < CD_POLLS; ++n) {
        const uint32_t f = irq_flag();
        if (f) {
            take_response();
            return f;
        }
    }
    return 0;
}

/* One command with its parameters; `second` when it has a second response. 0, or -1 after the last attempt. A
 * sector that arrives in between (the stream runs until a Pause takes effect) is acknowledged and passed over. */
static int command(uint8_t cmd, const uint8_t* params, uint32_t n, int second) {
    for (int attempt = 0; attempt < CD_ATTEMPTS; ++attempt) {
        while (irq_flag()) take_response();
        CD_INDEX = 0;
        for (uint32_t i = 0; i < n; ++i) CD_REG2 = params[i];
        CD_INDEX = 0;
        CD_REG1 = cmd;
        uint32_t f;
        while ((f = next_response()) == INT_DATA) {
        }
        if (f == INT_ERROR) continue;
        if (f != INT_ACK) return -1;
        if (!second) return 0;
        while ((f = next_response()) == INT_DATA) {
        }
        if (f == INT_COMPLETE) return 0;
        if (f != INT_ERROR) return -1;
    }
    return -1;
}

static uint8_t bcd(uint32_t v) { return (uint8_t)(v / 10 * 16 + v % 10); }

/* 2048 bytes of the sector the drive holds, by DMA channel 3 into s_sector. */
static int dma_sector(void) {
    CD_INDEX = 0;
    CD_REG3 = 0x80; /* the sector into the data FIFO */
    DMA3_MADR = FN(s_sector);
    DMA3_BCR = 2048 / 4;
    DMA3_CHCR = 0x11000000u; /* to RAM, word by word, start */
    uint32_t n = 0;
    while ((DMA3_CHCR & 0x01000000u) && n < CD_POLLS) ++n;
    CD_INDEX = 0;
    CD_REG3 = 0;
    return n < CD_POLLS ? 0 : -1;
}

/* Bytes [offset, offset + n) of the extent at `lba`, through one ReadN stream. */
static int cd_read(uint32_t lba, uint32_t offset, uint8_t* dst, uint32_t n) {
    if (n == 0) return 0;
    const uint32_t first = lba + offset / 2048, skip = offset % 2048;
    const uint32_t count = (skip + n + 2047) / 2048;
    for (int attempt = 0; attempt < CD_ATTEMPTS; ++attempt) {
        const uint32_t at = first + 150;
        const uint8_t loc[3] = {bcd(at / 4500), bcd(at / 75 % 60), bcd(at % 75)};
        if (command(CMD_SETLOC, loc, 3, 0) < 0 || command(CMD_READN, 0, 0, 0) < 0) return -1;
        uint32_t got = 0, copied = 0;
        for (; got < count; ++got) {
            const uint32_t f = next_response();
            if (f != INT_DATA) break;
            if (dma_sector() < 0) break;
            const uint32_t from = got == 0 ? skip : 0;
            uint32_t take = 2048 - from;
            if (take > n - copied) take = n - copied;
            k_memcpy(dst + copied, s_sector + from, take);
            copied += take;
        }
        command(CMD_PAUSE, 0, 0, 1);
        if (got == count) return 0;
    }
    s_ready = 0;
    return -1;
}

/* ---- ISO9660 ----------------------------------------------------------------------------------------------------- */
static uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

static int mount_volume(void) {
    if (cd_read(16, 0, s_dir, 2048) < 0) return 0;
    if (s_dir[0] != 1 || k_strncmp((const char*)s_dir + 1, "CD001", 5) != 0 || s_dir[6] != 1) return 0;
    s_root_lba = le32(s_dir + 156 + 2);
    s_root_size = le32(s_dir + 156 + 10);
    return 1;
}

/* The record named `name` (n bytes, case ignored, a version suffix in the record ignored) in a directory. */
static int dir_find(uint32_t lba, uint32_t size, const char* name, uint32_t n, uint32_t* out_lba, uint32_t* out_size,
                    int* is_dir) {
    if (size == 0) size = 2048;
    for (uint32_t off = 0; off < size; off += 2048) {
        if (cd_read(lba, off, s_dir, 2048) < 0) return 0;
        for (uint32_t c = 0; c < 2048 && off + c < size;) {
            const uint32_t len = s_dir[c];
            if (len == 0 || c + len > 2048) break; /* the rest of this sector is padding */
            if (len > 32) {
                const char* id = (const char*)s_dir + c + 33;
                uint32_t idlen = s_dir[c + 32], k = 0;
                if (idlen > len - 33) idlen = len - 33;
                while (k < idlen && id[k] != ';') ++k;
                const int self_or_parent = idlen == 1 && (id[0] == 0 || id[0] == 1);
                if (!self_or_parent && k == n && k_strcasecmp_n(id, name, n) == 0) {
                    *out_lba = le32(s_dir + c + 2);
                    *out_size = le32(s_dir + c + 10);
                    *is_dir = (s_dir[c + 25] & 2) != 0;
                    return 1;
                }
            }
            c += len;
        }
    }
    return 0;
}

static int is_separator(char c) { return c == '\\' || c == '/'; }

/* A file in the root or in one directory below it: "\NAME;1", "DIR\NAME", "/dir/name". */
static int find_file(const char* path, uint32_t* lba, uint32_t* size) {
    while (is_separator(*path)) ++path;
    const char* sep = path;
    while (*sep && !is_separator(*sep)) ++sep;
    uint32_t dir_lba = s_root_lba, dir_size = s_root_size;
    int is_dir;
    const char* name = path;
    if (*sep) {
        if (!dir_find(s_root_lba, s_root_size, path, (uint32_t)(sep - path), &dir_lba, &dir_size, &is_dir) || !is_dir)
            return 0;
        name = sep + 1;
    }
    uint32_t n = 0;
    while (name[n] && name[n] != ';') {
        if (is_separator(name[n])) return 0; /* deeper than one directory */
        ++n;
    }
    if (n == 0) return 0;
    return dir_find(dir_lba, dir_size, name, n, lba, size, &is_dir) && !is_dir;
}

/* ---- CdInit, CdRemove ----------------------------------------------------------------------------------------------
 * 0 with the drive ready and the volume read; -1 without a disc (or a drive that does not answer, or after
 * CdRemove); -2 when the disc holds no ISO9660 primary volume (type 1, "CD001", version 1). */
int kernel_cd_init(void) {
    if (s_removed) return -1;
    s_ready = 0;
    DMA_DPCR |= 0x8000u; /* channel 3 on */
    while (irq_flag()) take_response();
    const uint8_t mode = MODE_SPEED2_2048;
    /* Init leaves 2340-byte sectors; GetID's last four bytes (the licence region) are not looked at. */
    if (command(CMD_INIT, 0, 0, 1) < 0 || command(CMD_GETID, 0, 0, 1) < 0 || command(CMD_SETMODE, &mode, 1, 0) < 0)
        return -1;
    if (!mount_volume()) return -2;
    s_ready = 1;
    return 0;
}

int kernel_cd_remove(void) {
    s_removed = 1;
    s_ready = 0;
    return 1;
}

/* ---- The "cdrom" device --------------------------------------------------------------------------------------- */
static int cdrom_open(void* fcb, const char* path, uint32_t mode) {
    KFile* f = (KFile*)fcb;
    if (s_removed || (mode & K_O_WRONLY) || (mode & K_O_CREAT)) return -1;
    if (!s_ready && kernel_cd_init() != 0) return -1;
    uint32_t lba, size;
    if (!find_file(path, &lba, &size)) return -1;
    f->start = lba;
    f->size = size;
    f->position = 0;
    return 0;
}

static int cdrom_inout(void* fcb, int command) {
    KFile* f = (KFile*)fcb;
    if (command != 1 || s_removed) return -1;
    if (f->position >= f->size) return 0;
    uint32_t n = f->length;
    if (n > f->size - f->position) n = f->size - f->position;
    if (cd_read(f->start, f->position, (uint8_t*)f->buffer, n) < 0) return -1;
    f->position += n;
    return (int)n;
}

KDevice kernel_dev_cdrom = {"cdrom", 0x14, 2048, "CD-ROM (ISO9660)", 0, cdrom_open, cdrom_inout, 0, 0, 0, 0, 0, 0, 0,
                            0, 0, 0, 0, 0, 0};
