// Asset paths: names with either slash, relative to the program's folder unless absolute.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "launcher_imgui.h"

namespace {

TEST(AssetPath, RelativeNamesLieUnderTheProgramsFolderAbsoluteOnesStay) {
  char* base = SDL_GetBasePath();
  ASSERT_NE(base, nullptr);
  std::string dir = base;
  SDL_free(base);
  ASSERT_EQ(dir.back(), '/');
  struct Case {
    const char* name;
    std::string want;
  } cases[] = {
      {"assets\\img\\pad.tga", dir + "assets/img/pad.tga"},
      {"assets/fonts/LatoLatin-Regular.ttf", dir + "assets/fonts/LatoLatin-Regular.ttf"},
      {"C:\\Games\\boxart.tga", "C:/Games/boxart.tga"},
      {"/srv/art/boxart.tga", "/srv/art/boxart.tga"},
      {"\\srv\\boxart.tga", "/srv/boxart.tga"},
      {"C:", dir + "C:"},  // a drive letter alone is no absolute path
      {"", dir},
  };
  for (const Case& c : cases) EXPECT_EQ(asset(c.name), c.want) << "name " << c.name;
}

}  // namespace
