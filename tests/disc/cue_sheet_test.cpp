// Cue sheet parsing (one table of sheets) and the resolution of a chosen image to the mounted file, with every
// message the player can see compared byte for byte.
#include "disc/cue_sheet.h"
#include "disc/iso_reader.h"
#include "disc_fixture.h"
#include "support/test_tmp.h"

#include <gtest/gtest.h>

#include <functional>

namespace fs = std::filesystem;
using disc_fixture::write_text;
using TovrikV4::CueSheet;

namespace {

// "T<n> <A|D><size> f<file> i<index01> z<index00 or -> p<pregap> q<postgap>", tracks joined by "; ".
std::string describe_tracks(const CueSheet& s) {
  // Flattens the parsed tracks into one string, so a table row can compare all fields at once and
  // a mismatch prints readably.
  std::string out;
  for (const auto& t : s.tracks) {
    if (!out.empty()) out += "; ";
    auto num = [&](const char* tag, long long v) {
      out += tag;
      out += std::to_string(v);
    };
    num("T", t.number);
    num(t.audio ? " A" : " D", t.sector_size);
    // A zero-based index into the sheet's files, so f1 is the second FILE that was accepted.
    num(" f", static_cast<long long>(t.file_index));
    num(" i", t.index01);
    // Keeps an absent INDEX 00 (z-) apart from one at position 0 (z0).
    if (t.has_index00)
      num(" z", t.index00);
    else
      out += " z-";
    num(" p", t.pregap);
    num(" q", t.postgap);
  }
  return out;
}

// Prints the name as the sheet gives it, not the resolved path, so the result does not depend on
// the test folder.
std::string describe_files(const CueSheet& s) {
  std::string out;
  for (const auto& f : s.files) {
    if (!out.empty()) out += "; ";
    out += f.name + (f.is_binary ? " BINARY" : " other");
  }
  return out;
}

}  // namespace

