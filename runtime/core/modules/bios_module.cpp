// BIOS modules: the known-image table, the module cache, loading and validating a module library, building one
// with the outside builder (an argument vector, never a shell line) and turning its output into progress.
// Main thread; a build blocks the caller while the builder runs.
#include "core/modules/bios_module.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cpu/interp_api.h"
#include "disc/disc_checksum.h"
#include "host/host_values.h"
#include "overlay/autocompile.h"
#include "platform/plat_dynlib.h"
#include "platform/plat_file.h"
#include "platform/plat_process.h"
#include "overlay/overlay_api.h"
#include "psx_contract.h"
#include "psx_overlay_abi.h"

namespace fs = std::filesystem;

namespace {

// Finds a compiled backend for a BIOS file, building one if allowed. The file is identified by
// size and CRC against the known table; a matching seeded registry entry is used first, then a
// library at the cache path, then a fresh build that is loaded through the same checks. A loaded
// module is checked for its tags, given the callback tables and registered, after which its
// library must stay open. Builder output becomes progress calls through one shared callback, and
// the last message is kept in one shared buffer.
constexpr size_t kMaxKnownImages = 16;
// A BIOS file is 512 KiB; anything past 8 MiB is not one and is not read whole.
constexpr size_t kMaxBiosFileBytes = 8u << 20;
// The gap of 76 characters leaves room for the file names below the folder; probe_toolchain checks
// both limits.
constexpr size_t kMaxToolchainFolder = 1024, kMaxToolPath = 1100;
constexpr size_t kMaxCommandLine = 6144;
constexpr size_t kMaxProgressText = 199;

// Fills both the growable table and the exported constant one, so the two agree. The fields are
// id, label, CRC and size; the id goes into file names and the label is what callers are shown. A
// new row needs PSX_KNOWN_BIOS_IMAGE_COUNT raised with it, since that constant sizes one table and
// starts the count of the other.
#define PSX_SHIPPED_BIOS_IMAGES                                         \
    {"SCPH1001", "SCPH-1001", 0x37157331u, PSX_BIOS_MODULE_IMAGE_SIZE}, \
    {"SCPH5500", "SCPH-5500", 0xFF3EEB8Cu, PSX_BIOS_MODULE_IMAGE_SIZE}, \
    {"SCPH5501", "SCPH-5501", 0x8D8CB7E4u, PSX_BIOS_MODULE_IMAGE_SIZE}, \
    {"SCPH5552", "SCPH-5552", 0xD786F0B9u, PSX_BIOS_MODULE_IMAGE_SIZE},
PsxKnownBiosImage s_known[kMaxKnownImages] = {PSX_SHIPPED_BIOS_IMAGES};
size_t s_known_count = PSX_KNOWN_BIOS_IMAGE_COUNT;

PsxBiosModuleProgressFn s_progress = nullptr;
void* s_progress_ctx = nullptr;
// Holds one message: each note() overwrites the one before, and longer text is cut to fit.
char s_last_message[PSX_BIOS_MODULE_MESSAGE_BYTES] = "";

// The separate declaration carries the attribute, which GCC does not accept in this place on a
// definition; with it the compiler checks the arguments against the format.
void note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void note(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(s_last_message, sizeof s_last_message, fmt, ap);
    va_end(ap);
    std::printf("psx_bios_module: %s\n", s_last_message);
    std::fflush(stdout);
}

// The fraction runs from 0 to 1, or is -1 for a line that matches no known step.
void progress(float fraction, const char* text) {
    if (s_progress) s_progress(s_progress_ctx, fraction, text);
}

// The reason of a failure, copied into the caller's buffer (truncated); always returns null.
const PsxBiosBackend* fail(char* error, size_t len, const std::string& reason) {
    if (error && len) {
        // Leaves room for the terminator: a buffer of 8 takes at most 7 characters. A null or
        // empty buffer is skipped, so callers may pass none.
        const size_t n = reason.size() < len - 1 ? reason.size() : len - 1;
        std::memcpy(error, reason.data(), n);
        error[n] = '\0';
    }
    return nullptr;
}

bool regular_file(const fs::path& p) {
    std::error_code ec;
    // The error_code form answers false for a missing or unreachable path, where the other form
    // could throw.
    return fs::is_regular_file(p, ec);
}

const PsxKnownBiosImage* known_image(uint32_t crc, uint32_t size) {
    // The size is tested first, so a CRC is compared only for files of the one image size.
    if (size != PSX_BIOS_MODULE_IMAGE_SIZE) return nullptr;
    for (size_t i = 0; i < s_known_count; ++i)
        if (s_known[i].crc32 == crc) return &s_known[i];
    return nullptr;
}

// The files a module build needs, beside the executable in "overlay_toolchain".
struct Toolchain {
    fs::path folder, python, builder, generator, tcc, compiler;
    // has_compiler can be true while `compiler` is empty: a compiler was reported available but no
    // path came from compiler.txt. build_module then passes no --gcc path.
    bool has_tcc = false, has_compiler = false;
};

// Python, the builder and the generator are required. For compiling, either a compiler or the
// bundled tcc is enough, so a missing tcc alone does not fail the probe.
bool probe_toolchain(const char* root, Toolchain& t) {
    if (!root || !*root) return false;
    t = Toolchain{};
    t.folder = fs::path(root) / "overlay_toolchain";
    if (t.folder.native().size() > kMaxToolchainFolder) return false;
    t.python = t.folder / "python" / "bin" / "python3";
    t.builder = t.folder / "bios_module_build.py";
    t.generator = t.folder / "codegen" / "codegen.py";
    t.tcc = t.folder / "tcc" / "tcc";
    for (const fs::path* p : {&t.python, &t.builder, &t.generator, &t.tcc})
        if (p->native().size() > kMaxToolPath) return false;
    if (!regular_file(t.python) || !regular_file(t.builder) || !regular_file(t.generator)) return false;
    t.has_tcc = regular_file(t.tcc);
    std::vector<uint8_t> bytes;
    std::string err;
    // The first line of compiler.txt may name the compiler. If the file is missing, or the line is
    // empty, too long or no regular file, the search goes on below instead of failing.
    if (plat_read_file(t.folder / "compiler.txt", 4096, &bytes, &err)) {
        std::string line(bytes.begin(), bytes.end());
        // Without a newline, find gives npos and the whole text is kept. Trailing blanks then go,
        // so "/usr/bin/gcc \r\n" becomes "/usr/bin/gcc".
        line = line.substr(0, line.find('\n'));
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        if (!line.empty() && line.size() <= kMaxToolPath && regular_file(line)) {
            t.compiler = line;
            t.has_compiler = true;
            return true;
        }
    }
    t.has_compiler = autocompile_toolchain_available() != 0;
    return t.has_compiler || t.has_tcc;
}

// Runs the builder with its output echoed and fed line by line to the progress rules; the exit code.
uint32_t run_builder(const std::vector<std::string>& argv) {
    PlatSpawnOptions opt;
    // A build is long and heavy, so it gives way to other work on the host.
    opt.below_normal_priority = true;
    // Each line is copied into a std::string first, because a string_view need not end in a null
    // byte and the progress function takes a C string.
    const PlatRunResult r = plat_run(
        argv, opt, [](std::string_view line) { psx_bios_module_progress_line(std::string(line).c_str()); }, stdout,
        -1);
    // An error from running the process is recorded here, but the caller still judges the build by
    // the exit code alone.
    if (!r.error.empty()) note("%s", r.error.c_str());
    return r.exit_code;
}

bool build_module(const fs::path& bios, const Toolchain& t, const char* id, const fs::path& module,
                  std::string& reason) {
    // A full compiler is preferred; tcc serves only when none was found.
    const bool with_gcc = t.has_compiler;
    std::vector<std::string> argv = {plat_path_to_utf8(t.python), plat_path_to_utf8(t.builder),
                                     "--dump",                      plat_path_to_utf8(bios),
                                     "--toolchain",                 plat_path_to_utf8(t.folder),
                                     "--stem",                      id,
                                     "--out",                       plat_path_to_utf8(module),
                                     "--flavor",                    std::to_string(PSX_BIOS_MODULE_FLAVOR),
                                     "--arch-abi",                  PLAT_ARCH_TAG,
                                     "--compiler",                  with_gcc ? "gcc" : "tcc"};
    if (!with_gcc) {
        argv.push_back("--tcc");
        argv.push_back(plat_path_to_utf8(t.tcc));
    } else if (!t.compiler.empty()) {
        argv.push_back("--gcc");
        argv.push_back(plat_path_to_utf8(t.compiler));
    }
    // The line as it is shown (and as a shell would see it), for the log and the length limit other hosts have.
    std::string shown;
    // Quotes inside an argument are not escaped, as this text is never run. The process gets the
    // vector itself, so a path with spaces stays one argument.
    for (const std::string& a : argv) shown += (shown.empty() ? "\"" : " \"") + a + "\"";
    // Refused before anything is started; the length includes the quotes and spaces added above.
    if (shown.size() >= kMaxCommandLine) {
        reason = "build command too long";
        return false;
    }
    note("building %s backend from %s with %s (one-time; this can take a while)", id, plat_path_to_utf8(bios).c_str(),
         with_gcc ? "gcc" : "tcc");
    progress(0.01f, "Starting the BIOS build\xE2\x80\xA6");
    std::printf("%s\n", shown.c_str());
    std::fflush(stdout);
    const uint32_t code = run_builder(argv);
    if (code != 0) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "bios_module_build.py exited %d (see log above)", int(code));
        reason = buf;
        return false;
    }
    // Exit code 0 alone is not trusted: the library must be at the path that was asked for.
    if (!regular_file(module)) {
        reason = "builder reported success but wrote no module";
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

// Lists the shipped images only; those added at run time go into s_known and do not appear here.
const PsxKnownBiosImage psx_known_bios_images[PSX_KNOWN_BIOS_IMAGE_COUNT] = {PSX_SHIPPED_BIOS_IMAGES};

// The context is handed back unchanged with each call, so it must stay valid while the callback is
// set. A null callback turns reporting off.
void psx_bios_module_set_progress(PsxBiosModuleProgressFn callback, void* context) {
    s_progress = callback;
    s_progress_ctx = context;
}

// Points at the shared buffer, so the text changes with the next message; copy it to keep it.
const char* psx_bios_module_last_message(void) { return s_last_message; }

// Tells whether a build could be tried: a bundled backend must exist and the toolchain must be
// complete under `root`. No BIOS file is looked at.
int psx_bios_module_supported(const char* root) {
    Toolchain t;
    return psx_bios_bundled() != nullptr && probe_toolchain(root, t);
}

const char* psx_bios_module_known_id(uint32_t crc32, uint32_t size) {
    const PsxKnownBiosImage* k = known_image(crc32, size);
    return k ? k->label : nullptr;
}

// An image already known by CRC and size counts as success, and its first entry keeps its id and
// label. Returns 0 for missing fields or a full table.
int psx_bios_module_add_known_image(const PsxKnownBiosImage* image) {
    if (!image || !image->id || !image->label || s_known_count >= kMaxKnownImages) return 0;
    if (known_image(image->crc32, image->size)) return 1;
    s_known[s_known_count++] = *image;
    return 1;
}

// The folder name carries the platform, cache version, codegen hash and flavor, so a module built
// under other values is simply not found. The file name joins id and CRC: SCPH1001 with 0x37157331
// gives SCPH1001_37157331 plus the library suffix.
int psx_bios_module_cache_path(const char* root, const char* id, uint32_t crc32, char* buffer, size_t size) {
    if (!root || !*root || !id || !*id || !buffer || size == 0) return 0;
    const int n = std::snprintf(buffer, size, "%s/cache/bios/%s/bm%d_%08x_f%d/%s_%08X%s", root, PLAT_ARCH_TAG,
                                PSX_BIOS_MODULE_CACHE_VERSION, PSX_BIOS_MODULE_CODEGEN_HASH, PSX_BIOS_MODULE_FLAVOR,
                                id, crc32, PLAT_DYNLIB_SUFFIX);
    // snprintf returns the length it needed without the terminator, so a result equal to `size`
    // already means the path was cut.
    return n > 0 && size_t(n) < size;
}

// Answers from the file's presence alone. The module is not opened, so psx_bios_module_load may
// still reject it.
int psx_bios_module_is_cached(const char* bios_file, const char* root) {
    if (!bios_file) return 0;
    std::vector<uint8_t> bytes;
    std::string err;
    if (!plat_read_file(bios_file, kMaxBiosFileBytes, &bytes, &err) || bytes.empty()) return 0;
    const PsxKnownBiosImage* k = known_image(crc32_compute(bytes.data(), bytes.size()), uint32_t(bytes.size()));
    char path[kMaxToolPath + 64];
    return k && psx_bios_module_cache_path(root, k->id, k->crc32, path, sizeof path) && regular_file(path);
}

const PsxBiosBackend* psx_bios_module_load(const char* module_path, char* error, size_t error_len) {
    if (!module_path || !regular_file(module_path)) return fail(error, error_len, "module file missing");
    std::string err;
    void* lib = plat_dynlib_open(module_path, &err);
    if (!lib) return fail(error, error_len, "LoadLibrary failed (" + err + ")");
    // Failures after the library is open must leave through here so that it is closed again. The
    // reason is a host string, still readable after the close.
    auto reject = [&](const std::string& reason) {
        plat_dynlib_close(lib);
        return fail(error, error_len, reason);
    };
    using AbiFn = uint32_t (*)(void);
    using InitFn = int (*)(const PsxOverlayCallbacks*, const PsxBiosModuleCallbacks*);
    using BackendFn = const PsxBiosBackend* (*)(void);
    const auto abi = reinterpret_cast<AbiFn>(plat_dynlib_symbol(lib, "psx_bios_module_abi", &err));
    const auto hash = reinterpret_cast<AbiFn>(plat_dynlib_symbol(lib, "psx_bios_module_codegen_hash", &err));
    const auto init = reinterpret_cast<InitFn>(plat_dynlib_symbol(lib, "psx_bios_module_init", &err));
    const auto backend_of = reinterpret_cast<BackendFn>(plat_dynlib_symbol(lib, "psx_bios_module_backend", &err));
    // All four exports are required before the first is called, so an unrelated library is turned
    // away without running any of them.
    if (!abi || !hash || !init || !backend_of) return reject("not a BIOS module (exports missing)");
    char buf[96];
    // Both tags are compared before init, so a module built for another interface or code
    // generator never receives the callback tables.
    if (abi() != PSX_BIOS_MODULE_ABI) {
        std::snprintf(buf, sizeof buf, "ABI tag %08x != host %08x", abi(), PSX_BIOS_MODULE_ABI);
        return reject(buf);
    }
    if (hash() != PSX_BIOS_MODULE_CODEGEN_HASH) {
        std::snprintf(buf, sizeof buf, "codegen hash %08x != host %08x", hash(), PSX_BIOS_MODULE_CODEGEN_HASH);
        return reject(buf);
    }
    // A module may keep the table's address for as long as it stays loaded (the life of the process), so the table
    // outlives this call; its contents are the same for every module.
    static PsxBiosModuleCallbacks callbacks;
    psx_bios_module_fill_callbacks(&callbacks);
    // The module reaches the runtime through these two tables only; what its code needs of them it checks itself.
    if (!init(overlay_loader_callbacks(), &callbacks)) return reject("module init refused the callback tables");
    // Asked for after init has accepted the tables. The image and both dispatch functions are
    // required, while a missing image name is merely logged as "?".
    const PsxBiosBackend* b = backend_of();
    if (!b || !b->image || !b->dispatch || !b->dispatch_call) return reject("module descriptor incomplete");
    // The last step that can fail. Once the backend is registered the library must not be closed,
    // as the registry now refers to it.
    if (!psx_bios_register(b)) return reject("backend registry full");
    // What the built-in BIOS's constructor does, once the module is in: its bodies resume inside functions
    // through pc. Set here rather than by the module, which has no runtime to reach but its two tables.
    g_psx_cps_mode = 1;
    note("loaded %s (%s, CRC %08X)", module_path, b->image->name ? b->image->name : "?", b->image->crc32);
    return b;  // the library stays loaded for the life of the process
}

// Returns a usable backend or null with the reason in `error`. With may_build at 0 it stops at the
// cache and starts no builder.
const PsxBiosBackend* psx_bios_module_acquire(const char* bios_file, const char* root, int may_build, char* error,
                                              size_t error_len) {
    if (!psx_bios_bundled()) return fail(error, error_len, "no bundled backend (setup host)");
    std::vector<uint8_t> bytes;
    std::string err;
    if (!bios_file || !plat_read_file(bios_file, kMaxBiosFileBytes, &bytes, &err) || bytes.empty())
        return fail(error, error_len, "cannot read the BIOS file");
    const uint32_t crc = crc32_compute(bytes.data(), bytes.size());
    const PsxKnownBiosImage* k = known_image(crc, uint32_t(bytes.size()));
    if (bytes.size() != PSX_BIOS_MODULE_IMAGE_SIZE || !k)
        return fail(error, error_len, "no shipped profile matches this image (size/CRC)");
    // A backend already seeded in the registry for this image is returned at once, with no library
    // or toolchain involved.
    for (int i = 0; i < psx_bios_registry_seeded_count(); ++i) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (b && b->image && b->image->crc32 == crc && b->image->rom_size == PSX_BIOS_MODULE_IMAGE_SIZE) return b;
    }
    char path[kMaxToolPath + 64];
    if (!psx_bios_module_cache_path(root, k->id, crc, path, sizeof path))
        return fail(error, error_len, "cache path too long");
    if (regular_file(path)) {
        // A buffer of its own, so that a rejected cache file leaves no text in the caller's
        // `error` if the rebuild then succeeds.
        char why[PSX_BIOS_MODULE_MESSAGE_BYTES];
        if (const PsxBiosBackend* b = psx_bios_module_load(path, why, sizeof why)) return b;
        note("cached module %s rejected: %s (rebuilding)", path, why);
        std::error_code ec;
        // Removed even when building is not allowed, in which case the caller gets "not built
        // yet".
        fs::remove(path, ec);
    }
    if (!may_build) return fail(error, error_len, "not built yet");
    Toolchain t;
    if (!probe_toolchain(root, t)) return fail(error, error_len, "no overlay toolchain beside the executable (or no compiler)");
    std::error_code ec;
    // The error is not examined here; if the folder is unusable and no module appears,
    // build_module reports the failure.
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::string reason;
    if (!build_module(bios_file, t, k->id, path, reason)) return fail(error, error_len, reason);
    char why[PSX_BIOS_MODULE_MESSAGE_BYTES];
    // A new module passes the same checks as a cached one. If it is rejected the file stays, and
    // the next call tries it again from the cache.
    if (const PsxBiosBackend* b = psx_bios_module_load(path, why, sizeof why)) return b;
    return fail(error, error_len, std::string("freshly built module rejected: ") + why);
}

