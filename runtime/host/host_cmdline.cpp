// The command line of tovrik-game and the launch environment that main itself reads: the option table, the
// path-value reader that rejoins paths the shell split at spaces, the headless switches, and the parity trace's
// start values. Called once by start-up, before the title's configuration is read; main thread.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host_startup.h"
#include "host/host_state.h"
#include "platform/plat_env.h"

namespace fs = std::filesystem;

namespace {

// The error_code form of status makes a path that cannot be queried count as absent instead of
// throwing.
bool entry_exists(const std::string& text) {
  std::error_code ec;
  const fs::file_status st = fs::status(fs::path(text), ec);
  return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

// strncpy writes no terminator when src fills the space, hence the explicit zero. An address
// longer than 63 characters is cut to its first 63.
void copy_address(char (&dst)[64], const char* src) {
  std::strncpy(dst, src, sizeof dst - 1);
  dst[sizeof dst - 1] = '\0';
}

// A whole unsigned number, decimal or 0x-prefixed hexadecimal, with nothing around it.
bool whole_number(const char* text, uint64_t* out) {
  const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* digits = hex ? text + 2 : text;
  // strtoull itself accepts leading blanks and a sign, and would turn "-1" into a huge value, so
  // the first character must already be a digit. This also refuses an empty text and a bare "0x".
  if (!(hex ? std::isxdigit(static_cast<unsigned char>(*digits)) : std::isdigit(static_cast<unsigned char>(*digits))))
    return false;
  // strtoull reports overflow through errno and does not clear an older error, so errno has to be
  // zeroed first.
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(digits, &end, hex ? 16 : 10);
  if (errno || *end) return false;
  *out = v;
  return true;
}

// fmt is used as a printf format and must hold exactly one %s, which what fills. The 2 goes
// straight out of host_parse_command_line in place of kHostContinue.
int usage_error(const char* fmt, const char* what) {
  std::fprintf(stderr, "tovrik: ");
  std::fprintf(stderr, fmt, what);
  std::fprintf(stderr, " (try --help)\n");
  return 2;
}

}  // namespace

// The option at *i must have a value after it; the parser tests that first. On return *i is the
// last argument consumed, so the parser's ++i lands on the next option. For --disc /games/My
// Game.cue --headless, /games/My does not exist but the join with Game.cue does, and the search
// stops at --headless. The returned pointer refers into store and stays good while store does not
// reallocate.
const char* take_cli_path_value(int argc, char** argv, int* i, std::vector<std::string>& store) {
  const int option = *i;
  std::string candidate = argv[option + 1];
  std::string best;
  int last = -1;
  if (entry_exists(candidate)) {
    best = candidate;
    last = option + 1;
  }
  // The longest existing join wins, so a join that does not exist does not end the search.
  for (int j = option + 2; j < argc && std::strncmp(argv[j], "--", 2) != 0; ++j) {
    if (!candidate.empty()) candidate += ' ';
    candidate += argv[j];
    if (entry_exists(candidate)) {
      best = candidate;
      last = j;
    }
  }
  // With no existing candidate the first word alone becomes the value, and the words after it go
  // back to the option loop as separate arguments.
  if (last < 0) {
    best = argv[option + 1];
    last = option + 1;
  }
  store.push_back(std::move(best));
  *i = last;
  return store.back().c_str();
}

// def stands in for an unset or empty variable. Base 0 lets the text be decimal, 0x hexadecimal or
// octal with a leading zero, so "010" reads as 8.
uint32_t env_u32_or_default(const char* name, uint32_t def) {
  const char* v = std::getenv(name);
  if (!v || !*v) return def;
  return static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
}

// A branch guarded by has_value does not match when its option comes last; the option then reaches
// the '-' branch and is dropped quietly. --frames, --save-state-at and --screenshot report the
// missing value and end the parse, with earlier options already applied.
int host_parse_command_line(HostStartup& ctx, int argc, char** argv) {
  // Each path option consumes at least one argument, so argc slots are enough and push_back cannot
  // move strings that earlier pointers refer to.
  ctx.cli_values.reserve(argc > 0 ? static_cast<size_t>(argc) : 0u);
  PsxNetplayConfig& np = ctx.netplay;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const bool has_value = i + 1 < argc;
    auto is = [&](const char* option) { return !std::strcmp(a, option); };
    auto path_value = [&] { return std::string(take_cli_path_value(argc, argv, &i, ctx.cli_values)); };
    if (has_value && is("--bios")) {
      ctx.bios_path = path_value();
      ctx.bios_given = true;
    } else if (has_value && is("--game")) {
      ctx.game_config_path = path_value();
      ctx.game_given = true;
    } else if (has_value && is("--disc")) {
      ctx.disc_path = path_value();
      ctx.disc_given = true;
    } else if (has_value && is("--debug-port")) {
      const char* v = argv[++i];
      const long port = std::strtol(v, nullptr, 10);
      // Above 65535 a port would wrap to another one; 0 (or no number) keeps the configured port.
      if (port > 65535)
        std::fprintf(stderr, "tovrik: --debug-port %s ignored (must be 1..65535)\n", v);
      else if (port > 0)
        ctx.debug_port_override = static_cast<int>(port);
    } else if (is("--debug-any-path")) {
      // Read by main before any mode.
    } else if (has_value && is("--memcard-dir")) {
      ctx.memcard_dir_cli = path_value();
    } else if (has_value && is("--renderer")) {
      const char* v = argv[++i];
      if (!std::strcmp(v, "software")) ctx.renderer_override = 0;
      else if (!std::strcmp(v, "opengl")) ctx.renderer_override = 1;
      else if (!std::strcmp(v, "vulkan")) ctx.renderer_override = 2;
    } else if (has_value && is("--window-title")) {
      ctx.window_title_override = argv[++i];
      ctx.has_window_title_override = true;
    } else if (has_value && is("--netplay-query")) {
      // Steps over the value, which would otherwise be read as an argument of its own and could
      // become the BIOS path.
      ++i;
      ctx.launcher_forced = true;
    } else if (is("--launcher-disc-check")) {
      ctx.launcher_disc_check = true;
    } else if (is("--launcher")) {
      ctx.launcher_forced = true;
      ::setenv("RECOMP_LAUNCHER_PREGAME", "1", 1);
    } else if (is("--no-launcher")) {
      ctx.launcher_suppressed = true;
    } else if (is("--game-mode")) {
      ctx.game_mode = 1;
    } else if (is("--no-game-mode")) {
      ctx.game_mode = 0;
    } else if (is("--headless-opengl")) {
      g_headless = g_headless_opengl = true;
      ctx.launcher_suppressed = true;
    } else if (is("--headless")) {
      g_headless = true;
      ctx.launcher_suppressed = true;
    } else if (is("--hidden-window")) {
      g_hidden_window = true;
      ctx.launcher_suppressed = true;
    } else if (is("--netplay")) {
      np.enabled = 1;
    } else if (has_value && is("--net-slot")) {
      np.enabled = 1;
      np.slot = std::atoi(argv[++i]);
    } else if (has_value && is("--net-input-player")) {
      np.enabled = 1;
      np.input_player = std::atoi(argv[++i]);
    } else if (has_value && is("--net-bind")) {
      np.enabled = 1;
      copy_address(np.bind, argv[++i]);
    } else if (has_value && is("--net-peer")) {
      np.enabled = 1;
      copy_address(np.peer, argv[++i]);
    } else if (has_value && is("--net-delay")) {
      np.enabled = 1;
      np.delay = std::atoi(argv[++i]);
    } else if (has_value && is("--net-session-id")) {
      np.enabled = 1;
      np.session_id = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (is("--frames")) {
      if (!has_value) return usage_error("%s needs a number", a);
      const char* v = argv[++i];
      if (!whole_number(v, &ctx.frames)) return usage_error("bad frame count '%s'", v);
    } else if (is("--save-state-at")) {
      // FRAME:SLOT, FRAME a host frame from 1 and SLOT a save slot 0-12 (12 the quick slot).
      if (!has_value) return usage_error("%s needs FRAME:SLOT", a);
      const char* v = argv[++i];
      const char* colon = std::strchr(v, ':');
      uint64_t frame = 0, slot = 0;
      const std::string frame_text = colon ? std::string(v, static_cast<size_t>(colon - v)) : std::string();
      // 120:12 gives frame 120 and slot 12; 0:3 fails on the frame, 5:13 on the slot, and :4 on
      // its empty frame text.
      if (!colon || !whole_number(frame_text.c_str(), &frame) || !whole_number(colon + 1, &slot) || frame == 0 ||
          slot > 12)
        return usage_error("bad --save-state-at '%s' (expected FRAME:SLOT, FRAME from 1, SLOT 0-12)", v);
      ctx.save_state_at.emplace_back(frame, static_cast<int>(slot));
    } else if (is("--screenshot")) {
      if (!has_value || !*argv[i + 1]) return usage_error("%s needs a file", a);
      ctx.screenshot_path = argv[++i];
    } else if (a[0] == '-') {
      // Unknown options are ignored: launch scripts pass options of other builds of the program.
    } else if (!ctx.bios_given) {
      ctx.bios_path = a;
      ctx.bios_given = true;
    } else {
      std::fprintf(stderr, "tovrik: ignoring unexpected positional argument after BIOS selection: %s\n", a);
    }
  }
  // Read after the arguments, so the environment can add headless mode but cannot cancel it.
  if (plat_env_set_not_zero("PSX_HEADLESS")) {
    g_headless = true;
    ctx.launcher_suppressed = true;
  }
  if (plat_env_set_not_zero("PSX_HIDDEN_WINDOW")) g_hidden_window = true;
  return kHostContinue;
}

HostParityTraceConfig host_parity_trace_config_from_env() {
  HostParityTraceConfig c;
  c.tcb = env_u32_or_default("PSX_PARITY_TCB", c.tcb);
  c.trigger = env_u32_or_default("PSX_PARITY_TRIGGER", c.trigger);
  const char* list = std::getenv("PSX_PARITY_WATCH");
  if (list && *list) {
    // A given list replaces the default watches instead of adding to them. Empty items take no
    // slot and reading stops at six watches: "0x100,,16" gives two, 0x100 and 16.
    c.watch_count = 0;
    for (const char* p = list; *p && c.watch_count < 6;) {
      const char* comma = std::strchr(p, ',');
      const std::string item(p, comma ? static_cast<size_t>(comma - p) : std::strlen(p));
      if (!item.empty()) c.watch[c.watch_count++] = static_cast<uint32_t>(std::strtoul(item.c_str(), nullptr, 0));
      if (!comma) break;
      p = comma + 1;
    }
  }
  return c;
}
