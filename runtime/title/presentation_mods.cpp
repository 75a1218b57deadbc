// The title's presentation plugins: a visual preset, anamorphic 16:9 that follows the title's own wide-screen option,
// a frame-rate mode, a side camera moved out by a percentage, a radar showing every player, and the keepers' shirt
// numbers. Registered before main; each acts only while an active package names its id, and touches the title only
// through the plugin interface (options, guest memory by address, presentation setters, one instruction hook).
// Every address, value and record layout below is a fact of the title's data and code. Main (guest) thread.
//
// Contents: the title's memory; visual preset; anamorphic wide screen; frame rate; side camera; radar; keeper
// numbers; registration.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "host/host_mod_setters.h"
#include "mods/psx_host_enh.h"
#include "mods/psx_mod_plugin.h"

namespace {

// ---- The title's memory ---------------------------------------------------------------------------------------------
constexpr uint32_t kMatchState = 0x80084BC0u;   // 32-bit, -1 while a match is played
constexpr uint32_t kWideOption = 0x800835ABu;   // 8-bit, 1 = 16:9
constexpr uint32_t kRadarLimit = 0x800835A6u;   // 8-bit, nonzero limits the players on the radar
constexpr uint32_t kLodFull = 0x80083D44u;      // 32-bit draw-distance limits
constexpr uint32_t kLodMedium = 0x80083D48u;
constexpr uint32_t kPresetCamera[3] = {0x80086968u, 0x80086970u, 0x80086978u};  // pointers to camera records
constexpr uint32_t kActiveCameraHolder = 0x80084790u;  // pointer to the structure holding the active camera
constexpr uint32_t kPlayers = 0x800738ECu;             // 22 records of kPlayerBytes
constexpr uint32_t kPlayerBytes = 1140;
constexpr uint32_t kNumberBlocks = 0x800116BCu;             // + 4 * slot: the slot's number-drawing primitives
constexpr uint32_t kPlayerIds[2] = {0x800824F2u, 0x80082BB2u};  // + 108 * team slot, by side
constexpr uint32_t kSquads[2] = {0x800149E8u, 0x80014DB0u};     // 22 records of 44 bytes, by side
constexpr uint32_t kTeamSlots = 22;

// Compiled title code calls the instruction hook only at the sites its game.toml names in mod_instruction_sites, so
// the title's lists both of these; interpreted code reaches them without.
constexpr uint32_t kKeeperSites[2][2] = {{0x8003A0C0u, 0x1440037Au}, {0x800D08FCu, 0x144002C0u}};

bool in_match() { return psx_mod_read_word(kMatchState) == 0xFFFFFFFFu; }

// A pointer from guest memory, used only where the record it points at lies whole in main RAM.
bool in_ram(uint32_t p, uint32_t last) { return p >= 0x80000000u && p <= last; }

void write_half_if(uint32_t address, uint16_t value) {
  if (psx_mod_read_half(address) != value) psx_mod_write_half(address, value);
}

template <size_t N>
struct Option {
  char s[N];
  int present;
};
Option<16> option(const char* name) {
  Option<16> o{};
  o.present = psx_mod_current_option_value(name, o.s, sizeof o.s);
  return o;
}

// ---- Visual preset --------------------------------------------------------------------------------------------------
void activate_visual_preset() {
  const bool ps1 = !std::strcmp(option("preset").s, "ps1");
  const char* smoothing = ps1 ? "sharp" : "smooth";
  const char* filter = ps1 ? "nearest" : "bilinear";
  const char* dithering = ps1 ? "native" : "off";
  psx_host_enh_request_image(psx_host_enh_parse_smoothing(smoothing), psx_host_enh_parse_texture_filter(filter),
                             psx_host_enh_parse_fmv_filter("default"));
  psx_host_enh_request_image_dithering(psx_host_enh_parse_dithering(dithering));
}

// ---- Anamorphic wide screen -----------------------------------------------------------------------------------------
// The title's wide-screen option is switched on once per activation, at the first vblank whose match-state word is
// nonzero; after that the player's choice in the title's own menu stands.
bool s_defaulted = false;

void activate_anamorphic() {
  s_defaulted = false;
  psx_mod_set_fixed_display_aspect(16, 9);
  psx_mod_set_anamorphic_display(1);
}

void follow_wide_screen_option() {
  const uint32_t state = psx_mod_read_word(kMatchState);
  if (!s_defaulted && state != 0) {
    psx_mod_write_byte(kWideOption, 1);
    s_defaulted = true;
  }
  const bool wide = state == 0xFFFFFFFFu && psx_mod_read_byte(kWideOption) == 1;
  psx_mod_request_display_aspect(wide ? 16 : 4, wide ? 9 : 3);
}

// ---- Frame rate -----------------------------------------------------------------------------------------------------
void activate_frame_rate() {
  const Option<16> rate = option("rate");
  const uint32_t fps =
      rate.present && std::strcmp(rate.s, "display") ? uint32_t(std::strtoul(rate.s, nullptr, 10)) : 0;
  const uint32_t blend = std::strcmp(option("blend").s, "linear") ? 1 : 0;
  psx_mod_set_frame_interpolation_source(1);
  psx_mod_set_frame_interpolation_blend(blend);
  psx_mod_set_frame_interpolation(fps);
}

// ---- Side camera ----------------------------------------------------------------------------------------------------
// Camera record (16-bit fields by byte offset): +4 P0, +6 P1, +10 -70, +12 70, +28 512, +68 -L, +72 P2, +76 L, where
// L is P4 in 16:9 and P3 in 4:3.
struct CameraTarget {
  int16_t p[5];
};
struct CameraBase {
  int32_t b0, b1, b2, b3;
};
constexpr CameraBase kCameraBase[3] = {{1040, 2150, -5281, 6096}, {1170, 2455, -5305, 6032}, {1350, 2930, -5319, 6000}};
constexpr uint32_t kCameraRecordLast = 0x801FFFB2u;
constexpr uint32_t kCameraHolderLast = 0x801FFE88u;

int32_t s_lod_full_limit = 1500;
int32_t s_lod_medium_limit = 5000;
CameraTarget s_camera_target[3] = {};

// The percentage of the "distance" option: a whole decimal number 100..140, anything else 140.
int64_t side_distance() {
  const Option<16> o = option("distance");
  char* end = nullptr;
  const long d = std::strtol(o.s, &end, 10);
  return o.s[0] >= '0' && o.s[0] <= '9' && *end == 0 && d >= 100 && d <= 140 ? d : 140;
}

void activate_side_camera() {
  const int64_t d = side_distance();
  s_lod_full_limit = int32_t(d * 1500 / 100);
  s_lod_medium_limit = int32_t(d * 5000 / 100);
  // P0 and P1 scale with d; P2, P3 (4:3) and P4 (16:9) follow from the change, in 64 bits, truncating toward zero.
  for (int k = 0; k < 3; ++k) {
    const CameraBase& b = kCameraBase[k];
    const int64_t p0 = d * b.b0 / 100, p1 = d * b.b1 / 100;
    const int64_t den = 308 * p0 + 128 * p1;
    const int64_t p2 = den <= 0 ? b.b2 : b.b2 - ((308 * p1 - 128 * p0) * p0) / den;
    const int64_t p3 = b.b3 - (768 * (p1 - b.b1)) / 1232;
    const int64_t p4 = b.b3 - (256 * (p1 - b.b1)) / 308;
    s_camera_target[k] = {{int16_t(p0), int16_t(p1), int16_t(p2), int16_t(p3), int16_t(p4)}};
  }
}

void write_camera_block(uint32_t record, int k, bool wide) {
  const CameraTarget& t = s_camera_target[k];
  const int16_t l = wide ? t.p[4] : t.p[3];
  write_half_if(record + 4, uint16_t(t.p[0]));
  write_half_if(record + 6, uint16_t(t.p[1]));
  write_half_if(record + 72, uint16_t(t.p[2]));
  write_half_if(record + 28, 512);
  write_half_if(record + 10, uint16_t(-70));
  write_half_if(record + 12, 70);
  write_half_if(record + 68, uint16_t(-l));
  write_half_if(record + 76, uint16_t(l));
}

void set_side_camera() {
  if (!in_match()) return;
  if (psx_mod_read_word(kLodFull) != uint32_t(s_lod_full_limit))
    psx_mod_write_word(kLodFull, uint32_t(s_lod_full_limit));
  if (psx_mod_read_word(kLodMedium) != uint32_t(s_lod_medium_limit))
    psx_mod_write_word(kLodMedium, uint32_t(s_lod_medium_limit));
  const bool wide = psx_mod_read_byte(kWideOption) == 1;
  for (int k = 0; k < 3; ++k) {
    const uint32_t p = psx_mod_read_word(kPresetCamera[k]);
    if (!(p & 1) && in_ram(p, kCameraRecordLast)) write_camera_block(p, k, wide);
  }
  // The active camera is recognised while its +4 and +6 still hold one preset's own values; it is moved once, and
  // from then on holds ours and is left alone.
  const uint32_t q = psx_mod_read_word(kActiveCameraHolder);
  if ((q & 1) || !in_ram(q, kCameraHolderLast) || psx_mod_read_word(q + 284) != q + 296) return;
  const uint32_t active = q + 296;
  const uint16_t h = psx_mod_read_half(active + 4), dist = psx_mod_read_half(active + 6);
  for (int k = 0; k < 3; ++k) {
    const CameraBase& b = kCameraBase[k];
    if (h != b.b0 || dist != b.b1) continue;
    if (s_camera_target[k].p[0] != b.b0 || s_camera_target[k].p[1] != b.b1) write_camera_block(active, k, wide);
    return;
  }
}

// ---- Radar ----------------------------------------------------------------------------------------------------------
void show_all_radar_players() {
  if (in_match() && psx_mod_read_byte(kRadarLimit) != 0) psx_mod_write_byte(kRadarLimit, 0);
}

// ---- Keeper numbers -------------------------------------------------------------------------------------------------
// The number is drawn by two textured quads of the slot's primitive block. The digits lie in two columns of five,
// 32 texels wide and 48 rows each (0-4 in the first, 5-9 in the second), those of the nonzero side 64 texels to the
// right; a coordinate is v * 256 + u. At the two instruction sites the title branches on register 2; during a match
// the hook clears it, so the branch is not taken.
constexpr uint32_t kNumberBlockLast = 0x801FFF8Cu;

uint16_t texel(uint32_t v, uint32_t u) { return uint16_t(v << 8 | u); }

void write_quad(uint32_t d, uint32_t base, uint32_t u0, uint32_t u1, uint32_t digit) {
  const uint32_t top = 48 * (digit % 5), bottom = top + 47;
  psx_mod_write_half(d + base, texel(bottom, u0));
  psx_mod_write_half(d + base + 12, texel(top, u0));
  psx_mod_write_half(d + base + 24, texel(bottom, u1));
  psx_mod_write_half(d + base + 36, texel(top, u1));
}

void show_keeper_numbers() {
  if (!in_match()) return;
  for (uint32_t i = 0; i < kTeamSlots; ++i) {
    const uint32_t rec = kPlayers + kPlayerBytes * i;
    const uint32_t slot = psx_mod_read_byte(rec + 17);
    if (!psx_mod_read_byte(rec) || slot >= kTeamSlots) continue;
    const uint32_t d = psx_mod_read_word(kNumberBlocks + 4 * slot);
    if (!in_ram(d, kNumberBlockLast)) continue;
    const int side = psx_mod_read_byte(rec + 16) ? 1 : 0;
    const uint16_t id = psx_mod_read_half(kPlayerIds[side] + 108 * (slot < 11 ? slot : slot - 11));
    uint32_t entry = 0;
    for (uint32_t j = 0; j < kTeamSlots && !entry; ++j)
      if (psx_mod_read_half(kSquads[side] + 44 * j + 2) == id) entry = kSquads[side] + 44 * j;
    if (!entry) continue;
    const uint32_t m = psx_mod_read_byte(entry + 4);
    if (m > 99) continue;

    const uint32_t s = side ? 64 : 0;
    auto u_of = [s](uint32_t x) { return x >= 5 ? s + 32 : s; };
    if (m <= 9) {
      write_quad(d, 24, u_of(m), u_of(m) + 15, m);
      write_quad(d, 76, u_of(m) + 16, u_of(m) + 31, m);
    } else {
      const uint32_t t = m / 10, o = m % 10;
      write_quad(d, 24, u_of(t), u_of(t) + 31, t);
      write_quad(d, 76, u_of(o), u_of(o) + 31, o);
    }
    const uint16_t page = side ? 0x3C2D : 0x3C2C;
    for (uint32_t at : {26u, 50u, 78u, 102u}) psx_mod_write_half(d + at, page);
  }
}

void draw_keeper_parts(CPUState* ctx, uint32_t) {
  if (in_match()) ctx->gpr[2] = 0;
}

// ---- Registration ---------------------------------------------------------------------------------------------------
__attribute__((constructor)) void gorsk_register_presentation_mods() {
  psx_mod_register_activation_plugin("gorsk.visual-preset", activate_visual_preset);
  psx_mod_register_activation_plugin("gorsk.anamorphic-widescreen", activate_anamorphic);
  psx_mod_register_vblank_plugin("gorsk.anamorphic-widescreen", follow_wide_screen_option);
  psx_mod_register_activation_plugin("gorsk.frame-rate", activate_frame_rate);
  psx_mod_register_activation_plugin("gorsk.side-camera", activate_side_camera);
  psx_mod_register_vblank_plugin("gorsk.side-camera", set_side_camera);
  psx_mod_register_vblank_plugin("gorsk.radar-all-players", show_all_radar_players);
  psx_mod_register_vblank_plugin("gorsk.keeper-numbers", show_keeper_numbers);
  for (const auto& site : kKeeperSites)
    psx_mod_register_instruction_plugin("gorsk.keeper-numbers", site[0], site[1], draw_keeper_parts);
}

}  // namespace