// Covers sheets that are accepted, including ones with lines the parser passes over: every row
// expects ok, and what was ignored shows up as a missing track or gap.
TEST(CueSheet, ParsesTracksIndexesGapsAndFiles) {
  struct Case {
    const char* name;
    const char* text;
    const char* files;
    const char* tracks;
  };
  // Positions are m:s:f at 75 frames a second, so 01:02:05 is 62 * 75 + 5 = 4655 and 01:00:05 is
  // 4505. In the gap case the first POSTGAP comes before INDEX 01 and is dropped, PREGAP 00:02:00
  // gives 150 and the later POSTGAP 00:03:00 gives 225. A mode with an unlisted sector size, such
  // as MODE2/2340, keeps its track with size 0.
  const Case cases[] = {
      {"FILE without quotes takes the first word", "FILE game.bin BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n",
       "game.bin BINARY", "T1 D2352 f0 i0 z- p0 q0"},
      {"quoted name keeps spaces and case; type in any case", "FILE \"My Game (Track 1).bin\" binary\r\nTRACK 1 MODE2/2352\r\nINDEX 01 00:00:00\r\n",
       "My Game (Track 1).bin BINARY", "T1 D2352 f0 i0 z- p0 q0"},
      {"empty quotes are ignored and end the current track",
       "FILE \"a.bin\" BINARY\nTRACK 01 MODE1/2048\nFILE \"\" BINARY\nINDEX 01 00:00:00\n", "a.bin BINARY", ""},
      {"sector sizes from the mode word",
       "FILE a.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\nTRACK 02 MODE2/2340\nINDEX 01 00:10:00\n"
       "TRACK 03 AUDIO\nINDEX 01 00:20:00\nTRACK 04 MODE2/2336\nINDEX 01 00:30:00\n",
       "a.bin BINARY", "T1 D2048 f0 i0 z- p0 q0; T2 D0 f0 i750 z- p0 q0; T3 A2352 f0 i1500 z- p0 q0; T4 D2336 f0 i2250 z- p0 q0"},
      {"positions in sectors; lower-case INDEX lines",
       "FILE a.bin BINARY\ntrack 02 audio\nindex 00 01:00:05\nindex 01 01:02:05\nINDEX 02 05:00:00\n", "a.bin BINARY",
       "T2 A2352 f0 i4655 z4505 p0 q0"},
      {"a TRACK without INDEX 01 gives no track",
       "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 00 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:05:00\n", "a.bin BINARY",
       "T2 A2352 f0 i375 z- p0 q0"},
      {"PREGAP counts before INDEX 01; POSTGAP only after it",
       "FILE a.bin BINARY\nTRACK 01 AUDIO\nPOSTGAP 00:01:00\nPREGAP 00:02:00\nINDEX 01 00:00:00\nPOSTGAP 00:03:00\n"
       "TRACK 02 AUDIO\nINDEX 01 00:10:00\nPREGAP 00:04:00\n",
       "a.bin BINARY", "T1 A2352 f0 i0 z- p150 q225; T2 A2352 f0 i750 z- p0 q0"},
      {"the word FILE in TITLE, PERFORMER or REM does not start a file",
       "FILE \"a.bin\" BINARY\nTRACK 01 MODE2/2352\nTITLE \"FILE\"\nPERFORMER \"The FILE Band\"\nREM FILE notes\n"
       "INDEX 01 00:00:00\nTRACK 02 AUDIO\n  TITLE \"Profile\"\nINDEX 01 00:04:00\n",
       "a.bin BINARY", "T1 D2352 f0 i0 z- p0 q0; T2 A2352 f0 i300 z- p0 q0"},
      {"tracks belong to the file before them",
       "FILE \"d.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nFILE \"m.wav\" WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n",
       "d.bin BINARY; m.wav other", "T1 D2352 f0 i0 z- p0 q0; T2 A2352 f1 i0 z- p0 q0"},
      {"malformed and out-of-range positions are ignored",
       "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 99999999:00:00\nINDEX 01 -1:00:00\nINDEX 01 00:02\n", "a.bin BINARY",
       ""},
      {"INDEX before any FILE is ignored", "TRACK 01 MODE2/2352\nINDEX 01 00:00:00\n", "", ""},
  };
  // None of the named payload files is created, so these rows test the text alone; positions in a
  // missing file are not held against its length.
  const fs::path dir = tovrik_test_dir();
  for (const Case& c : cases) {
    write_text(dir / "t.cue", c.text);
    CueSheet s = TovrikV4::parse_cue_sheet(dir / "t.cue");
    EXPECT_TRUE(s.ok) << c.name;
    EXPECT_EQ(describe_files(s), c.files) << c.name;
    EXPECT_EQ(describe_tracks(s), c.tracks) << c.name;
  }
  // A sheet that cannot be opened is reported through ok, unlike a sheet that merely names missing
  // files.
  EXPECT_FALSE(TovrikV4::parse_cue_sheet(dir / "missing.cue").ok);
}

// Four ways to name a file: other letter case, a backslash as separator, an absolute path, and a
// name that matches nothing.
TEST(CueSheet, FileNamesResolveRelativeAndIgnoreLetterCase) {
  const fs::path dir = tovrik_test_dir();
  fs::create_directories(dir / "sub");
  write_text(dir / "TRACK 01.BIN", "x");
  write_text(dir / "sub" / "two.bin", "x");
  write_text(dir / "t.cue", "FILE \"Track 01.bin\" BINARY\nFILE \"sub\\two.bin\" BINARY\nFILE \"" +
                                (dir / "TRACK 01.BIN").string() + "\" BINARY\nFILE \"none.bin\" BINARY\n");
  CueSheet s = TovrikV4::parse_cue_sheet(dir / "t.cue");
  ASSERT_EQ(s.files.size(), 4u);
  // The path carries the spelling found on disk, not the one in the sheet, because on a
  // case-sensitive file system just the former can be opened.
  EXPECT_EQ(s.files[0].path, dir / "TRACK 01.BIN");
  EXPECT_TRUE(s.files[0].exists);
  // The backslash in the sheet is taken as a folder separator.
  EXPECT_EQ(s.files[1].path, dir / "sub" / "two.bin");
  EXPECT_TRUE(s.files[1].exists);
  EXPECT_EQ(s.files[2].path, dir / "TRACK 01.BIN") << "absolute names are kept";
  // The unmatched name still has its entry, so the list keeps one item per FILE line and the
  // tracks' file indexes stay right.
  EXPECT_FALSE(s.files[3].exists);
  // One missing file is enough, although the other three were found.
  EXPECT_FALSE(s.usable());
}

