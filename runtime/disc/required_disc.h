// Required-disc checks and fingerprints. A build is compiled from one dump of the title's disc, so the title's
// configuration may pin it by content digest (SHA-256 of the image's data) and by TOC fingerprint (SHA-256 of the
// "tovrik-toc-v1" text of its track layout). Called by disc identity, the launcher's disc verdict, the launch
// check, the host front end before boot, and the mod runtime. Any thread; the two pin lists are filled once by the
// host front end before the launcher runs and only read afterwards.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "disc/iso_reader.h"

namespace TovrikV4 {

// The process-wide pin lists (64 lower-case hex digits per entry); empty until the host front end fills them.
std::vector<std::string>& required_disc_sha256();
std::vector<std::string>& required_disc_fps();

// The "tovrik-toc-v1" text of the reader's track table: the version line, "tracks=N" (N = the track count, 1 when
// the reader reports none), "leadout=<sector count>", then "t=i,a=<1 audio/0>,start=<LBA>,pregap=<LBA>" per
// track, each line ended by LF.
std::string disc_toc_text(const PS1::ISOReader& reader);
// SHA-256 of disc_toc_text as 64 lower-case hex digits.
std::string disc_toc_fingerprint(const PS1::ISOReader& reader);

// The content digest of the chosen image: SHA-256 over every 2352-byte raw sector of a CHD, else over the bytes of
// the data file (a cue's data track file only). True with the digest in `out` (empty for an empty path); false
// with the reason in `*err` (when given) naming the mounted (CHD) or data file.
bool disc_content_sha256(const std::filesystem::path& path, std::string& out, std::string* err = nullptr);
// The same digest, taken from the last one disc_content_sha256 (or this) made when the file it read (the CHD or the
// data file) is that file still, unchanged in size and modification time: start-up reads the disc once for all who
// ask of it after. Otherwise disc_content_sha256 itself.
bool disc_content_sha256_shared(const std::filesystem::path& path, std::string& out, std::string* err = nullptr);

// True when the image satisfies every non-empty pin list: the layout first (a PVD at sector 16 and a listed TOC
// fingerprint; a wrong layout is never hashed), then the content digest. On failure `*message` (when given) says
// why; on success it is left untouched.
bool required_disc_content_matches(const std::filesystem::path& path, const std::vector<std::string>& digests,
                                   std::string* message, const std::vector<std::string>& fingerprints);
// required_disc_content_matches with the two process-wide lists.
bool required_original_disc_matches(const std::filesystem::path& path, std::string* message);

}  // namespace TovrikV4
