// The shard loader's outer surface: start-up with the cache coordinates and the switches read from the environment,
// the rescan after a compile run, the hooks that keep validation honest after a savestate replaced guest RAM, the
// two-step publication of a freshly compiled shard, the compiler backend choice and the loader's one message line.
// Start-up runs once on the overlay set-up worker; prepare on the publish thread; the rest on the main thread.
#include <fcntl.h>
#include <link.h>
#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <mutex>

#include "core/code_tracking.h"
#include "core/machine_state_calls.h"
#include "core/psx_memory.h"
#include "overlay/datashard.h"
#include "overlay/loader_internal.h"
#include "overlay/overlay_api.h"
#include "platform/plat_span_calls.h"

namespace ovl {

char s_cache_dir[512];
char s_game_id[64];
uint32_t s_config_hash = 0;
char s_cache_root_canon[kPathMax];
std::atomic<int> s_cache_root_canon_ok{0};
std::atomic<uint8_t> s_active{0};
int s_load_freeze = 0;
char s_last_msg[256];
uint32_t s_lazy_watched_code_gen = 1, s_lazy_loader_gen = 1;
OverlayLazyMissEntry s_lazy_miss_cache[16384];

namespace {

int s_backend_active = 0;
char s_backend_msg[256];

// A value switch: set and non-empty, parsed as an unsigned number with automatic base (0 when it is none).
bool env_value(const char* name, uint32_t* out) {
    const char* e = getenv(name);
    if (!e || !*e) return false;
    *out = uint32_t(strtoul(e, nullptr, 0));
    return true;
}

bool env_flag(const char* name) {
    const char* e = getenv(name);
    return e && e[0] && e[0] != '0';
}

void seed_native_block() {
    const char* e = getenv("PSX_NATIVE_BLOCK");
    if (!e || !*e) return;
    const char* p = e;
    while (*p) {
        while (*p == ' ' || *p == '\t' || *p == ',') p++;
        if (!*p) break;
        char tok[64];
        size_t n = 0;
        while (*p && *p != ' ' && *p != '\t' && *p != ',') {
            if (n + 1 < sizeof tok) tok[n++] = *p;
            p++;
        }
        tok[n] = 0;
        const uint32_t v = uint32_t(strtoul(tok, nullptr, 0));
        if (v != 0) overlay_loader_native_block_add(v);
    }
    loader_log("PSX_NATIVE_BLOCK seeded %d native-block entr%s from '%s'", s_native_block_n,
               s_native_block_n == 1 ? "y" : "ies", e);
}

void read_switches() {
    uint32_t v = 0;
    if (env_flag("PSX_OVERLAY_NATIVE_OFF")) {
        s_native_exec = 0;
        loader_log("PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot");
    }
    const bool suppress = env_flag("PSX_OVERLAY_IRQ_SUPPRESS");
    if (suppress) {
        overlay_loader_set_irq_suppress(1, 0);
        loader_log("PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot");
    }
    if (!suppress && env_value("PSX_OVERLAY_IRQ_RATELIMIT", &v)) {
        overlay_loader_set_irq_suppress(1, v ? v : 1);
        loader_log("PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every %u call(s)", s_irq_ratelimit);
    }
    if (env_value("PSX_OVERLAY_IRQ_BUDGET", &v)) {
        s_irq_budget_cycles = v;
        s_irq_last_check_cycle = ~0ull;
        loader_log("PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every %u guest cycle(s)", v);
    }
    if (env_flag("PSX_OVERLAY_IRQ_NO_CDROM")) {
        s_irq_suppress_cdrom_only = 1;
        loader_log("PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks suppressed");
    }
    if (env_flag("PSX_OVERLAY_IRQ_DEFER_CDROM")) {
        s_irq_defer_cdrom = 1;
        loader_log("PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred");
    }
    if (env_flag("PSX_OVERLAY_IRQ_POST_PUMP")) {
        s_irq_post_dispatch_pump = 1;
        s_irq_last_check_cycle = ~0ull;
        loader_log("PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ pump enabled");
    }
    if (env_flag("PSX_OVERLAY_DIFF")) {
        s_diff_mode = 1;
        loader_log("PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot");
    }
    if (env_value("PSX_OVERLAY_DIFF_ADDR", &v)) {
        s_diff_addr = v;
        loader_log("PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x%08X", v);
    }
    gate_refold();
}

// Containment of a canonical path in the canonical cache root: the root, then a separator, then more.
bool inside_root(const char* canon) {
    size_t rl = strlen(s_cache_root_canon);
    while (rl > 1 && s_cache_root_canon[rl - 1] == '/') rl--;
    if (rl == 1 && s_cache_root_canon[0] == '/') rl = 0;  // the root folder of the file system
    return strncmp(canon, s_cache_root_canon, rl) == 0 && canon[rl] == '/' && canon[rl + 1] != 0;
}

// The file a mapped library was loaded from: the device and inode of the mapping that holds its dynamic section.
bool mapped_file_identity(void* lib, dev_t* dev, ino_t* ino) {
    struct link_map* lm = nullptr;
    if (dlinfo(lib, RTLD_DI_LINKMAP, &lm) != 0 || !lm || !lm->l_ld) return false;
    const uintptr_t at = reinterpret_cast<uintptr_t>(lm->l_ld);
    FILE* f = fopen("/proc/self/maps", "r");
    if (!f) return false;
    char line[1024];
    bool found = false;
    while (!found && fgets(line, sizeof line, f)) {
        unsigned long lo, hi, off, inode;
        unsigned maj, min;
        if (sscanf(line, "%lx-%lx %*s %lx %x:%x %lu", &lo, &hi, &off, &maj, &min, &inode) != 6) continue;
        if (at < lo || at >= hi) continue;
        *dev = makedev(maj, min);
        *ino = ino_t(inode);
        found = true;
    }
    fclose(f);
    return found;
}

// Maps the library through its open descriptor. The C library knows a loaded library by every name it was opened
// under and hands it out again for that name, and descriptor numbers are reused, so "/proc/self/fd/N" can name a
// library prepared earlier: the mapping is kept only when it really is this file, else a higher alias is tried.
void* map_through_descriptor(int fd, const struct stat& st, char* err, size_t err_size) {
    // The loader's own lock is invisible to the thread checker, and reading the link map of a library another
    // thread is opening under the same name races with its set-up: one mapping at a time, in our lock.
    static std::mutex one_at_a_time;
    std::lock_guard<std::mutex> hold(one_at_a_time);
    int alias = fd, extra[64], n_extra = 0;
    for (;;) {
        char name[64];
        snprintf(name, sizeof name, "/proc/self/fd/%d", alias);
        void* lib = psx_overlay_posix_library_open(name, err, err_size);
        dev_t dev = 0;
        ino_t ino = 0;
        if (lib && mapped_file_identity(lib, &dev, &ino) && dev == st.st_dev && ino == st.st_ino) {
            for (int i = 0; i < n_extra; i++) close(extra[i]);
            return lib;
        }
        psx_overlay_posix_library_close(lib);
        if (!lib || n_extra == 64 || (alias = fcntl(fd, F_DUPFD_CLOEXEC, alias + 1)) < 0) break;
        extra[n_extra++] = alias;
    }
    for (int i = 0; i < n_extra; i++) close(extra[i]);
    if (err && err_size && !err[0]) snprintf(err, err_size, "the mapped library is not the opened file");
    return nullptr;
}

bool shard_file_name(const char* canon) {
    const char* name = strrchr(canon, '/');
    name = name ? name + 1 : canon;
    const size_t n = strlen(name);
    return (n == 20 || n == 29) && psx_overlay_cache_name_parse(name, nullptr, nullptr);
}

}  // namespace

int loader_log(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(s_last_msg, sizeof s_last_msg, fmt, ap);
    va_end(ap);
    return n;
}

int cache_root_canonical() {
    if (s_cache_root_canon_ok.load(std::memory_order_acquire)) return 1;
    // The publication thread and the main thread may both come first: one fills the text, under the lock, before
    // anyone reads it; after that it never changes.
    static std::mutex fill;
    std::lock_guard<std::mutex> hold(fill);
    if (s_cache_root_canon_ok.load(std::memory_order_relaxed)) return 1;
    char canon[kPathMax];
    if (!overlay_path_canonicalize(s_cache_dir, canon, sizeof canon)) return 0;
    memcpy(s_cache_root_canon, canon, strlen(canon) + 1);
    s_cache_root_canon_ok.store(1, std::memory_order_release);
    return 1;
}

int cache_root_holds(const char* canon) { return canon && cache_root_canonical() && inside_root(canon); }

void lazy_miss_cache_clear() { memset(s_lazy_miss_cache, 0, sizeof s_lazy_miss_cache); }

void lazy_loader_gen_advance() {
    if (++s_lazy_loader_gen == 0) {
        lazy_miss_cache_clear();
        s_lazy_loader_gen = 1;
    }
}

}  // namespace ovl

