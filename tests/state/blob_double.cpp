// The test double of the mod runtime's snapshot and netplay-profile functions, which reset() puts into the
// machine's mod hooks (core/machine_hooks.h). Test thread only.
#include "blob_double.h"

#include <cstdlib>
#include <cstring>

#include "core/machine_hooks.h"
#include "core/psx_memory.h"

namespace blobdouble {

// The static is built on the first call and lives until the program ends. Tests and hook functions
// share this one instance, and since reset() assigns into it, a reference taken earlier stays
// valid.
Double& state() {
    static Double d;
    return d;
}

// Declared ahead because reset() calls it while its body needs the hook functions defined further
// down.
void install();

void reset() {
    install();
    Double& d = state();
    d = Double{};
    d.blob.assign(600, 0);
    std::memcpy(d.blob.data(), "MSNP", 4);
    // Bytes 4 to 15 stay zero. From 16 on the pattern wraps at 256: byte 16 is 208, byte 20 is 260
    // - 256 = 4, so a shifted or cut copy compares unequal.
    for (size_t i = 16; i < d.blob.size(); ++i) d.blob[i] = uint8_t(i * 13);
}

}  // namespace blobdouble

using blobdouble::state;

namespace {

int double_snapshot_ready(void) { return state().ready; }
uint32_t double_snapshot_layout_cookie(void) { return state().cookie; }
int double_snapshot_layout_cookie_matches(uint32_t cookie) { return cookie == state().cookie; }

// Returns 0 for failure and 1 for success, and an empty blob is a success that leaves *blob null
// and *size 0. Otherwise the caller gets its own malloc'd copy, so later changes to the double's
// blob don't reach it.
int double_snapshot_capture(uint32_t** blob, uint32_t* size) {
    if (!blob || !size) return 0;
    *blob = nullptr;
    *size = 0;
    if (!state().capture_ok) return 0;
    if (state().blob.empty()) return 1;
    *blob = static_cast<uint32_t*>(std::malloc(state().blob.size()));
    if (!*blob) return 0;
    std::memcpy(*blob, state().blob.data(), state().blob.size());
    *size = uint32_t(state().blob.size());
    return 1;
}

// The size test stands before memcmp, so a blob shorter than 16 bytes is refused without being
// read.
int double_snapshot_validate(const void* blob, uint32_t size) {
    return state().accept && blob && size >= 16 && std::memcmp(blob, "MSNP", 4) == 0;
}

// Checks nothing itself and copies size bytes as given; the verdict on a blob belongs to
// double_snapshot_validate.
int double_snapshot_read(const void* blob, uint32_t size) {
    state().reads++;
    const uint8_t* b = static_cast<const uint8_t*>(blob);
    state().last_read.assign(b, b + size);
    std::memcpy(&state().ram_word_at_read, memory_get_ram_ptr() + 0x100, 4);
    return 1;
}

void double_snapshot_notify_loaded(const void*, uint32_t length) {
    state().notifies++;
    state().notified_length = length;
}

int double_netplay_has_state_digest(void) { return state().has_digest; }
uint32_t double_netplay_state_digest(void) { return state().digest; }

}  // namespace

// Replaces these nine hooks in the global table, where they stay after the test that called
// reset().
void blobdouble::install() {
    PsxModHooks& h = g_psx_mod_hooks;
    h.psx_mod_snapshot_ready = double_snapshot_ready;
    h.psx_mod_snapshot_layout_cookie = double_snapshot_layout_cookie;
    h.psx_mod_snapshot_layout_cookie_matches = double_snapshot_layout_cookie_matches;
    h.psx_mod_snapshot_capture = double_snapshot_capture;
    h.psx_mod_snapshot_validate = double_snapshot_validate;
    h.psx_mod_snapshot_read = double_snapshot_read;
    h.psx_mod_snapshot_notify_loaded = double_snapshot_notify_loaded;
    h.psx_mod_netplay_has_state_digest = double_netplay_has_state_digest;
    h.psx_mod_netplay_state_digest = double_netplay_state_digest;
}
