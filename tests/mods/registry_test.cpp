// The plugin registry: the id rule, each registration and its refusals, the hook address rules, the override
// marker, which ids count as registered, and the queries' orders. The tables live for the whole process (the test
// plugin's constructor has already filled some), so every case uses ids of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mods/mod_registry.h"

using namespace TovrikV4;

namespace {

// Both counters live as long as the process and nothing resets them by itself, so a case that
// checks absolute counts must set them to zero first. A callback stored in several slots adds up
// in one counter.
int g_calls_a = 0, g_calls_b = 0;
void cb_a() { ++g_calls_a; }
void cb_b() { ++g_calls_b; }
// The hook callbacks from here to pcm_a do nothing because no case calls them. They exist to have
// distinct addresses, so that a query can show which registration was kept.
void entry_a(CPUState*, uint32_t) {}
void entry_b(CPUState*, uint32_t) {}
int32_t filter_a(CPUState*, uint32_t) { return 0; }
uint32_t memaddr_a(const CPUState*, uint32_t, uint32_t, uint32_t a) { return a; }
void pcm_a(int16_t*, uint32_t) {}

// At namespace scope so that lambdas without captures can write to it. Those lambdas stay
// registered after their case ends.
std::vector<std::string> g_reset_order;

using PrepareFn = bool (*)(const ModPrepareContext&, std::map<std::string, std::filesystem::path>&, std::string&);
bool prepare_first(const ModPrepareContext&, std::map<std::string, std::filesystem::path>&, std::string&) {
  return true;
}
bool prepare_other(const ModPrepareContext&, std::map<std::string, std::filesystem::path>&, std::string&) {
  return false;
}

}  // namespace

// Each id goes through the validity query and a real registration, so a registration that applied
// a different rule would fail here.
TEST(ModRegistry, IdRule) {
  struct Case {
    const char* why;
    std::string id;
    bool valid;
  };
  // Valid ids in this table must differ from one another and from ids used elsewhere: the PCM slot
  // takes one callback per id, so a repeated id would be refused the second time and fail its row.
  const Case cases[] = {
      {"96 bytes", std::string(96, 'a'), true},
      {"97 bytes", std::string(97, 'a'), false},
      {"empty", "", false},
      {"dot and dash", "psx.crt-filter", true},
      {"underscore", "a_b", true},
      {"digits", "0123", true},
      {"upper case", "Psx", false},
      {"slash", "a/b", false},
      {"space", "a b", false},
      {"leading dot", ".a", false},
      {"trailing dot", "a.", false},
      {"a byte above 0x7F", "caf\xc3\xa9", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mod_plugin_id_valid(c.id), c.valid) << c.why;
    EXPECT_EQ(mod_register_pcm_plugin(c.id, pcm_a), c.valid) << c.why;
    // A refused id creates nothing: it is not registered afterwards.
    EXPECT_EQ(mod_plugin_registered(c.id), c.valid) << c.why;
  }
}

TEST(ModRegistry, CallbackKindsStoreOnceAndKeepTheFirst) {
  g_calls_a = g_calls_b = 0;
  EXPECT_TRUE(mod_register_activation_plugin("reg.once", cb_a));
  EXPECT_FALSE(mod_register_activation_plugin("reg.once", cb_b)) << "second activation callback";
  // A refused null leaves the slot free, which is why cb_b can still be registered for vblank
  // further down.
  EXPECT_FALSE(mod_register_vblank_plugin("reg.once", nullptr)) << "null callback";
  // Calling the slot shows which callback it holds: had the refused second registration replaced
  // the first, g_calls_b would be 1 and g_calls_a 0.
  mod_invoke_activation_plugin("reg.once");
  EXPECT_EQ(g_calls_a, 1);
  EXPECT_EQ(g_calls_b, 0) << "the first callback stays in use";

  // Each kind has its own slot.
  EXPECT_TRUE(mod_register_vblank_plugin("reg.once", cb_b));
  EXPECT_TRUE(mod_register_savestate_plugin("reg.once", cb_b));
  // This slot is filled but not invoked in this case, so it adds nothing to the count checked
  // below. cb_b stays registered and may run when a later case resets the sessions.
  EXPECT_TRUE(mod_register_session_reset_plugin("reg.once", cb_b));
  EXPECT_TRUE(mod_register_pcm_plugin("reg.once", pcm_a));
  EXPECT_FALSE(mod_register_pcm_plugin("reg.once", pcm_a));
  EXPECT_EQ(mod_pcm_callback("reg.once"), &pcm_a);
  EXPECT_EQ(mod_pcm_callback("reg.absent"), nullptr);
  EXPECT_EQ(mod_pcm_callback("reg.nopcm"), nullptr);
  mod_invoke_vblank_plugin("reg.once");
  mod_invoke_savestate_plugin("reg.once");
  // One call from the vblank slot and one from the savestate slot. The activation slot holds cb_a.
  EXPECT_EQ(g_calls_b, 2);
  mod_invoke_vblank_plugin("reg.absent");  // nothing to call, and nothing created
  EXPECT_FALSE(mod_plugin_registered("reg.absent"));

  // The flat forms: 1 and 0, a null id refused.
  EXPECT_EQ(psx_mod_register_vblank_plugin("reg.flat", cb_a), 1);
  EXPECT_EQ(psx_mod_register_vblank_plugin("reg.flat", cb_a), 0);
  EXPECT_EQ(psx_mod_register_activation_plugin(nullptr, cb_a), 0);
  EXPECT_EQ(psx_mod_register_pcm_plugin("reg.flat", nullptr), 0);
  EXPECT_TRUE(mod_plugin_registered("reg.flat"));
}