void psx_bios_module_progress_line(const char* line) {
    if (!line) return;
    while (*line == ' ' || *line == '\t') ++line;
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // Blank lines and lines with this text are not reported as progress.
    if (text.empty() || text.find("opcode 0x2F") != std::string::npos) return;
    struct Step {
        const char* prefix;
        float fraction;
        const char* text;  // null: the line itself
    };
    // Matched by prefix, with fractions in the order of the build. "emit: x" reports 0.15 with the
    // fixed text, "dump: x" reports 0.05 with the line itself, and an unmatched line reports -1
    // with its own text.
    static const Step kSteps[] = {
        {"dump:", 0.05f, nullptr},
        {"emit:", 0.15f, "Recompiling your BIOS image\xE2\x80\xA6"},
        {"compile:", 0.30f, "Compiling the BIOS backend (this is the long step)\xE2\x80\xA6"},
        {"self-check:", 0.90f, "Checking the built backend\xE2\x80\xA6"},
        {"PSX_BIOS_MODULE_PUBLISHED", 1.0f, "BIOS backend ready."},
    };
    float fraction = -1.0f;
    const char* shown = nullptr;
    for (const Step& s : kSteps) {
        // compare clips to the length of the text, so a line shorter than the prefix just fails to
        // match.
        if (text.compare(0, std::strlen(s.prefix), s.prefix) == 0) {
            fraction = s.fraction;
            shown = s.text;
            break;
        }
    }
    std::string out = shown ? shown : text;
    if (out.size() > kMaxProgressText) out.resize(kMaxProgressText);
    progress(fraction, out.c_str());
}

