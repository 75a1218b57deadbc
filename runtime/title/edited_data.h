// The media preparer "gorsk.edited-data": reads \KQ2\FOOTBALL.CFS from the player's disc image, writes the
// package's club names (gorsk_vereinsnamen.json in its folder) into it and keeps the changed 2048-byte blocks as
// one file, the package's resource "names". Registered before main (edited_data_register.cpp); called by
// ModPackageManager::prepare_resources on the thread that prepares mod resources. No state between calls.
#pragma once
#include <filesystem>
#include <map>
#include <string>

namespace TovrikV4 {
struct ModPrepareContext;
}

namespace TovrikV4::title {

constexpr const char* kEditedDataPreparer = "gorsk.edited-data";

// output_dir / "gorsk-edited-data-<id>.bin": the id is the first 16 characters of the SHA-256 of the package's last
// resource "names" that has one of 16 characters or more, when they are 16 lower-case hexadecimal digits, else
// "v1". A package whose expected content changes gets another file.
std::filesystem::path cache_file(const ModPrepareContext& context);

// Makes the cache file (through "<file>.tmp", then renamed over it), removes every other "gorsk-edited-data-*"
// entry of the output folder and sets outputs["names"]. False with `error` = "Edited data: " + the reason, or
// false with `error` untouched when the progress callback cancels (at 0.1, 0.4 and 0.9). Nothing is written
// before all of the work is done.
bool prepare_edited_data(const ModPrepareContext& context, std::map<std::string, std::filesystem::path>& outputs,
                         std::string& error);

// True with outputs["names"] set when the cache file already exists as a regular file. Never reads the disc,
// never writes, never touches `error`.
bool probe_edited_data(const ModPrepareContext& context, std::map<std::string, std::filesystem::path>& outputs,
                       std::string& error);

}  // namespace TovrikV4::title