TEST(ModRegistry, InstructionHookAddresses) {
  struct Case {
    const char* why;
    uint32_t address;
    bool stored;
    uint32_t physical;
  };
  // The physical address is the given one without its top three bits: 0x80010000 & 0x1FFFFFFF is
  // 0x00010000. RAM ends at 0x00800000, so 0x007FFFFC is the last aligned word that passes.
  // Refused rows leave the physical column at 0, and it is not read for them.
  const Case cases[] = {
      {"KSEG0 RAM", 0x80010000u, true, 0x00010000u},
      {"the last RAM word of 8 MiB", 0x807FFFFCu, true, 0x007FFFFCu},
      {"physical 0x00800000", 0x80800000u, false, 0},
      {"KSEG2", 0xC0000000u, false, 0},
      {"unaligned", 0x80010002u, false, 0},
  };
  int k = 0;
  for (const Case& c : cases) {
    // A fresh id for each row, because the check that a refusal creates no entry means something
    // only for an id that had none before.
    const std::string id = "ihook.case" + std::to_string(k++);
    EXPECT_EQ(mod_register_instruction_plugin(id, c.address, 0x24020001u, entry_a), c.stored) << c.why;
    EXPECT_EQ(mod_plugin_registered(id), c.stored) << c.why << ": a refused first registration creates no entry";
    if (c.stored) {
      auto hooks = mod_instruction_hooks(id);
      ASSERT_EQ(hooks.size(), 1u) << c.why;
      EXPECT_EQ(hooks[0].address, c.physical) << c.why;
      EXPECT_EQ(hooks[0].word, 0x24020001u);
      EXPECT_EQ(hooks[0].instruction, &entry_a);
      EXPECT_EQ(hooks[0].memory_address, nullptr);
    }
  }
  // One id: KSEG0 and KSEG1 of one physical address collide; another id may use it.
  EXPECT_TRUE(mod_register_instruction_plugin("ihook.one", 0x80010000u, 0, entry_a));
  // Both addresses reduce to 0x00010000. The list belongs to the id, so the same address is free
  // for ihook.two.
  EXPECT_FALSE(mod_register_instruction_plugin("ihook.one", 0xA0010000u, 0, entry_b));
  EXPECT_TRUE(mod_register_instruction_plugin("ihook.two", 0x80010000u, 0, entry_b));
  // The address is new to this id, aligned and in RAM, which leaves the null callback as the only
  // ground for refusal.
  EXPECT_FALSE(mod_register_instruction_plugin("ihook.one", 0x80020000u, 0, nullptr)) << "null callback";
  // An instruction hook where the id already has a memory-address hook collides too.
  EXPECT_TRUE(mod_register_memory_address_plugin("ihook.three", 0x80030000u, 0x8C820000u, memaddr_a));
  // The words differ here (0x8C820000 and 0), so an instruction hook collides by address alone.
  // Two memory-address hooks collide only when the word matches as well.
  EXPECT_FALSE(mod_register_instruction_plugin("ihook.three", 0x00030000u, 0, entry_a));
}

