// Whether the real program starts its debug server: the bundled debug-server feature switched on in the selection of
// the mods folder beside the program, and PSX_DEBUG_SERVER "0" or "1" over it. Each case is a copy of tovrik-game
// running the demo headless with --debug-port; once it prints that the guest runs, the port accepts or refuses a
// connection, and a listening socket is bound to the loopback address alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "debug/game_child.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kRunning = "tovrik runtime: executing from PC=0x";

// A folder outside the build tree (the program takes the first game.toml it finds in the folders above it, and the
// build folder holds one) with the program, its BIOS and the debug-server package; the feature is on in state.toml
// when `feature_on`.
struct ProgramCopy {
  fs::path dir;
  explicit ProgramCopy(bool feature_on) {
    std::string tmpl = (fs::temp_directory_path() / "tovrik-debug-request-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return;
    dir = tmpl;
    const fs::path build = fs::path(TOVRIK_GAME).parent_path();
    fs::create_directories(dir / "bios");
    fs::copy_file(build / "bios" / "openbios.bin", dir / "bios" / "openbios.bin");
    fs::copy_file(TOVRIK_GAME, dir / "tovrik-game");
    const char* package = "psx.enhancement.debug-server";
    fs::create_directories(dir / "mods" / "bundled");
    fs::copy(build / "mods" / "bundled" / package, dir / "mods" / "bundled" / package, fs::copy_options::recursive);
    if (feature_on)
      std::ofstream(dir / "mods" / "state.toml")
          << "format_version = 2\n\n[[feature]]\npackage_id = \"" << package
          << "\"\nid = \"debug-server\"\nenabled = true\n";
  }
  ~ProgramCopy() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

// The local address of the socket listening on `port` in /proc/net/<table> ("0100007F" is 127.0.0.1), or empty.
std::string listening_address(const char* table, int port) {
  std::ifstream f(std::string("/proc/net/") + table);
  std::string line;
  std::getline(f, line);
  char want[8];
  std::snprintf(want, sizeof want, ":%04X", port);
  while (std::getline(f, line)) {
    std::istringstream in(line);
    std::string slot, local, remote, state;
    in >> slot >> local >> remote >> state;
    const size_t colon = local.rfind(':');
    if (state == "0A" && colon != std::string::npos && local.substr(colon) == want) return local.substr(0, colon);
  }
  return {};
}

struct Case {
  const char* name;
  bool feature_on;
  const char* env;  // PSX_DEBUG_SERVER's value; empty is neither "0" nor "1"
  bool listens;
};

}  // namespace

TEST(DebugServerChild, FeatureAndEnvironmentDecideWhetherItListens) {
  const std::vector<Case> cases = {
      {"feature on", true, "", true},
      {"feature on, PSX_DEBUG_SERVER=0", true, "0", false},
      {"no feature, PSX_DEBUG_SERVER=1", false, "1", true},
      {"no feature", false, "", false},
  };
  // All children at once: each waits for its own disc boot.
  std::vector<std::unique_ptr<ProgramCopy>> copies;
  std::vector<std::unique_ptr<GameChild>> children;
  for (const Case& c : cases) {
    copies.push_back(std::make_unique<ProgramCopy>(c.feature_on));
    ASSERT_FALSE(copies.back()->dir.empty()) << c.name;
    const fs::path& dir = copies.back()->dir;
    children.push_back(std::make_unique<GameChild>(
        (dir / "tovrik-game").string(),
        std::vector<std::string>{"--game", TOVRIK_DEMO_TOML, "--disc",
                                 TOVRIK_DEMO_CUE, "--headless"},
        std::vector<std::string>{std::string("PSX_DEBUG_SERVER=") + c.env}, dir));
  }
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    GameChild& g = *children[k];
    ASSERT_TRUE(g.wait_for(kRunning, 60000)) << c.name << "\n" << g.output.substr(0, 3000);
    const int fd = debug_connect(g.port);
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(fd >= 0, c.listens) << c.name << "\n" << g.output.substr(0, 3000);
    if (!c.listens) {
      EXPECT_EQ(listening_address("tcp", g.port), "") << c.name;
      continue;
    }
    EXPECT_EQ(listening_address("tcp", g.port), "0100007F") << c.name;
    EXPECT_EQ(listening_address("tcp6", g.port), "") << c.name << ": no IPv6 socket";
    if (fd >= 0) EXPECT_EQ(g.ask("{\"cmd\":\"frame\"}").value("ok", false), true) << c.name;
  }
}
