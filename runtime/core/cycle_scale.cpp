// Guest cycle scale: the configured and live N, its 16.16 reciprocal and carried fraction, the mod gate and the
// guest-RAM gates evaluated at each vblank. Called by the front end, mods, spans and the vblank. Emulation thread.
#include "core/machine_hook_calls.h"
#include "core/psx_devices.h"
#include "psx_view_slow.h"

extern "C" {
// Converts guest cycle counts by a fixed-point factor of 1/N and carries the remainder from one
// call to the next. Setters store the configured N and the gate flags, then reevaluate() picks the
// live N: the configured one, or 1 while a gate in use is closed. psx_gcs_scale() reads only the
// reciprocal and the fraction, so both must change together with the live N.
uint32_t g_psx_gcs_recip_q16 = PSX_GCS_UNITY;
uint32_t g_psx_gcs_frac = 0;
uint32_t g_psx_gcs_batch = 0;
}

namespace {
struct RamGate {
    uint32_t addr, size, mask, expected;
};
uint32_t s_cfg = 1, s_live = 1;
int s_gated = 0, s_open = 0, s_ram_open = 0;
uint32_t (*s_ram_read)(uint32_t, uint32_t) = nullptr;
RamGate s_gates[8];
uint32_t s_gate_n = 0;

uint32_t recip_of(uint32_t n) {
    // Rounds to nearest: with unity at 65536, N = 3 gives (65536 + 1) / 3 = 21845.
    if (n < 2) return PSX_GCS_UNITY;
    if (n > 64) n = 64;
    return (PSX_GCS_UNITY + n / 2) / n;
}

void set_live(uint32_t n) {
    // An unchanged N must leave early, or each reevaluation would throw away the carried fraction.
    if (n == s_live) return;
    s_live = n;
    g_psx_gcs_recip_q16 = recip_of(n);
    psx_view_slow_mark(PSX_VIEW_SLOW_SCALE, g_psx_gcs_recip_q16 != PSX_GCS_UNITY);
    g_psx_gcs_frac = 0;
}

void reevaluate() {
    // Either closed gate alone forces N = 1; with no RAM gates registered, s_ram_open is ignored.
    if (s_gated && !s_open) set_live(1);
    else if (s_gate_n > 0 && !s_ram_open) set_live(1);
    else set_live(s_cfg);
}
}  // namespace

extern "C" {

void psx_guest_cycle_scale_set(uint32_t n) {
    s_cfg = n == 0 ? 1 : n > 64 ? 64 : n;
    reevaluate();
}
void psx_guest_cycle_scale_set_gated(int on) {
    s_gated = on ? 1 : 0;
    reevaluate();
}
void psx_guest_cycle_scale_gate_open(int open) {
    s_open = open ? 1 : 0;
    reevaluate();
}
int psx_mod_set_guest_cycle_scale_gate(int open) {
    if (int refusal = psx_mod_host_output_scope()) return refusal;
    psx_guest_cycle_scale_gate_open(open);
    return 0;
}
void psx_guest_cycle_scale_set_ram_reader(uint32_t (*reader)(uint32_t, uint32_t)) { s_ram_read = reader; }

int psx_guest_cycle_scale_ram_gate_add(uint32_t addr, uint32_t size, uint32_t mask, uint32_t value) {
    uint32_t p = addr & 0x1FFFFFFFu;
    // The size test precedes p % size, so a zero size never divides. Address 0x80012345 is reduced
    // to 0x00012345 and passes only with size 1.
    if (s_gate_n >= 8 || (size != 1 && size != 2 && size != 4) || p % size || p >= 0x00800000u) return 0;
    // Size 4 is handled apart because shifting a 32-bit value by 32 is undefined.
    uint32_t size_mask = size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
    // The expected value is masked too, since value bits outside the mask could never match the
    // masked read.
    s_gates[s_gate_n++] = {p, size, mask & size_mask, mask & size_mask & value};
    s_ram_open = 0;
    // Until the next vblank evaluates the new gate, the guest runs at console speed.
    s_live = 1;
    g_psx_gcs_recip_q16 = PSX_GCS_UNITY;
    psx_view_slow_mark(PSX_VIEW_SLOW_SCALE, 0);
    g_psx_gcs_frac = 0;
    return 1;
}

void psx_guest_cycle_scale_ram_gate_clear(void) {
    s_gate_n = 0;
    reevaluate();
}

void psx_guest_cycle_scale_vblank(void) {
    if (s_gate_n == 0 || !s_ram_read) return;
    int hold = 1;
    // Gates combine as AND, and the first mismatch ends the scan.
    for (uint32_t i = 0; i < s_gate_n && hold; i++)
        hold = (s_ram_read(s_gates[i].addr, s_gates[i].size) & s_gates[i].mask) == s_gates[i].expected;
    if (hold != s_ram_open) {
        s_ram_open = hold;
        reevaluate();
    }
}

uint32_t psx_guest_cycle_scale(void) { return s_live; }
uint32_t psx_mod_guest_cycle_scale(void) { return s_live; }
uint32_t psx_guest_cycle_scale_config(void) { return s_cfg; }

void psx_guest_cycle_scale_snapshot(PsxGuestCycleScaleSnapshot* out) {
    if (!out) return;
    out->frac = g_psx_gcs_frac;
    out->gate_open = uint32_t(s_open);
    out->ram_gate_open = uint32_t(s_ram_open);
}

uint32_t psx_guest_cycle_scale_restore(const PsxGuestCycleScaleSnapshot* snap) {
    if (!snap) return g_psx_gcs_recip_q16;
    psx_guest_cycle_scale_set_gates(int(snap->gate_open), int(snap->ram_gate_open));
    // Must follow the gate restore, which can clear the fraction when the live N changes. N itself
    // is not in the snapshot; the current configuration supplies it.
    g_psx_gcs_frac = g_psx_gcs_recip_q16 == PSX_GCS_UNITY ? 0 : (snap->frac & 0xFFFFu);
    return g_psx_gcs_recip_q16;
}

void psx_guest_cycle_scale_get_gates(int* gate_open, int* ram_gate_open) {
    if (gate_open) *gate_open = s_open;
    if (ram_gate_open) *ram_gate_open = s_ram_open;
}

void psx_guest_cycle_scale_set_gates(int gate_open, int ram_gate_open) {
    s_open = gate_open ? 1 : 0;
    s_ram_open = ram_gate_open ? 1 : 0;
    reevaluate();
}

uint32_t psx_gcs_scale(uint32_t n) {
    if (g_psx_gcs_recip_q16 == PSX_GCS_UNITY) return n;
    // The 64-bit product cannot overflow. At N = 2, two calls with 5 return 2 and then 3, because
    // the first leaves a fraction of 32768.
    uint64_t t = uint64_t(n) * g_psx_gcs_recip_q16 + g_psx_gcs_frac;
    g_psx_gcs_frac = uint32_t(t & 0xFFFF);
    return uint32_t(t >> 16);
}

}  // extern "C"
