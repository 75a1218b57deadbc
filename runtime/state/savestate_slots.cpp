// Save slots on disk: the per-BIOS folder and the one-time migration of older slot files into it, the disc and
// content scopes in slot names, and each slot's image, thumbnail and HD residency files. Called by the host front
// end (configuration, scopes), the save-state menu and the request service (savestate_queue.cpp). Guest thread.
//
// Sections: state and names; folders; configuration and migration; scopes; slot files; thumbnail; HD residency.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/machine_renderer_calls.h"
#include "gpu/gpu.h"
#include "state/boot_state.h"
#include "state/boot_state_internal.h"
#include "state/savestate.h"
#include "state/savestate_internal.h"

namespace {

// ---- State and names ----------------------------------------------------------------------------------------------
constexpr size_t kPathMax = 512;     // folders keep at most 511 characters
constexpr size_t kSlotPathMax = 599; // a longer slot path is refused
constexpr size_t kSlotMaxBytes = 16u << 20;
constexpr size_t kSidecarMaxBytes = 64u << 20;

bool s_configured = false;
uint32_t s_bios_checksum = 0;
uint32_t s_entry_pc = 0;
char s_root[kPathMax] = "";
char s_bios_token[32] = "";
uint32_t s_openbios_wordsum = 0;
// Folder of the slot files. Empty means the current directory, and names are then built without a
// leading slash.
char s_dir[kPathMax] = "";
char s_disc_token[24] = "";
char s_content_token[72] = "";
bool s_content_scope_valid = true;
bool s_title_blocked = false;

// Copies `text` cut to size - 1 characters.
void copy_text(char* out, size_t size, const char* text) {
    if (!out || !size) return;
    const size_t n = text ? strnlen(text, size - 1) : 0;
    if (n) std::memcpy(out, text, n);
    out[n] = '\0';
}

// Each slot path is built through this test, so an invalid content scope stops slot reads and
// writes instead of falling back to names without the scope. A title block is not part of it:
// existing slots can still be listed then.
bool slot_usable(int slot) { return slot >= 0 && slot <= SAVESTATE_QUICK_SLOT && s_configured && s_content_scope_valid; }

// The slot's file with extension `ext`; false (and an empty buffer) when refused or too long.
bool slot_file(int slot, const char* ext, char* out, size_t size) {
    // Cleared first, so that a caller that logs the path after a refusal prints an empty one.
    if (out && size) out[0] = '\0';
    if (!out || !slot_usable(slot)) return false;
    const char* sep = s_dir[0] ? "/" : "";
    char name[1024];
    int n;
    // Entry PC 0x80010000 with disc 2 and no content scope gives state_80010000_disc2_slot03.pst
    // for slot 3 and state_80010000_disc2_quick.pst for the quick slot.
    if (slot == SAVESTATE_QUICK_SLOT)
        n = std::snprintf(name, sizeof name, "%s%sstate_%08X%s%s_quick.%s", s_dir, sep, s_entry_pc, s_disc_token,
                          s_content_token, ext);
    else
        n = std::snprintf(name, sizeof name, "%s%sstate_%08X%s%s_slot%02d.%s", s_dir, sep, s_entry_pc,
                          s_disc_token, s_content_token, slot, ext);
    // A path that does not fit is refused, not cut: a cut name would lose its extension or slot
    // number and could name another file.
    if (n < 0 || size_t(n) > kSlotPathMax || size_t(n) >= size) return false;
    std::memcpy(out, name, size_t(n) + 1);
    return true;
}

void (*s_commit_hook)(const char* temporary) = nullptr;

// Writes `length` bytes to `path` through a temporary beside it (named as the image's, so that a start after a
// killed save removes it) that is flushed, synced and renamed over the target, so a reader never sees a
// half-written file and a failure keeps the old one. On failure only the temporary is removed, and `what` names
// the step that failed in errno.
bool write_atomic(const char* path, const uint8_t* bytes, size_t length, const char** what, size_t* written = nullptr) {
    // The rename at the end works within one file system, hence a temporary next to the target.
    // The string has to live as long as tmp, which points into it.
    const std::string tmp_path = bs::temporary_beside(path).string();
    const char* tmp = tmp_path.c_str();
    // O_EXCL makes the open fail on an existing name, so a file that another write left or still
    // uses is not overwritten.
    const int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        *what = "fopen";
        return false;
    }
    size_t done = 0;
    // write may take part of the data or be interrupted by a signal; both cases continue from the
    // bytes already done.
    while (done < length) {
        const ssize_t w = write(fd, bytes + done, length - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += size_t(w);
    }
    if (written) *written = done;
    if (done != length) {
        // close and unlink may overwrite errno, and callers print it, so the value of the failed
        // step is put back.
        const int e = errno;
        close(fd);
        unlink(tmp);
        errno = e;
        *what = "fwrite";
        return false;
    }
    if (fsync(fd) != 0 || close(fd) != 0) {
        const int e = errno;
        unlink(tmp);
        errno = e;
        *what = "flush/close";
        return false;
    }
    if (s_commit_hook) s_commit_hook(tmp);
    if (rename(tmp, path) != 0) {
        const int e = errno;
        unlink(tmp);
        errno = e;
        *what = "rename";
        return false;
    }
    return true;
}

// A whole file of 1 to `max_bytes` bytes in a new heap buffer.
bool read_whole(const char* path, size_t max_bytes, uint8_t** out, size_t* length) {
    *out = nullptr;
    *length = 0;
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    struct stat st;
    // Checked on the open handle, so the size and the bytes read belong to the same file even if
    // the name is replaced meanwhile. fopen can succeed on a directory, which the regular-file
    // test turns away.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 1 || uint64_t(st.st_size) > max_bytes) {
        std::fclose(f);
        return false;
    }
    const size_t n = size_t(st.st_size);
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(n));
    // A file that shrinks after its size was taken gives a short read and fails as a whole.
    const bool ok = buf && std::fread(buf, 1, n, f) == n;
    std::fclose(f);
    if (!ok) {
        std::free(buf);
        return false;
    }
    *out = buf;
    *length = n;
    return true;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "state_", 1 to 8 hexadecimal digits, "_slot", two decimal digits, ".pst": the names older builds wrote.
