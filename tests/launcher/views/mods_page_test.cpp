// The mods page's rules that need no window: the package search, the features list's order, and a resource's
// patterns and pick kind. The page itself is judged on screen in mods_window.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher_mods.h"

namespace {

template <size_t N>
void put(char (&dst)[N], const char* text) {
  std::snprintf(dst, N, "%s", text);
}

TEST(ModsPageRules, PackageSearchFoldsOnlyAsciiCapitalsAndLooksAtNameIdAuthorAndDescription) {
  RecompLauncherCModPackage p{};
  put(p.name, "Widescreen");
  put(p.id, "psx.wide");
  put(p.author, "Ann");
  put(p.description, "stretches the picture");
  put(p.license, "MIT");
  struct Case {
    const char* query;
    bool found;
  } cases[] = {
      {"", true},          {"PICTURE", true}, {"WIDESCREEN psx", true}, {"ann stretches", true},
      {"psx.WIDE", true},  {"mit", false},    {"picturex", false},      {"screen  psx", false},
  };
  for (const Case& c : cases) EXPECT_EQ(mod_text_matches(c.query, p), c.found) << c.query;
  put(p.description, "\xC3\x89t\xC3\xA9");  // "Été": bytes past ASCII stay as they are
  EXPECT_TRUE(mod_text_matches("\xC3\x89T\xC3\xA9", p));
  EXPECT_FALSE(mod_text_matches("\xC3\xA9t\xC3\xA9", p));
}

TEST(ModsPageRules, FeaturesSortByGroupNamePackageAndIdWithTheEmptyGroupFirstAndTiesInProviderOrder) {
  struct Row {
    const char* group;
    const char* name;
    const char* package;
    const char* id;
  } rows[] = {{"Looks", "Same", "b.pkg", "x"}, {"General", "Alpha", "a", "a"}, {"Looks", "Same", "a.pkg", "y"},
              {"", "Zed", "a", "z"},           {"Looks", "Same", "a.pkg", "x"}, {"Looks", "Same", "a.pkg", "x"},
              {"looks", "A", "a", "a"}};
  std::vector<ModFeatureListItem> items;
  for (int i = 0; i < 7; ++i) {
    ModFeatureListItem it{};
    it.index = i;
    put(it.feature.group, rows[i].group);
    put(it.feature.name, rows[i].name);
    put(it.feature.package_id, rows[i].package);
    put(it.feature.id, rows[i].id);
    items.push_back(it);
  }
  std::stable_sort(items.begin(), items.end(), mod_feature_less);
  std::vector<int> order;
  for (const ModFeatureListItem& it : items) order.push_back(it.index);
  // The empty group before "General" (never merged with it), capitals before lower case, then name, package, id.
  EXPECT_EQ(order, (std::vector<int>{3, 1, 4, 5, 2, 0, 6}));
}

TEST(ModsPageRules, ResourcePatternsSplitAtCommasAsTheyStandAndOnlyTwoWordsPickAFolder) {
  EXPECT_EQ(mod_resource_patterns("*.bin,*.img"), (std::vector<std::string>{"*.bin", "*.img"}));
  EXPECT_EQ(mod_resource_patterns("*.bin, *.img"), (std::vector<std::string>{"*.bin", " *.img"}));
  EXPECT_EQ(mod_resource_patterns(",*.bin,,"), (std::vector<std::string>{"*.bin"}));
  EXPECT_TRUE(mod_resource_patterns("").empty());
  struct Case {
    const char* format;
    bool folder;
  } cases[] = {{"folder", true}, {"directory", true}, {"Folder", false}, {"file", false}, {"", false},
               {"folders", false}};
  for (const Case& c : cases) {
    RecompLauncherCModResource r{};
    put(r.format, c.format);
    EXPECT_EQ(mod_resource_is_directory(r), c.folder) << c.format;
  }
}

}  // namespace
