/* Files and devices, run in place from the ROM: open, lseek, read, write, close, ioctl and their companions (A0h
 * 00h-09h, 3Bh, 3Dh, B0h 32h-3Eh), firstfile, nextfile, erase and format (B0h 41h-45h), AddDrv, DelDrv and the
 * device list (B0h 47h-49h), and the TTY device behind fds 0 and 1. A path names its device first: "tty:",
 * "cdrom:", "bu00:", "bu10:" (letters, then the unit in hexadecimal, then a colon). Called through the call
 * vectors and by the boot. Guest code. */
#include "kernel.h"

#define K_MAX_FILES 16
#define K_MAX_DEVICES 10

static KFile s_files[K_MAX_FILES];
static KDevice* s_devices[K_MAX_DEVICES];
static KDevice* s_listing; /* the device of the last firstfile, for nextfile */
static KFile s_scratch;   /* the file block of calls that open nothing (firstfile, erase, format) */

/* ---- The TTY device ------------------------------------------------------------------------------------------------ */
static int tty_open(void* fcb, const char* path, uint32_t mode) {
    (void)fcb, (void)path, (void)mode;
    return 0;
}

/* Writing sends the bytes; there is no input, so a read gets nothing. */
static int tty_inout(void* fcb, int command) {
    KFile* f = (KFile*)fcb;
    if (command != 2) return 0;
    kernel_tty_write((const void*)f->buffer, f->length);
    return (int)f->length;
}

static int tty_ioctl(void* fcb, uint32_t command, uint32_t arg) {
    (void)fcb, (void)command, (void)arg;
    return 0;
}

KDevice kernel_dev_tty = {"tty", 0x01, 1, "TTY (expansion 2 DUART)", 0, tty_open, tty_inout, 0, tty_ioctl, 0, 0, 0, 0,
                          0, 0, 0, 0, 0, 0, 0};

/* ---- Devices ------------------------------------------------------------------------------------------------------ */
static KDevice* find_device(const char* name, uint32_t n) {
    for (uint32_t i = 0; i < K_MAX_DEVICES; ++i) {
        KDevice* d = s_devices[i];
        if (d && d->name && k_strlen(d->name) == n && k_strcasecmp_n(d->name, name, n) == 0) return d;
    }
    return 0;
}

