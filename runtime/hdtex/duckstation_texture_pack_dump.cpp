// DuckStation-style texture dumping, as far as tracking needs it: handing a source's observations over before the
// source goes, and flushing every source. Observations are recorded only by the dump recorder of draws, which
// does not exist yet, so a source that holds some cannot be finalized: it is kept (its dumps are not lost) and
// the caller reports the failure. Called from the session's thread with the tracking calls.
#include "hdtex/duckstation_texture_pack_internal.h"

namespace duckpack {

bool finalize_source(DuckTexturePack* pack, Source& source, bool keep) {
  if (source.owner != pack) return true;
  if (!source.observations.empty()) {
    if (pack->last_error.empty()) pack->last_error = "texture dumping is not available";
    return false;
  }
  (void)keep;
  source.pending = false;
  return true;
}

bool flush_sources(DuckTexturePack* pack) {
  bool ok = true;
  for (const SharedSource& s : pack->sources) ok = finalize_source(pack, *s, false) && ok;
  return ok;
}

}  // namespace duckpack
