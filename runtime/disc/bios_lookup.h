// BIOS image lookup by file: a requested path that does not exist as written is satisfied by a dump of the same
// model beside it or in its "bios" sub-folder (PSX-1001.ROM for a missing SCPH-1001.bin). Files only; never opens
// or checks an image. Called by the BIOS profile loader of the configuration and by the BIOS path search of the
// launch layer (disc/launch/bios_path.h). Main thread; nothing here keeps state.
#pragma once
#include <filesystem>
#include <string>

namespace TovrikV4 {

// The model token of `path`: its stem after the last '-' (the whole stem when it has none), upper-cased with the
// ASCII rule. "SCPH-1001.bin" gives "1001", "scph5501.bin" gives "SCPH5501", "OpenBIOS.BIN" gives "OPENBIOS".
std::string bios_model_token(const std::filesystem::path& path);

// True when `path` is a candidate BIOS file (its extension, lower-cased, is exactly ".bin" or ".rom") whose model
// token equals `token` byte for byte. False for an empty token, ".img", and ".bak" after ".bin".
bool bios_name_matches(const std::filesystem::path& path, const std::string& token);

// `path` when it names an existing file that is not a folder; else the first regular file (links followed) of
// its folder, then of its folder's "bios" sub-folder, whose name matches its model token, in the order the file
// system lists them; else `path` unchanged. An empty path gives an empty path. A relative path is looked up from
// the current folder and a match beside it comes back relative too. Never fails: unreadable folders, entries
// whose type cannot be learned and listing errors only find nothing.
std::filesystem::path resolve_bios_rom(const std::filesystem::path& path);

}  // namespace TovrikV4
