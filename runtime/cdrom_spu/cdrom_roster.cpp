// The multi-disc roster and the disc swap: up to eight disc paths of a title that ships on several discs, the
// change to another disc (stop, shell open, image exchanged, shell closed two seconds later) and the forced
// reinsert of the current one. Called by the host front end (roster at start-up, disc tray, menu) and the debug
// server. Guest thread only.
#include <cstdio>
#include <cstring>

#include "cdrom_spu/cdrom_internal.h"
#include "cdrom_spu/spu.h"
#include "core/machine_state_calls.h"
#include "disc/iso_flat.h"

static constexpr int32_t kRosterMax = 8;
static constexpr size_t kRosterPathBytes = 1024;

static char s_disc_roster[kRosterMax][kRosterPathBytes];
static int32_t s_disc_roster_count;
static int32_t s_disc_selected;

extern "C" void cdrom_disc_roster_set(const char* const* paths, uint32_t count, int32_t initial) {
    s_disc_roster_count = 0;
    s_disc_selected = 0;
    if (!paths || count == 0) return;
    const uint32_t n = count < uint32_t(kRosterMax) ? count : uint32_t(kRosterMax);
    for (uint32_t i = 0; i < n; ++i) {
        const char* p = paths[i];
        if (!p) continue;
        const size_t len = strnlen(p, kRosterPathBytes);
        // A path that does not fit is not cut: a cut path would name another file.
        if (len >= kRosterPathBytes) continue;
        std::memcpy(s_disc_roster[s_disc_roster_count], p, len + 1);
        s_disc_roster_count++;
    }
    if (initial >= 1 && initial <= s_disc_roster_count) s_disc_selected = initial;
}

extern "C" int32_t cdrom_disc_roster_count(void) { return s_disc_roster_count; }

extern "C" const char* cdrom_disc_roster_path(int32_t n) {
    return n >= 1 && n <= s_disc_roster_count ? s_disc_roster[n - 1] : nullptr;
}

extern "C" int32_t cdrom_disc_selected(void) { return s_disc_selected; }

// The drive stops everything it was doing and the shell opens.
static void stop_and_open_shell(void) {
    cdrom_stop_data_read();
    cdrom_stop_cdda();
    cdrom_xa_reset();
    spu_cd_audio_reset();
    cdrom_lid_open();
}

extern "C" int cdrom_disc_select(int32_t n) {
    CdromController& c = g_cdrom;
    const char* path = cdrom_disc_roster_path(n);
    if (!path || !path[0]) return 0;
    stop_and_open_shell();

    if (c.iso_handle) iso_close(c.iso_handle);
    c.iso_handle = iso_open(path);

    // Nothing of the disc that left stays readable, whether or not the new one opened.
    clear_sector_buffer();
    c.last_sector_lba = -1;
    c.last_sector_header_stale = 0;
    c.last_sector_size = 0;
    c.s_setloc_lba = -1;
    c.s_stream_generation++;
    cdrom_warm_route_reset_matching();

    if (!c.iso_handle) {
        std::fprintf(stderr, "cdrom: cannot open disc %d \"%s\"; the drive is empty\n", int(n), path);
        s_disc_selected = 0;
        return 0;
    }
    s_disc_selected = n;
    savestate_set_disc_scope(s_disc_roster_count < 2 ? 0 : n);
    trace_cdrom('M', uint32_t(n), 1, 0);
    return 1;
}

extern "C" void debug_force_cd_reinsert(void) { stop_and_open_shell(); }

extern "C" int32_t cdrom_mounted_sector_count(void) {
    return g_cdrom.iso_handle ? int32_t(iso_sector_count(g_cdrom.iso_handle)) : 0;
}

extern "C" int32_t cdrom_mounted_track_count(void) {
    return g_cdrom.iso_handle ? iso_track_count(g_cdrom.iso_handle) : 0;
}
