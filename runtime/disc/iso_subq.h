// Subchannel Q records: the 12 bytes a drive reports for a sector, built from positions rather than read from
// the image. Used by ISOReader::ReadSubChannelQ and by the flat interface for sectors appended behind the disc.
// Any thread; no state.
#pragma once
#include <cstdint>

// Fills `out12`: control/ADR byte, BCD track, index 01, relative position `rel_sectors` and absolute position
// `lba` + 150 as BCD minute/second/frame, a zero byte, and the complemented CRC-16 (low byte first).
// Minutes of 100 or more give invalid BCD digits, as a drive's counters would.
void subq_build(uint8_t out12[12], uint8_t control, uint32_t track, uint32_t rel_sectors, uint32_t lba);

// CRC-16 (polynomial 0x1021, initial 0, MSB first, no final XOR) as the Q channel carries it, before complement.
uint16_t subq_crc16(const uint8_t* data, uint32_t len);
