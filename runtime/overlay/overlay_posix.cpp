// The loader's view of this platform: canonical paths (realpath and /proc/self/fd), whether a file may be trusted
// to run native code, whether a library file is whole (its ELF load segments inside it), cache folder enumeration
// (opendir + fnmatch), and libraries (dlopen with every symbol bound now and kept local; the export directory read
// from the mapped image's ELF dynamic symbol table).
// Any thread; nothing here keeps state.
#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <link.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "overlay/loader_internal.h"

namespace {

// Resolves real paths, walks cache folders and turns a shard file into a mapped library whose
// functions can be listed. map_shard runs the steps in order: owner and mode of file and folder,
// then the ELF check on an opened descriptor, and dlopen last. After mapping, both listing
// functions get the symbol table through dyn_syms and apply the same filter, so entry n of one is
// callback n of the other. The library handle stays with the caller until
// psx_overlay_posix_library_close. Failures come back as 0, null or -1, with a reason text where a
// buffer is offered.
const char kShardGlob[] = "*_*.so";
const char kUntrusted[] = "not owned by this user or writable by group or others";

// The dynamic symbol table of a mapped image: symbols, their names, and how many there are.
struct DynSyms {
    const ElfW(Sym)* syms = nullptr;
    const char* strtab = nullptr;
    size_t strsz = 0;
    uint32_t count = 0;
    uintptr_t base = 0;
};

// Entries of the dynamic section hold file addresses; the C library relocates some of them in place on load.
inline uintptr_t image_addr(uintptr_t base, uintptr_t v) { return v < base ? v + base : v; }

// A GNU hash table stores no symbol count, so it is derived: the highest bucket start is followed
// to the end of its chain, marked by a set low bit. With symoffset 4 and buckets 5, 9 and 0, the
// walk starts at symbol 9; if chain[5] is even and chain[6] odd, it stops at 10 and the count is
// 11.
uint32_t gnu_hash_count(const uint32_t* gh) {
    const uint32_t nbuckets = gh[0], symoffset = gh[1], bloom_words = gh[2];
    // Bloom words are address-sized, two 32-bit words each on a 64-bit machine: with 2 of them the
    // buckets begin at gh + 8.
    const uint32_t* buckets = gh + 4 + bloom_words * (sizeof(ElfW(Addr)) / 4);
    const uint32_t* chain = buckets + nbuckets;
    uint32_t last = 0;
    for (uint32_t b = 0; b < nbuckets; b++)
        if (buckets[b] > last) last = buckets[b];
    // Every bucket is empty, so only the unhashed symbols below symoffset exist.
    if (last < symoffset) return symoffset;
    while ((chain[last - symoffset] & 1u) == 0) last++;
    return last + 1;
}

bool dyn_syms(void* lib, DynSyms* out) {
    struct link_map* lm = nullptr;
    if (!lib || dlinfo(lib, RTLD_DI_LINKMAP, &lm) != 0 || !lm || !lm->l_ld) return false;
    out->base = lm->l_addr;
    const uint32_t* hash = nullptr;
    const uint32_t* gnu = nullptr;
    for (const ElfW(Dyn)* d = lm->l_ld; d->d_tag != DT_NULL; d++) {
        // An entry below the load base is still a file address: base 0x7f0000000000 and value
        // 0x2f0 give 0x7f00000002f0. One already relocated stays as it is.
        const uintptr_t v = image_addr(lm->l_addr, d->d_un.d_ptr);
        switch (d->d_tag) {
        case DT_SYMTAB: out->syms = reinterpret_cast<const ElfW(Sym)*>(v); break;
        case DT_STRTAB: out->strtab = reinterpret_cast<const char*>(v); break;
        // A size, not an address, so it is taken raw and must not go through image_addr.
        case DT_STRSZ: out->strsz = d->d_un.d_val; break;
        case DT_HASH: hash = reinterpret_cast<const uint32_t*>(v); break;
        case DT_GNU_HASH: gnu = reinterpret_cast<const uint32_t*>(v); break;
        default: break;
        }
    }
    if (!out->syms || !out->strtab || (!hash && !gnu)) return false;
    // The second word of the older hash table is its chain count, which equals the number of
    // symbols; it is preferred because it needs no walk.
    out->count = hash ? hash[1] : gnu_hash_count(gnu);
    return true;
}

}  // namespace

