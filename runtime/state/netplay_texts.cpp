// Netplay's pure functions: BIOS settlement and BIOS texts, bind errors and the start-failure sentence, match-end
// sentences, the boot-mismatch rule, the transport table and the ICE hub's seat mapping. Called by the host front
// end (texts, mismatch rule) and, once they exist, the lobby and a transport. Any thread: nothing here keeps state.
#include "state/netplay_texts.h"

#include <cstdio>
#include <cstring>

#include "core/modules/bios_module.h"

namespace {

// Bytes of a BIOS image that the known-image table can name.
constexpr uint32_t kBiosImageBytes = 524288;

// The text goes through "%s", so a percent sign in it is printed as it stands. The result is cut
// to size - 1 characters and terminated.
void put_text(char* out, size_t size, const char* text) {
    if (!out || !size) return;
    std::snprintf(out, size, "%s", text);
}

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Expects a character that hex_digit accepts; any other would fall through to the capital-letter
// arithmetic and give a meaningless number.
uint32_t hex_value(char c) {
    if (c >= '0' && c <= '9') return uint32_t(c - '0');
    if (c >= 'a' && c <= 'f') return uint32_t(c - 'a' + 10);
    return uint32_t(c - 'A' + 10);
}

// The system's text is shown only when it is a short line of printable ASCII; anything else could be a message in
// another encoding or garbage from a failed lookup.
bool printable_system_text(const char* t) {
    if (!t) return false;
    const size_t n = std::strlen(t);
    // With at most 80 characters, the longest detail line in netplay_start_failure_text stays
    // under its 128-byte buffer.
    if (n < 1 || n > 80) return false;
    for (size_t i = 0; i < n; ++i)
        if (uint8_t(t[i]) < 0x20 || uint8_t(t[i]) > 0x7E) return false;
    return true;
}

// Indexed by the codes that psx_ice_hub_map_seats passes to fail, with 0 for success, so the order
// here must follow those codes.
const char* const k_reasons[] = {"ok", "bad arguments", "a connected seat holds no session slot",
                                 "two connections for one seat", "a session slot has no connection"};

struct ExitReason {
    const char* key;
    const char* sentence;
};
const ExitReason k_exit_reasons[] = {
    {"netplay_boot_mismatch",
     "The match ended: the players' consoles started differently (different BIOS image or boot settings)."},
    {"netplay_peer_disconnect", "The match ended: the other player left or stopped responding."},
    {"netplay_load_failed", "The match ended: a player could not load the shared save state."},
    {"netplay_load_stall", "The match ended: loading the shared save state timed out."},
    {"netplay_link_stall", "The match ended: could not connect to the other player in time."},
    {"netplay_admit_stall", "The match ended: the players' games stopped running in step."},
};

}  // namespace