// Each row builds a small folder, picks one file in it, and states which file gets mounted, which
// file holds the data, and what the player is told. Choosing a payload may lead to its cue, and
// choosing a broken cue may lead to an image; when neither works, the chosen path comes back with
// a message.
TEST(DiscPath, ResolvesChosenImageAndTellsThePlayer) {
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path&)> setup;  // builds the folder, returns the chosen path
    const char* mount;                               // leaf name of mount_path
    // Differs from mount when a cue is mounted: the cue is opened, but this is the first track's
    // file.
    const char* data;                                // leaf name of data_path
    // In these rows via_cue and fell_back are never both set. substituted marks a payload that was
    // swapped for its cue, so a cue the player chose directly has via_cue alone.
    bool via_cue, substituted, fell_back;
    // Empty when there is nothing to tell, which includes the silent switch to the cue of a
    // single-track image.
    const char* message;
  };
  const char* three_track =
      "FILE \"Game (Track 1).bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"
      "FILE \"Game (Track 2).bin\" BINARY\nTRACK 02 AUDIO\nINDEX 00 00:00:00\nINDEX 01 00:02:00\n"
      "FILE \"Game (Track 3).bin\" BINARY\nTRACK 03 AUDIO\nINDEX 01 00:00:00\n";
  // Track 2's INDEX 01 lies two seconds into its file, so that file holds more than 150 sectors.
  auto write_three_tracks = [](const fs::path& d) {
    write_text(d / "Game (Track 1).bin", "x");
    // INDEX 01 at 00:02:00 is sector 150 counted from 0, so the file needs 151 sectors for that
    // position to exist. The one-byte files beside it pass because their INDEX 01 is at 0.
    write_text(d / "Game (Track 2).bin", std::string(151 * 2352, 'x'));
    write_text(d / "Game (Track 3).bin", "x");
  };
  const Case cases[] = {
      {"a track file is replaced by the cue that names it",
       [&](const fs::path& d) {
         write_three_tracks(d);
         write_text(d / "Game.cue", three_track);
         return d / "Game (Track 1).bin";
       },
       "Game.cue", "Game (Track 1).bin", true, true, false,
       "Mounting \"Game.cue\" instead of \"Game (Track 1).bin\" so the disc's 3 tracks (including CD audio) are "
       "available."},
      {"a single-track image mounts its cue silently",
       [](const fs::path& d) {
         write_text(d / "solo.bin", "x");
         // The cue has a different stem from the image, so it must be found by the FILE line
         // inside it and not by its name.
         write_text(d / "other.cue", "FILE \"solo.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n");
         return d / "solo.bin";
       },
       "other.cue", "solo.bin", true, true, false, ""},
      {"a usable cue is mounted as chosen",
       [&](const fs::path& d) {
         write_three_tracks(d);
         write_text(d / "Game.cue", three_track);
         return d / "Game.cue";
       },
       "Game.cue", "Game (Track 1).bin", true, false, false, ""},
      {"a missing audio track falls back to the data file",
       [&](const fs::path& d) {
         // Track 2 is left out on purpose. The fallback is the sheet's own data file, since no
         // image shares the stem of Game.cue.
         write_text(d / "Game (Track 1).bin", "x");
         write_text(d / "Game (Track 3).bin", "x");
         write_text(d / "Game.cue", three_track);
         return d / "Game.cue";
       },
       "Game (Track 1).bin", "Game (Track 1).bin", false, false, true,
       "The cue sheet \"Game.cue\" does not resolve to a usable BINARY payload; falling back to \"Game (Track 1).bin\". "
       "CD audio tracks described by the cue will not be available."},
      {"a missing only file falls back to the image of the same name",
       [](const fs::path& d) {
         // Here the file named in the sheet does not exist, so the stem of the cue leads to
         // game.bin.
         write_text(d / "game.bin", "x");
         write_text(d / "game.cue", "FILE \"gone.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n");
         return d / "game.cue";
       },
       "game.bin", "game.bin", false, false, true,
       "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back to \"game.bin\". "
       "CD audio tracks described by the cue will not be available."},
      {"the same stem with an upper-case extension is found by listing",
       [](const fs::path& d) {
         // The extension is in upper case, so trying game.iso by name would miss it on a
         // case-sensitive file system.
         write_text(d / "game.ISO", "x");
         write_text(d / "game.cue", "FILE \"gone.bin\" BINARY\n");
         return d / "game.cue";
       },
       "game.ISO", "game.ISO", false, false, true,
       "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back to \"game.ISO\". "
       "CD audio tracks described by the cue will not be available."},
      {"missing files are listed as written",
       [](const fs::path& d) {
         // No image named game stands beside the cue, so nothing can be mounted in its place and
         // the message lists the missing names, the backslash kept as written.
         write_text(d / "game.cue", "FILE \"Gone 1.bin\" BINARY\nFILE \"sub\\Gone 2.bin\" BINARY\n");
         return d / "game.cue";
       },
       "game.cue", "game.cue", false, false, false,
       "The cue sheet \"game.cue\" references files that are not next to it: \"Gone 1.bin\", \"sub\\Gone 2.bin\"."},
      {"a WAVE payload cannot be mounted",
       [](const fs::path& d) {
         // The payload exists, so the refusal comes from its WAVE type and not from a missing
         // file.
         write_text(d / "music.wav", "x");
         write_text(d / "game.cue", "FILE \"music.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
         return d / "game.cue";
       },
       "game.cue", "game.cue", false, false, false,
       "The cue sheet \"game.cue\" references a non-BINARY track payload (WAVE/MP3), which has no fixed sector "
       "geometry and cannot be mounted."},
      {"a cue that cannot be read", [](const fs::path& d) { return d / "gone.cue"; }, "gone.cue", "gone.cue", false,
       false, false, "The cue sheet \"gone.cue\" could not be read."},
      {"a cue without FILE",
       [](const fs::path& d) {
         // The sheet reads without error but has no FILE, which gets a different message from one
         // that cannot be read.
         write_text(d / "empty.cue", "REM nothing here\n");
         return d / "empty.cue";
       },
       "empty.cue", "empty.cue", false, false, false, "The cue sheet \"empty.cue\" names no FILE."},
      {"an image without a cue stays as chosen",
       [](const fs::path& d) {
         write_text(d / "plain.iso", "x");
         return d / "plain.iso";
       },
       "plain.iso", "plain.iso", false, false, false, ""},
      {"a CHD is never redirected",
       [](const fs::path& d) {
         write_text(d / "game.chd", "x");
         // This cue names the CHD, the same arrangement that redirects a .bin in the rows above,
         // yet the CHD stays chosen.
         write_text(d / "game.cue", "FILE \"game.chd\" BINARY\n");
         return d / "game.chd";
       },
       "game.chd", "game.chd", false, false, false, ""},
  };
  for (const Case& c : cases) {
    // Each case relies on starting in an empty folder: the missing audio track row, for one, needs
    // Track 2 to be absent although earlier rows wrote it.
    const fs::path dir = tovrik_test_dir() / "case";
    fs::create_directories(dir);
    const fs::path chosen = c.setup(dir);
    const auto r = TovrikV4::resolve_disc_path(chosen);
    // The player's own choice stays on record even when another file is mounted.
    EXPECT_EQ(r.requested, chosen) << c.name;
    EXPECT_EQ(r.mount_path.filename().string(), c.mount) << c.name;
    // The leaf name alone would not show a file taken from a different folder.
    EXPECT_EQ(r.mount_path.parent_path(), dir) << c.name;
    EXPECT_EQ(r.data_path.filename().string(), c.data) << c.name;
    EXPECT_EQ(r.mounted_via_cue, c.via_cue) << c.name;
    EXPECT_EQ(r.substituted_owning_cue, c.substituted) << c.name;
    EXPECT_EQ(r.fell_back_to_image, c.fell_back) << c.name;
    EXPECT_EQ(r.message, c.message) << c.name;
  }
  // An empty choice is not an error: nothing to mount and nothing to say.
  const auto empty = TovrikV4::resolve_disc_path({});
  EXPECT_TRUE(empty.mount_path.empty());
  EXPECT_TRUE(empty.message.empty());
}