void psx_bios_module_fill_callbacks(PsxBiosModuleCallbacks* out) {
    if (!out) return;
    // Members not assigned below stay null, so a member added to the struct also needs its line
    // here.
    std::memset(out, 0, sizeof *out);
    out->size = sizeof *out;
    out->psx_arith_overflow = psx_arith_overflow;
    out->psx_break = psx_break;
    out->psx_unaligned_access = psx_unaligned_access;
    out->psx_rfe_escape_check = psx_rfe_escape_check;
    out->dirty_ram_dispatch = dirty_ram_dispatch;
    out->dirty_ram_is_dirty = dirty_ram_is_dirty;
    out->dirty_ram_text_native_ok = dirty_ram_text_native_ok;
    out->psx_kernel_bless_dispatchable = psx_kernel_bless_dispatchable;
    out->psx_game_address_in_text = psx_game_address_in_text;
    out->fntrace_is_game_started = fntrace_is_game_started;
    out->fntrace_record = fntrace_record;
    out->debug_server_trace_dispatch = debug_server_trace_dispatch;
    out->debug_server_log_probe = debug_server_log_probe;
    out->psx_segment_miss_record_kind = psx_segment_miss_record_kind;
    // Variables are passed by address, so the module works on the host's live values and not on
    // copies from load time.
    out->g_psx_bios_hle_hook = &g_psx_bios_hle_hook;
    out->g_psx_dispatch_depth = &g_psx_dispatch_depth;
    out->g_dispatch_static_hits = &g_dispatch_static_hits;
    out->g_debug_current_func_addr = &g_debug_current_func_addr;
    out->g_psx_bail_flattened = &g_psx_bail_flattened;
    out->g_psx_ram_mask = &g_psx_ram_mask;
    out->s_frame_count = &s_frame_count;
    out->g_psx_mod_guest_functions = &g_psx_mod_guest_functions;
    out->psx_mod_dispatch_guest_function = psx_mod_dispatch_guest_function;
}

}  // extern "C"
