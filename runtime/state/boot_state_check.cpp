// The boot-state header check: whether an image was written by this program for this BIOS, title, RAM mode and
// mod layout, with the reasons it was not as one comma-separated line. Called by the loader and by the savestate
// slots before they offer a file. Guest thread (it reads the mod runtime's layout).
#include <cstdio>
#include <cstring>

#include "core/machine_hook_calls.h"
#include "core/psx_memory.h"
#include "psx_bios_backend.h"
#include "state/boot_state.h"
#include "state/boot_state_internal.h"

namespace {

using namespace bs;

uint32_t ram_term() { return psx_ram_8mb_active() ? BOOT_STATE_COOKIE_RAM8 : 0u; }

// Appends one reason, with a "," separator when the buffer holds text already, while it fits; a reason that does
// not fit whole is cut at the end of the buffer.
struct Reasons {
    char* buf;
    size_t size;
    bool any = false;

    void add(const char* fmt, uint32_t found, uint32_t want, uint32_t want2 = 0) {
        char scratch[96];
        std::snprintf(scratch, sizeof scratch, fmt, found, want, want2);
        add_text(scratch);
    }
    void add_text(const char* text) {
        any = true;
        if (!buf || size == 0) return;
        const size_t have = std::strlen(buf);
        const bool sep = have > 0;
        if (have + 1 + (sep ? 1 : 0) >= size) return;
        if (sep) std::strcat(buf, ",");
        std::strncat(buf, text, size - 1 - std::strlen(buf));
    }
};

}  // namespace

namespace bs {

uint32_t current_cookie() {
    return psx_mod_memory_layout_cookie() ^ psx_mod_snapshot_layout_cookie() ^ ram_term() ^ BOOT_STATE_COOKIE_BASE;
}

}  // namespace bs

extern "C" int boot_state_check_buffer(const uint8_t* image, size_t length, uint32_t bios_identity,
                                       uint32_t entry_pc, char* reason, size_t reason_size) {
    if (reason && reason_size) reason[0] = 0;
    Reasons r{reason, reason_size};
    if (!image || length < BOOT_STATE_HEADER_BYTES) {
        r.add_text("missing_or_truncated");
        return 0;
    }
    if (length > BOOT_STATE_MAX_BYTES) {
        r.add_text("too_large");
        return 0;
    }
    const uint32_t magic = get32(image), version = get32(image + 4), bios = get32(image + 8);
    const uint32_t entry = get32(image + 12), hash = get32(image + 16), abi = get32(image + 20);
    const uint32_t codegen = get32(image + 24), cookie = get32(image + 32);
    if (magic != BOOT_STATE_MAGIC) r.add("magic=%08X(want %08X)", magic, BOOT_STATE_MAGIC);

    // What is left of the stored cookie once the terms the running program knows are taken out is the stored
    // mod snapshot layout, which the mod runtime judges.
    const uint32_t stored_snapshot_cookie =
        cookie ^ psx_mod_memory_layout_cookie() ^ ram_term() ^ BOOT_STATE_COOKIE_BASE;
    if (!psx_mod_snapshot_layout_cookie_matches(stored_snapshot_cookie)) {
        if ((cookie ^ current_cookie()) == BOOT_STATE_COOKIE_RAM8) {
            const uint32_t now_mib = memory_get_ram_bytes() >> 20;
            r.add("main_ram=%uMiB(want %uMiB)", psx_ram_8mb_active() ? 2u : 8u, now_mib);
        } else {
            r.add_text("enhancement_memory_layout_or_execution_profile_or_host_provider");
        }
        return 0;
    }
    if (version < 7 || version > 10) r.add("version=%u(want %u..%u)", version, 7, 10);
    if (bios != bios_identity) r.add("bios=%08X(want %08X)", bios, bios_identity);
    if (entry != entry_pc) r.add("entry=%08X(want %08X)", entry, entry_pc);
    if (hash != PSX_BIOS_MODULE_CODEGEN_HASH) r.add("codegen_hash=%08X(want %08X)", hash, PSX_BIOS_MODULE_CODEGEN_HASH);
    if (abi != BOOT_STATE_ABI_TAG) r.add("abi_tag=%d(want %d)", abi, BOOT_STATE_ABI_TAG);
    if (codegen != BOOT_STATE_CODEGEN_VERSION)
        r.add("codegen_ver=%u(want %u)", codegen, BOOT_STATE_CODEGEN_VERSION);
    return r.any ? 0 : 1;
}
