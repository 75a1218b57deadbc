// The runtime menu tests' owner: an item table built in the test, values kept by id, and every callback recorded,
// so a case can see what the model asked of its owner. Test thread only.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "recomp_runtime_ui.h"

namespace rui_test {

struct Owner {
  std::map<std::string, int> values;  // by item id; a missing id fails get_value
  bool refuse_set = false;
  int action_answer = 1;
  std::vector<std::string> actions;  // ids run, in order
  std::vector<int> visibility;       // every visibility argument, in order
  std::map<std::string, int> enabled;  // by id; missing means enabled
  std::map<std::string, std::string> texts;
  int changed = 0;

  static Owner& of(void* user) { return *static_cast<Owner*>(user); }
  static int get_value(void* u, const RecompRuntimeUiItem* it, int* out) {
    auto& v = of(u).values;
    const auto f = v.find(it->id ? it->id : "");
    if (f == v.end()) return 0;
    *out = f->second;
    return 1;
  }
  static int set_value(void* u, const RecompRuntimeUiItem* it, int value) {
    if (of(u).refuse_set) return 0;
    of(u).values[it->id] = value;
    return 1;
  }
  static int action(void* u, const RecompRuntimeUiItem* it) {
    of(u).actions.push_back(it->id);
    return of(u).action_answer;
  }
  static int is_enabled(void* u, const RecompRuntimeUiItem* it) {
    const auto f = of(u).enabled.find(it->id);
    return f == of(u).enabled.end() ? 1 : f->second;
  }
  static void on_changed(void* u) { ++of(u).changed; }
  static void on_visibility(void* u, int open) { of(u).visibility.push_back(open); }
  static int get_text(void* u, const RecompRuntimeUiItem* it, char* buf, size_t cap) {
    const auto f = of(u).texts.find(it->id);
    if (f == of(u).texts.end()) return 0;
    std::strncpy(buf, f->second.c_str(), cap);
    return 1;
  }
  static int set_text(void* u, const RecompRuntimeUiItem* it, const char* text) {
    of(u).texts[it->id] = text;
    return 1;
  }

  RecompRuntimeUiDesc desc(const std::vector<RecompRuntimeUiItem>& items, const char* theme = "psx") {
    RecompRuntimeUiDesc d{};
    d.title = "Game menu";
    d.items = items.data();
    d.item_count = items.size();
    d.user = this;
    d.get_value = get_value;
    d.set_value = set_value;
    d.action = action;
    d.enabled = is_enabled;
    d.changed = on_changed;
    d.visibility = on_visibility;
    d.get_text = get_text;
    d.set_text = set_text;
    d.theme = theme;
    return d;
  }
};

inline RecompRuntimeUi* make_ui(Owner& o, const std::vector<RecompRuntimeUiItem>& items) {
  const RecompRuntimeUiDesc d = o.desc(items);
  return recomp_runtime_ui_create(&d);
}

inline RecompRuntimeUiItem item(const char* id, const char* path, int32_t kind = RECOMP_RUNTIME_UI_ACTION,
                                int32_t min = 0, int32_t max = 0, int32_t step = 1) {
  RecompRuntimeUiItem it{};
  it.id = id;
  it.path = path;
  it.label = id;
  it.kind = kind;
  it.min = min;
  it.max = max;
  it.step = step;
  return it;
}

// The current page as "item:<id>" and "folder:<name>" entries.
inline std::vector<std::string> page(const RecompRuntimeUi* ui) {
  std::vector<std::string> out;
  const size_t n = recomp_runtime_ui_page_entry_count(ui);
  for (size_t i = 0; i < n; ++i) {
    char name[96];
    const RecompRuntimeUiItem* it = recomp_runtime_ui_page_entry(ui, i, name, sizeof name);
    out.push_back(it ? std::string("item:") + it->id : std::string("folder:") + name);
  }
  return out;
}

inline std::vector<std::string> sections(const RecompRuntimeUi* ui) {
  std::vector<std::string> out;
  for (size_t s = 0; s < ui->section_count; ++s) out.push_back(ui->sections[s]);
  return out;
}

// A press of `code`, as a keyboard sends one.
inline int press(RecompRuntimeUi* ui, int code, int repeat = 0) {
  return recomp_runtime_ui_handle_input(ui, code, 1, repeat);
}

using Strings = std::vector<std::string>;

}  // namespace rui_test