TEST(ModRegistry, MemoryAddressHooks) {
  EXPECT_TRUE(mod_register_memory_address_plugin("mhook.a", 0x80040000u, 0x8C820000u, memaddr_a)) << "LW";
  EXPECT_FALSE(mod_register_memory_address_plugin("mhook.a", 0xA0040000u, 0x8C820000u, memaddr_a))
      << "same physical address and word";
  EXPECT_TRUE(mod_register_memory_address_plugin("mhook.a", 0x80040000u, 0xAC820000u, memaddr_a))
      << "same address, another word (SW)";
  // The word decides first, whatever the id.
  EXPECT_FALSE(mod_register_memory_address_plugin("mhook.b", 0x80040000u, 0x24020001u, memaddr_a)) << "ADDIU";
  EXPECT_FALSE(mod_register_memory_address_plugin("Bad/Id", 0x80040000u, 0x24020001u, memaddr_a));
  EXPECT_FALSE(mod_plugin_registered("mhook.b"));
  // Every load and store opcode, and the ones between them that are not.
  for (uint32_t op = 0x20; op < 0x40; ++op) {
    // The opcode is the top six bits of the word, so 0x23 << 26 gives 0x8C000000, an LW. The gaps
    // 0x27, 0x2C, 0x2D and 0x2F are refused, and above them only 0x32 (LWC2) and 0x3A (SWC2) pass.
    // All rows can share one id and address because each word is different, so a refusal comes
    // from the opcode and not from a collision.
    const bool ls = (op <= 0x26) || (op >= 0x28 && op <= 0x2B) || op == 0x2E || op == 0x32 || op == 0x3A;
    EXPECT_EQ(mod_register_memory_address_plugin("mhook.ops", 0x80050000u, op << 26, memaddr_a), ls)
        << "opcode 0x" << std::hex << op;
  }
  auto hooks = mod_instruction_hooks("mhook.a");
  // The refused duplicate left no trace, and the two accepted hooks share an address and differ by
  // word.
  ASSERT_EQ(hooks.size(), 2u);
  EXPECT_EQ(hooks[0].address, 0x00040000u);
  EXPECT_EQ(hooks[0].instruction, nullptr);
  EXPECT_EQ(hooks[0].memory_address, &memaddr_a);
  EXPECT_EQ(hooks[1].word, 0xAC820000u);
}

TEST(ModRegistry, EntryAndFilterHooksShareOneList) {
  EXPECT_FALSE(mod_register_function_entry_plugin("ehook.a", 0, entry_a)) << "address 0";
  EXPECT_FALSE(mod_plugin_registered("ehook.a"));
  EXPECT_TRUE(mod_register_function_entry_plugin("ehook.a", 0x80010000u, entry_a));
  EXPECT_FALSE(mod_register_function_entry_plugin("ehook.a", 0x00010000u, entry_b)) << "equal in the low 29 bits";
  EXPECT_FALSE(mod_register_function_filter_plugin("ehook.a", 0xA0010000u, filter_a)) << "the filter collides too";
  EXPECT_TRUE(mod_register_function_filter_plugin("ehook.a", 0x80020000u, filter_a));
  // Lower than the two addresses before it and registered last, so a list sorted by address would
  // fail the order checks below.
  EXPECT_TRUE(mod_register_function_entry_plugin("ehook.a", 0x80008000u, entry_b));
  EXPECT_TRUE(mod_register_function_entry_plugin("ehook.b", 0x80010000u, entry_b)) << "another id";

  // Registration order, addresses as given.
  auto hooks = mod_function_entry_hooks("ehook.a");
  ASSERT_EQ(hooks.size(), 3u);
  // Entry hooks keep the segment bits they were given, unlike instruction hooks, which store the
  // physical address. Only the collision test ignores those bits.
  EXPECT_EQ(hooks[0].address, 0x80010000u);
  EXPECT_EQ(hooks[0].entry, &entry_a);
  EXPECT_EQ(hooks[0].filter, nullptr);
  EXPECT_EQ(hooks[1].address, 0x80020000u);
  EXPECT_EQ(hooks[1].entry, nullptr);
  EXPECT_EQ(hooks[1].filter, &filter_a);
  EXPECT_EQ(hooks[2].address, 0x80008000u);
  EXPECT_TRUE(mod_function_entry_hooks("ehook.absent").empty());
}