bool legacy_slot_name(const char* name) {
    // state_80010000_slot03.pst matches; state_80010000_disc1_slot03.pst does not, because "_slot"
    // has to follow the digits. Names that carry a disc or content token are therefore left where
    // they are.
    if (std::strncmp(name, "state_", 6) != 0) return false;
    const char* p = name + 6;
    int digits = 0;
    while (is_hex(*p) && digits < 9) ++p, ++digits;
    if (digits < 1 || digits > 8) return false;
    if (std::strncmp(p, "_slot", 5) != 0) return false;
    p += 5;
    // Tested left to right, so a name that ends early stops at its terminator and nothing past it
    // is read.
    if (!(p[0] >= '0' && p[0] <= '9' && p[1] >= '0' && p[1] <= '9')) return false;
    return std::strcmp(p + 2, ".pst") == 0;
}

// Bytes 01 02 00 00 give 0x201. The top byte is widened before its shift, because 0x80 or more
// shifted by 24 would not fit a signed int.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }

// Moves a legacy file into the folder of the BIOS its header names. Never replaces a file already there: the
// newer one wins and the old one stays where it was (counted as skipped).
bool migrate_one(const char* root, const char* name) {
    char from[kPathMax * 2];
    std::snprintf(from, sizeof from, "%s/%s", root, name);
    uint8_t head[12] = {};
    // This default stands when the file cannot be opened or holds fewer than 12 bytes, so such a
    // file is sent to the scph1001 folder as well.
    bool openbios = false;
    if (FILE* f = std::fopen(from, "rb")) {
        if (std::fread(head, 1, sizeof head, f) == sizeof head) {
            const uint32_t version = le32(head + 4);
            // A word sum of 0 means none is known and matches nothing; otherwise a header with 0
            // in that field would count as a match.
            openbios = le32(head) == BOOT_STATE_MAGIC && version >= 7 && version <= 10 && s_openbios_wordsum != 0 &&
                       le32(head + 8) == s_openbios_wordsum;
        }
        std::fclose(f);
    }
    const char* token = openbios ? "openbios" : "scph1001";
    char folder[kPathMax * 2], to[kPathMax * 3];
    std::snprintf(folder, sizeof folder, "%s/%s", root, token);
    std::snprintf(to, sizeof to, "%s/%s", folder, name);
    if (!ensure_dir(folder)) return false;
    return savestate_rename_noreplace(from, to) == 0;
}