extern "C" {

int overlay_path_canonicalize(const char* path, char* out, size_t out_size) {
    if (!path || !*path || !out || out_size == 0) return 0;
    char buf[PATH_MAX];
    if (!realpath(path, buf)) return 0;
    const size_t n = strlen(buf);
    // The terminator counts: a 768-byte buffer takes at most 767 characters. Nothing is written to
    // `out` on refusal.
    if (n == 0 || n + 1 > out_size) return 0;
    memcpy(out, buf, n + 1);
    return 1;
}

int overlay_path_canonicalize_handle(int fd, char* out, size_t out_size) {
    if (fd < 0 || !out || out_size == 0) return 0;
    char link[64], buf[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink adds no terminator, hence the byte held back. Pipes and sockets read back as text
    // such as "pipe:[123]", which the test for a leading slash turns away.
    const ssize_t n = readlink(link, buf, sizeof buf - 1);
    if (n <= 0 || size_t(n) + 1 > out_size || buf[0] != '/') return 0;
    buf[n] = 0;
    memcpy(out, buf, size_t(n) + 1);
    return 1;
}

void* psx_overlay_posix_library_open(const char* path, char* err, size_t err_size) {
    if (err && err_size) err[0] = 0;
    // Binding everything now makes a missing symbol fail here instead of at the first call into
    // the shard; local scope keeps equal export names in different shards from resolving to each
    // other.
    void* lib = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!lib && err && err_size) {
        const char* e = path ? dlerror() : "no path";
        snprintf(err, err_size, "%s", e ? e : "unknown error");
    }
    return lib;
}

void* psx_overlay_posix_library_symbol(void* lib, const char* name) {
    if (!lib || !name) return nullptr;
    return dlsym(lib, name);
}

int psx_overlay_posix_library_entry(void* lib, int index, const char** name, void** address) {
    DynSyms t;
    if (!dyn_syms(lib, &t)) return -1;
    int seen = 0;
    for (uint32_t i = 0; i < t.count; i++) {
        const ElfW(Sym)& s = t.syms[i];
        // Skips imports, data symbols and names that would start beyond the string table. `index`
        // counts only what passes, so it is not a symbol table index.
        if (s.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(s.st_info) != STT_FUNC || s.st_name >= t.strsz) continue;
        if (seen++ != index) continue;
        if (name) *name = t.strtab + s.st_name;
        if (address) *address = reinterpret_cast<void*>(t.base + s.st_value);
        return 1;
    }
    return 0;
}

void psx_overlay_posix_library_close(void* lib) {
    if (lib) dlclose(lib);
}

int psx_overlay_posix_scan_cache_dir(const char* folder, int (*fn)(const char* name, void* user), void* user) {
    DIR* d = folder ? opendir(folder) : nullptr;
    if (!d) return -1;
    int n = 0;
    while (const struct dirent* e = readdir(d)) {
        if (fnmatch(kShardGlob, e->d_name, 0) != 0) continue;
        // Counted before the callback runs, so the name it stops on is included: stopping at the
        // second match returns 2. Names arrive in readdir order, which is not sorted.
        n++;
        if (fn && !fn(e->d_name, user)) break;
    }
    closedir(d);
    return n;
}

int psx_overlay_posix_find_other_cache_tag(const char* tag_folder, char* out, size_t out_size) {
    if (!tag_folder || !out || out_size == 0) return 0;
    const char* slash = strrchr(tag_folder, '/');
    if (!slash || !slash[1]) return 0;
    // Empty for a folder directly below the root, such as "/cg1"; opendir then gets "/", while
    // `sub` still comes out as "/cg2".
    const std::string parent(tag_folder, size_t(slash - tag_folder));
    const char* own = slash + 1;
    DIR* d = opendir(parent.empty() ? "/" : parent.c_str());
    if (!d) return 0;
    int found = 0;
    while (const struct dirent* e = readdir(d)) {
        if (strncmp(e->d_name, "cg", 2) != 0 || strcmp(e->d_name, own) == 0) continue;
        const std::string sub = parent + "/" + e->d_name;
        // The callback stops at the first match, so one shard is enough to qualify. Plain files
        // and unreadable folders give -1 and are passed over, as is a name too long for `out`; the
        // search then goes on.
        if (psx_overlay_posix_scan_cache_dir(sub.c_str(), [](const char*, void*) { return 0; }, nullptr) > 0 &&
            strlen(e->d_name) + 1 <= out_size) {
            memcpy(out, e->d_name, strlen(e->d_name) + 1);
            found = 1;
            break;
        }
    }
    closedir(d);
    return found;
}

}  // extern "C"