TEST(ModRegistry, GuestFunctionsOwnTheirPhysicalAddressAcrossIds) {
  struct Case {
    const char* why;
    uint32_t address;
    bool stored;
  };
  // The window is physical 0x0F000000 to 0x0FFFFFFF. 0xCF000000 would reduce to 0x0F000000, inside
  // the window, so it is refused only if the full address is checked before the top bits are
  // dropped.
  const Case cases[] = {
      {"KSEG0 in the window", 0x8F000100u, true},
      {"the window's last word", 0x0FFFFFFCu, true},
      {"below the window", 0x8EFFFFFCu, false},
      {"above 0xBFFFFFFF", 0xCF000000u, false},
      {"unaligned", 0x8F000102u, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mod_register_guest_function_plugin("gfn.a", c.address, entry_a), c.stored) << c.why;
  auto fns = mod_guest_functions("gfn.a");
  ASSERT_EQ(fns.size(), 2u);
  EXPECT_EQ(fns[0].address, 0x0F000100u) << "stored by its physical address";
  EXPECT_EQ(fns[1].address, 0x0FFFFFFCu);
  // 0xAF000100 reduces to 0x0F000100, which gfn.a holds. Entry and instruction hooks allow a
  // second id at one address; guest functions do not.
  EXPECT_FALSE(mod_register_guest_function_plugin("gfn.b", 0xAF000100u, entry_b)) << "taken by another id";
  EXPECT_FALSE(mod_plugin_registered("gfn.b")) << "the refused first registration created nothing";
  EXPECT_FALSE(mod_register_guest_function_plugin("gfn.a", 0x0F000100u, entry_b)) << "taken by the same id";
  EXPECT_FALSE(mod_register_guest_function_plugin("gfn.a", 0x8F000200u, nullptr)) << "null callback";
}

TEST(ModRegistry, OverrideMarkerRegistersButIsNotListed) {
  EXPECT_TRUE(mod_register_function_override_marker("marker.only"));
  EXPECT_FALSE(mod_register_function_override_marker("marker.only"));
  EXPECT_FALSE(mod_register_function_override_marker("Marker"));
  EXPECT_TRUE(mod_plugin_registered("marker.only"));
  const auto ids = mod_registered_plugin_ids();
  // The two queries differ on purpose: a marker alone makes the id count as registered, while the
  // list needs a callback.
  EXPECT_EQ(std::find(ids.begin(), ids.end(), "marker.only"), ids.end());
  // Once it also has a callback, it is listed.
  EXPECT_TRUE(mod_register_vblank_plugin("marker.only", cb_a));
  const auto later = mod_registered_plugin_ids();
  EXPECT_NE(std::find(later.begin(), later.end(), "marker.only"), later.end());
}

TEST(ModRegistry, ListsAscendAndResetsRunInIdOrder) {
  g_reset_order.clear();
  EXPECT_TRUE(mod_register_session_reset_plugin("order.c", [] { g_reset_order.push_back("order.c"); }));
  EXPECT_TRUE(mod_register_session_reset_plugin("order.a", [] { g_reset_order.push_back("order.a"); }));
  EXPECT_TRUE(mod_register_session_reset_plugin("order.b-", [] { g_reset_order.push_back("order.b-"); }));
  EXPECT_TRUE(mod_register_session_reset_plugin("order.b", [] { g_reset_order.push_back("order.b"); }));
  // This may also run reset callbacks left by other cases. The exact comparison below holds
  // because only this case's lambdas write to g_reset_order.
  mod_reset_plugin_sessions();
  // Registered as c, a, b-, b, so registration order would fail. "order.b" comes before "order.b-"
  // because a string sorts ahead of a longer one that starts with it.
  const std::vector<std::string> want = {"order.a", "order.b", "order.b-", "order.c"};
  EXPECT_EQ(g_reset_order, want);

  const auto ids = mod_registered_plugin_ids();
  // The list also holds ids from other cases and the test plugin, so its order and members are
  // checked and not its full contents. The duplicate search on the next line compares neighbours
  // only and relies on this order.
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  for (const std::string& id : want) EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
}

TEST(ModRegistry, MediaPreparersAndResolversKeepTheFirst) {
  // The exact pointer type matters: std::function's target returns null unless the type asked for
  // is the one stored.
  PrepareFn prep = &prepare_first, other = &prepare_other;
  EXPECT_FALSE(mod_register_media_preparer("prep.a", nullptr, prep)) << "empty prepare callback";
  EXPECT_FALSE(mod_register_media_preparer("Prep", prep, nullptr)) << "bad id";
  EXPECT_TRUE(mod_register_media_preparer("prep.a", prep, nullptr)) << "the probe callback may be empty";
  EXPECT_FALSE(mod_register_media_preparer("prep.a", other, other));
  // Must stop the case on failure, because at() throws for a missing key.
  ASSERT_EQ(media_preparers().count("prep.a"), 1u);
  const MediaPreparer& p = media_preparers().at("prep.a");
  // The refused second call did pass a probe, so an empty one shows that no part of it was merged
  // into the first entry.
  EXPECT_FALSE(p.probe);
  EXPECT_NE(p.prepare.target<PrepareFn>(), nullptr);
  EXPECT_EQ(*p.prepare.target<PrepareFn>(), &prepare_first) << "the first registration stays";
  EXPECT_FALSE(mod_plugin_registered("prep.a")) << "preparers are a table of their own";

  auto resolver = [](const ModPackage&, const ModSelection&, const ModBuiltinResolverContext&,
                     std::vector<ModResolutionWrite>&, std::vector<std::string>&) { return true; };
  EXPECT_FALSE(mod_register_builtin_resolver("res.a", nullptr));
  EXPECT_TRUE(mod_register_builtin_resolver("res.a", resolver));
  EXPECT_FALSE(mod_register_builtin_resolver("res.a", resolver));
  EXPECT_EQ(builtin_resolvers().count("res.a"), 1u);
  // Empties the table for the whole process, not just res.a, so it comes last, after the count
  // check. A later case that needs a resolver has to register it again.
  mod_clear_builtin_resolvers_for_tests();
  EXPECT_TRUE(builtin_resolvers().empty());
}
