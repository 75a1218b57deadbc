// tovrik-game as a child process with its debug server on a free port: the demo disc (headless) or a bare-metal
// PS-X EXE looping under --max-cycles 0, started in a scratch folder and killed when the test ends. Replies are
// joined across their lines and parsed; each must begin with "id" and "ok".
#pragma once
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "debug/debug_client.h"
#include "host/exe_fixture.h"
#include "platform/plat_process.h"
#include "support/program_copy.h"
#include "support/test_tmp.h"

// A fresh folder under the system's temporary one, removed with everything in it at the end of the scope: outside
// the build tree, whose game.toml a program run from inside would take as its own. Empty path when none was made.
struct OutsideDir {
  std::filesystem::path path;
  explicit OutsideDir(const std::string& prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(tmpl.data())) path = tmpl;
  }
  OutsideDir(const OutsideDir&) = delete;
  ~OutsideDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

// Resident set of a process in KiB, from /proc/<pid>/status; 0 when unreadable.
inline long game_child_rss_kib(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(f, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

struct GameChild {
  PlatProcess* p = nullptr;
  std::string output;
  int port = 0;
  std::filesystem::path dir;

  // Whose cards the child plays: a folder of its own in its working folder, or the program's memcards/ beside it
  // (which every other test's child would share, and a second copy finds held and plays with an empty slot).
  enum class Cards { own, programs };

  // tovrik-game with `args` plus "--debug-port P", in a fresh folder (or `in_dir`), with `env` added.
  GameChild(std::vector<std::string> args, std::vector<std::string> env = {},
            const std::filesystem::path& in_dir = {}, Cards cards = Cards::own)
      : GameChild(TOVRIK_GAME, std::move(args), std::move(env), in_dir, cards) {}
  // The same with another build of the program.
  GameChild(const std::string& program, std::vector<std::string> args, std::vector<std::string> env,
            const std::filesystem::path& in_dir, Cards cards = Cards::own) {
    dir = in_dir.empty() ? tovrik_test_dir() : in_dir;
    port = debug_free_port();
    if (cards == Cards::own && std::find(args.begin(), args.end(), "--memcard-dir") == args.end()) {
      args.push_back("--memcard-dir");
      args.push_back((dir / "cards").string());
    }
    PlatSpawnOptions opt;
    opt.cwd = dir;
    opt.env_set = {"PSX_DEBUG_SERVER=1", "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
    opt.env_set.insert(opt.env_set.end(), env.begin(), env.end());
    args.insert(args.begin(), program);
    args.push_back("--debug-port");
    args.push_back(std::to_string(port));
    std::string err;
    p = plat_process_start(args, opt, &err);
    EXPECT_NE(p, nullptr) << err;
  }
  // The demo disc, headless, played by a link of the build's program in the child's folder with the BIOS beside it:
  // what the commands make it save beside itself (settings.toml, input.ini, keybinds.ini) stays the case's own
  // instead of reaching every other run of the build's program.
  static GameChild demo(std::vector<std::string> env = {}, std::vector<std::string> extra = {}) {
    std::vector<std::string> a{"--game", TOVRIK_DEMO_TOML, "--disc",
                               TOVRIK_DEMO_CUE, "--headless"};
    a.insert(a.end(), extra.begin(), extra.end());
    const std::filesystem::path dir = tovrik_test_dir();
    return GameChild(link_build_program(dir).string(), a, env, dir);
  }
  // A program that loops until the test ends it; `exe` lies in `dir`, the child's working folder.
  static GameChild exe(const std::filesystem::path& exe, std::vector<std::string> extra = {},
                       Cards cards = Cards::own) {
    std::vector<std::string> a{"--exe", exe.string(), "--max-cycles", "0"};
    a.insert(a.end(), extra.begin(), extra.end());
    return GameChild(a, {}, exe.parent_path(), cards);
  }
  GameChild(GameChild&& o) noexcept : p(o.p), output(std::move(o.output)), port(o.port), dir(o.dir) { o.p = nullptr; }
  GameChild(const GameChild&) = delete;
  ~GameChild() {
    if (p) {
      plat_process_kill(p);
      plat_process_wait(p, 10000);
      plat_process_free(p);
    }
  }
  // Reads the child's output until a line holding `text` appears; false when the child ends or time runs out.
  bool wait_for(const std::string& text, int timeout_ms = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (p && output.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      char buf[4096];
      const int n = plat_process_read(p, buf, sizeof buf, 100);
      if (n == 0) return output.find(text) != std::string::npos;
      if (n > 0) output.append(buf, size_t(n));
    }
    return p != nullptr;
  }
  bool wait_listening(int timeout_ms = 30000) {
    return wait_for("LISTENING on 127.0.0.1:" + std::to_string(port), timeout_ms);
  }
  std::string send(const std::string& line) { return debug_send(port, line + "\n"); }
  // Resident set of the child in KiB, from /proc/<pid>/status; 0 when unreadable.
  long rss_kib() const { return p ? game_child_rss_kib(plat_process_pid(p)) : 0; }
  static nlohmann::ordered_json parse_joined(const std::string& r) {
    std::string joined;
    for (char c : r) joined += c == '\n' ? ' ' : c;
    return nlohmann::ordered_json::parse(joined, nullptr, false);
  }
  nlohmann::ordered_json ask(const std::string& line) {
    const std::string r = send(line);
    nlohmann::ordered_json j = parse_joined(r);
    EXPECT_FALSE(j.is_discarded()) << line << " -> " << r.substr(0, 400);
    if (j.is_object() && j.size() >= 2) {
      EXPECT_EQ(j.begin().key(), "id") << line;
      EXPECT_EQ(std::next(j.begin()).key(), "ok") << line;
    }
    return j;
  }
  // Asks `line` until `done(reply)` holds (up to `tries` times, 50 ms apart); returns the last reply.
  template <class Done>
  nlohmann::ordered_json ask_until(const std::string& line, Done done, int tries = 200) {
    nlohmann::ordered_json j;
    for (int k = 0; k < tries; ++k) {
      j = parse_joined(send(line));
      if (!j.is_discarded() && done(j)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return j;
  }
};

// The demo ELF's symbols by name: address and nm's type letter (the cross nm, started from an argument vector).
struct DemoSymbol {
  uint32_t addr;
  char type;
};
inline std::map<std::string, DemoSymbol> demo_symbols() {
  std::map<std::string, DemoSymbol> out;
  PlatSpawnOptions opt;
  std::string err, text;
  PlatProcess* p = plat_process_start({TOVRIK_MIPS_NM, TOVRIK_DEMO_ELF}, opt, &err);
  if (!p) return out;
  char buf[4096];
  for (int n; (n = plat_process_read(p, buf, sizeof buf, 10000)) > 0;) text.append(buf, size_t(n));
  plat_process_wait(p, 10000);
  plat_process_free(p);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t a = line.find(' '), b = line.find(' ', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    out[line.substr(b + 1)] = DemoSymbol{uint32_t(std::stoull(line.substr(0, a), nullptr, 16)), line[a + 1]};
  }
  return out;
}

// One request for each GPU, GTE, precise-geometry, widescreen and memory view command that a running child answers
// with "ok" true and leaves the picture as it was (the quad capture and the census, whose order matters, and the
// rings a child may not have are asked by the tests themselves).
inline const std::vector<std::string>& picture_path_requests() {
  static const std::vector<std::string> r = [] {
    std::vector<std::string> v;
    for (const char* cmd : {"gpu_state", "gpu_opcodes", "gpu_ring_stats", "a0_history", "c0_history", "gte_state",
                            "gte_ring_dump", "gte_intpl_dump", "gte_frame_stats", "gte_latch_dump", "geom_correction",
                            "pgxp", "pgxp_tri_ring", "pgxp_shadow", "pgxp_miss_ring", "nclip_stats", "ws_tag_stats",
                            "ws_nw", "ws_backdrop_ring", "ws_ui_groups", "ws_backdrop_margin", "ws_backdrop_stretch",
                            "ws_dbg_stretch", "ws_far_threshold", "ws_dome_probe", "trelm_freshfix", "vram_peek",
                            "func_override"})
      v.push_back(std::string("{\"cmd\":\"") + cmd + "\"}");
    for (const char* req : {"{\"cmd\":\"ws_margin\",\"value\":-1}", "{\"cmd\":\"ws_hud_mode\",\"tag_rects\":0}",
                            "{\"cmd\":\"ws_aspect\",\"num\":4,\"den\":3}", "{\"cmd\":\"ws_dome\",\"on\":0}",
                            "{\"cmd\":\"gpu_frame_dump\",\"frame\":0}",
                            "{\"cmd\":\"mem_words\",\"addr\":\"0x80010000\",\"count\":4}"})
      v.push_back(req);
    return v;
  }();
  return r;
}