namespace ovl {

int path_trusted(const char* path) {
    struct stat st;
    if (!path || stat(path, &st) != 0) return 0;
    // stat follows links, so owner and mode are those of the target. Mode 0755 passes, 0775 does
    // not, and a file of another user fails whatever its mode.
    return st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The folder is checked as well because whoever can write to it can replace the file by renaming
// another over it. Only the immediate folder is looked at; a bare name uses the current one.
int library_and_folder_trusted(const char* path) {
    if (!path_trusted(path)) return 0;
    const char* slash = strrchr(path, '/');
    if (!slash) return path_trusted(".");
    if (slash == path) return path_trusted("/");
    return path_trusted(std::string(path, size_t(slash - path)).c_str());
}

namespace {

#if defined(__x86_64__)
constexpr uint16_t kHostMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kHostMachine = EM_AARCH64;
#else
#error "the shard check needs this machine's ELF machine number"
#endif

// Exactly `n` bytes at `off`, or false.
bool read_at(int fd, void* buf, size_t n, uint64_t off) {
    size_t got = 0;
    while (got < n) {
        // pread may deliver less than asked, hence the loop, and it leaves the descriptor's own
        // position alone. End of file and a read error both count as failure.
        const ssize_t r = pread(fd, static_cast<char*>(buf) + got, n - got, off_t(off + got));
        if (r <= 0) return false;
        got += size_t(r);
    }
    return true;
}

// Writes the reason into `why` and answers 0 (not whole).
int refuse(char* why, size_t why_size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int refuse(char* why, size_t why_size, const char* fmt, ...) {
    if (why && why_size) {
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(why, why_size, fmt, ap);
        va_end(ap);
    }
    return 0;
}

}  // namespace

// Reads headers only and maps nothing, so a truncated file is turned down before dlopen can touch
// it. The descriptor remains the caller's to close.
int shard_image_check_fd(int fd, char* why, size_t why_size) {
    struct stat st;
    if (fstat(fd, &st) != 0) return refuse(why, why_size, "it cannot be read");
    if (!S_ISREG(st.st_mode)) return refuse(why, why_size, "it is not a regular file");
    const uint64_t size = uint64_t(st.st_size);
    if (size == 0) return refuse(why, why_size, "the file is empty");
    ElfW(Ehdr) eh;
    if (size < sizeof eh || !read_at(fd, &eh, sizeof eh, 0) || memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
        return refuse(why, why_size, "it is not an ELF library (%llu bytes)", (unsigned long long)size);
    if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_type != ET_DYN ||
        eh.e_machine != kHostMachine || eh.e_phentsize != sizeof(ElfW(Phdr)) || eh.e_phnum == 0)
        return refuse(why, why_size, "it is not a shared library of this machine");
    // The dynamic loader maps every load segment from the file; a page of one past the file's end faults (SIGBUS)
    // the first time anything reads it, inside the loader itself.
    const uint64_t ph_bytes = uint64_t(eh.e_phnum) * sizeof(ElfW(Phdr));
    if (eh.e_phoff > size || ph_bytes > size - eh.e_phoff)
        return refuse(why, why_size, "cut short: its program headers end past byte %llu", (unsigned long long)size);
    // Headers are read in batches of 64 to bound the stack buffer: 70 headers take one read of 64
    // and one of 6.
    ElfW(Phdr) ph[64];
    for (uint64_t i = 0; i < eh.e_phnum; i += 64) {
        const uint64_t n = std::min<uint64_t>(64, eh.e_phnum - i);
        if (!read_at(fd, ph, size_t(n) * sizeof(ElfW(Phdr)), eh.e_phoff + i * sizeof(ElfW(Phdr))))
            return refuse(why, why_size, "it cannot be read");
        for (uint64_t k = 0; k < n; k++) {
            if (ph[k].p_type != PT_LOAD && ph[k].p_type != PT_DYNAMIC) continue;
            // Testing the offset first keeps the subtraction from wrapping, where adding offset
            // and size could overflow. With a file of 12288 bytes, a segment at 8192 holding 6144
            // fails, since only 4096 remain. The size in memory is not compared: the part beyond
            // p_filesz is zero-filled and needs no file bytes.
            if (ph[k].p_offset > size || ph[k].p_filesz > size - ph[k].p_offset)
                return refuse(why, why_size, "cut short: a load segment ends at byte %llu, the file has %llu",
                              (unsigned long long)(ph[k].p_offset + ph[k].p_filesz), (unsigned long long)size);
        }
    }
    return 1;
}

int shard_image_check(const char* path, char* why, size_t why_size) {
    // Non-blocking, so a named pipe under a shard's name cannot hold the caller; regular files only.
    const int fd = path ? open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1;
    if (fd < 0) {
        if (why && why_size) snprintf(why, why_size, "it cannot be opened: %s", strerror(errno));
        return 0;
    }
    const int ok = shard_image_check_fd(fd, why, why_size);
    close(fd);
    return ok;
}

// dlopen runs the library's constructors, so both checks have to come before it. Whichever step
// refuses leaves its reason in `err`.
void* map_shard(const char* path, char* err, size_t err_size) {
    if (!library_and_folder_trusted(path)) {
        if (err && err_size) snprintf(err, err_size, "%s", kUntrusted);
        return nullptr;
    }
    if (!shard_image_check(path, err, err_size)) return nullptr;
    return psx_overlay_posix_library_open(path, err, err_size);
}

// The export directory as the binder walks it: every defined function, in table order.
int dynsym_each_function(void* lib, int (*fn)(const char* name, void* address, void* user), void* user) {
    DynSyms t;
    if (!dyn_syms(lib, &t)) return -1;
    int n = 0;
    for (uint32_t i = 0; i < t.count; i++) {
        const ElfW(Sym)& s = t.syms[i];
        if (s.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(s.st_info) != STT_FUNC || s.st_name >= t.strsz) continue;
        n++;
        // A zero from `fn` ends the walk, with that function already counted.
        if (!fn(t.strtab + s.st_name, reinterpret_cast<void*>(t.base + s.st_value), user)) break;
    }
    return n;
}

}  // namespace ovl