TEST(DiscPath, ExtensionTestIgnoresCaseButNotLength) {
  EXPECT_TRUE(TovrikV4::path_has_extension_ci("a/Game.CuE", ".cue"));
  EXPECT_FALSE(TovrikV4::path_has_extension_ci("a/Game.cue2", ".cue"));
  // A file named just cue has no dot before the word, so it has no extension.
  EXPECT_FALSE(TovrikV4::path_has_extension_ci("a/cue", ".cue"));
  // The extension must be passed with its dot; without it even a real .cue file does not match.
  EXPECT_FALSE(TovrikV4::path_has_extension_ci("a/Game.cue", "cue"));
}

// Sheets the cue format does not allow, and files no cue sheet is: each is refused whole, with the line that
// breaks it, so no reader lays out a track off its disc or behind the one before it.
TEST(CueSheet, RefusesOversizedFilesLongLinesAndBrokenTables) {
  const fs::path dir = tovrik_test_dir();
  write_text(dir / "disc.bin", std::string(20 * 2352, '\0'));   // 20 raw sectors
  write_text(dir / "Track 02.bin", std::string(10 * 2352, 'a'));  // 10 audio sectors
  const std::string d1 = "FILE \"disc.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n";
  struct Case {
    const char* name;
    std::string text;
    // Compared in full, line number included, so a changed wording or a miscounted line fails the
    // row.
    std::string error;  // empty: accepted
  };
  // disc.bin has 20 sectors, numbered 0 to 19, so 00:00:19 is accepted while 1:0:0, sector 4500,
  // is refused. With an unknown sector size the 47040 bytes are counted as 2048-byte sectors,
  // which gives 22, so sector 21 passes. "REM " plus 4092 characters is exactly 4096 bytes with
  // the line end not counted; one more is refused. The two oversized files also contain overlong
  // lines, yet report the file size, so that check comes first.
  const Case cases[] = {
      {"the unknown mode of TRACK 2 E", "FILE\"disc.bin\"BINARY\nTRACK 2 E\nINDEX 1 1:0:0\n",
       "line 2: unknown track mode E"},
      {"an INDEX past the end of its file", "FILE \"disc.bin\" BINARY\nTRACK 2 MODE2/2352\nINDEX 1 1:0:0\n",
       "line 3: INDEX 1 1:0:0 lies past the end of disc.bin (20 sectors)"},
      {"the file's last sector still starts a track", d1 + "TRACK 02 MODE2/2352\nINDEX 01 00:00:19\n", ""},
      {"an unknown sector size counts the most sectors a reading gives",
       "FILE \"disc.bin\" BINARY\nTRACK 01 MODE2/2340\nINDEX 01 00:00:21\n", ""},
      {"track number 100", d1 + "TRACK 100 AUDIO\n", "line 4: track number 100 is outside 1..99"},
      {"track number 0", "FILE \"disc.bin\" BINARY\nTRACK 00 MODE2/2352\n", "line 2: track number 0 is outside 1..99"},
      {"a repeated track number", d1 + "TRACK 1 AUDIO\nINDEX 01 00:00:05\n",
       "line 4: track 1 follows track 1; track numbers must ascend"},
      {"descending track numbers", "FILE \"disc.bin\" BINARY\nTRACK 03 MODE2/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n",
       "line 4: track 2 follows track 3; track numbers must ascend"},
      {"seconds of 60", "FILE \"disc.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:60:00\n",
       "line 3: position 00:60:00 is not m:s:f with seconds below 60 and frames below 75"},
      {"frames of 75 in a PREGAP", d1 + "TRACK 02 AUDIO\nPREGAP 00:00:75\n",
       "line 5: position 00:00:75 is not m:s:f with seconds below 60 and frames below 75"},
      {"positions of one file that go back", d1 + "TRACK 02 AUDIO\nINDEX 01 00:00:10\nTRACK 03 AUDIO\nINDEX 01 00:00:05\n",
       "line 7: INDEX 01 00:00:05 does not lie after the previous track's INDEX 01 in disc.bin"},
      {"INDEX 01 before its INDEX 00", d1 + "TRACK 02 AUDIO\nINDEX 00 00:00:10\nINDEX 01 00:00:05\n",
       "line 6: INDEX 01 00:00:05 lies before the track's INDEX 00"},
      {"an ignored FILE line does not start a new file",
       "FILE \"disc.bin\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:10\nFILE $Track 02.bin\" BINARY\nTRACK 02 AUDIO\n"
       "INDEX 01 00:00:03\n",
       "line 6: INDEX 01 00:00:03 does not lie after the previous track's INDEX 01 in disc.bin"},
      {"positions start again in the next file",
       d1 + "TRACK 02 AUDIO\nINDEX 01 00:00:10\nFILE \"Track 02.bin\" BINARY\nTRACK 03 AUDIO\nINDEX 00 00:00:00\n"
            "INDEX 01 00:00:02\n",
       ""},
      {"a missing file's positions are not judged", "FILE \"gone.bin\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 50:00:00\n", ""},
      {"a line over 4 KiB", "REM " + std::string(4093, 'x') + "\n" + d1, "line 1 is longer than 4096 bytes"},
      {"a line of exactly 4 KiB", "REM " + std::string(4092, 'x') + "\r\n" + d1, ""},
      {"a file over 1 MiB", d1 + std::string((1u << 20) - d1.size() + 1, ' '), "the file is larger than 1 MiB"},
      {"a 4 MiB file without a line end", std::string(4u << 20, 'F'), "the file is larger than 1 MiB"},
  };
  for (const Case& c : cases) {
    write_text(dir / "t.cue", c.text);
    const CueSheet s = TovrikV4::parse_cue_sheet(dir / "t.cue");
    EXPECT_EQ(s.error, c.error) << c.name;
    // ok and error must agree: a sheet is accepted exactly when no error text is set.
    EXPECT_EQ(s.ok, c.error.empty()) << c.name;
    if (!c.error.empty()) {
      // Leaving tracks parsed before the bad line would let a caller that skips ok mount half a
      // disc.
      EXPECT_TRUE(s.files.empty() && s.tracks.empty()) << c.name << ": a refused sheet keeps nothing";
      PS1::ISOReader r;
      // The disc reader must refuse the same sheets, so that opening a cue directly does not get
      // round the parser's rules.
      EXPECT_FALSE(r.Open((dir / "t.cue").string())) << c.name;
    }
  }

  // The player is told why, and an image of the same name still stands in for the refused sheet.
  write_text(dir / "t.cue", "FILE\"disc.bin\"BINARY\nTRACK 2 E\nINDEX 1 1:0:0\n");
  // No t.bin or t.iso exists yet, so there is no fallback and the parser's error is passed on
  // inside the message.
  auto r = TovrikV4::resolve_disc_path(dir / "t.cue");
  EXPECT_EQ(r.message, "The cue sheet \"t.cue\" could not be read: line 2: unknown track mode E.");
  // Adding an image with the cue's stem is the one change before the same call is repeated, so the
  // fallback below is due to it.
  write_text(dir / "t.bin", "x");
  r = TovrikV4::resolve_disc_path(dir / "t.cue");
  EXPECT_TRUE(r.fell_back_to_image);
  EXPECT_EQ(r.mount_path.filename(), "t.bin");
}

