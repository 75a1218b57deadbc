// Our release host (release_server.py) on loopback over a folder laid out like the release web and API hosts, for
// the toolchain download and update tests: started with the case, its URL known once it has written its port,
// stopped when the case ends. With a tag, the release page "latest" redirects to that tag's page. Test thread.
#pragma once
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/plat_process.h"

struct ReleaseHost {
  PlatProcess* proc = nullptr;
  std::string url;  // empty when the host did not start
  ReleaseHost(const std::filesystem::path& site, const std::filesystem::path& port_file,
              const std::filesystem::path& log, const std::string& redirect_tag = "") {
    std::vector<std::string> argv = {"python3", std::string(TOVRIK_SOURCE_DIR) + "/tests/codegen_host/release_server.py",
                                     "--root", site.string(), "--port-file", port_file.string(), "--log",
                                     log.string()};
    if (!redirect_tag.empty()) argv.insert(argv.end(), {"--redirect-latest", redirect_tag});
    PlatSpawnOptions opt;
    opt.capture_output = false;
    proc = plat_process_start(argv, opt, nullptr);
    for (int i = 0; proc && i < 400 && !std::filesystem::exists(port_file); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::ifstream port(port_file);
    const std::string text((std::istreambuf_iterator<char>(port)), std::istreambuf_iterator<char>());
    if (proc && !text.empty()) url = "http://127.0.0.1:" + text;
  }
  ~ReleaseHost() {
    if (proc) plat_process_free(proc);
  }
  ReleaseHost(const ReleaseHost&) = delete;
  ReleaseHost& operator=(const ReleaseHost&) = delete;
};
