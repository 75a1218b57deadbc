// The uploads the guest made, pack or no pack: the rectangles of the newest CPU-to-VRAM transfers, which a pack
// opened while the game runs tracks from the words VRAM holds then, so that textures uploaded before it opened are
// replaced too. The GPU front end notes every upload; the session tracks them when it opens. Guest thread.
#include <vector>

#include "hdtex/gpu_hd_textures.h"
#include "hdtex/gpu_hd_textures_internal.h"

using namespace hdsession;

namespace {
std::vector<UploadRect> s_resident;  // oldest first, one entry a rectangle
}  // namespace

namespace hdsession {
void track_resident_uploads() {
  // A copy: tracking an upload may forget the whole list (a whole-VRAM one resets everything).
  const std::vector<UploadRect> uploads = s_resident;
  for (const UploadRect& r : uploads) gpu_hd_textures_track_upload(r.x, r.y, r.w, r.h, nullptr);
}
}  // namespace hdsession

extern "C" void gpu_hd_textures_note_resident_upload(int x, int y, int w, int h) {
  if (w < 1 || w > 1024 || h < 1 || h > 512) return;
  if (w == 1024 && h == 512) s_resident.clear();  // everything replaced: nothing older is resident
  const UploadRect r{uint16_t(x & 1023), uint16_t(y & 511), uint16_t(w), uint16_t(h)};
  for (size_t i = 0; i < s_resident.size(); ++i)
    if (s_resident[i] == r) {
      s_resident.erase(s_resident.begin() + long(i));
      break;
    }
  if (s_resident.size() >= kReplayMaxUploads) s_resident.erase(s_resident.begin());
  s_resident.push_back(r);
}
