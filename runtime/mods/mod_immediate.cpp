// Immediate sites and the draw-distance clamp (psx_mod_plugin.h): the title's constants a mod swaps per session.
// The host front end installs the sites once at start-up and clears selections and the clamp at every session
// start; plugins select during activation; the interpreter asks psx_mod_immediate_patch and
// psx_draw_distance_clamp_find for fetched words while the live flags are set, overlay shards read selections.
// Main (guest) thread; the lookups allocate nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "mods/psx_mod_plugin.h"

namespace {

constexpr int kImmediateSiteCapacity = 4096;
constexpr int kClampSiteCapacity = 256;
constexpr uint32_t kSelectorSlots = 64;
constexpr uint32_t kVariantsPerSite = 15;

// Sorted by physical address, then instruction word; s_imm_addrs holds their addresses alone for the search, and
// s_imm_pages one bit per 4 KiB page (folded into 4096 bits) that holds a site, so that most fetched words are
// turned away by one bit test.
std::vector<PSXModImmediateSite> s_imm_sites;
std::vector<uint32_t> s_imm_addrs;
uint64_t s_imm_pages[64];
uint8_t s_selector[kSelectorSlots];
bool s_online = false;
bool s_activating = false;
bool s_rejected_online = false;

// Sorted by physical address.
std::vector<PSXDrawDistanceClampSite> s_sites;
bool s_clamp = false;

void recompute_immediate_live() {
  bool any = false;
  for (uint8_t v : s_selector) any = any || v != 0;
  g_psx_mod_immediate_live = !s_imm_sites.empty() && any;
}

void clear_selectors() {
  std::fill(std::begin(s_selector), std::end(s_selector), uint8_t(0));
  recompute_immediate_live();
}

}  // namespace

extern "C" {

int psx_mod_immediate_set_sites(const PSXModImmediateSite* sites, int count) {
  s_imm_sites.clear();
  if (sites && count > 0) {
    if (count > kImmediateSiteCapacity) {
      std::fprintf(stderr, "tovrik: [[mod_immediate.sites]] lists %d sites; keeping the first %d\n", count,
                   kImmediateSiteCapacity);
      count = kImmediateSiteCapacity;
    }
    for (int i = 0; i < count; ++i) {
      PSXModImmediateSite s = sites[i];
      if (s.selector >= kSelectorSlots || s.count < 1 || s.count > kVariantsPerSite) continue;
      s.address &= 0x1FFFFFFFu;
      s_imm_sites.push_back(s);
    }
    std::sort(s_imm_sites.begin(), s_imm_sites.end(), [](const PSXModImmediateSite& a, const PSXModImmediateSite& b) {
      return a.address != b.address ? a.address < b.address : a.instruction < b.instruction;
    });
  }
  s_imm_addrs.clear();
  std::fill(std::begin(s_imm_pages), std::end(s_imm_pages), uint64_t(0));
  for (const PSXModImmediateSite& s : s_imm_sites) {
    s_imm_addrs.push_back(s.address);
    const uint32_t page = (s.address >> 12) & 4095u;
    s_imm_pages[page >> 6] |= uint64_t(1) << (page & 63u);
  }
  recompute_immediate_live();
  return int(s_imm_sites.size());
}

int psx_mod_immediate_site_count(void) { return int(s_imm_sites.size()); }

void psx_mod_immediate_reset(void) {
  s_online = false;
  s_activating = false;
  s_rejected_online = false;
  clear_selectors();
}

void psx_mod_immediate_begin_session(int netplay) {
  s_activating = false;
  s_rejected_online = false;
  s_online = netplay != 0;
  clear_selectors();
}

void psx_mod_immediate_begin_activation(void) { s_activating = true; }

void psx_mod_immediate_end_activation(void) { s_activating = false; }

int psx_mod_set_immediate_selector(uint32_t slot, uint32_t variant) {
  if (slot >= kSelectorSlots || variant > kVariantsPerSite || !s_activating) return 0;
  // Peers must run the same code: a changed constant would split a netplay session.
  if (variant != 0 && s_online) {
    s_rejected_online = true;
    return 0;
  }
  s_selector[slot] = uint8_t(variant);
  recompute_immediate_live();
  return s_imm_sites.empty() ? 0 : 1;
}

uint32_t psx_mod_immediate_selector(uint32_t slot) { return slot < kSelectorSlots ? s_selector[slot] : 0; }

uint32_t psx_mod_immediate_select(uint32_t slot) { return psx_mod_immediate_selector(slot); }

int psx_mod_immediate_session_valid(void) { return s_rejected_online ? 0 : 1; }

uint32_t psx_mod_immediate_patch(uint32_t address, uint32_t word) {
  const uint32_t phys = address & 0x1FFFFFFFu;
  const uint32_t page = (phys >> 12) & 4095u;
  if (!((s_imm_pages[page >> 6] >> (page & 63u)) & 1u)) return word;
  const size_t first = size_t(std::lower_bound(s_imm_addrs.begin(), s_imm_addrs.end(), phys) - s_imm_addrs.begin());
  for (auto it = s_imm_sites.begin() + std::ptrdiff_t(first); it != s_imm_sites.end() && it->address == phys; ++it) {
    if (it->instruction != word) continue;
    const uint32_t k = s_selector[it->selector];
    if (k == 0 || k > it->count) return word;
    return (word & 0xFFFF0000u) | it->values[k - 1];
  }
  return word;
}

int psx_draw_distance_set_clamp_sites(const PSXDrawDistanceClampSite* sites, int count) {
  s_sites.clear();
  if (sites && count > 0) {
    if (count > kClampSiteCapacity) {
      std::fprintf(stderr, "tovrik: [[draw_distance.clamp]] lists %d sites; keeping the first %d\n", count,
                   kClampSiteCapacity);
      count = kClampSiteCapacity;
    }
    s_sites.assign(sites, sites + count);
    for (PSXDrawDistanceClampSite& s : s_sites) s.address &= 0x1FFFFFFFu;
    std::sort(s_sites.begin(), s_sites.end(),
              [](const PSXDrawDistanceClampSite& a, const PSXDrawDistanceClampSite& b) { return a.address < b.address; });
  }
  g_psx_draw_distance_clamp_live = s_clamp && !s_sites.empty();
  return int(s_sites.size());
}

int psx_draw_distance_clamp_site_count(void) { return int(s_sites.size()); }

const PSXDrawDistanceClampSite* psx_draw_distance_clamp_find(uint32_t address, uint32_t word) {
  const uint32_t phys = address & 0x1FFFFFFFu;
  auto it = std::lower_bound(s_sites.begin(), s_sites.end(), phys,
                             [](const PSXDrawDistanceClampSite& s, uint32_t p) { return s.address < p; });
  // Only the first site of an address is compared: one clamp per address takes effect.
  return it != s_sites.end() && it->address == phys && it->instruction == word ? &*it : nullptr;
}

void psx_mod_set_draw_distance_clamp(int on) {
  s_clamp = on != 0;
  g_psx_draw_distance_clamp_live = s_clamp && !s_sites.empty();
}

int psx_mod_draw_distance_clamp_enabled(void) { return s_clamp ? 1 : 0; }

}  // extern "C"
