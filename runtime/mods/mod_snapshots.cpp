// Plugin snapshots: the registry of snapshot providers and guards (by package id, in name order), the loaded
// observers, and the snapshot blob the savestate code stores as a section of the boot-state image: capture,
// parsing shared by validation and restore, and the layout cookie that tells whether a stored state fits the running
// session's providers. Plugins register from static constructors; the savestate code calls the rest. Main (guest)
// thread; nothing prints.
//
// Blob: "MSNP", version 1, record count (1-64), reserved 0, then per record: version, name length, payload size
// (all little-endian u32), the name without terminator and the payload; records in strictly ascending name order,
// filling the blob exactly, 16 bytes to 16 MiB in all.
#include "mods/mod_snapshot.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mods/mod_runtime.h"
#include "mods/psx_mod_plugin.h"

namespace {

constexpr uint32_t kMaxRegistrations = 64;
constexpr uint32_t kMaxVersionedGuards = 8;
constexpr uint32_t kMaxObservers = 64;
constexpr uint32_t kMaxName = 96;
constexpr uint32_t kHeaderBytes = 16;
constexpr uint32_t kRecordHeaderBytes = 12;
constexpr uint32_t kMaxBlobBytes = 16u << 20;
constexpr uint32_t kBlobVersion = 1;
constexpr unsigned char kMagic[4] = {'M', 'S', 'N', 'P'};

enum Kind : uint32_t { kProvider = 0, kGuard = 1 };

struct Registration {
  std::string name;
  uint32_t version = 0;
  uint32_t (*size)(void) = nullptr;
  int (*write)(void*, uint32_t) = nullptr;
  int (*validate)(const void*, uint32_t) = nullptr;
  void (*read)(const void*, uint32_t) = nullptr;
  int (*ready)(void) = nullptr;
  Kind kind = kProvider;
};

struct Observer {
  std::string name;
  void (*callback)(const void*, uint32_t) = nullptr;
};

// Built on first use: plugins register from static constructors, before this file's own statics may exist.
// Its room is reserved whole, so a registration from inside a callback never moves the entries a capture holds;
// `s_generation` tells the capture that one happened.
std::vector<Registration>& registry() {
  static std::vector<Registration> r = [] {
    std::vector<Registration> v;
    v.reserve(kMaxRegistrations);
    return v;
  }();
  return r;
}
uint32_t s_generation = 0;
std::vector<Observer>& observers() {
  static std::vector<Observer> o;
  return o;
}
uint32_t s_legacy_guards = 0;

bool valid_name(const char* name) {
  if (!name) return false;
  const size_t n = std::strlen(name);
  if (n == 0 || n > kMaxName || name[0] == '.' || name[n - 1] == '.') return false;
  for (size_t i = 0; i < n; ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_')) return false;
  }
  return true;
}

// Byte-wise order of unsigned bytes, a prefix first.
bool name_less(const std::string& a, const std::string& b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  const int c = std::memcmp(a.data(), b.data(), n);
  return c < 0 || (c == 0 && a.size() < b.size());
}

bool registered(const char* name) {
  for (const Registration& r : registry())
    if (r.name == name) return true;
  return false;
}

int insert_sorted(Registration entry) {
  std::vector<Registration>& reg = registry();
  if (reg.size() >= kMaxRegistrations || registered(entry.name.c_str())) return 0;
  auto at = reg.begin();
  while (at != reg.end() && name_less(at->name, entry.name)) ++at;
  reg.insert(at, std::move(entry));
  ++s_generation;
  return 1;
}

bool active(const Registration& r) { return mod_runtime_snapshot_package_active(r.name.c_str()) != 0; }

bool all_ready() {
  for (const Registration& r : registry())
    if (r.ready && active(r) && !r.ready()) return false;
  return true;
}

struct Fnv {
  uint32_t h = 0x811C9DC5u;
  void feed(const void* p, size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 16777619u;
  }
  void feed_registration(const Registration& r) {
    feed(r.name.c_str(), r.name.size() + 1);
    const unsigned char v[4] = {uint8_t(r.version), uint8_t(r.version >> 8), uint8_t(r.version >> 16),
                                uint8_t(r.version >> 24)};
    feed(v, 4);
  }
};

// The cookie over the active providers and the versioned guards whose bit (numbered in registry order) is set.
uint32_t cookie_with_guards(uint32_t guard_mask) {
  Fnv fnv;
  bool any = false;
  uint32_t guard = 0;
  for (const Registration& r : registry()) {
    bool take = false;
    if (r.kind == kProvider) {
      take = active(r);
    } else if (r.version != 0) {
      take = (guard_mask >> guard) & 1u;
      ++guard;
    }
    if (!take) continue;
    fnv.feed_registration(r);
    any = true;
  }
  if (!any) return 0;
  return fnv.h ? fnv.h : 1;
}

uint32_t load_u32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
void store_u32(unsigned char* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

struct Record {
  const Registration* registration;
  const unsigned char* payload;
  uint32_t size;
};

// Parses the blob against the registry: true with its records in order, or false when it is rejected.
bool parse(const void* blob, uint32_t size, std::vector<Record>* records) {
  uint32_t active_providers = 0;
  for (const Registration& r : registry())
    if (r.kind == kProvider && active(r)) ++active_providers;
  if (!blob || size < kHeaderBytes || size > kMaxBlobBytes) return false;
  const unsigned char* p = static_cast<const unsigned char*>(blob);
  const uint32_t count = load_u32(p + 8);
  if (std::memcmp(p, kMagic, 4) != 0 || load_u32(p + 4) != kBlobVersion || load_u32(p + 12) != 0 || count == 0 ||
      count > kMaxRegistrations || count < active_providers)
    return false;
  uint32_t at = kHeaderBytes, provider_records = 0;
  const Registration* previous = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    if (size - at < kRecordHeaderBytes) return false;
    const uint32_t version = load_u32(p + at), name_length = load_u32(p + at + 4), payload = load_u32(p + at + 8);
    at += kRecordHeaderBytes;
    if (name_length == 0 || name_length > kMaxName || name_length > size - at) return false;
    const std::string name(reinterpret_cast<const char*>(p + at), name_length);
    at += name_length;
    const Registration* match = nullptr;
    for (const Registration& r : registry())
      if (r.name == name) match = &r;
    if (!match || match->version == 0 || match->version != version) return false;
    if (previous && !name_less(previous->name, match->name)) return false;
    if (match->kind == kProvider) {
      if (!active(*match)) return false;
      ++provider_records;
    }
    if (payload > size - at) return false;
    if (records) records->push_back(Record{match, p + at, payload});
    at += payload;
    previous = match;
  }
  return at == size && provider_records == active_providers;
}

// Frees the blob when a capture fails on its way.
struct BlobOwner {
  unsigned char* bytes = nullptr;
  ~BlobOwner() { std::free(bytes); }
};

}  // namespace

