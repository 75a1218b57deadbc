// The configuration hash over game.toml's code-changing values, section by section, with the canonical record
// orders that make it independent of file order. Called by the front end once on the main thread.
#include "config/config_hash.h"

#include <algorithm>
#include <tuple>

namespace TovrikV4 {

// The closing zero byte keeps a name apart from a longer one that starts with it: "cull_slti" and
// "cull_slti_lower" part ways right after their shared nine bytes. `text` must be a non-null,
// zero-terminated string.
void ConfigHash::tag(const char* text) {
  for (const char* p = text; *p; ++p) byte(static_cast<uint8_t>(*p));
  byte(0);
}

// Shifting instead of copying memory makes the byte order independent of the machine: 0x11223344
// feeds 44, 33, 22, 11 on a big-endian host too.
void ConfigHash::word(uint32_t w) {
  byte(static_cast<uint8_t>(w));
  byte(static_cast<uint8_t>(w >> 8));
  byte(static_cast<uint8_t>(w >> 16));
  byte(static_cast<uint8_t>(w >> 24));
}

// Taking the list by value lets it be sorted here without touching the configuration. {8, 4, 8}
// feeds the tag, count 2, then 4 and 8. An empty list still feeds its tag and a zero count, so a
// section that must vanish when empty needs a guard at the call.
void ConfigHash::words(const char* tag_text, std::vector<uint32_t> values) {
  tag(tag_text);
  std::sort(values.begin(), values.end());
  // std::unique drops only neighbouring equals, so the sort has to come first. Values compare
  // unmasked: 0x80010000 and 0x00010000 stay two entries.
  values.erase(std::unique(values.begin(), values.end()), values.end());
  count(values.size());
  for (uint32_t v : values) word(v);
}

// Clears the top three address bits, so 0x80012340 and 0xA0012340 both give 0x00012340. The mask
// must stay equal to the one in ConfigHash::phys, or records would be ordered by another address
// than the one hashed.
static uint32_t pm(uint32_t address) { return address & 0x1FFFFFFFu; }

// The raw address comes last and only settles ties. Two records that differ in nothing else feed
// the same bytes in either order.
bool config_hash_less(const WidescreenPackedXSite& a, const WidescreenPackedXSite& b) {
  return std::make_tuple(pm(a.address), a.expected, a.address) < std::make_tuple(pm(b.address), b.expected, b.address);
}

// reject_mask ranks before the raw address because it is hashed and the raw form is not. With the
// two swapped, writing a site as 0xA0010000 instead of 0x80010000 could reorder the masks and so
// change the hash.
bool config_hash_less(const WidescreenMaskedRejectSite& a, const WidescreenMaskedRejectSite& b) {
  return std::make_tuple(pm(a.address), a.expected, a.reject_mask, a.address) <
         std::make_tuple(pm(b.address), b.expected, b.reject_mask, b.address);
}

// std::cref makes the tuple hold a reference, so comparing does not copy the value lists. They
// compare element by element: {1} sorts before {1, 2}, and {1, 2} before {1, 3}.
bool config_hash_less(const ModImmediateSite& a, const ModImmediateSite& b) {
  return std::make_tuple(pm(a.address), a.expected, a.group, std::cref(a.values), a.address) <
         std::make_tuple(pm(b.address), b.expected, b.group, std::cref(b.values), b.address);
}

// Compares the address unmasked, matching the section that feeds it through word() and not phys().
bool config_hash_less(const WidescreenSignedBoundSite& a, const WidescreenSignedBoundSite& b) {
  return std::tie(a.address, a.expected) < std::tie(b.address, b.expected);
}

bool config_hash_less(const WidescreenCullKeepSite& a, const WidescreenCullKeepSite& b) {
  return std::tie(a.address, a.expected, a.result) < std::tie(b.address, b.expected, b.result);
}

// Orders by the first fold address before the kind; a record without folds counts as address 0.
// The two values are named locals because std::tie binds only to lvalues. The full lists follow as
// later keys, so records sharing a first fold still get a fixed order.
bool config_hash_less(const WidescreenSxyCullSite& a, const WidescreenSxyCullSite& b) {
  const uint32_t fa = a.fold_addresses.empty() ? 0 : a.fold_addresses[0];
  const uint32_t fb = b.fold_addresses.empty() ? 0 : b.fold_addresses[0];
  return std::tie(fa, a.kind, a.fold_addresses, a.fold_expected, a.vertex_regs, a.consumer_address,
                  a.consumer_expected) < std::tie(fb, b.kind, b.fold_addresses, b.fold_expected, b.vertex_regs,
                                                  b.consumer_address, b.consumer_expected);
}

bool config_hash_less(const WidescreenCullScaleSite& a, const WidescreenCullScaleSite& b) {
  return std::tie(a.address, a.expected, a.operand, a.half_extent) <
         std::tie(b.address, b.expected, b.operand, b.half_extent);
}

bool config_hash_less(const WidescreenAngleSite& a, const WidescreenAngleSite& b) {
  return std::tie(a.address, a.expected) < std::tie(b.address, b.expected);
}

// Each field that is hashed for a cone site is also a key here, so records that tie feed identical
// bytes. A field added to the hash loop has to be added here as well.
bool config_hash_less(const WidescreenAspectConeSite& a, const WidescreenAspectConeSite& b) {
  return std::tie(a.address, a.expected, a.cosine_threshold, a.object_reg, a.x_reg, a.z_reg, a.y_reg, a.queue_guard) <
         std::tie(b.address, b.expected, b.cosine_threshold, b.object_reg, b.x_reg, b.z_reg, b.y_reg, b.queue_guard);
}

// id and note are not hashed. Standing last, they order only patches whose hashed fields already
// agree, so renaming a patch cannot change the result.
bool config_hash_less(const RecompilerPatch& a, const RecompilerPatch& b) {
  return std::make_tuple(pm(a.address), a.expected, a.replacement, a.address, std::cref(a.id), std::cref(a.note)) <
         std::make_tuple(pm(b.address), b.expected, b.replacement, b.address, std::cref(b.id), std::cref(b.note));
}

// Works on a copy and, unlike words(), keeps duplicate records. The lambda is needed because
// config_hash_less is overloaded and its bare name could not be deduced as a comparator; T selects
// the overload, so a new record type needs its own.
template <typename T>
static std::vector<T> sorted(const std::vector<T>& list) {
  std::vector<T> copy = list;
  std::sort(copy.begin(), copy.end(), [](const T& a, const T& b) { return config_hash_less(a, b); });
  return copy;
}

// The order of the sections is part of the result, and so is the way each treats an empty list:
// those behind an empty() check feed nothing, the others feed a tag and a zero count. Changing
// either alters the hash of existing configurations, and with it the cache folder they use.
uint32_t overlay_codegen_config_hash(const GameConfig& c) {
  ConfigHash h;
  h.words("sprite_tag_funcs", c.ws_sprite_tag_funcs);                    // 1
  h.words("mod_function_entry_funcs", c.mod_function_entry_funcs);      // 2
  if (!c.ws_cull_packed_x.empty()) {                                     // 3
    h.tag("cull_packed_x");
    h.count(c.ws_cull_packed_x.size());
    for (const auto& s : sorted(c.ws_cull_packed_x)) {
      h.phys(s.address);
      h.word(s.expected);
    }
  }
  if (!c.ws_cull_masked_reject.empty()) {                                // 4
    h.tag("cull_masked_reject");
    h.count(c.ws_cull_masked_reject.size());
    for (const auto& s : sorted(c.ws_cull_masked_reject)) {
      h.phys(s.address);
      h.word(s.expected);
      h.word(s.reject_mask);
    }
  }
  // The guard matters, since words() alone would feed the tag and a zero count for an empty list.
  if (!c.mod_instruction_sites.empty()) h.words("mod_instruction_sites", c.mod_instruction_sites);  // 5
  if (!c.mod_immediate_sites.empty()) {                                  // 6
    h.tag("mod_immediate_sites");
    h.count(c.mod_immediate_sites.size());
    for (const auto& s : sorted(c.mod_immediate_sites)) {
      h.phys(s.address);
      h.word(s.expected);
      h.word(s.group);
      // The count marks where one record's values end and the next record begins. The values keep
      // their listed order, so {1, 2} and {2, 1} hash differently; each widens to four bytes.
      h.count(s.values.size());
      for (uint16_t v : s.values) h.half(v);
    }
  }
  h.words("cull_bias", c.ws_cull_bias_sites);                            // 7
  if (!c.ws_cull_bias_lower_sites.empty()) h.words("cull_bias_lower", c.ws_cull_bias_lower_sites);  // 8
  // The rows are hashed from top to bottom, so moving or inserting one changes the hash of every
  // configuration, even one whose lists are all empty.
  static const struct {                                                  // 9-22
    const char* tag;
    std::vector<uint32_t> GameConfig::*list;
  } kAlways[] = {
      {"cull_range", &GameConfig::ws_cull_range_sites},
      {"cull_a1", &GameConfig::ws_cull_a1_sites},
      {"cull_screen_x", &GameConfig::ws_cull_screen_x_sites},
      {"cull_slti", &GameConfig::ws_cull_slti_sites},
      {"cull_slti_lower", &GameConfig::ws_cull_slti_lower_sites},
      {"cull_bltz", &GameConfig::ws_cull_bltz_sites},
      {"cull_negsub", &GameConfig::ws_cull_negsub_sites},
      {"cull_vxrange", &GameConfig::ws_cull_vxrange_sites},
      {"cull_depth", &GameConfig::ws_cull_depth_sites},
      {"cull_plane_nx", &GameConfig::ws_cull_plane_nx_sites},
      {"cull_xclip_load", &GameConfig::ws_cull_xclip_load_sites},
      {"cull_nclip_keep", &GameConfig::ws_cull_nclip_keep_sites},
      {"cull_nclip_exact", &GameConfig::ws_cull_nclip_exact_sites},
      {"cull_branch_keep", &GameConfig::ws_cull_branch_keep_sites},
  };
  for (const auto& s : kAlways) h.words(s.tag, c.*s.list);
  h.words("cull_w_imms", c.ws_screen_w_imms);                            // 23
  h.words("cull_h_imms", c.ws_screen_h_imms);                            // 24
  h.words("backdrop_x", c.ws_backdrop_x_sites);                          // 25
  h.words("backdrop_unsquash", c.ws_backdrop_unsquash_funcs);            // 26
  if (!c.ws_cull_bgez_sites.empty()) h.words("cull_bgez", c.ws_cull_bgez_sites);  // 27
  // The width below is hashed only when this list has sites; without them a changed width leaves
  // the hash alone.
  if (!c.ws_cull_clip_edge_x_load_sites.empty()) {                       // 28
    h.words("cull_clip_edge_x_load", c.ws_cull_clip_edge_x_load_sites);
    // The width the front end will use: the explicit one, else the first screen-width immediate, else 320.
    h.word(c.ws_cull_clip_edge_width != 0 ? c.ws_cull_clip_edge_width
           : !c.ws_screen_w_imms.empty()  ? c.ws_screen_w_imms[0]
                                          : 320u);
  }
  if (!c.netplay_local_viewport_width_sites.empty())                     // 29
    h.words("local_viewport_width", c.netplay_local_viewport_width_sites);
  // Five words in fixed order with no count; a switch takes a whole word like the numbers.
  h.tag("flags");                                                        // 30
  h.flag(c.ws_auto_screen_x);
  h.flag(c.ws_auto_backdrop);
  h.word(c.ws_bg2d.init_func);
  h.word(c.ws_cull_guard_pixels);
  h.word(c.ws_cull_activation_guard_pixels);
  // Written even when the list is empty. Addresses go in unmasked here, so 0x80010000 and
  // 0xA0010000 give different hashes.
  h.tag("signed_x_bounds");                                              // 31
  h.count(c.ws_signed_x_bounds.size());
  for (const auto& s : sorted(c.ws_signed_x_bounds)) {
    h.word(s.address);
    h.word(s.expected);
  }
  h.tag("cull_keep");                                                    // 32
  h.count(c.ws_cull_keep.size());
  for (const auto& s : sorted(c.ws_cull_keep)) {
    h.word(s.address);
    h.word(s.expected);
    h.word(s.result);
  }
  if (!c.ws_cull_sxy.empty()) {                                          // 33
    h.tag("cull_sxy");
    h.count(c.ws_cull_sxy.size());
    for (const auto& s : sorted(c.ws_cull_sxy)) {
      // The kind also says how many fold triples follow, so it has to be fed before them. Kind 2
      // gives 1 + 2 * 3 + 2 = 9 words for the record; list entries beyond the kind are not fed.
      h.word(s.kind);
      // A record built in code may list fewer entries than its kind; the missing ones hash as 0.
      auto at = [](const std::vector<uint32_t>& v, uint32_t i) { return i < v.size() ? v[i] : 0u; };
      for (uint32_t i = 0; i < s.kind; ++i) {
        h.word(at(s.fold_addresses, i));
        h.word(at(s.fold_expected, i));
        h.word(at(s.vertex_regs, i));
      }
      h.word(s.consumer_address);
      h.word(s.consumer_expected);
    }
  }
  if (!c.ws_cull_scale.empty()) {                                        // 34
    h.tag("cull_scale");
    h.count(c.ws_cull_scale.size());
    for (const auto& s : sorted(c.ws_cull_scale)) {
      h.word(s.address);
      h.word(s.expected);
      h.word(s.operand);
      h.word(s.half_extent);
    }
  }
  h.tag("cull_angle");                                                   // 35
  h.count(c.ws_cull_angle.size());
  for (const auto& s : sorted(c.ws_cull_angle)) {
    h.word(s.address);
    h.word(s.expected);
  }
  h.tag("aspect_cone");                                                  // 36
  h.count(c.ws_aspect_cone_sites.size());
  for (const auto& s : sorted(c.ws_aspect_cone_sites)) {
    h.word(s.address);
    h.word(s.expected);
    h.word(static_cast<uint32_t>(s.cosine_threshold));
    h.word(s.object_reg);
    h.word(s.x_reg);
    h.word(s.z_reg);
    h.word(s.y_reg);
    h.flag(s.queue_guard);
  }
  const WidescreenAspectConeConfig& a = c.ws_aspect_cone;               // 37, untagged
  h.word(a.forward_addr);
  // {0, 2, 4} adds no bytes; {0, 4, 8} adds four marker bytes and then three words. The marker
  // sets these optional words off from the fixed ones that follow. Offsets are fed in position
  // order, since swapping two of them describes another layout.
  if (a.forward_offsets != std::array<uint32_t, 3>{0, 2, 4}) {
    // The default layout feeds nothing, so files that spell it out hash like files that leave it out.
    for (uint8_t b : {0x53, 0x49, 0x58, 0x41}) h.byte(b);
    for (uint32_t o : a.forward_offsets) h.word(o);
  }
  // With no tag or count here, position alone identifies a value, so the order in this list must
  // not change.
  for (uint32_t w : {a.object_type_offset, a.object_reg, a.x_reg, a.z_reg, a.y_reg, a.hysteresis_pixels,
                     a.queue_reserve})
    h.word(w);
  // The queue arrays are fed as stored, neither sorted nor stripped of duplicates.
  for (uint32_t w : a.queue_count_addrs) h.word(w);
  for (uint32_t w : a.queue_capacities) h.word(w);
  for (uint32_t w : a.queue_type_masks) h.word(w);
  h.tag("instruction_patches");                                          // 38
  h.count(c.recompiler_patches.size());
  for (const auto& p : sorted(c.recompiler_patches)) {
    h.phys(p.address);
    h.word(p.expected);
    h.word(p.replacement);
  }
  h.tag("load_charge_batch");                                            // 39
  h.flag(c.load_charge_batch);
  // words() would not do here, as it feeds a tag and drops duplicates: {8, 4, 8} feeds count 3,
  // then 4, 8, 8. The copy is needed because `c` is const.
  std::vector<uint32_t> batch = c.load_charge_batch_funcs;               // 40, untagged, duplicates kept
  std::sort(batch.begin(), batch.end());
  h.count(batch.size());
  for (uint32_t f : batch) h.word(f);
  return h.value();
}

}  // namespace TovrikV4
