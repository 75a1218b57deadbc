// Side files' first lines (disc.cfg, bios.cfg, rom.cfg): whatever the bytes, the reader gives the bytes before the
// first line feed when they fit in a line and hold no NUL, refuses them (with one of its reasons) when they do not,
// and never calls a regular file missing. A link to the file reads the same.
#include <unistd.h>

#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "platform/plat_side_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path file = fuzz::scratch() / "disc.cfg", link = fuzz::scratch() / "link.cfg";
  fuzz::write_file(file, data, size);
  static const bool linked = (std::filesystem::remove(link), ::symlink("disc.cfg", link.c_str()) == 0);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string first = bytes.substr(0, bytes.find('\n'));
  const bool fits = first.size() <= kPlatSideFileLineMax, nul = first.find('\0') != std::string::npos;
  for (const std::filesystem::path& p : {file, link}) {
    if (p == link && !linked) continue;
    std::string line = "stale", why = "stale";
    const PlatSideFile got = plat_side_file_first_line(p, kPlatSideFileLineMax, &line, &why);
    if (got == PlatSideFile::Missing) fuzz::fail("a regular file read as missing", p.string());
    if (got == PlatSideFile::Line) {
      if (!fits || nul || line != first || !why.empty()) fuzz::fail("the line is not the first line", line);
    } else if (fits && !nul) {
      fuzz::fail("a first line that fits was refused", why);
    } else if (why != (fits ? "has a NUL byte in its first line" : "has a first line longer than 4096 bytes") ||
               !line.empty()) {
      fuzz::fail("a refusal that names another reason", why);
    }
  }
  return 0;
}
