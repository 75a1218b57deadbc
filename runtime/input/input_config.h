// The input mapping model: which host gamepad sources press each of the 24 PlayStation inputs (the default map
// and per-device maps from input.ini beside the executable), the gamepad dead zone, and the two host player
// records. Loaded by the host front end at start-up and from its pause service; read by the gamepad evaluation,
// player devices and pad capture. Main (guest) thread.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "input/input_haptics.h"
#include "input/input_sdl.h"

// One host source of a PlayStation input.
enum : uint32_t {
  kSourceButton = 1,        // SDL gamepad button `index`, active while held
  kSourceAxisPositive = 2,  // SDL gamepad axis `index`, active above the threshold
  kSourceAxisNegative = 3,  // SDL gamepad axis `index`, active below minus the threshold
};

struct ControllerSource {
  uint32_t kind;
  uint32_t index;
  bool operator==(const ControllerSource&) const = default;
};

// One PlayStation input of a source map.
struct PsxButtonMap {
  uint32_t mask;                          // active-low pad bits the input clears (0 for stick directions)
  const char* name;                       // its key in input.ini
  std::vector<ControllerSource> sources;  // any one active presses it; empty = disabled
  uint32_t digital_mask;                  // bits cleared only in digital mode (stick directions onto the d-pad)
};

// The 24 inputs in input.ini order: up down left right, cross circle square triangle, l1 r1 l2 r2, l3 r3,
// start select, then the left and right stick directions up down left right. The same order as the keyboard
// binding slots.
constexpr int kPsxInputCount = 24;
using PsxSourceMap = std::array<PsxButtonMap, kPsxInputCount>;

// The default source map; names and masks are fixed, sources come from load_input_config.
extern PsxSourceMap controller_map;
// One full source map per [mapping.<guid>] section, keyed by the lower-case GUID text.
extern std::unordered_map<std::string, PsxSourceMap> controller_maps_by_guid;
// Axis threshold of players without their own, 0..32767.
extern int32_t controller_deadzone;

// Host input of one player (index 0 = the first controller port).
struct PlayerInput {
  uint32_t source = 0;                      // 0 none, 1 keyboard, 2 gamepad
  char device[40] = {};                     // wanted SDL joystick GUID text; empty = any gamepad
  uint32_t mode = 1;                        // 1 analog, 2 digital without config commands, 0 digital with them
  int32_t axis_threshold = 3277;            // 0 or less: use controller_deadzone
  SDL_GameController* gamepad = nullptr;    // the open gamepad
  int32_t instance_id = -1;                 // SDL joystick instance of the open gamepad
  int32_t last_instance_id = -1;            // instance to give back first
  uint8_t rumble_small = 0, rumble_large = 0, rumble_active = 0, rumble_error_logged = 0;
  uint8_t is_wheel = 0;                     // the gamepad is a wheel presented as a JogCon
  JogconFfbState jogcon_ffb;
};

extern PlayerInput g_players[2];

// `text` without leading and trailing white space.
std::string trim_copy(std::string_view text);

// The player's per-device map when its `device` text is a key of controller_maps_by_guid, else controller_map.
const PsxSourceMap& controller_map_for(const PlayerInput& player);

// Sources of a comma-separated list ("a, dpup", "lefty-", "lefttrigger+", "none"...), in the order written.
// Names that give no source are skipped silently.
std::vector<ControllerSource> parse_source_list(std::string_view text);

// Replaces the sources of the entry named exactly `name`; an unknown name changes nothing.
void apply_sources_to_map(PsxSourceMap& map, std::string_view name, std::vector<ControllerSource> sources);

// Rebuilds every map from the defaults and input.ini in the executable's folder (writing the default file when
// there is none), then loads the keyboard bindings from the same folder.
void load_input_config(const char* argv0);
// The same with the executable's folder given.
void load_input_config_in(const std::filesystem::path& exe_dir);

// The executable's folder for the input files (input.ini, keybinds.ini, config.ini); "." when it cannot be found.
std::filesystem::path input_exe_dir(const char* argv0);