void migrate_root(const char* root) {
    char marker[kPathMax + 32];
    std::snprintf(marker, sizeof marker, "%s/.pst_bios_isolated", root);
    struct stat st;
    // The marker makes this a single pass per root. It is written even when files were skipped, so
    // those are not tried again on the next start; if writing it fails, the next start scans again
    // and finds just the files left in the root.
    if (stat(marker, &st) == 0) return;
    ensure_dir(root);
    int moved = 0, skipped = 0;
    if (DIR* d = opendir(root)) {
        while (const dirent* e = readdir(d)) {
            if (!legacy_slot_name(e->d_name)) continue;
            char path[kPathMax * 2];
            std::snprintf(path, sizeof path, "%s/%s", root, e->d_name);
            struct stat fst;
            // lstat does not follow links, so a symbolic link with a matching name stays where it
            // is.
            if (lstat(path, &fst) != 0 || !S_ISREG(fst.st_mode)) continue;
            if (migrate_one(root, e->d_name)) ++moved;
            else ++skipped;
        }
        closedir(d);
    }
    char text[96];
    const int n = std::snprintf(text, sizeof text, "tovrik-pst-bios-isolated-v1\nmoved=%d\nskipped=%d\n", moved, skipped);
    const char* what = nullptr;
    if (!write_atomic(marker, reinterpret_cast<const uint8_t*>(text), size_t(n), &what))
        std::fprintf(stderr, "savestate: migration marker %s('%s') failed: %s\n", what, marker, std::strerror(errno));
    if (moved > 0 || skipped > 0)
        std::fprintf(stderr, "tovrik: savestate BIOS isolate \xE2\x80\x94 migrated %d legacy .pst (skipped %d) under %s\n",
                     moved, skipped, root);
}

// Slot files of this title that carry no disc token: written before per-disc naming, they name no disc.
void note_predisc_files(void) {
    // Logs and changes nothing. It needs a disc token that is already set while
    // savestate_configure runs, so savestate_set_disc_scope has to be called first for the notice
    // to appear.
    if (!s_disc_token[0]) return;
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "state_%08X_", s_entry_pc);
    int count = 0;
    if (DIR* d = opendir(s_dir[0] ? s_dir : ".")) {
        while (const dirent* e = readdir(d)) {
            const size_t len = std::strlen(e->d_name);
            if (std::strncmp(e->d_name, prefix, std::strlen(prefix)) != 0 || len < 4 ||
                std::strcmp(e->d_name + len - 4, ".pst") != 0)
                continue;
            if (std::strncmp(e->d_name + std::strlen(prefix), "disc", 4) != 0) ++count;
        }
        closedir(d);
    }
    if (count > 0)
        std::fprintf(stderr,
                     "tovrik: %d savestate(s) in %s predate per-disc naming and are not listed; nothing in them says "
                     "which disc they were taken on, so rename with the disc token to use one.\n",
                     count, s_dir);
}

}  // namespace

// ---- Shared with the request service ---------------------------------------------------------------------------------
bool savestate_slot_usable(int slot) { return slot_usable(slot); }
bool savestate_is_configured(void) { return s_configured; }
bool savestate_content_scope_valid(void) { return s_content_scope_valid; }