using namespace ovl;

extern "C" {

uint32_t overlay_loader_codegen_hash(void) { return kCodegenHash; }

const char* overlay_loader_arch_abi(void) { return "linux-x64"; }

const char* overlay_loader_last_msg(void) { return s_last_msg; }

uint32_t overlay_loader_set_aside_count(void) { return s_set_aside_n; }

void overlay_loader_init(const char* cache_root, const char* game_id, uint32_t config_hash) {
    if (env_flag("PSX_RUNTIME_PERF_DIAG")) s_native_hot_enabled = 1;
    range_index_reset();
    snprintf(s_cache_dir, sizeof s_cache_dir, "%s", cache_root ? cache_root : "");
    snprintf(s_game_id, sizeof s_game_id, "%s", game_id ? game_id : "");
    s_config_hash = config_hash;
    s_cache_root_canon_ok.store(0);
    ds_init(s_cache_dir, s_game_id);
    overlay_loader_callbacks();
    scan_cache_dir();
    load_bios_resident_shards();
    const char* warm = getenv("PSX_OVERLAY_IMAGE_WARM");
    if (warm && (warm[0] == '0' || warm[0] == 'N' || warm[0] == 'n')) s_image_warm_off = 1;
    overlay_image_warm_startup();
    seed_native_block();
    read_switches();
    s_active.store(1);
}

void overlay_loader_rescan(void) {
    if (s_active.load() != 1 || s_load_freeze || psx_netplay_is_resimulating()) return;
    const uint64_t span = host_span_begin();
    scan_cache_dir();
    load_bios_resident_shards();
    s_nchecked = 0;
    lazy_loader_gen_advance();
    host_span_end(4, span, s_cache_idx_count);
}

void overlay_loader_clear_lazy_miss(void) {
    lazy_loader_gen_advance();
    s_nchecked = 0;
}

void overlay_loader_resync_validation_after_restore(void) {
    for (int c = 0; c < s_cand_n; c++) {
        OverlayCandidate& cd = s_cand[c];
        // Memory start-up forgets every watched page; a candidate keeps guarding its ranges across it.
        for (int r = 0; r < cd.range_count; r++) {
            const uint32_t s = cd.range_start[r], len = cd.range_len[r];
            if (s < 0x800000u && len != 0 && len <= g_psx_ram_size - (s & g_psx_ram_mask))
                overlay_watch_set_range(s & g_psx_ram_mask, len);
        }
        cd.gen_sum += 0x80000000u;
    }
    for (int i = 0; i < s_lazy_man_n; i++) {
        OverlayLazyEntry& le = s_lazy_man[i];
        for (int r = 0; r < le.fn.range_count; r++) {
            const uint32_t s = le.fn.range_start[r] & 0x1FFFFFFFu, len = le.fn.range_len[r];
            if (s < 0x800000u && len != 0 && len <= g_psx_ram_size - (s & g_psx_ram_mask))
                overlay_watch_set_range(s & g_psx_ram_mask, len);
        }
        le.match_state = 255;
    }
}

void overlay_loader_check_cache(uint32_t, uint32_t) {}

int published_path_valid(const char* path, char* out) {
    if (!path || !*path || s_active.load() != 1) return 0;
    if (!cache_root_canonical()) {
        loader_log("publication rejected: cache root %s does not canonicalize", s_cache_dir);
        return 0;
    }
    if (!overlay_path_canonicalize(path, out, kPathMax)) return 0;
    return inside_root(out) && shard_file_name(out);
}

OverlayPublished* overlay_loader_prepare_published(const char* path) {
    char canon[kPathMax];
    if (!published_path_valid(path, canon)) return nullptr;
    auto* rec = static_cast<OverlayPublished*>(calloc(1, sizeof(OverlayPublished)));
    if (!rec) return nullptr;
    // Opened without following a final link; where the open file really lies is checked again, and it is mapped
    // through that descriptor, so a file swapped in between is never the one mapped.
    const int fd = open(canon, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        free(rec);
        return nullptr;
    }
    struct stat st;
    char final_path[kPathMax];
    bool ok = overlay_path_canonicalize_handle(fd, final_path, sizeof final_path) && inside_root(final_path) &&
              shard_file_name(final_path) && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
              library_and_folder_trusted(final_path) && shard_image_check_fd(fd, nullptr, 0);
    if (ok) {
        char err[256];
        memcpy(rec->path, final_path, strlen(final_path) + 1);
        rec->handle = map_through_descriptor(fd, st, err, sizeof err);
        ok = rec->handle != nullptr;
    }
    close(fd);
    if (!ok) {
        free(rec);
        return nullptr;
    }
    return rec;
}

int overlay_loader_commit_published(OverlayPublished* rec) {
    if (!rec) return 0;
    const uint64_t span = host_span_begin();
    int result = 0;
    void* lib = rec->handle;
    rec->handle = nullptr;
    char canon[kPathMax];
    if (s_load_freeze || psx_netplay_is_resimulating() || !published_path_valid(rec->path, canon) ||
        loaded_path_known(canon))
        psx_overlay_posix_library_close(lib);
    else
        result = load_one_dll(canon, lib);
    free(rec);
    host_span_end(3, span, result);
    return result;
}

void overlay_loader_discard_prepared(OverlayPublished* rec) {
    if (!rec) return;
    psx_overlay_posix_library_close(rec->handle);
    free(rec);
}

int overlay_backend_resolve(const char* wanted, int gcc_available) {
    int id = 0;
    if (wanted && strcmp(wanted, "gcc") == 0)
        id = 1;
    else if (wanted && strcmp(wanted, "tcc") == 0)
        id = 3;
    else if (wanted && strcmp(wanted, "auto-no-gcc") == 0)
        id = 4;
    const char* want = id == 1 ? "gcc" : id == 3 ? "tcc" : id == 4 ? "auto-no-gcc" : "auto";
    int effective = 0;
    const char* e = getenv("PSX_OVERLAY_BACKEND");
    if (e && *e) {
        if (strcmp(e, "gcc") == 0) {
            effective = 1, want = "gcc";
        } else if (strcmp(e, "tcc") == 0) {
            effective = 3, want = "tcc";
        } else if (strcmp(e, "auto-no-gcc") == 0) {
            effective = 3, want = "auto-no-gcc";
        } else if (strcmp(e, "auto") == 0) {
            effective = gcc_available ? 1 : 3, want = "auto";
        }
    }
    if (effective == 0) effective = id == 4 ? 3 : id == 0 ? (gcc_available ? 1 : 3) : id;
    s_backend_active = effective;
    snprintf(s_backend_msg, sizeof s_backend_msg, "backend resolved: want=%s effective=%s (gcc_toolchain=%d)", want,
             effective == 1 ? "gcc" : "tcc", gcc_available);
    return effective;
}

int overlay_backend_active(void) { return s_backend_active; }

const char* overlay_backend_name(int id) {
    switch (id) {
    case 1: return "gcc";
    case 3: return "tcc";
    case 4: return "auto-no-gcc";
    default: return "auto";
    }
}

const char* overlay_backend_last_msg(void) { return s_backend_msg; }

}  // extern "C"
