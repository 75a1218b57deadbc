// The mod runtime's audio services: appended CD audio tracks laid one after another in the disc's audio view, and
// the plugins' PCM callbacks mixed into every block the SPU produces. The SPU's catch-up calls the mixer inside
// guest execution, so the mixer's frames hold nothing that needs destruction. Main (guest) thread.
#include <cstdint>

#include "cdrom_spu/spu.h"
#include "mods/mod_hooks.h"
#include "mods/mod_plugin_call.h"
#include "mods/mod_runtime.h"

namespace TovrikV4 {
namespace {

constexpr size_t kMaxAppendedTracks = 98;
constexpr uint32_t kFirstTrackLba = 150;
constexpr uint32_t kLastDiscLba = 449849;

// Interleaved stereo frames, each callback seeing what the ones before it wrote; nothing is cleared or clamped.
void mix_plugin_pcm(int16_t* frames, uint64_t count) {
  while (count > 0) {
    const uint32_t n = count > 0x40000000u ? 0x40000000u : uint32_t(count);
    for (size_t i = 0; i < pcm_hooks.size(); ++i) {
      const PsxModPcmCallback callback = pcm_hooks[i].first;
      run_plugin_call(pcm_hooks[i].second, nullptr, [&] { callback(frames, n); });
    }
    frames += 2 * uint64_t(n);
    count -= n;
  }
}

}  // namespace

void build_pcm_hooks() {
  pcm_hooks.clear();
  if (mod_plan_in_force())
    for (const ModResolution::Plugin& p : runtime_mods().plan.plugins)
      if (PsxModPcmCallback callback = mod_pcm_callback(p.id)) pcm_hooks.emplace_back(callback, &p);
  spu_set_pcm_overlay(pcm_hooks.empty() ? nullptr : mix_plugin_pcm);
}

int append_audio_track(uint32_t sector_count, uint32_t source_lba, const uint8_t* pcm, uint32_t* start_out) {
  if (start_out) *start_out = 0;
  RuntimeMods& m = runtime_mods();
  if (sector_count == 0 || !m.activating || m.audio_tracks.size() >= kMaxAppendedTracks) return 0;
  const RuntimeMods::AudioTrack* last = m.audio_tracks.empty() ? nullptr : &m.audio_tracks.back();
  const uint64_t start = last ? uint64_t(last->first_sector) + last->sector_count : kFirstTrackLba;
  if (start + sector_count > kLastDiscLba) return 0;
  m.audio_tracks.push_back({uint32_t(start), sector_count, source_lba, reinterpret_cast<const int16_t*>(pcm)});
  if (start_out) *start_out = uint32_t(start);
  return 1;
}

}  // namespace TovrikV4