// A misnamed large file or a hostile sheet costs a bounded read: 20,000 FILE lines naming missing files in a folder
// of 500 entries list that folder once (the parse once listed and sorted it per line), and a letter-case match is
// still found among them. Speed itself is measured by the disc benchmark.
TEST(CueSheet, ManyMissingFilesInALargeFolder) {
  const fs::path dir = tovrik_test_dir();
  for (int i = 0; i < 500; ++i) write_text(dir / ("ENTRY " + std::to_string(i) + ".BIN"), "x");
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "FILE \"missing " + std::to_string(i) + ".bin\" BINARY\n";
  // Comes after all the missing names and differs from the file on disk in letter case, so the
  // lookup must still work after 20000 misses.
  text += "FILE \"entry 7.bin\" BINARY\n";
  // The text is about 629 KB. If it grew past the limit, the parser would refuse it by size and
  // the lookups would not be exercised.
  ASSERT_LT(text.size(), TovrikV4::kCueMaxBytes);
  write_text(dir / "many.cue", text);
  const CueSheet s = TovrikV4::parse_cue_sheet(dir / "many.cue");
  ASSERT_TRUE(s.ok) << s.error;
  // Missing files keep their entries: 20000 of them plus the one that matches.
  ASSERT_EQ(s.files.size(), 20001u);
  // The last of the missing names, just before the matching entry.
  EXPECT_FALSE(s.files[19999].exists);
  EXPECT_EQ(s.files.back().path, dir / "ENTRY 7.BIN");
  EXPECT_TRUE(s.files.back().exists);
}