extern "C" {

int mod_runtime_snapshot_package_active(const char* name) {
  if (!name) return 0;
  const std::string profiled = TovrikV4::netplay_profile_active_simulation_plugin();
  if (!profiled.empty()) return profiled == name ? 1 : 0;
  const TovrikV4::RuntimeMods& m = TovrikV4::runtime_mods();
  if (!m.initialized || !m.plan.ok || m.netplay_view_plan) return 0;
  for (const TovrikV4::ModPackage* package : m.plan.packages)
    if (package && package->id == name) return 1;
  return 0;
}

int psx_mod_register_snapshot_provider(const char* name, const PSXModSnapshotProvider* provider) {
  if (!valid_name(name) || !provider || provider->record_version == 0 || !provider->size || !provider->write ||
      !provider->validate || !provider->read)
    return 0;
  Registration r;
  r.name = name;
  r.version = provider->record_version;
  r.size = provider->size;
  r.write = provider->write;
  r.validate = provider->validate;
  r.read = provider->read;
  r.ready = provider->ready;
  r.kind = kProvider;
  return insert_sorted(std::move(r));
}

int psx_mod_register_snapshot_guard(const char* name, int (*ready)(void), uint32_t version,
                                    int (*validate)(const void* payload, uint32_t size)) {
  if (!valid_name(name) || (version != 0) != (validate != nullptr)) return 0;
  if (version != 0 && s_legacy_guards >= kMaxVersionedGuards) return 0;
  Registration r;
  r.name = name;
  r.version = version;
  r.validate = validate;
  r.ready = ready;
  r.kind = kGuard;
  if (!insert_sorted(std::move(r))) return 0;
  if (version != 0) ++s_legacy_guards;
  return 1;
}

int psx_mod_register_snapshot_loaded_observer(const char* name, void (*callback)(const void* image, uint32_t length)) {
  std::vector<Observer>& obs = observers();
  if (!valid_name(name) || !callback || obs.size() >= kMaxObservers) return 0;
  for (const Observer& o : obs)
    if (o.name == name) return 0;
  obs.push_back(Observer{name, callback});
  return 1;
}

int psx_mod_snapshot_ready(void) { return all_ready() ? 1 : 0; }

uint32_t psx_mod_snapshot_layout_cookie(void) { return cookie_with_guards(0); }

int psx_mod_snapshot_layout_cookie_matches(uint32_t cookie) {
  if (registry().empty()) return cookie == 0 ? 1 : 0;
  for (uint32_t mask = 0; mask < (1u << s_legacy_guards); ++mask)
    if (cookie_with_guards(mask) == cookie) return 1;
  return 0;
}

int psx_mod_snapshot_capture(uint32_t** blob, uint32_t* size) {
  if (!blob || !size) return 0;
  *blob = nullptr;
  *size = 0;
  if (registry().empty()) return 1;
  if (!all_ready()) return 0;
  const uint32_t generation = s_generation;
  std::vector<const Registration*> providers;
  std::vector<uint32_t> sizes;
  uint64_t total = kHeaderBytes;
  for (const Registration& r : registry()) {
    if (r.kind != kProvider || !active(r)) continue;
    providers.push_back(&r);
    sizes.push_back(r.size());
    total += kRecordHeaderBytes + r.name.size() + sizes.back();
    if (total > kMaxBlobBytes) return 0;
  }
  if (providers.empty()) return 1;
  BlobOwner owner;
  owner.bytes = static_cast<unsigned char*>(std::malloc(size_t(total)));
  if (!owner.bytes) return 0;
  unsigned char* p = owner.bytes;
  std::memcpy(p, kMagic, 4);
  store_u32(p + 4, kBlobVersion);
  store_u32(p + 8, uint32_t(providers.size()));
  store_u32(p + 12, 0);
  uint64_t at = kHeaderBytes;
  for (size_t i = 0; i < providers.size(); ++i) {
    const Registration& r = *providers[i];
    // A provider whose size moved between the two asks would write past what was counted.
    if (r.size() != sizes[i] || s_generation != generation) return 0;
    if (at + kRecordHeaderBytes + r.name.size() + sizes[i] > total) return 0;
    store_u32(p + at, r.version);
    store_u32(p + at + 4, uint32_t(r.name.size()));
    store_u32(p + at + 8, sizes[i]);
    at += kRecordHeaderBytes;
    std::memcpy(p + at, r.name.data(), r.name.size());
    at += r.name.size();
    if (!r.write(p + at, sizes[i]) || s_generation != generation) return 0;
    at += sizes[i];
  }
  if (at != total || s_generation != generation) return 0;
  // The callbacks may have changed the plan or the providers' states: the blob must still describe this session.
  size_t k = 0;
  for (const Registration& r : registry()) {
    if (r.kind != kProvider || !active(r)) continue;
    if (k >= providers.size() || providers[k] != &r || r.size() != sizes[k]) return 0;
    ++k;
  }
  if (k != providers.size() || !all_ready()) return 0;
  if (!psx_mod_snapshot_validate(owner.bytes, uint32_t(total))) return 0;
  *blob = reinterpret_cast<uint32_t*>(owner.bytes);
  *size = uint32_t(total);
  owner.bytes = nullptr;
  return 1;
}

int psx_mod_snapshot_validate(const void* blob, uint32_t size) {
  std::vector<Record> records;
  if (!parse(blob, size, &records)) return 0;
  for (const Record& r : records)
    if (!r.registration->validate(r.payload, r.size)) return 0;
  return 1;
}

int psx_mod_snapshot_read(const void* blob, uint32_t size) {
  std::vector<Record> records;
  if (!parse(blob, size, &records)) return 0;
  for (const Record& r : records)
    if (r.registration->kind == kProvider) r.registration->read(r.payload, r.size);
  return 1;
}

void psx_mod_snapshot_notify_loaded(const void* image, uint32_t length) {
  if (!image || length == 0) return;
  std::vector<void (*)(const void*, uint32_t)> called;
  for (const Observer& o : observers()) {
    if (!mod_runtime_snapshot_package_active(o.name.c_str())) continue;
    bool seen = false;
    for (auto* f : called) seen = seen || f == o.callback;
    if (seen) continue;
    called.push_back(o.callback);
    o.callback(image, length);
  }
}

}  // extern "C"
