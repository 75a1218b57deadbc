// The launcher's "generate" action: runs the code generator's CLI on the player's disc and BIOS, turns its JSON
// progress lines into launcher progress, keeps the last useful line as the failure note, records the disc set and
// writes the generate stamp. The launcher's job thread.
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "overlay/codegen_host/codegen_host.h"
#include "platform/plat_process.h"

namespace codegen_host {

static void set_err(char* err, size_t cap, const char* fmt, ...) {
  if (!err || cap == 0) return;
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(err, cap, fmt, ap);
  va_end(ap);
}

// Plain text search for the first `"key":"`, not a JSON parse. With key "message", the line
// {"message":"a\"b"} gives a"b. Characters beyond max_chars are dropped, a missing closing quote
// ends the value at the end of the line, and a missing key gives "".
std::string json_line_string(const std::string& line, const char* key, size_t max_chars) {
  std::string needle = std::string("\"") + key + "\":\"";
  size_t k = line.find(needle);
  if (k == std::string::npos) return "";
  std::string out;
  for (size_t i = k + needle.size(); i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') break;
    if (c == '\\' && i + 1 < line.size()) c = line[++i];
    if (out.size() < max_chars) out += c;
  }
  return out;
}

// Leaves *value untouched when the key is missing or no number follows: "pct": 0.25 gives 0.25,
// while "pct": null makes strtod consume nothing and returns false.
bool json_line_number(const std::string& line, const char* key, double* value) {
  std::string needle = std::string("\"") + key + "\":";
  size_t k = line.find(needle);
  if (k == std::string::npos) return false;
  const char* p = line.c_str() + k + needle.size();
  while (*p == ' ' || *p == '\t') ++p;
  char* end = nullptr;
  double v = std::strtod(p, &end);
  if (end == p) return false;
  *value = v;
  return true;
}

void handle_progress_line(const std::string& line, HostProgressFn fn, void* user) {
  if (line.empty() || line[0] != '{') return;
  std::string event = json_line_string(line, "event", 63);
  // Handled before the null test on `fn`, so the toolchain folder is recorded even when nobody
  // listens to progress.
  if (event == "result") {
    std::string bin = json_line_string(line, "toolchain_bin", 1399);
    char resolved[kBinCap], parent[kBinCap];
    if (!bin.empty() && resolve_existing_dir(bin.c_str(), resolved)) {
      copy_fit(g_cli_toolchain_bin, sizeof g_cli_toolchain_bin, resolved);
      // The variable takes the folder above the bin folder: for /x/tc/bin it becomes /x/tc. It
      // goes into the overlay, so children started later receive it.
      if (parent_dir(parent, sizeof parent, resolved)) host_setenv("TOVRIK_TOOLCHAIN_DIR", parent);
    }
  }
  if (!fn) return;
  if (event == "phase") {
    std::string message = json_line_string(line, "message", 239);
    std::string phase = json_line_string(line, "phase", 63);
    double pct = -1;
    float fraction = json_line_number(line, "pct", &pct) ? static_cast<float>(pct) : -1.0f;
    // The message is preferred, then the phase name. With neither, the fraction is still reported
    // with a null text.
    const char* text = !message.empty() ? message.c_str() : !phase.empty() ? phase.c_str() : nullptr;
    fn(user, fraction, text);
  } else if (event == "log" || event == "error") {
    std::string message = json_line_string(line, "message", 239);
    if (!message.empty()) fn(user, -1.0f, message.c_str());
  }
}

// The first letters are left off so that "Error" and "error", or "Failed" and "failed", match the
// same entry.
static bool error_like(const std::string& s) {
  for (const char* w : {"rror", "ailed", "FAILED", "Traceback", "fatal", "Fatal"})
    if (s.find(w) != std::string::npos) return true;
  return false;
}

// Keeps two candidates for the failure text. A JSON line counts through its message and is ignored
// without one; any other non-empty line counts as it is, cut to 479 characters. An error is
// recognised by its event or by its wording.
void cli_tail_note(CliNotes* notes, const std::string& line) {
  if (line.empty()) return;
  if (line[0] == '{') {
    std::string message = json_line_string(line, "message", 479);
    if (message.empty()) return;
    notes->last = message;
    if (line.find("\"event\":\"error\"") != std::string::npos || error_like(message)) notes->last_error = message;
    return;
  }
  std::string cut = line.substr(0, 479);
  notes->last = cut;
  if (error_like(line)) notes->last_error = cut;
}

static void progress(HostProgressFn fn, void* user, float f, const char* text) {
  if (fn) fn(user, f, text);
}

// An optional step: each unmet condition returns quietly and generation goes on without it.
void host_update_disc_set(HostProgressFn fn, void* user) {
  if (g_wizard_disc_count < 2 || !g_python[0] || !g_cli_path[0] || !g_game_toml[0]) return;
  std::string cli = g_cli_path;
  size_t sep = cli.find_last_of("/\\");
  std::string script = (sep == std::string::npos ? std::string() : cli.substr(0, sep)) +
                       "/tools/new_project_layout/update_disc_set.py";
  if (script.size() >= 1200 || !file_exists(script.c_str())) return;
  std::vector<std::string> argv = {g_python, script, "--game-toml", g_game_toml};
  size_t total = 0;
  for (int i = 0; i < g_wizard_disc_count; ++i) {
    // One empty slot abandons the whole set, so that a set with a gap is not recorded.
    if (!g_wizard_discs[i][0]) return;
    argv.emplace_back(g_wizard_discs[i]);
  }
  // Each argument counts as its length plus 3, so ten characters add 13. A total of 4095 still
  // runs; 4096 skips the step.
  for (const std::string& a : argv) total += a.size() + 3;
  if (total > 4095) return;
  progress(fn, user, 0.03f, "Recording the disc set…");
  // Starts as a failure, since run_cmdline_wait leaves it untouched when the program could not
  // start.
  uint32_t code = 1;
  if (!run_cmdline_wait(argv, &code) || code != 0)
    progress(fn, user, 0.03f, "Could not record every disc — continuing with the boot disc.");
}

static std::string temp_folder() {
  std::string keep;
  const char* t = host_getenv("TMPDIR", &keep);
  return t && t[0] ? t : "/tmp";
}

// Runs in stages: check the folder, find or install Python, settle disc and BIOS, run the
// generator, then judge its exit code. Failures return 0 with a text in `err`; `out` and the stamp
// are written after exit code 0 alone.
int host_prepare_generate(const char* disc, char* out, size_t out_cap, char* err, size_t err_cap, HostProgressFn fn,
                          void* user) {
  if (!g_ready) {
    set_err(err, err_cap, "Local codegen tools are not available.");
    return 0;
  }
  if (!disc || !disc[0]) {
    set_err(err, err_cap, "No disc selected.");
    return 0;
  }
  std::string tmp = temp_folder();
  if (tmp.size() < 260 && path_is_under_dir(g_project_root, tmp.c_str())) {
    set_err(err, err_cap,
            "This game is running from a temporary folder (%s), usually because the downloaded ZIP was opened "
            "without extracting it. Extract the whole ZIP to a normal folder, then run the game from there.",
            g_project_root);
    return 0;
  }
  char probe[kPathCap];
  // Creating a real file tests what matters, including read-only mounts that permission bits would
  // not reveal. A probe path that does not fit is reported the same way.
  std::FILE* pf = join_path(probe, sizeof probe, g_project_root, ".tovrik_write_probe") ? std::fopen(probe, "w")
                                                                                          : nullptr;
  if (!pf) {
    set_err(err, err_cap,
            "The install folder is not writable: %s. Move the game folder somewhere writable (e.g. your user "
            "folder) or fix its permissions, then retry.",
            g_project_root);
    return 0;
  }
  std::fclose(pf);
  ::unlink(probe);
  activate_toolchain_path();
  if (!find_python()) {
    // Mode 1 permits a download when no local toolchain works. Activation and the Python search
    // are then repeated, because the installation may have changed what they find.
    if (!host_ensure_toolchain_with_progress(1, nullptr, err, err_cap, fn, user)) return 0;
    activate_toolchain_path();
    if (!find_python()) {
      set_err(err, err_cap,
              "No usable Python. Install the portable toolchain step (includes CPython under python/), or set "
              "ONDREL_PYTHON.");
      return 0;
    }
  }
  progress(fn, user, 0.02f, "Starting tovrik generate…");
  // Comes before the generator starts, because that reads the same game.toml through --config.
  host_update_disc_set(fn, user);
  // The setup files are consulted when the wizard made no choice at all. An explicit choice of the
  // built-in BIOS keeps the path empty, and --bios is then left out below.
  if (!g_wizard_bios[0] && !g_wizard_bios_explicit) {
    char bios[kPathCap];
    if (resolve_bios_arg(bios)) copy_fit(g_wizard_bios, sizeof g_wizard_bios, bios);
  }
  if (g_wizard_bios[0]) {
    char abs[kPathCap];
    // The generator runs with the project root as working folder, so a path relative to this
    // process's folder could name another file there.
    if (!absolutize_existing_file(abs, g_wizard_bios)) {
      set_err(err, err_cap, "Staged BIOS not found: %s", g_wizard_bios);
      return 0;
    }
    copy_fit(g_wizard_bios, sizeof g_wizard_bios, abs);
  }
  // Saved before the run, so the player's choice is kept even if generation fails.
  host_persist_setup(nullptr, disc, g_wizard_bios);
  std::fprintf(stderr, "tovrik-codegen: generate disc=%s bios=%s\n", disc,
               g_wizard_bios[0] ? g_wizard_bios : "(OpenBIOS)");
  char marker[kPathCap];
  last_component(cfg_text(7), marker, sizeof marker);
  std::vector<std::string> argv = {g_python, g_cli_path, "generate", "--project-root", g_project_root,
                                   "--config", g_game_toml, "--disc", disc};
  if (g_wizard_bios[0]) argv.insert(argv.end(), {"--bios", g_wizard_bios});
  argv.insert(argv.end(), {"--gen-marker", marker, "--json-progress"});

  PlatSpawnOptions opt;
  opt.cwd = g_project_root;
  opt.env_set = host_env_overlay();
  // Looks the interpreter up on the overlay's PATH, which can differ from the PATH of this
  // process. If it is not found, the name is passed on unchanged.
  std::string full = host_which(argv[0]);
  if (!full.empty()) argv[0] = full;
  PlatProcess* p = plat_process_start(argv, opt, nullptr);
  if (!p) {
    set_err(err, err_cap, "Failed to spawn %s.", "tovrik generate");
    return 0;
  }
  CliNotes notes;
  std::string line;
  bool overflow = false;
  // Both readers need the complete line, so clearing comes last.
  auto finish_line = [&]() {
    handle_progress_line(line, fn, user);
    cli_tail_note(&notes, line);
    line.clear();
    overflow = false;
  };
  char buf[512];
  int n;
  // The permitted wait is asked for anew before each read. The loop ends on any result of zero or
  // less; the deadline test further down tells a hang from a normal end of output.
  while ((n = plat_process_read(p, buf, sizeof buf, plat_tool_wait_ms())) > 0) {
    for (int i = 0; i < n; ++i) {
      char c = buf[i];
      if (c == '\n') {
        finish_line();
      } else if (c != '\r') {
        // Caps memory when the output has no line breaks. The first 16383 characters are kept and
        // still handled when the line ends.
        if (line.size() < 16383)
          line += c;
        else
          overflow = true;  // the rest of an overlong line is dropped
      }
    }
  }
  // Output may end without a line feed, and that last piece is often the error text.
  if (!line.empty()) finish_line();
  bool timed_out = false;
  uint32_t code = plat_process_wait(p, plat_tool_wait_ms(), &timed_out);
  // Both tests are needed: the read loop may have stopped on the deadline although the wait itself
  // did not time out.
  if (timed_out || plat_tool_deadline_passed()) {
    // The generator hung past the job's deadline: it and everything it started are ended.
    plat_process_kill(p);
    plat_process_free(p);
    plat_tool_note_stopped("tovrik generate");
    set_err(err, err_cap, "%s", plat_tool_take_stopped_message().c_str());
    return 0;
  }
  plat_process_free(p);
  // An error-like line wins over the last one, because a general closing line can follow the real
  // cause.
  const std::string& note = !notes.last_error.empty() ? notes.last_error : notes.last;
  // Exit code 3 is the generator's sign for a disc that failed verification, so it gets its own
  // text before the general failure below.
  if (code == 3) {
    if (note.empty())
      set_err(err, err_cap, "Disc verification failed (wrong dump).");
    else
      set_err(err, err_cap, "Disc verification failed: %s", note.c_str());
    return 0;
  }
  if (code != 0) {
    // A program that could not be started is shown as exit -1 rather than as the platform's marker
    // value.
    long c = code == PLAT_EXIT_CANNOT_START ? -1 : static_cast<long>(code);
    if (note.empty())
      set_err(err, err_cap, "%s failed (exit %ld).", "tovrik generate", c);
    else
      set_err(err, err_cap, "%s failed (exit %ld): %s", "tovrik generate", c, note.c_str());
    return 0;
  }
  char stamp[kPathCap];
  if (join_path(stamp, sizeof stamp, g_project_root, ".tovrik_last_generate")) {
    // The time is stored as decimal seconds on one line. Failing to write the stamp does not fail
    // the generation.
    std::string text = std::to_string(static_cast<long long>(std::time(nullptr))) + "\n";
    if (std::FILE* f = std::fopen(stamp, "w")) {
      std::fputs(text.c_str(), f);
      std::fclose(f);
    }
  }
  copy_fit(out, out_cap, disc);
  progress(fn, user, 1.0f, "Generate complete");
  return 1;
}

}  // namespace codegen_host