extern "C" {

// ---- BIOS identity ---------------------------------------------------------------------------------------------------
void netplay_bios_settle(NetplayBiosSettlement* out, const NetplayBiosOffer* offers, int count) {
    if (!out) return;
    *out = NetplayBiosSettlement{0, 0, -1, -1};
    if (!offers || count <= 0) return;
    bool consistent = true;
    // The first usable offer; the later dumps are compared with it.
    int reference = -1;
    bool all_openbios = true, some_openbios_pref = false, some_dump_pref = false;
    for (int i = 0; i < count; ++i) {
        const NetplayBiosOffer& o = offers[i];
        const bool usable = o.present && o.dump_ok && o.dump_crc != 0;
        if (!usable) {
            // Only the first problem found is recorded. An unusable offer sets first_index alone,
            // and the second index staying -1 is what selects the "no usable BIOS dump" sentence.
            if (consistent) out->first_index = i;
            consistent = false;
        } else if (reference < 0) {
            reference = i;
        } else if (consistent && o.dump_crc != offers[reference].dump_crc) {
            // Two usable dumps differ, so both indexes are set. With checksums A, A, B the pair is
            // 0 and 2.
            consistent = false;
            out->first_index = reference;
            out->second_index = i;
        }
        // An absent offer leaves the three flags alone, but it has already cleared consistent
        // above, so a shared dump is ruled out.
        if (o.present) {
            if (!o.openbios_ok) all_openbios = false;
            if (o.openbios_pref) some_openbios_pref = true;
            // A dump preference counts only from a player who has a good dump and does not also
            // prefer OpenBIOS.
            if (o.dump_pref && o.dump_ok && !o.openbios_pref) some_dump_pref = true;
        }
    }
    // Still consistent means that each offer was usable and count was positive, so reference is a
    // valid index here.
    if (consistent) {
        out->first_index = out->second_index = -1;
        // Everyone has the same dump; they still run OpenBIOS when someone prefers it, everyone can, and nobody
        // insists on the dump.
        if (!some_dump_pref && some_openbios_pref && all_openbios) return;
        out->verdict = 1;
        out->crc = offers[reference].dump_crc;
    } else if (all_openbios) {
        // The dumps clash, but each present player can run OpenBIOS, so verdict 0 stands and the
        // recorded clash is dropped.
        out->first_index = out->second_index = -1;
    } else {
        out->verdict = 2;
    }
}

void netplay_bios_describe_refusal(const NetplayBiosSettlement* settlement, const NetplayBiosOffer* offers,
                                   int count, char* text, size_t size) {
    if (!text || !size) return;
    text[0] = '\0';
    // The text stays empty unless the settlement is a refusal, so a caller can pass any verdict.
    if (!settlement || settlement->verdict != 2) return;
    const int a = settlement->first_index, b = settlement->second_index;
    // Two valid indexes mean differing dumps; otherwise one player had nothing usable. The range
    // check also covers a settlement that came from a longer offer list.
    if (offers && a >= 0 && a < count && b >= 0 && b < count) {
        char first[32], second[32];
        netplay_bios_describe_crc(offers[a].dump_crc, first, sizeof first);
        netplay_bios_describe_crc(offers[b].dump_crc, second, sizeof second);
        std::snprintf(text, size,
                      "Players use different BIOS images (%s and %s), and not everyone has OpenBIOS. Use the same "
                      "BIOS dump.",
                      first, second);
    } else {
        put_text(text, size,
                 "A player has no usable BIOS dump for this game (or an older build), and not everyone has OpenBIOS.");
    }
}

const char* netplay_bios_token(int kind) { return kind == 0 ? "openbios" : kind == 1 ? "scph1001" : ""; }

// Writes eight lower-case digits with leading zeros, the width netplay_bios_parse_crc insists on:
// 0x1a2b becomes "00001a2b". Zero stands for no dump and becomes an empty text, which parses back
// to zero.
void netplay_bios_format_crc(uint32_t crc, char* text, size_t size) {
    if (!text || !size) return;
    if (!crc) text[0] = '\0';
    else std::snprintf(text, size, "%08x", crc);
}

// Accepts exactly eight hex digits with blanks around them, and returns 0 for anything else.
// "00000000" gives 0 too, which netplay_bios_settle treats as no usable dump.
uint32_t netplay_bios_parse_crc(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    uint32_t crc = 0;
    for (int i = 0; i < 8; ++i, ++p) {
        // The terminator is not a hex digit, so a short text stops here before the pointer runs
        // past its end.
        if (!hex_digit(*p)) return 0;
        crc = crc << 4 | hex_value(*p);
    }
    // A ninth digit refuses the whole text; otherwise a longer number would pass as its first
    // eight digits.
    if (hex_digit(*p)) return 0;
    for (; *p; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') return 0;
    return crc;
}

void netplay_bios_describe_crc(uint32_t crc, char* text, size_t size) {
    if (!text || !size) return;
    if (const char* name = psx_bios_module_known_id(crc, kBiosImageBytes)) put_text(text, size, name);
    else std::snprintf(text, size, "BIOS %08x", crc);
}

// ---- Texts a player reads --------------------------------------------------------------------------------------------
const char* netplay_exit_reason_text(const char* key) {
    if (!key) return nullptr;
    for (const ExitReason& r : k_exit_reasons)
        if (!std::strcmp(r.key, key)) return r.sentence;
    return nullptr;
}

// Groups system error numbers by the sentence they lead to: 1 for a port already held, 2 for one
// not permitted, 3 for an address this computer does not have, 0 for the general sentence.
int bind_error_kind(int code) {
    switch (code) {
        case 48: case 98: case 10048: return 1;
        case 13: case 10013: return 2;
        case 49: case 99: case 10049: return 3;
        default: return 0;
    }
}

void netplay_start_failure_text(int result, int library, const char* bind, const char* peer, int stage, int code,
                                const char* system_text, char* text, size_t size) {
    if (!text || !size) return;
    text[0] = '\0';
    if (!bind) bind = "";
    if (!peer) peer = "";
    // The listen address: host and port at its last colon; an empty host listens on every address.
    char host[64] = "", port[64] = "";
    if (const char* colon = std::strrchr(bind, ':')) {
        const size_t host_len = size_t(colon - bind);
        if (host_len <= 63) {
            if (host_len) std::memcpy(host, bind, host_len);
            host[host_len] = '\0';
            if (!host_len) std::strcpy(host, "0.0.0.0");
            std::snprintf(port, sizeof port, "%s", colon + 1);
        }
    }
    char detail[128];
    if (printable_system_text(system_text))
        std::snprintf(detail, sizeof detail, "(system error %d: %s)", code, system_text);
    else
        std::snprintf(detail, sizeof detail, "(system error %d)", code);

    // A build without the library is reported first, whatever the result says. Stage and code
    // matter only for result -3.
    if (!library) {
        put_text(text, size, "This build has no netplay: it was built without the netplay library.");
    } else if (result == -3) {
        switch (stage) {
            case 1:
                // The precisions bound what is quoted: five characters hold the largest port,
                // 65535, and fifteen the longest dotted address, such as 255.255.255.255.
                switch (bind_error_kind(code)) {
                    case 2:
                        std::snprintf(text, size,
                                      "Netplay could not open UDP port %.5s on %.15s (system error %d). The operating "
                                      "system does not allow this port. Choose another port and start again.",
                                      port, host, code);
                        break;
                    case 1:
                        std::snprintf(text, size,
                                      "Netplay could not open UDP port %.5s on %.15s (system error %d). Another "
                                      "program or the operating system holds that port. Choose another port and "
                                      "start again.",
                                      port, host, code);
                        break;
                    case 3:
                        std::snprintf(text, size,
                                      "Netplay could not listen on %.15s (system error %d). That address is not one of "
                                      "this computer's addresses. Check the listen address and start again.",
                                      host, code);
                        break;
                    // No specific advice fits this error, so the sentence carries the system's own
                    // text when that is printable.
                    default:
                        std::snprintf(text, size, "Netplay could not open UDP port %.5s on %.15s %s.", port, host,
                                      detail);
                }
                break;
            case 2:
                std::snprintf(text, size, "Netplay could not start: \"%.60s\" is not an address and a port to listen on.",
                              bind);
                break;
            case 3: std::snprintf(text, size, "Netplay could not open a network socket %s.", detail); break;
            case 4:
                std::snprintf(text, size, "Netplay could not start: the other player's address \"%.60s\" could not be used.",
                              peer);
                break;
            default: std::snprintf(text, size, "Netplay could not start its connection on %.60s.", bind);
        }
    } else if (result == -4) {
        put_text(text, size, "Netplay could not start the online connection.");
    } else {
        std::snprintf(text, size, "Netplay could not start (code %d).", result);
    }
}

// A first_ms of 0 means no mismatch is pending. The unsigned subtraction survives a clock wrap:
// from 0xFFFFFF00 to 0x00000100 is 512 ms, which is final for a limit of 500.
int netplay_boot_mismatch_final(uint32_t first_ms, uint32_t now_ms, uint32_t limit_ms) {
    return first_ms != 0 && now_ms - first_ms >= limit_ms;
}

// ---- Transport --------------------------------------------------------------------------------------------------------
int psx_transport_decide(int t, int a, int b, int c, int d, int e, int f) {
    if (a) return t == 2 || !f ? -1 : 2;
    if (t == 2 || b) return 0;
    if (c || d) return e ? 0 : -1;
    return t == 1 && f ? 1 : 0;
}

const char* psx_ice_hub_map_error_text(int code) {
    return code >= 0 && code <= 4 ? k_reasons[code] : "unknown";
}

// Fills map[s] with the connection index of seat s and returns 0, or returns -1 with a code for
// psx_ice_hub_map_error_text. Index 0 is never given to a seat. Success needs each other
// connection taken exactly once, so seat_count must equal connection_count - 1. After a failure,
// map may be partly written.
int psx_ice_hub_map_seats(const int32_t* connection_ids, int use_ids, int connection_count, int offset,
                          const int32_t* seat_ids, int seat_count, int32_t* map, int* error) {
    auto fail = [error](int code) {
        if (error) *error = code;
        return -1;
    };
    // The upper limit of 32 connections matches the size of taken below.
    if (connection_count < 2 || connection_count > 32 || seat_count < 1 || seat_count > 8 || !seat_ids || !map ||
        (use_ids && !connection_ids))
        return fail(1);
    bool taken[32] = {};
    for (int s = 0; s < seat_count; ++s) {
        const int32_t id = seat_ids[s];
        if (id < 0) return fail(2);
        for (int e = 0; e < s; ++e)
            if (seat_ids[e] == id) return fail(3);
        int slot = -1;
        if (use_ids) {
            // The search starts at 1, so an id found only at connection 0 counts as having no
            // slot.
            for (int k = 1; k < connection_count && slot < 0; ++k)
                if (connection_ids[k] == id) slot = k;
            if (slot < 0) return fail(2);
        } else {
            // Widened to 64 bits so that adding one to the largest id cannot overflow. With offset
            // set, ids 0, 1, 2 take slots 1, 2, 3; without it, id 0 is refused.
            const int64_t wanted = int64_t(id) + (offset ? 1 : 0);
            if (wanted < 1 || wanted > connection_count - 1) return fail(2);
            slot = int(wanted);
        }
        if (taken[slot]) return fail(3);
        taken[slot] = true;
        map[s] = slot;
    }
    // Each seat has a slot by now; this catches a connection that no seat claimed, such as three
    // connections with a single seat.
    for (int k = 1; k < connection_count; ++k)
        if (!taken[k]) return fail(4);
    if (error) *error = 0;
    return 0;
}

}  // extern "C"