int savestate_rename_noreplace(const char* from, const char* to) {
    // The kernel refuses atomically when the target exists, so a racing writer's file is never replaced.
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

extern "C" {

// ---- Folders -------------------------------------------------------------------------------------------------------------
int ensure_dir(const char* path) {
    if (!path || !*path) return 0;
    char p[kPathMax];
    std::snprintf(p, sizeof p, "%s", path);
    size_t n = std::strlen(p);
    while (n > 2 && (p[n - 1] == '/' || p[n - 1] == '\\')) p[--n] = '\0';
    // Creates each parent in turn: "/a/b/c" tries "/a" and "/a/b" here and the full path below.
    // Starting at 1 keeps the leading slash from being cut to an empty string. Errors are ignored,
    // since an existing parent also reports one and a real failure shows up in the last mkdir.
    for (size_t i = 1; i < n; ++i) {
        if (p[i] != '/' && p[i] != '\\') continue;
        p[i] = '\0';
        mkdir(p, 0755);
        p[i] = '/';
    }
    if (mkdir(p, 0755) != 0 && errno != EEXIST) return 0;
    struct stat st;
    // EEXIST is also what a plain file of that name gives, so the result rests on this test.
    return stat(p, &st) == 0 && S_ISDIR(st.st_mode);
}

// ---- Configuration -------------------------------------------------------------------------------------------------------
void savestate_configure(const char* root, uint32_t bios_checksum, uint32_t entry_pc, const char* bios_token,
                         uint32_t openbios_wordsum) {
    s_bios_checksum = bios_checksum;
    s_entry_pc = entry_pc;
    // Set for an empty root too, where slot files go to the current directory. The disc and
    // content scopes are left as they were.
    s_configured = true;
    s_root[0] = s_dir[0] = s_bios_token[0] = '\0';
    s_openbios_wordsum = 0;
    // A save killed between its files leaves temporaries of the image or its side files; this start removes them.
    if (!root || !*root) {
        bs::sweep_stale_temporaries(".", "state_");
        return;
    }
    if (!bios_token || !*bios_token) {
        copy_text(s_dir, sizeof s_dir, root);
        copy_text(s_root, sizeof s_root, root);
        ensure_dir(s_dir);
        bs::sweep_stale_temporaries(s_dir, "state_");
        return;
    }
    copy_text(s_root, sizeof s_root, root);
    size_t n = std::strlen(s_root);
    while (n > 1 && (s_root[n - 1] == '/' || s_root[n - 1] == '\\')) s_root[--n] = '\0';
    copy_text(s_bios_token, sizeof s_bios_token, bios_token);
    // Set before migrate_root, which compares file headers with it; with the 0 stored above still
    // in place, no file would go to the openbios folder.
    s_openbios_wordsum = openbios_wordsum;
    migrate_root(s_root);
    char dir[kPathMax * 2];
    const int len = std::snprintf(dir, sizeof dir, "%s/%s", s_root, s_bios_token);
    // A joined path of 512 characters or more would be cut to the name of a different folder, so
    // the root is used in its place.
    copy_text(s_dir, sizeof s_dir, len > 0 && size_t(len) < kPathMax ? dir : s_root);
    ensure_dir(s_dir);
    bs::sweep_stale_temporaries(s_dir, "state_");
    note_predisc_files();
}

void savestate_set_disc_scope(int disc) {
    if (disc >= 1) std::snprintf(s_disc_token, sizeof s_disc_token, "_disc%d", disc);
    else s_disc_token[0] = '\0';
}

int savestate_set_content_scope(const char* hash) {
    char token[sizeof s_content_token] = "";
    bool valid = true;
    if (hash && *hash) {
        // Upper-case digits are refused, so one hash cannot lead to two sets of file names. A
        // malformed hash leaves the token empty and marks the scope invalid, which slot_usable
        // then checks.
        valid = std::strlen(hash) == 64;
        for (const char* p = hash; valid && *p; ++p) valid = (*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f');
        if (valid) std::snprintf(token, sizeof token, "_mods_%s", hash);
    }
    const bool changed = valid != s_content_scope_valid || std::strcmp(token, s_content_token) != 0;
    s_content_scope_valid = valid;
    copy_text(s_content_token, sizeof s_content_token, token);
    // A queued request holds a slot number and no path, so after a change it would save or load a
    // file of the other content set.
    if (changed) savestate_cancel_pending();
    return valid ? 1 : 0;
}

int savestate_set_title_blocked(int blocked) {
    s_title_blocked = blocked != 0;
    if (s_title_blocked) savestate_cancel_pending();
    return s_title_blocked;
}

int savestate_title_blocked(void) { return s_title_blocked; }
const char* savestate_dir(void) { return s_dir; }
const char* savestate_root_dir(void) { return s_root; }
const char* savestate_bios_token(void) { return s_bios_token; }
uint32_t savestate_openbios_wordsum(void) { return s_openbios_wordsum; }

void savestate_get_integrity(uint32_t* bios_checksum, uint32_t* entry_pc) {
    if (bios_checksum) *bios_checksum = s_bios_checksum;
    if (entry_pc) *entry_pc = s_entry_pc;
}

// ---- Slot files -------------------------------------------------------------------------------------------------------------
int savestate_slot_path(int slot, char* buffer, size_t size) { return slot_file(slot, "pst", buffer, size); }

int savestate_slot_exists(int slot) {
    char path[kSlotPathMax + 1];
    if (!slot_file(slot, "pst", path, sizeof path)) return 0;
    struct stat st;
    // An unreadable or empty file counts as no save.
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && access(path, R_OK) == 0;
}

int savestate_slot_mtime(int slot, time_t* out) {
    char path[kSlotPathMax + 1];
    if (!slot_file(slot, "pst", path, sizeof path)) return 0;
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return 0;
    if (out) *out = st.st_mtime;
    return 1;
}

int savestate_read_slot(int slot, uint8_t** out, size_t* length) {
    // The caller owns the returned buffer and releases it with free; after a later failure it
    // holds null and 0.
    if (!out || !length) return 0;
    *out = nullptr;
    *length = 0;
    char path[kSlotPathMax + 1];
    if (!slot_file(slot, "pst", path, sizeof path)) return 0;
    return read_whole(path, kSlotMaxBytes, out, length) ? 1 : 0;
}

int savestate_write_slot(int slot, const uint8_t* bytes, size_t length) {
    char path[kSlotPathMax + 1];
    if (!slot_file(slot, "pst", path, sizeof path)) {
        std::fprintf(stderr, "savestate: write_slot=%d failed (not configured / bad slot) dir='%s' configured=%d\n", slot,
                     s_dir, s_configured ? 1 : 0);
        return 0;
    }
    if (!bytes || !length) return 0;
    // The folder may have been removed since savestate_configure created it.
    if (s_dir[0]) ensure_dir(s_dir);
    const char* what = nullptr;
    size_t written = 0;
    if (write_atomic(path, bytes, length, &what, &written)) return 1;
    // write_atomic names the failed step by text and leaves that step's errno in place, so each
    // message can report both. The final else covers flush and close.
    if (!std::strcmp(what, "fwrite"))
        std::fprintf(stderr, "savestate: write_slot fwrite('%s') %zu/%zu failed: %s\n", path, written, length,
                     std::strerror(errno));
    else if (!std::strcmp(what, "fopen"))
        std::fprintf(stderr, "savestate: write_slot fopen('%s') failed: %s\n", path, std::strerror(errno));
    else if (!std::strcmp(what, "rename"))
        std::fprintf(stderr, "savestate: write_slot rename('%s') failed: %s\n", path, std::strerror(errno));
    else
        std::fprintf(stderr, "savestate: write_slot flush/close('%s') failed: %s\n", path, std::strerror(errno));
    return 0;
}

int savestate_slot_compatible(int slot, char* reason, size_t size) {
    copy_text(reason, size, "");
    if (!s_configured) {
        copy_text(reason, size, "not_configured");
        return 0;
    }
    uint8_t* image = nullptr;
    size_t length = 0;
    // "missing" also stands for a slot refused by its number or scope and for a file that is
    // unreadable or over 16 MiB, because savestate_read_slot does not tell these apart.
    if (!savestate_read_slot(slot, &image, &length)) {
        copy_text(reason, size, "missing");
        return 0;
    }
    const int ok = boot_state_check_buffer(image, length, s_bios_checksum, s_entry_pc, reason, size);
    std::free(image);
    return ok;
}

// ---- Thumbnail ----------------------------------------------------------------------------------------------------------------
int savestate_capture_thumb(int slot) {
    char path[kSlotPathMax + 1];
    if (!slot_file(slot, "thumb", path, sizeof path)) return 0;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    // A display size of 0 is taken as 320 x 240, so the scaling below still has a range.
    const int w = info.width ? info.width : 320, h = info.height ? info.height : 240;
    uint8_t* file = static_cast<uint8_t*>(std::malloc(SAVESTATE_THUMB_BYTES));
    if (!file) return 0;
    const uint32_t header[3] = {SAVESTATE_THUMB_MAGIC, SAVESTATE_THUMB_W, SAVESTATE_THUMB_H};
    std::memcpy(file, header, sizeof header);
    uint32_t* px = reinterpret_cast<uint32_t*>(file + 12);
    // Nearest-pixel scaling: at a thumbnail width of 128, column 127 of a 640-wide display samples
    // 127 * 640 / 128 = 635, still inside the picture. The alpha byte is forced to opaque, and a
    // disabled display gives plain black.
    for (int r = 0; r < SAVESTATE_THUMB_H; ++r)
        for (int c = 0; c < SAVESTATE_THUMB_W; ++c)
            px[r * SAVESTATE_THUMB_W + c] =
                info.disabled ? 0xFF000000u
                              : gpu_display_pixel_argb(&info, c * w / SAVESTATE_THUMB_W, r * h / SAVESTATE_THUMB_H) |
                                    0xFF000000u;
    const char* what = nullptr;
    const bool ok = write_atomic(path, file, SAVESTATE_THUMB_BYTES, &what);
    std::free(file);
    return ok ? 1 : 0;
}

int savestate_read_thumb(int slot, uint32_t* pixels, int width, int height) {
    // The copy below has a fixed length, so a caller's buffer of another size is refused. The
    // pixels are written only after the file has passed its tests.
    if (!pixels || width != SAVESTATE_THUMB_W || height != SAVESTATE_THUMB_H) return 0;
    char path[kSlotPathMax + 1];
    if (!slot_file(slot, "thumb", path, sizeof path)) return 0;
    uint8_t* file = nullptr;
    size_t length = 0;
    if (!read_whole(path, SAVESTATE_THUMB_BYTES, &file, &length)) return 0;
    // read_whole turns away a longer file by its limit; the length test here turns away a shorter
    // one before the header is read, so the three words lie inside the buffer.
    const bool ok = length == SAVESTATE_THUMB_BYTES && le32(file) == SAVESTATE_THUMB_MAGIC &&
                    le32(file + 4) == SAVESTATE_THUMB_W && le32(file + 8) == SAVESTATE_THUMB_H;
    if (ok) std::memcpy(pixels, file + 12, SAVESTATE_THUMB_BYTES - 12);
    std::free(file);
    return ok ? 1 : 0;
}

// ---- HD residency -------------------------------------------------------------------------------------------------------------
void savestate_write_hd_residency(int slot) {
    char path[kSlotPathMax + 1];
    if (!slot_file(slot, "hdres", path, sizeof path)) return;
    uint8_t* block = nullptr;
    size_t length = 0;
    if (gpu_hd_textures_residency_save(&block, &length) && block && length) {
        const char* what = nullptr;
        if (!write_atomic(path, block, length, &what))
            std::fprintf(stderr, "savestate: slot %d HD texture residency %s('%s') failed: %s\n", slot, what, path,
                         std::strerror(errno));
    } else {
        unlink(path);  // a sidecar of an earlier save would describe another pack's tracking
    }
    std::free(block);
}

void savestate_read_hd_residency(int slot) {
    char path[kSlotPathMax + 1];
    if (!slot_file(slot, "hdres", path, sizeof path)) return;
    uint8_t* block = nullptr;
    size_t length = 0;
    // A slot saved without residency data has no such file, so a failed read passes without a
    // message.
    if (!read_whole(path, kSidecarMaxBytes, &block, &length)) return;
    // A refusal is logged and nothing more: the machine image has already been loaded when
    // serve_load calls this.
    if (!gpu_hd_textures_residency_load(block, length))
        std::fprintf(stderr,
                     "savestate: slot %d HD texture residency not restored (different pack or VRAM); replacements "
                     "resume on new uploads\n",
                     slot);
    std::free(block);
}

}  // extern "C"

void savestate_set_commit_hook_for_test(void (*hook)(const char* temporary)) { s_commit_hook = hook; }

void savestate_slots_reset_for_test(void) {
    // The commit hook stays installed, and files on disk are not touched.
    s_configured = false;
    s_bios_checksum = s_entry_pc = s_openbios_wordsum = 0;
    s_root[0] = s_bios_token[0] = s_dir[0] = s_disc_token[0] = s_content_token[0] = '\0';
    s_content_scope_valid = true;
    s_title_blocked = false;
}
