// The renderer row: the choice between the game's renderers (by id when the record lists ids, else by label, else
// the built-in pair), brought into line with the lists at start, and the names the row shows. UI thread.
#include <algorithm>
#include <cstring>

#include "launcher_settings.h"
#include "launcher_util.h"

using namespace launcher_core;

namespace {

// Keeps the chosen renderer, held in the settings as an index and an id, in step with the lists on
// the model. The functions try the id list first, then the labels, then a built-in pair at indexes
// 0 and 1. Applying the settings repairs a saved choice against those lists; toggling and setting
// then move it, with select_index writing index and id together. The name and pipeline queries
// read that same index, so they rely on it having been applied first.
bool has_ids(const LauncherModel* m) { return m->renderer_ids && m->renderer_count > 0; }
bool has_labels(const LauncherModel* m) { return m->renderer_labels && m->renderer_count > 0; }

// Expects an index already inside the list, because the id is read at it without a check.
void select_index(LauncherModel* m, int32_t index) {
  m->settings.renderer = index;
  copy_text(m->settings.renderer_id, m->renderer_ids ? or_empty(m->renderer_ids[index]) : "");
}

}  // namespace

extern "C" {

void launcher_model_apply_renderer_settings(LauncherModel* m) {
  if (!m) return;
  RecompLauncherCSettings& s = m->settings;
  if (m->renderer_ids) {
    int32_t at = 0;
    // An empty saved id skips the search and, like an id no longer listed, falls back to entry 0.
    // With an empty list the id is cleared too.
    for (int32_t i = 0; s.renderer_id[0] && i < m->renderer_count; ++i)
      if (m->renderer_ids[i] && std::strcmp(m->renderer_ids[i], s.renderer_id) == 0) {
        at = i;
        break;
      }
    s.renderer = at;
    copy_text(s.renderer_id, m->renderer_count > 0 ? or_empty(m->renderer_ids[at]) : "");
  } else if (has_labels(m)) {
    // Without ids a saved index in range is kept. Otherwise the first label containing "OpenGL"
    // wins: a saved 5 with labels "Software" and "OpenGL" becomes 1. If none matches, 0 stays.
    if (s.renderer >= 0 && s.renderer < m->renderer_count) return;
    s.renderer = 0;
    for (int32_t i = 0; i < m->renderer_count; ++i)
      if (m->renderer_labels[i] && std::strstr(m->renderer_labels[i], "OpenGL")) {
        s.renderer = i;
        break;
      }
  } else {
    s.renderer = s.renderer ? 1 : 0;
  }
}

void launcher_model_toggle_renderer(LauncherModel* m) {
  if (!m) return;
  RecompLauncherCSettings& s = m->settings;
  if (has_ids(m)) {
    // Steps forward and wraps: with three entries 0 goes to 1 and 2 goes to 0. A negative index
    // also restarts at 0.
    select_index(m, s.renderer < 0 || s.renderer + 1 >= m->renderer_count ? 0 : s.renderer + 1);
  } else if (has_labels(m)) {
    s.renderer = s.renderer < 0 || s.renderer + 1 >= m->renderer_count ? 0 : s.renderer + 1;
  } else {
    s.renderer = s.renderer == 0 ? 1 : 0;
  }
}

void launcher_model_set_renderer(LauncherModel* m, int32_t index) {
  if (!m || !m->renderer_choice_offered) return;
  const int32_t count = launcher_model_renderer_count(m);
  // An empty id list gives 0, and the clamp below needs an upper bound of at least 0.
  if (count <= 0) return;
  index = std::clamp(index, 0, count - 1);
  if (has_ids(m))
    select_index(m, index);
  else {
    m->settings.renderer = index;
    m->settings.renderer_id[0] = '\0';
  }
}

void launcher_model_set_renderer_id(LauncherModel* m, const char* id) {
  if (!m || !m->renderer_choice_offered || !m->renderer_ids || !id) return;
  for (int32_t i = 0; i < m->renderer_count; ++i)
    if (m->renderer_ids[i] && std::strcmp(m->renderer_ids[i], id) == 0) {
      select_index(m, i);
      return;
    }
}

int32_t launcher_model_renderer_count(const LauncherModel* m) {
  if (!m) return 0;
  if (m->renderer_ids) return std::max(m->renderer_count, int32_t(0));
  if (!m->renderer_labels) return 2;
  return m->renderer_count > 0 ? m->renderer_count : 2;
}

int launcher_model_renderer_offered(const LauncherModel* m) {
  return m && m->renderer_choice_offered && (!m->renderer_labels || m->renderer_count > 0) ? 1 : 0;
}

const char* launcher_model_renderer_id(const LauncherModel* m) { return m ? m->settings.renderer_id : ""; }
const char* launcher_model_renderer_note(const LauncherModel* m) { return m ? m->renderer_note : nullptr; }

const char* launcher_model_renderer_label_at(const LauncherModel* m, int32_t i) {
  if (!m) return "";
  if (m->renderer_ids) {
    if (i < 0 || i >= m->renderer_count) return "";
    const char* label = m->renderer_labels ? m->renderer_labels[i] : nullptr;
    // An entry without a label shows its id instead.
    return !empty(label) ? label : or_empty(m->renderer_ids[i]);
  }
  if (has_labels(m)) return i >= 0 && i < m->renderer_count ? or_empty(m->renderer_labels[i]) : "";
  if (m->profile && m->profile->renderer_pair) return or_empty(m->profile->renderer_pair[i == 0 ? 0 : 1]);
  return i == 0 ? "Software" : "OpenGL";
}

const char* launcher_model_renderer_label(const LauncherModel* m) {
  if (!m) return "";
  int32_t i = m->settings.renderer;
  // A label index out of range shows the nearest entry, not an empty name.
  if (!m->renderer_ids && has_labels(m)) i = std::clamp(i, 0, m->renderer_count - 1);
  return launcher_model_renderer_label_at(m, i);
}

int launcher_model_render_pipeline_offered(const LauncherModel* m) {
  return m && m->render_pipeline_offered && m->settings.renderer == 1 ? 1 : 0;
}

int launcher_model_render_pipeline_children_enabled(const LauncherModel* m) {
  return launcher_model_render_pipeline_offered(m) && m->settings.render_thread ? 1 : 0;
}

}  // extern "C"
