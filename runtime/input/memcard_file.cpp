// The memory-card image files: the two card slots, loading a card file (with its extension block), blank cards
// for missing files, frame access for the card protocol, the write-through of a changed card by an atomic
// replace, rebinding, and the read-only views of the launcher and the debug server. Nothing here may lose or
// corrupt a card: an existing file is only ever replaced whole, by a complete new image, through a rename.
// Called by the host front end (start-up, exit), the card protocol (every written frame), the launcher and the
// debug server. Guest thread, except memcard_summary_path (any thread).
//
// Index: slots · paths and folders · the lock · blank card · loading · publishing · flushing · frames · binding · views
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "input/memcard.h"
#include "input/sio_internal.h"
#include "platform/plat_file.h"

// ---- Slots ---------------------------------------------------------------------------------------------------------
namespace {

struct CardSlot {
    uint8_t image[MEMCARD_BYTES];
    char path[MEMCARD_PATH_MAX];  // empty: no file bound
    char file[MEMCARD_PATH_MAX];  // the file the path names, its links followed once at bind: read, locked, replaced
    uint32_t present;             // a card is loaded and answers on the port
    uint32_t dirty;               // changed since the last successful flush
    uint8_t* ext;                 // the block after the image, owned by the slot (null when none)
    uint32_t ext_len;
    uint32_t flush_refused;       // the file's extension block was not kept: the file must not be rewritten
    uint32_t codec_failed;        // the codec rejected the card, or was installed after it was loaded
    int32_t last_flush_result;    // 0 success, -1 write failed, -2 flush refused
    int32_t write_failing;        // a failure was reported on stderr and no write has succeeded since
    char refusal[96];             // why the last bind left the port empty; empty when it did not
    char refusal_shown[64];       // the same as a player reads it on the screen
};

CardSlot s_cards[2];
// Per port, the open "<path>.lock" this process holds locked (-1: none); apart from the slots, which are cleared whole.
int s_lock_fd[2] = {-1, -1};
MemcardExtensionLoad s_ext_load = nullptr;
MemcardExtensionSave s_ext_save = nullptr;

inline bool valid_port(int port) { return unsigned(port) <= 1; }
inline bool codec_installed() { return s_ext_load && s_ext_save; }

void free_extension(CardSlot& s) {
    std::free(s.ext);
    s.ext = nullptr;
    s.ext_len = 0;
}

void release_lock(int port) {
    if (s_lock_fd[port] >= 0) ::close(s_lock_fd[port]);  // closing the last descriptor of it drops the lock
    s_lock_fd[port] = -1;
}

void clear_slot(CardSlot& s) {
    free_extension(s);
    std::memset(&s, 0, sizeof s);
}

// ---- Paths and folders -------------------------------------------------------------------------------------------
// Copies `path` into a 512-byte slot path; a longer path is refused with one line on stderr (a cut path would
// name another file).
bool copy_path(char (&dst)[MEMCARD_PATH_MAX], const char* path, int port) {
    const size_t n = std::strlen(path);
    if (n >= MEMCARD_PATH_MAX) {
        std::fprintf(stderr, "tovrik: memory card %d: the path is %zu characters long, more than %d; refused\n",
                     port + 1, n, MEMCARD_PATH_MAX - 1);
        return false;
    }
    std::memcpy(dst, path, n + 1);
    return true;
}

void make_dir(const char* path) { ::mkdir(path, 0777); }

// Binds `path` to the slot: its name, and the file it names. A card behind a link is the file at the link's end,
// resolved once here: that file is read, locked and replaced (its temporaries beside it), so the link stays a link
// and every save reaches the card it points at. False (the slot unbound) when either does not fit.
bool bind_path(CardSlot& s, const char* path, int port) {
    s.path[0] = s.file[0] = 0;
    if (!copy_path(s.path, path, port)) return false;
    const std::string file = plat_follow_links(path).string();
    if (!copy_path(s.file, file.c_str(), port)) {
        s.path[0] = 0;
        return false;
    }
    if (file != path)
        std::printf("tovrik: memory card %d: %s links to %s; that file is the card\n", port + 1, path, s.file);
    return true;
}

void unbind(CardSlot& s) { s.path[0] = s.file[0] = 0; }

// The port stays empty: `why` for the terminal's lines and the debug server, `shown` for the player on the screen.
void refuse(CardSlot& s, const char* why, const char* shown) {
    std::snprintf(s.refusal, sizeof s.refusal, "%s", why);
    std::snprintf(s.refusal_shown, sizeof s.refusal_shown, "%s", shown);
}

// One card file, whatever its names: the same file on disk, or (while one is missing) the same name.
bool same_file(const char* a, const char* b) {
    struct stat sa, sb;
    if (::stat(a, &sa) == 0 && ::stat(b, &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return std::strcmp(a, b) == 0;
}

// Opens a card file for reading, regular files only (a pipe would hold the open, a folder reads as nothing): the
// stream, or null with errno set (EINVAL for a file that is not regular, `*kind` then saying what it is).
FILE* open_card_file(const char* path, const char** kind) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        if (kind) *kind = plat_file_kind(st.st_mode);
        ::close(fd);
        errno = EINVAL;
        return nullptr;
    }
    FILE* f = ::fdopen(fd, "rb");
    if (!f) ::close(fd);
    return f;
}

// ---- The lock ----------------------------------------------------------------------------------------------------
// One program at a time on a card file: two copies on one file would each write their own image over the other's.
// The lock lies on "<card>.lock" beside the card file itself (the card is replaced by a new file at every write, and
// a lock on the old one would not be seen; a linked card's lock lies beside its target, where every program that
// follows the link finds it), which names the holder's process; the system drops it when the holder ends, however it
// ends, and at an exec (the descriptor is close-on-exec). True when this slot holds it, or when the lock file cannot
// be created at all (a card in a read-only folder is not written anyway); false, with the refusal set and one line on
// stderr, when another holds it or the lock's name is not a regular file (a link there is never followed).
bool take_lock(CardSlot& s, int port) {
    // The lock this port holds already (bound again to the same card, or inherited by a forked child) stays.
    if (s_lock_fd[port] >= 0 && ::flock(s_lock_fd[port], LOCK_EX | LOCK_NB) == 0) return true;
    release_lock(port);
    const std::string lock = std::string(s.file) + ".lock";
    const PlatFileLock l = plat_lock_file_try(lock);
    if (l.state == PlatFileLock::Taken) {
        s_lock_fd[port] = l.fd;
        return true;
    }
    if (l.state == PlatFileLock::Unavailable) return true;
    if (l.state == PlatFileLock::NotRegular) {
        const char* slash = std::strrchr(lock.c_str(), '/');
        const std::string name = slash ? slash + 1 : lock;
        refuse(s, (name + " is not a regular file").c_str(), "its lock file is not a regular file");
        std::fprintf(stderr, "tovrik: memory card %d: %s is not a regular file (%s); the port stays empty and the card "
                     "is kept\n", port + 1, lock.c_str(), l.kind);
        return false;
    }
    const int other = port ^ 1;
    char why[96];
    if (l.holder == long(::getpid()) && s_lock_fd[other] >= 0 && same_file(s_cards[other].file, s.file)) {
        std::snprintf(why, sizeof why, "already in slot %d", other + 1);
        char shown[64];
        std::snprintf(shown, sizeof shown, "the same file as card %d", other + 1);
        refuse(s, why, shown);
    } else if (l.holder > 0) {
        std::snprintf(why, sizeof why, "in use by process %ld", l.holder);
        refuse(s, why, "in use by another copy of the game");
    } else {
        refuse(s, "in use by another program", "in use by another program");
    }
    std::fprintf(stderr, "tovrik: memory card %d: %s is %s; the port stays empty and the file is kept\n", port + 1,
                 s.path, s.refusal);
    return false;
}

// ---- Blank card --------------------------------------------------------------------------------------------------
void seal_frame(uint8_t* frame) {
    uint8_t x = 0;
    for (int i = 0; i < 127; ++i) x ^= frame[i];
    frame[127] = x;
}

// ---- Publishing --------------------------------------------------------------------------------------------------
bool write_all(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Writes the image and `ext` to a fresh temporary beside the card ("<path>.tmp.<pid>.<sequence>", created
// exclusively, owner read and write) and moves it to the card's path: over the old file with `replace`, or only
// where no file exists without it. 0, or -1 with the old file (if any) intact and no temporary left.
int publish_image(const CardSlot& s, const uint8_t* ext, uint32_t ext_len, bool replace, std::string* err) {
    char tmp[MEMCARD_PATH_MAX + 64];
    for (int attempt = 0; attempt < 32; ++attempt) {
        const uint32_t seq = ++g_memcard_publish_seq;
        std::snprintf(tmp, sizeof tmp, "%s.tmp.%lu.%u", s.file, (unsigned long)::getpid(), seq);
        const int fd = ::open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (err) *err = std::string("cannot create ") + tmp + ": " + std::strerror(errno);
            continue;
        }
        if (!write_all(fd, s.image, MEMCARD_BYTES) || (ext_len && !write_all(fd, ext, ext_len))) {
            if (err) *err = std::string("cannot write ") + tmp + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(tmp);
            return -1;
        }
        return plat_commit_move(fd, tmp, s.file, replace, err) ? 0 : -1;
    }
    return -1;
}

// The atomic replace of a card file by its slot's image and `ext`.
int publish_card(CardSlot& s, const uint8_t* ext, uint32_t ext_len, int port) {
    std::string err;
    const int r = publish_image(s, ext, ext_len, true, &err);
    // One line when writing starts to fail, not one per frame; the guest sees every failure as 'N'.
    if (r != 0 && !s.write_failing)
        std::fprintf(stderr, "tovrik: memory card %d: %s; the card stays in memory and the file is unchanged\n",
                     port + 1, err.c_str());
    s.write_failing = r != 0;
    return r;
}

// A missing card file gets a blank card, written completely before it appears under its name, and never over a
// file that appeared meanwhile: a crash leaves no short card behind.
void create_blank_card(CardSlot& s, int port) {
    memcard_format(s.image);
    std::string err;
    if (publish_image(s, nullptr, 0, false, &err) != 0) {
        std::fprintf(stderr, "tovrik: memory card %d: cannot create a blank card at %s: %s; the port stays empty\n",
                     port + 1, s.path, err.c_str());
        refuse(s, "no blank card could be created", "a blank card cannot be created there");
        return;
    }
    s.present = 1;
    if (codec_installed() && s_ext_load(port, s.image, nullptr, 0) < 0) s.codec_failed = 1;
}

// Loads the bound path of a slot; an existing file that cannot be read or is short is left alone, and so is one
// that another program holds or the other port has already. A port left empty keeps why in its refusal.
void bind_and_load(int port) {
    CardSlot& s = s_cards[port];
    s.refusal[0] = s.refusal_shown[0] = 0;
    const int other = port ^ 1;
    if (s_cards[other].path[0] && !s_cards[other].refusal[0] && same_file(s_cards[other].file, s.file)) {
        char why[96], shown[64];
        std::snprintf(why, sizeof why, "already in slot %d", other + 1);
        std::snprintf(shown, sizeof shown, "the same file as card %d", other + 1);
        refuse(s, why, shown);
        std::fprintf(stderr, "tovrik: memory card %d: %s is %s (one file: %s); the port stays empty\n", port + 1,
                     s.path, s.refusal, s.file);
        release_lock(port);  // one this port kept from its last bind to that file is the other port's to hold now
        return;
    }
    if (!take_lock(s, port)) return;
    const char* kind = "";
    FILE* f = open_card_file(s.file, &kind);
    if (!f) {
        const int e = errno;
        if (e == ENOENT) {
            create_blank_card(s, port);
            return;
        }
        if (e == EINVAL) {
            std::fprintf(stderr, "tovrik: memory card %d: %s is not a regular file (%s); the port stays empty and it "
                         "is kept\n", port + 1, s.path, kind);
            refuse(s, (std::string("not a card image (") + kind + ")").c_str(), "not a card image");
            return;
        }
        std::fprintf(stderr, "tovrik: memory card %d: cannot open %s: %s; the port stays empty and the file is kept\n",
                     port + 1, s.path, std::strerror(e));
        refuse(s, (std::string("cannot be opened (") + std::strerror(e) + ")").c_str(), "cannot be read");
        return;
    }
    if (load_card_image(port, f) == 0) {
        s.present = 1;
    } else {
        std::fprintf(stderr,
                     "tovrik: memory card %d: %s is not a card image (shorter than %d bytes, or unreadable); the port "
                     "stays empty and the file is kept\n",
                     port + 1, s.path, MEMCARD_BYTES);
        refuse(s, "not a card image", "not a card image");
    }
    std::fclose(f);
}

}  // namespace

uint32_t g_memcard_publish_seq = 0;

extern "C" {

// ---- Paths and folders -------------------------------------------------------------------------------------------
void memcard_ensure_dir(const char* folder) {
    if (!folder || !*folder) return;
    char p[MEMCARD_PATH_MAX];
    const size_t n = std::strlen(folder);
    if (n >= MEMCARD_PATH_MAX) {
        std::fprintf(stderr, "tovrik: memory cards: the folder path is %zu characters long, more than %d; refused\n",
                     n, MEMCARD_PATH_MAX - 1);
        return;
    }
    std::memcpy(p, folder, n + 1);
    size_t len = n;
    while (len > 1 && (p[len - 1] == '/' || p[len - 1] == '\\')) p[--len] = 0;
    for (size_t i = 1; i < len; ++i) {
        if (p[i] != '/' && p[i] != '\\') continue;
        if (i == 2 && p[1] == ':') continue;  // a drive root
        p[i] = 0;
        make_dir(p);
        p[i] = '/';
    }
    make_dir(p);
}

// ---- Blank card --------------------------------------------------------------------------------------------------
void memcard_format(uint8_t* image) {
    if (!image) return;
    std::memset(image, 0, 64 * MEMCARD_FRAME_BYTES);
    std::memset(image + 64 * MEMCARD_FRAME_BYTES, 0xFF, (MEMCARD_FRAMES - 64) * MEMCARD_FRAME_BYTES);
    image[0] = 'M';
    image[1] = 'C';
    for (int f = 1; f <= 15; ++f) {  // free directory entries
        uint8_t* d = image + f * MEMCARD_FRAME_BYTES;
        d[0] = 0xA0;
        d[8] = d[9] = 0xFF;
    }
    for (int f = 16; f <= 35; ++f) {  // empty broken-frame list
        uint8_t* d = image + f * MEMCARD_FRAME_BYTES;
        d[0] = d[1] = d[2] = d[3] = 0xFF;
        d[8] = d[9] = 0xFF;
    }
    for (int f = 0; f < 63; ++f) seal_frame(image + f * MEMCARD_FRAME_BYTES);
    std::memcpy(image + 63 * MEMCARD_FRAME_BYTES, image, MEMCARD_FRAME_BYTES);
}

int memcard_format_file(const char* path) {
    if (!path || !*path) return -1;
    uint8_t* image = static_cast<uint8_t*>(std::malloc(MEMCARD_BYTES));
    if (!image) return -1;
    memcard_format(image);
    int r = -1;
    if (FILE* f = std::fopen(path, "wb")) {
        const bool wrote = std::fwrite(image, 1, MEMCARD_BYTES, f) == MEMCARD_BYTES;
        const bool flushed = std::fflush(f) == 0;
        const bool closed = std::fclose(f) == 0;
        r = wrote && flushed && closed ? 0 : -1;
    }
    std::free(image);
    return r;
}

// ---- Loading -----------------------------------------------------------------------------------------------------
void memcard_init_slots(const char* folder, const MemcardSlotPaths* paths) {
    // A port bound again to the card it had keeps its lock through the rebind: no moment for another to take it.
    std::string before[2] = {s_cards[0].file, s_cards[1].file};
    clear_slot(s_cards[0]);
    clear_slot(s_cards[1]);
    memcard_ensure_dir(folder);
    for (int port = 0; port < 2; ++port) {
        CardSlot& s = s_cards[port];
        const int32_t enable = paths ? (port ? paths->enable2 : paths->enable1) : 1;
        if (!enable) continue;
        const char* explicit_path = paths ? (port ? paths->path2 : paths->path1) : nullptr;
        std::string path;
        if (explicit_path && *explicit_path) path = explicit_path;
        else if (folder && *folder) path = std::string(folder) + "/card" + std::to_string(port + 1) + ".mcd";
        else continue;
        if (!bind_path(s, path.c_str(), port)) continue;
        if (s.file != before[port]) release_lock(port);
        bind_and_load(port);
    }
    for (int port = 0; port < 2; ++port)
        if (!s_cards[port].path[0]) release_lock(port);
}

void memcard_init(const char* folder) { memcard_init_slots(folder, nullptr); }

int load_card_image(int port, FILE* f) {
    if (!valid_port(port) || !f) return -1;
    CardSlot& s = s_cards[port];
    free_extension(s);
    s.flush_refused = 0;
    s.codec_failed = 0;
    if (std::fread(s.image, 1, MEMCARD_BYTES, f) != MEMCARD_BYTES) return -1;
    const int c = std::fgetc(f);
    if (c == EOF) {
        if (std::ferror(f)) {
            s.flush_refused = 1;
            return 0;
        }
    } else {
        // One byte more than an extension may hold tells a block that is too long from one that fits.
        uint8_t* block = static_cast<uint8_t*>(std::malloc(MEMCARD_BYTES + 1));
        if (!block) {
            s.flush_refused = 1;
            return 0;
        }
        block[0] = uint8_t(c);
        const size_t got = 1 + std::fread(block + 1, 1, MEMCARD_BYTES, f);
        if (got > MEMCARD_BYTES || std::ferror(f)) {
            std::free(block);
            s.flush_refused = 1;
            return 0;
        }
        s.ext = block;
        s.ext_len = uint32_t(got);
    }
    if (codec_installed() && s_ext_load(port, s.image, s.ext, s.ext_len) < 0) s.codec_failed = 1;
    return 0;
}

// ---- Flushing ----------------------------------------------------------------------------------------------------
void memcard_flush(int port) {
    if (!valid_port(port)) return;
    CardSlot& s = s_cards[port];
    if (!s.dirty || !s.path[0]) return;
    if (s.flush_refused || s.codec_failed) {
        s.last_flush_result = -2;
        return;
    }
    if (!codec_installed()) {
        s.last_flush_result = publish_card(s, s.ext, s.ext_len, port);
        if (s.last_flush_result == 0) s.dirty = 0;
        return;
    }
    uint8_t* block = static_cast<uint8_t*>(std::malloc(MEMCARD_BYTES));
    if (!block) {
        s.last_flush_result = -1;
        return;
    }
    const uint32_t len = uint32_t(s_ext_save(port, s.image, block, MEMCARD_BYTES));
    if (len > MEMCARD_BYTES) {
        std::free(block);
        s.last_flush_result = -2;
        return;
    }
    s.last_flush_result = publish_card(s, block, len, port);
    if (s.last_flush_result != 0) {
        std::free(block);
        return;
    }
    s.dirty = 0;
    free_extension(s);
    s.ext = block;
    s.ext_len = len;
}

void memcard_flush_all(void) {
    memcard_flush(0);
    memcard_flush(1);
}

int32_t memcard_last_flush_result(int port) { return valid_port(port) ? s_cards[port].last_flush_result : -1; }

void memcard_release_all(void) {
    memcard_flush_all();
    for (int port = 0; port < 2; ++port) {
        clear_slot(s_cards[port]);
        release_lock(port);
    }
}

const char* memcard_refusal(int port) {
    return valid_port(port) && s_cards[port].refusal[0] ? s_cards[port].refusal : nullptr;
}

const char* memcard_refusal_shown(int port) {
    return valid_port(port) && s_cards[port].refusal_shown[0] ? s_cards[port].refusal_shown : nullptr;
}

// ---- Frames ------------------------------------------------------------------------------------------------------
uint32_t memcard_is_present(int port) { return valid_port(port) ? s_cards[port].present : 0; }

int memcard_read_sector(int port, uint32_t frame, uint8_t out[128]) {
    if (!valid_port(port) || frame >= MEMCARD_FRAMES || !s_cards[port].present || !out) return -1;
    std::memcpy(out, s_cards[port].image + frame * MEMCARD_FRAME_BYTES, MEMCARD_FRAME_BYTES);
    return 0;
}

int memcard_write_sector(int port, uint32_t frame, const uint8_t data[128]) {
    if (!valid_port(port) || frame >= MEMCARD_FRAMES || !s_cards[port].present || !data) return -1;
    std::memcpy(s_cards[port].image + frame * MEMCARD_FRAME_BYTES, data, MEMCARD_FRAME_BYTES);
    s_cards[port].dirty = 1;
    return 0;
}

int memcard_export_raw(int port, uint8_t out[131072]) {
    if (!valid_port(port) || !s_cards[port].present || !out) return -1;
    std::memcpy(out, s_cards[port].image, MEMCARD_BYTES);
    return 0;
}

int memcard_import_raw(int port, const uint8_t image[131072]) {
    if (!valid_port(port) || !image || !s_cards[port].path[0]) return -1;
    CardSlot& s = s_cards[port];
    std::memcpy(s.image, image, MEMCARD_BYTES);
    free_extension(s);
    s.codec_failed = 0;
    if (codec_installed() && s_ext_load(port, s.image, nullptr, 0) < 0) s.codec_failed = 1;
    s.present = 1;
    s.dirty = 1;
    memcard_flush(port);
    return s.last_flush_result;
}

// ---- Binding -----------------------------------------------------------------------------------------------------
int memcard_rebind_dir(const char* folder) {
    if (!folder || !*folder) return -1;
    if (std::strlen(folder) >= MEMCARD_PATH_MAX) {
        std::fprintf(stderr, "tovrik: memory cards: the folder path is too long; refused\n");
        return -1;
    }
    memcard_ensure_dir(folder);
    for (int port = 0; port < 2; ++port) {
        CardSlot& s = s_cards[port];
        // A card that was never loaded has no image worth writing: its old file (if any) stays the card.
        if (!s.present) continue;
        const std::string path = std::string(folder) + "/card" + std::to_string(port + 1) + ".mcd";
        if (!bind_path(s, path.c_str(), port)) continue;
        release_lock(port);
        if (!take_lock(s, port)) {  // another program's card there is not written over
            unbind(s);
            continue;
        }
        s.dirty = 1;
        memcard_flush(port);
    }
    return 0;
}

int memcard_rebind_paths(const char* path1, const char* path2) {
    const char* paths[2] = {path1, path2};
    for (int port = 0; port < 2; ++port)
        if (paths[port] && std::strlen(paths[port]) >= MEMCARD_PATH_MAX) {
            std::fprintf(stderr, "tovrik: memory card %d: the path is too long; no path was changed\n", port + 1);
            return -1;
        }
    for (int port = 0; port < 2; ++port)
        if (paths[port] && *paths[port] && bind_path(s_cards[port], paths[port], port)) {
            release_lock(port);
            if (!take_lock(s_cards[port], port)) unbind(s_cards[port]);
        }
    return 0;
}

int memcard_rebind_path(int port, const char* path) {
    if (!valid_port(port)) return -1;
    CardSlot& s = s_cards[port];
    if (!path || !*path) {
        release_lock(port);
        unbind(s);
        s.present = 0;
        s.dirty = 0;
        return 0;
    }
    if (!bind_path(s, path, port)) return -1;
    release_lock(port);
    if (!take_lock(s, port)) {
        unbind(s);
        s.present = 0;
        return -1;
    }
    // The folder the card is written in: a linked card's is its target's.
    const char* sep = std::strrchr(s.file, '/');
    const char* bs = std::strrchr(s.file, '\\');
    if (bs && (!sep || bs > sep)) sep = bs;
    if (sep && sep != s.file) memcard_ensure_dir(std::string(s.file, size_t(sep - s.file)).c_str());
    return 0;
}

int memcard_reload_bound(void) {
    for (int port = 0; port < 2; ++port) {
        CardSlot& s = s_cards[port];
        FILE* f = s.path[0] ? open_card_file(s.file, nullptr) : nullptr;
        if (f) {
            s.present = load_card_image(port, f) == 0;
            s.dirty = 0;
            std::fclose(f);
            continue;
        }
        free_extension(s);
        s.present = s.dirty = s.flush_refused = s.codec_failed = 0;
    }
    return 0;
}

void memcard_set_extension_codec(MemcardExtensionLoad load, MemcardExtensionSave save) {
    const bool install = load && save;
    s_ext_load = install ? load : nullptr;
    s_ext_save = install ? save : nullptr;
    // A card loaded before the codec had its extension read raw: it must be reloaded before it may be written.
    for (CardSlot& s : s_cards)
        if (!install) s.codec_failed = 0;
        else if (s.present) s.codec_failed = 1;
}

int memcard_extension_codec_active(void) { return codec_installed() ? 1 : 0; }

// ---- Views -------------------------------------------------------------------------------------------------------
int memcard_summary_path(const char* path, MemcardSummary* out) {
    if (!out) return -1;
    std::memset(out, 0, sizeof *out);
    out->total_entries = 15;
    if (!path || !*path) return 0;
    FILE* f = open_card_file(path, nullptr);
    if (!f) {
        struct stat st;
        out->exists = errno == EINVAL && ::stat(path, &st) == 0;  // there, but no card file to read
        return 0;
    }
    out->exists = 1;
    uint8_t* image = static_cast<uint8_t*>(std::malloc(MEMCARD_BYTES));
    if (!image) {
        std::fclose(f);
        return 0;
    }
    const size_t got = std::fread(image, 1, MEMCARD_BYTES, f);
    std::fclose(f);
    out->size_bytes = int64_t(got);
    if (got == MEMCARD_BYTES && image[0] == 'M' && image[1] == 'C') {
        out->valid = 1;
        for (int e = 0; e < 15; ++e) {
            const uint8_t b = image[(e + 1) * MEMCARD_FRAME_BYTES];
            out->used[e] = (b & 0xF0) == 0x50;
            out->used_entries += out->used[e];
        }
    }
    std::free(image);
    struct stat st;
    if (::stat(path, &st) == 0) {
        out->mtime_s = int64_t(st.st_mtime);
        out->size_bytes = int64_t(st.st_size);
    }
    return 0;
}

int memcard_debug_info(int port, char* out_path, uint8_t out_header[2], uint32_t* present, uint32_t* dirty) {
    if (!valid_port(port)) return -1;
    const CardSlot& s = s_cards[port];
    if (out_path) std::memcpy(out_path, s.path, MEMCARD_PATH_MAX);
    if (out_header) {
        out_header[0] = s.image[0];
        out_header[1] = s.image[1];
    }
    if (present) *present = s.present;
    if (dirty) *dirty = s.dirty;
    return 0;
}

uint32_t memcard_debug_read_buffer(int port, uint32_t offset, uint32_t length, uint8_t* out) {
    if (!valid_port(port) || !s_cards[port].present || offset >= MEMCARD_BYTES || !length || !out) return 0;
    if (length > MEMCARD_BYTES - offset) length = MEMCARD_BYTES - offset;
    std::memcpy(out, s_cards[port].image + offset, length);
    return length;
}

}  // extern "C"
