// Registers the edited-data media preparer with the mod runtime before main, so a package that names
// "gorsk.edited-data" finds it when its resources are prepared. An object of the program, never dropped from its
// link for being unreferenced.
#include "mods/mod_registry.h"
#include "title/edited_data.h"

namespace {

[[maybe_unused]] const bool s_registered = TovrikV4::mod_register_media_preparer(
    TovrikV4::title::kEditedDataPreparer, TovrikV4::title::prepare_edited_data, TovrikV4::title::probe_edited_data);

}  // namespace
