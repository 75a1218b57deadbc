// Cue sheets and disc path resolution: which files make up the player's disc before any sector is read.
// Called by the disc image reader, disc identity, the required-disc checks, the cached-path files and disc choice;
// every user of the player's disc resolves through resolve_disc_path so all of them mount the same file.
// Any thread; nothing here keeps state.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace TovrikV4 {

struct CueFileRef {
  std::string name;            // as written in the cue, without quotes
  std::filesystem::path path;  // resolved by resolve_cue_relative_file
  bool is_binary = false;      // the type word is BINARY in any letter case
  bool exists = false;         // something that is not a folder exists at `path`
};

struct CueTrackRef {
  int32_t number = 0;
  bool audio = false;
  uint64_t file_index = 0;  // index into CueSheet::files
  int32_t index01 = 0;      // sectors from the start of its file
  int32_t index00 = 0;      // 0 when absent
  bool has_index00 = false;
  int32_t pregap = 0;        // PREGAP sectors, which the file does not hold
  int32_t postgap = 0;       // POSTGAP sectors, likewise
  uint32_t sector_size = 0;  // 2352 for audio; else 2048, 2336 or 2352 from the mode word; 0 when it gives none
};

// Cue sheets are a few kilobytes; these bound what a misnamed or hostile file costs to read.
inline constexpr uint64_t kCueMaxBytes = 1u << 20;
inline constexpr size_t kCueMaxLineBytes = 4096;

struct CueSheet {
  bool ok = false;  // the cue file could be opened and was not refused
  std::string error;  // why a sheet that opened was refused ("line 7: ..."); empty otherwise
  std::vector<CueFileRef> files;
  std::vector<CueTrackRef> tracks;  // in the order of their INDEX 01 lines

  // ok, at least one file, and every file BINARY and present.
  bool usable() const;
  bool has_non_binary_file() const;
  // file_index of the first data track that names a listed file; 0 when there is none.
  uint64_t data_file_index() const;
};

// Parses the cue at `cue_path`. Never fails: an unreadable file gives ok == false; malformed lines (including
// positions that are negative or beyond 32 bits of sectors) are ignored. A line is a FILE line only when FILE is
// its first word, so a TITLE or REM that mentions the word loses no track.
// A sheet is refused (ok == false, no files or tracks, `error` set) when it is larger than kCueMaxBytes, has a
// line longer than kCueMaxLineBytes, or its track table breaks the cue format: track numbers outside 1..99 or not
// ascending, a mode other than AUDIO, CDG or MODE1/MODE2/CDI with a sector size, a position m:s:f with s >= 60
// or f >= 75, an INDEX past the end of its (existing) file, or positions in one file that do not ascend. Each
// folder is listed at most once per parse.
CueSheet parse_cue_sheet(const std::filesystem::path& cue_path);

// The path a cue FILE name refers to: backslashes read as separators, absolute names kept, others joined to
// `cue_folder`; a name that does not exist as written matches a folder entry that differs only in letter case.
std::filesystem::path resolve_cue_relative_file(const std::filesystem::path& cue_folder, const std::string& name);

// True when the path's extension (from the last dot of its file name, dot included) equals `ext` byte by byte
// after upper-casing both.
bool path_has_extension_ci(const std::filesystem::path& path, const std::string& ext);

struct DiscPathResolution {
  std::filesystem::path requested;   // the chosen path, made absolute
  std::filesystem::path mount_path;  // what the disc reader opens
  std::filesystem::path data_path;   // the file holding the data track
  bool mounted_via_cue = false;
  bool substituted_owning_cue = false;
  bool fell_back_to_image = false;
  std::string message;  // one sentence for the player; empty when there is nothing to say
};

// Maps the chosen image to the file really mounted: a chosen track file is replaced by the cue that owns it, an
// unusable cue falls back to a data image beside it, and `message` tells the player why. Never fails.
DiscPathResolution resolve_disc_path(const std::filesystem::path& chosen);

}  // namespace TovrikV4
