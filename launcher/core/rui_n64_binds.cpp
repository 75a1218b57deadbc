// The N64 profile's stores: input.cfg (its reader, writer, defaults and labels) and the N64 spec of the gamepad
// binding store. Dormant here: only an N64 game record reaches them. Launcher UI thread.
#include "rui_n64_binds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "launcher_ini.h"
#include "launcher_sdl.h"
#include "launcher_util.h"

using namespace launcher_core;

extern "C" {

// Holds the launcher's N64 bindings in one static table by device (0 keyboard, 1 gamepad), input
// and slot (0 primary, 1 alternate), and separately describes the inputs to the shared gamepad
// binding store. Loading input.cfg lays the defaults down first and then applies each readable
// line over them; the first get, set or reset does this if init has not run. A set or reset
// changes the table and rebuilds the whole file from it, so comments and unknown lines in the old
// file are not kept. The order of these names is the input index throughout.
const char* const kN64InputKey[RUI_N64_INPUTS] = {
    "A",      "B",        "Z",         "START",    "DPAD_UP",    "DPAD_DOWN",  "DPAD_LEFT",  "DPAD_RIGHT", "L",
    "R",      "C_UP",     "C_DOWN",    "C_LEFT",   "C_RIGHT",    "STICK_UP",   "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};

// Both gamepad tables run in the order of kN64InputKey, so entry 2 pairs "z" with "lefttrigger+".
// A trailing sign on a source gives the axis direction.
static const char* const kN64PadKey[RUI_N64_INPUTS] = {
    "a",    "b",      "z",      "start",   "dpad_up",  "dpad_down",  "dpad_left",  "dpad_right", "l",
    "r",    "c_up",   "c_down", "c_left",  "c_right",  "stick_up",   "stick_down", "stick_left", "stick_right"};
static const char* const kN64PadDefaults[RUI_N64_INPUTS] = {
    "a",       "b",       "lefttrigger+", "start",   "dpup",   "dpdown", "dpleft", "dpright", "leftshoulder",
    "rightshoulder", "righty-", "righty+", "rightx-", "rightx+", "lefty-", "lefty+", "leftx-", "leftx+"};
static const char kN64Seed[] =
    "; N64 gamepad mapping. An N64 input is active when any listed source\n"
    "; is pressed. Per-device overrides live in [mapping.<guid>], keyed by\n"
    "; SDL joystick GUID; [gamepads] lists previously used pads.\n"
    "; Keyboard binds are not in this file: they live in input.cfg.\n"
    "; Source names are SDL's gamepad button and axis names (\"leftx-\").\n"
    "\n";

const RuiPadSpec kN64PadSpec = {kN64PadKey, kN64PadDefaults, RUI_N64_INPUTS, 4, 15, 0, kN64Seed, nullptr, 4};

RUI_PAD_DEFINE_WRAPPERS(n64, source, kN64PadSpec)

}  // extern "C"

namespace {

// kind is an index into kFieldName; value is the scancode, button or axis number that goes with
// it.
struct Binding {
  int32_t kind, value;
};

Binding s_n64[RUI_N64_DEVICES][RUI_N64_INPUTS][RUI_N64_SLOTS];
bool s_n64_loaded;

constexpr Binding kNone = {RUI_N64_NONE, -1};

// Keyboard: X, Z, Left Shift (or Space), Return (or Keypad Enter), the arrows, Q, E, I K J L, W S A D.
constexpr int32_t kN64DefaultsKb[RUI_N64_INPUTS] = {27, 29, 225, 40, 82, 81, 80, 79, 20, 8, 12, 14, 13, 15, 26, 22, 4, 7};
// Gamepad: south, east, the left trigger (or the right), start, the d-pad, the shoulders, the right stick for the
// C buttons and the left stick.
constexpr Binding kN64DefaultsPad[RUI_N64_INPUTS] = {
    {2, 0},  {2, 1},  {3, 4},  {2, 6},  {2, 11}, {2, 12}, {2, 13}, {2, 14}, {2, 9},
    {2, 10}, {4, 3},  {3, 3},  {4, 2},  {3, 2},  {4, 1},  {3, 1},  {4, 0},  {3, 0}};

// Indexed by kind for both reading and writing, so the order must follow the RUI_N64_ kind codes.
const char* const kFieldName[8] = {"none", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

// Every alternate is cleared before the few default ones are added, so a reset leaves none of the
// old alternates behind.
void device_defaults(int device) {
  for (int i = 0; i < RUI_N64_INPUTS; ++i) {
    s_n64[device][i][0] = device == 0 ? Binding{RUI_N64_KEY, kN64DefaultsKb[i]} : kN64DefaultsPad[i];
    s_n64[device][i][1] = kNone;
  }
  if (device == 0) {
    s_n64[0][2][1] = {RUI_N64_KEY, 44};  // Z: Space
    s_n64[0][3][1] = {RUI_N64_KEY, 88};  // START: Keypad Enter
  } else {
    s_n64[1][2][1] = {RUI_N64_AXIS_POS, 5};  // Z: the right trigger
  }
}

bool in_range(int32_t device, int32_t input, int32_t slot) {
  return device >= 0 && device < RUI_N64_DEVICES && input >= 0 && input < RUI_N64_INPUTS && slot >= 0 &&
         slot < RUI_N64_SLOTS;
}

// One "<dev>.<input>.<slot>=<field>:<n>" line; anything else is skipped.
void read_line(std::string_view line) {
  // Blanks are not trimmed here: in "kb.A.0 = key:27" the slot text is "0 " with a blank, and the
  // line is skipped.
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return;
  const std::string_view left = line.substr(0, eq), right = line.substr(eq + 1);
  // The first and last dots split the name: "kb.C_UP.1" gives device "kb", input "C_UP" and slot
  // "1". Equal positions mean there is only one dot.
  const size_t d1 = left.find('.'), d2 = left.rfind('.');
  if (d1 == std::string_view::npos || d2 == d1) return;
  const std::string_view dev = left.substr(0, d1), name = left.substr(d1 + 1, d2 - d1 - 1), idx = left.substr(d2 + 1);
  const int device = dev == "kb" ? 0 : dev == "pad" ? 1 : -1;
  int input = -1;
  for (int i = 0; i < RUI_N64_INPUTS && input < 0; ++i)
    if (name == kN64InputKey[i]) input = i;
  // Passing this check leaves one digit in idx, which the subtraction below relies on.
  if (device < 0 || input < 0 || (idx != "0" && idx != "1")) return;
  const int slot = idx[0] - '0';
  Binding b = kNone;
  if (right != "none") {
    const size_t colon = right.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view field = right.substr(0, colon);
    const std::string number(right.substr(colon + 1));
    char* end = nullptr;
    const long v = std::strtol(number.c_str(), &end, 10);
    // The whole text after the colon must be a number; "key:" and "key:27x" are both dropped.
    if (number.empty() || *end) return;
    // Starts at 1, so "none:5" matches no field and the line is rejected; only a bare "none"
    // clears a slot.
    for (int k = 1; k < 8; ++k)
      if (field == kFieldName[k]) b = {k, int32_t(v)};
    if (b.kind == RUI_N64_NONE) return;
  }
  // Reached only by a complete line, so a malformed one leaves the earlier binding. With the
  // defaults loaded, "kb.Z.0=key:225" alone removes the Space alternate from Z; a "kb.Z.1" line
  // has to come after it.
  s_n64[device][input][slot] = b;
  // An alternate must follow its primary: the primary's line starts the input afresh.
  if (slot == 0) s_n64[device][input][1] = kNone;
}

// Writes both devices, so the table must be loaded before any caller changes it. Only a null path
// falls back to input.cfg.
void write_cfg(const char* path) {
  std::string out =
      "# Input bindings of this game, managed by the launcher's\n"
      "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
      "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
      "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
  // The longest line, "pad.STICK_RIGHT.1=joyaxis-:" with a ten-digit negative value, takes 39
  // characters with its newline.
  char line[96];
  // The slot loop is innermost and ascending, so a primary comes before its alternate, as the
  // reader requires.
  for (int d = 0; d < RUI_N64_DEVICES; ++d)
    for (int i = 0; i < RUI_N64_INPUTS; ++i)
      for (int s = 0; s < RUI_N64_SLOTS; ++s) {
        const Binding b = s_n64[d][i][s];
        if (b.kind == RUI_N64_NONE) continue;
        // The setter stores any kind it is given; this keeps one outside 0 to 7 from indexing past
        // kFieldName.
        if (b.kind < 0 || b.kind > 7)
          std::snprintf(line, sizeof line, "%s.%s.%d=none\n", d ? "pad" : "kb", kN64InputKey[i], s);
        else
          std::snprintf(line, sizeof line, "%s.%s.%d=%s:%d\n", d ? "pad" : "kb", kN64InputKey[i], s,
                        kFieldName[b.kind], b.value);
        out += line;
      }
  ini_write_file(path ? path : "input.cfg", out);
}

void ensure_loaded(const char* path) {
  if (!s_n64_loaded) rui_n64_binds_init(path);
}

}  // namespace

extern "C" {

// Inputs the file does not mention keep their defaults, and a repeated line overrides the earlier
// one.
void rui_n64_binds_init(const char* path) {
  device_defaults(0);
  device_defaults(1);
  std::vector<std::string> lines;
  ini_read_lines(path ? path : "input.cfg", &lines);
  for (const std::string& raw : lines) {
    std::string line;
    // A carriage return left at the end would make the number check in read_line reject the line.
    for (char c : raw)
      if (c != '\r' && c != '\n') line += c;
    if (line.empty() || line[0] == '#') continue;
    read_line(line);
  }
  s_n64_loaded = true;
}

void rui_n64_binds_get(const char* path, int32_t device, int32_t input, int32_t slot, int32_t* kind, int32_t* value) {
  ensure_loaded(path);
  // Outside the table's ranges the answer is kNone, with value -1 rather than 0, which is a real
  // button and axis number.
  const Binding b = in_range(device, input, slot) ? s_n64[device][input][slot] : kNone;
  if (kind) *kind = b.kind;
  if (value) *value = b.value;
}

void rui_n64_binds_set(const char* path, int32_t device, int32_t input, int32_t slot, int32_t kind, int32_t value) {
  // Without this, a first call that sets one binding would write a file lacking all the others.
  ensure_loaded(path);
  if (!in_range(device, input, slot)) return;
  s_n64[device][input][slot] = {kind, value};
  write_cfg(path);
}

// Only the given device goes back to its defaults, but the other one's lines are written again as
// well.
void rui_n64_binds_reset_device(const char* path, int32_t device) {
  ensure_loaded(path);
  if (device < 0 || device >= RUI_N64_DEVICES) return;
  device_defaults(device);
  write_cfg(path);
}

void rui_n64_binds_label(int32_t kind, int32_t value, char* buf, size_t size) {
  if (!buf || size == 0) return;
  static const char* const kButtons[15] = {"A",  "B",  "X",        "Y",          "Back",       "Guide",
                                           "Start", "L3", "R3",    "LB",         "RB",         "D-Pad Up",
                                           "D-Pad Down", "D-Pad Left", "D-Pad Right"};
  static const char* const kPos[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
  static const char* const kNeg[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
  // The two axis tables hold six names; other axis numbers get the plain "Axis+" or "Axis-". Axis
  // 3 reads "R-Stick Down" for plus and "R-Stick Up" for minus, since SDL's vertical axes grow
  // downward. The triggers have the same name in both tables.
  const bool axis = value >= 0 && value < 6;
  switch (kind) {
    case RUI_N64_KEY: {
      const char* name = lsdl_scancode_name(value);
      // A scancode with an empty name is shown by its number, such as "Key 500".
      if (*name) std::snprintf(buf, size, "%s", name);
      else std::snprintf(buf, size, "Key %d", value);
      break;
    }
    case RUI_N64_BUTTON: std::snprintf(buf, size, "%s", value >= 0 && value < 15 ? kButtons[value] : "Button"); break;
    case RUI_N64_AXIS_POS: std::snprintf(buf, size, "%s", axis ? kPos[value] : "Axis+"); break;
    case RUI_N64_AXIS_NEG: std::snprintf(buf, size, "%s", axis ? kNeg[value] : "Axis-"); break;
    case RUI_N64_JOYBTN: std::snprintf(buf, size, "Btn %d", value); break;
    case RUI_N64_JOYAXIS_POS: std::snprintf(buf, size, "Axis %d+", value); break;
    case RUI_N64_JOYAXIS_NEG: std::snprintf(buf, size, "Axis %d-", value); break;
    // RUI_N64_NONE and unknown kinds end up here and show a dash.
    default: std::snprintf(buf, size, "\u2014"); break;
  }
}

void rui_n64_pad_binds_path(const char* binding_file, char* out, uint32_t size) {
  rui_pad_binds_sibling_path(binding_file, "input.ini", out, size);
}

}  // extern "C"