/* The device a path names, its unit and the rest of the path after the colon; 0 when it names none. */
static KDevice* parse_path(const char* path, uint32_t* unit, const char** rest) {
    if (!path) return 0;
    uint32_t n = 0;
    while ((path[n] >= 'a' && path[n] <= 'z') || (path[n] >= 'A' && path[n] <= 'Z')) ++n;
    const char* p = path + n;
    uint32_t u = 0;
    for (; (*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f') || (*p >= 'A' && *p <= 'F'); ++p)
        u = u * 16 + (uint32_t)(*p <= '9' ? *p - '0' : k_toupper(*p) - 'A' + 10);
    if (*p != ':' || n == 0) return 0;
    *unit = u;
    *rest = p + 1;
    return find_device(path, n);
}

int kernel_add_device(KDevice* d) {
    if (!d || !d->name || find_device(d->name, k_strlen(d->name))) return 0;
    for (uint32_t i = 0; i < K_MAX_DEVICES; ++i) {
        if (s_devices[i]) continue;
        s_devices[i] = d;
        if (d->init) d->init();
        return 1;
    }
    return 0;
}

int kernel_del_device(const char* name) {
    if (!name) return 0;
    for (uint32_t i = 0; i < K_MAX_DEVICES; ++i) {
        KDevice* d = s_devices[i];
        if (!d || k_strcasecmp_n(d->name, name, 0xFFFFFFFFu) != 0) continue;
        s_devices[i] = 0;
        for (uint32_t f = 0; f < K_MAX_FILES; ++f)
            if (s_files[f].device == d) s_files[f].mode = 0;
        if (s_listing == d) s_listing = 0;
        return 1;
    }
    return 0;
}

void kernel_print_devices(void) {
    for (uint32_t i = 0; i < K_MAX_DEVICES; ++i)
        if (s_devices[i]) kernel_printf("\t%s:\t%s\n", s_devices[i]->name, s_devices[i]->description);
}

void kernel_dev_init(void) {
    for (uint32_t i = 0; i < K_MAX_DEVICES; ++i) s_devices[i] = 0;
    for (uint32_t i = 0; i < K_MAX_FILES; ++i) s_files[i].mode = 0;
    kernel_add_device(&kernel_dev_tty);
    kernel_add_device(&kernel_dev_cdrom);
    kernel_add_device(&kernel_dev_bu);
    for (uint32_t fd = 0; fd < 2; ++fd) {
        KFile* f = &s_files[fd];
        k_memset(f, 0, sizeof *f);
        f->mode = fd == 0 ? K_O_RDONLY : K_O_WRONLY;
        f->device = &kernel_dev_tty;
        f->fd = fd;
    }
}

/* ---- Files ---------------------------------------------------------------------------------------------------------- */
static KFile* file_of(int fd) {
    return fd >= 0 && fd < K_MAX_FILES && s_files[fd].mode && s_files[fd].device ? &s_files[fd] : 0;
}

int kernel_open(const char* path, uint32_t mode) {
    uint32_t unit;
    const char* rest;
    KDevice* d = parse_path(path, &unit, &rest);
    if (!d || !d->open) return -1;
    for (int fd = 0; fd < K_MAX_FILES; ++fd) {
        KFile* f = &s_files[fd];
        if (f->mode) continue;
        k_memset(f, 0, sizeof *f);
        f->mode = mode ? mode : K_O_RDONLY;
        f->unit = unit;
        f->device = d;
        f->device_flags = d->flags;
        f->fd = (uint32_t)fd;
        if (d->open(f, rest, mode) < 0) {
            f->mode = 0;
            return -1;
        }
        return fd;
    }
    return -1;
}

static int transfer(int fd, void* buf, uint32_t n, int command) {
    KFile* f = file_of(fd);
    const uint32_t need = command == 1 ? K_O_RDONLY : K_O_WRONLY;
    if (!f || !(f->mode & need) || !f->device->inout || (!buf && n)) return -1;
    f->buffer = FN(buf);
    f->length = n;
    return f->device->inout(f, command);
}

int kernel_read(int fd, void* dst, uint32_t n) { return transfer(fd, dst, n, 1); }
int kernel_write(int fd, const void* src, uint32_t n) { return transfer(fd, (void*)src, n, 2); }

/* whence 0 from the start, 1 from the position, 2 from the end; the new position, or -1 before the start. */
int kernel_lseek(int fd, int32_t offset, int whence) {
    KFile* f = file_of(fd);
    if (!f || whence < 0 || whence > 2) return -1;
    const int32_t base = whence == 0 ? 0 : whence == 1 ? (int32_t)f->position : (int32_t)f->size;
    const int32_t to = base + offset;
    if (to < 0) return -1;
    f->position = (uint32_t)to;
    return to;
}

int kernel_close(int fd) {
    KFile* f = file_of(fd);
    if (!f) return -1;
    if (f->device->close) f->device->close(f);
    f->mode = 0;
    return fd;
}

int kernel_ioctl(int fd, uint32_t command, uint32_t arg) {
    KFile* f = file_of(fd);
    if (!f || !f->device->ioctl) return -1;
    return f->device->ioctl(f, command, arg);
}

int kernel_isatty(int fd) {
    KFile* f = file_of(fd);
    return f && (f->device->flags & 0x01) ? 1 : 0;
}

int kernel_getc(int fd) {
    uint8_t c;
    return kernel_read(fd, &c, 1) == 1 ? c : -1;
}

int kernel_putc(int c, int fd) {
    const uint8_t b = (uint8_t)c;
    return kernel_write(fd, &b, 1) == 1 ? b : -1;
}

int kernel_getchar(void) { return kernel_getc(0); }

/* A line from fd 0 without its line feed; null when nothing could be read. */
char* kernel_gets(char* dst) {
    if (!dst) return 0;
    uint32_t n = 0;
    for (int c; (c = kernel_getc(0)) >= 0 && c != '\n';) dst[n++] = (char)c;
    dst[n] = 0;
    return n ? dst : 0;
}

/* ---- Directory calls ---------------------------------------------------------------------------------------------- */
static KDevice* scratch_for(const char* path, const char** rest) {
    uint32_t unit;
    KDevice* d = parse_path(path, &unit, rest);
    if (!d) return 0;
    k_memset(&s_scratch, 0, sizeof s_scratch);
    s_scratch.unit = unit;
    s_scratch.device = d;
    s_scratch.mode = K_O_RDONLY;
    return d;
}

KDirEntry* kernel_firstfile(const char* pattern, KDirEntry* entry) {
    const char* rest;
    KDevice* d = scratch_for(pattern, &rest);
    s_listing = 0;
    if (!d || !d->firstfile || !entry) return 0;
    s_listing = d;
    return (KDirEntry*)d->firstfile(&s_scratch, rest, entry);
}

KDirEntry* kernel_nextfile(KDirEntry* entry) {
    if (!s_listing || !s_listing->nextfile || !entry) return 0;
    return (KDirEntry*)s_listing->nextfile(entry);
}

int kernel_erase(const char* path) {
    const char* rest;
    KDevice* d = scratch_for(path, &rest);
    return d && d->erase ? d->erase(&s_scratch, rest) : 0;
}

int kernel_format(const char* path) {
    const char* rest;
    KDevice* d = scratch_for(path, &rest);
    return d && d->format ? d->format(&s_scratch) : 0;
}
