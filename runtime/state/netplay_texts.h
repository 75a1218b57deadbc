// Netplay's pure functions: the BIOS settlement over the players' BIOS offers with its refusal text, BIOS tokens
// and CRC texts, socket bind errors and the start-failure sentence, the sentences for the reasons a match ended,
// the rule that makes a boot-digest mismatch final, the transport decision table and the seat mapping of an ICE
// hub. The host front end uses the exit reason, start-failure and boot-mismatch functions; the rest belong to the
// lobby and transport, which this build delivers inert. Any thread (nothing here keeps state).
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One player's BIOS offer, in seat order.
typedef struct NetplayBiosOffer {
    int32_t present;
    int32_t openbios_ok;   // the player can run OpenBIOS
    int32_t dump_ok;       // the player has a BIOS dump
    int32_t openbios_pref;
    uint32_t dump_crc;     // 0 = unknown
    int32_t dump_pref;
} NetplayBiosOffer;

typedef struct NetplayBiosSettlement {
    int32_t verdict;       // 0 everyone runs OpenBIOS, 1 everyone runs the agreed dump, 2 refused
    uint32_t crc;          // the agreed dump's CRC (verdict 1)
    int32_t first_index;   // the offers behind a refusal; -1 when not set
    int32_t second_index;
} NetplayBiosSettlement;

// ---- BIOS identity ---------------------------------------------------------------------------------------------------
// Settles which BIOS every player boots (verdict 0, CRC 0, indexes -1 for a null or empty list). Null `out` does
// nothing.
void netplay_bios_settle(NetplayBiosSettlement* out, const NetplayBiosOffer* offers, int count);
// The refusal sentence for verdict 2, naming both images when both indexes are valid; else an empty text.
void netplay_bios_describe_refusal(const NetplayBiosSettlement* settlement, const NetplayBiosOffer* offers,
                                   int count, char* text, size_t size);
// 0 "openbios", 1 "scph1001", anything else "".
const char* netplay_bios_token(int kind);
// "%08x", or an empty text for 0.
void netplay_bios_format_crc(uint32_t crc, char* text, size_t size);
// Exactly eight hexadecimal digits (either case) with optional blanks around them; 0 for anything else.
uint32_t netplay_bios_parse_crc(const char* text);
// The display name of a known 512 KiB image ("SCPH-5500"), else "BIOS %08x".
void netplay_bios_describe_crc(uint32_t crc, char* text, size_t size);

// ---- Texts a player reads --------------------------------------------------------------------------------------------
// The sentence for a match-end reason key ("netplay_peer_disconnect", ...); null for an unknown key.
const char* netplay_exit_reason_text(const char* key);
// 1 address in use (48, 98, 10048), 2 not allowed (13, 10013), 3 address not available (49, 99, 10049), 0 other.
int bind_error_kind(int code);
// The start-failure sentence into `text` (nothing without a buffer). `library` is 0 when this build has no netplay
// library (always, here); `stage` is the step that failed (1 bind, 2 listen address, 3 socket, 4 peer address);
// `code` and `system_text` the system's error. Null addresses count as empty.
void netplay_start_failure_text(int result, int library, const char* bind, const char* peer, int stage, int code,
                                const char* system_text, char* text, size_t size);
// 1 when a boot-digest mismatch was first seen (first_ms not 0) at least limit_ms ago; the front end uses 3000.
int netplay_boot_mismatch_final(uint32_t first_ms, uint32_t now_ms, uint32_t limit_ms);

// ---- Transport --------------------------------------------------------------------------------------------------------
// The transport decision table for the requested transport t (0 automatic, 1 ICE, 2 LAN) and six conditions a-f:
// -1, 0, 1 or 2. No caller exists in this build, so only the table is fixed.
int psx_transport_decide(int t, int a, int b, int c, int d, int e, int f);
// The reason text of a seat-mapping error code; "unknown" above 4.
const char* psx_ice_hub_map_error_text(int code);
// Maps each seat to its hub connection slot (slot 0 is the hub, 1..count - 1 its connections): by connection id
// when `use_ids`, else the seat id (plus 1 with `offset`). 0 with `map` filled and *error 0; -1 with the code in
// *error (1 bad arguments, 2 a seat holds no slot, 3 two seats for one slot or id, 4 a slot has no seat).
int psx_ice_hub_map_seats(const int32_t* connection_ids, int use_ids, int connection_count, int offset,
                          const int32_t* seat_ids, int seat_count, int32_t* map, int* error);

#ifdef __cplusplus
}
#endif
