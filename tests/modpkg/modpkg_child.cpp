// The archive kill trial's child: one package manager operation on a mods root, run on the real library so that a
// SIGKILL can land anywhere inside it. Every command first scans and loads the state, as the launcher does:
//   modpkg_child install ROOT ZIP          install_archive
//   modpkg_child update ROOT ZIP           install_archive, scan, select_version of the new version, save_state
//   modpkg_child remove ROOT ID VERSION    remove_version
// Exit 0 on success, 1 with the manager's message on standard error, 2 for a bad command line.
#include <cstdio>
#include <string>

#include "modpkg/mod_package_manager.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: modpkg_child install|update ROOT ZIP | remove ROOT ID VERSION\n");
    return 2;
  }
  const std::string command = argv[1];
  TovrikV4::ModPackageManager manager(argv[2]);
  std::string error;
  auto failed = [&] {
    std::fprintf(stderr, "modpkg_child: %s\n", error.c_str());
    return 1;
  };
  if (!manager.scan(&error) || !manager.load_state(&error)) return failed();
  if (command == "install" || command == "update") {
    std::string id, version;
    if (!manager.install_archive(argv[3], &id, &version, &error)) return failed();
    if (command == "install") return 0;
    if (!manager.scan(&error) || !manager.select_version(id, version, &error) || !manager.save_state(&error))
      return failed();
    return 0;
  }
  if (command == "remove" && argc == 5) return manager.remove_version(argv[3], argv[4], &error) ? 0 : failed();
  std::fprintf(stderr, "modpkg_child: unknown command %s\n", command.c_str());
  return 2;
}
