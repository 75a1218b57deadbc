// New club names written into the title's archive: the game's character encoding of a name, the edit of every
// entry that holds team names (team files, the six team-name lists, names.dat and snames.dat), the move of the six
// lists into the two areas where their new packed forms fit, and the 2048-byte blocks that end up different from
// the disc. Used by the edited-data preparer on the thread that prepares mod resources; every failure throws one
// line (title_error.h) and nothing is changed outside the result.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "title/club_names.h"

namespace TovrikV4::title {

// Exactly `width` bytes: the game's codes of the UTF-8 `name` (A-Z, 0-9, space and .'-()/& as themselves, 21
// accented capitals as codes 0x60-0x7B, lower case folded first), then zero bytes, at least one. Throws "character
// not supported by the game in: " + name, "name too long: " + name (width - 1 codes at most) or the UTF-8 error.
std::vector<uint8_t> encode_name(const std::string& name, size_t width);

// The whole archive with the clubs' names written in: the changed entries packed again in their own areas, the six
// lists packed and placed in region A (from text\tnames_d.txt's area to the end of text\vssver.scc's) and region B
// (customt\custeams\vssver.scc's area), falling back to a list's packed bytes as the disc has them from the lowest
// priority (NL, ES, IT, FR, DE, EN) while they do not fit. A region counts its blocks up to the archive's end (a
// partial block inside it as one); an entry other than the lists and the two vssver.scc whose packed bytes lie where
// the lists are written fails "list region overlaps " + its name, since clearing a region would destroy it.
std::vector<uint8_t> edit_archive(const std::vector<uint8_t>& archive, const std::vector<Team>& clubs);

// The 2048-byte blocks of `after` (the last one may be shorter) that differ from `before`, in ascending order, with
// nothing between them. The two have one size.
std::vector<uint8_t> changed_blocks(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after);

// changed_blocks(archive, edit_archive(archive, clubs)): the content of the edited-data cache file.
std::vector<uint8_t> build_changed_ranges(const std::vector<uint8_t>& archive, const std::vector<Team>& clubs);

}  // namespace TovrikV4::title
