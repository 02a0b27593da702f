/*
 * Computes a checksum byte by byte through a table built at compile time; a running value needs
 * CRC_Reset before its first byte.
 */
#include "core/crc.h"

#include <array>

static constexpr std::array<uint16_t, 256> CRC_MakeTable()
{
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; i++) {
        unsigned value = i << 8;
        for (int bit = 0; bit < 8; bit++) value = (value & 0x8000) ? (value << 1) ^ 0x1021 : value << 1;
        // Drops the bits shifted past 15: entry 1 ends as 0x11021 and is stored as 0x1021.
        table[i] = static_cast<uint16_t>(value);
    }
    return table;
}

static constexpr std::array<uint16_t, 256> crc_table = CRC_MakeTable();

void CRC_Reset(uint16_t* crc) { *crc = 0xffff; }

// The old high byte xor the input picks the entry: 0xFFFF with byte 0xFF picks entry 0, giving
// 0xFF00.
void CRC_AddByte(uint16_t* crc, uint8_t byte)
{
    *crc = static_cast<uint16_t>((*crc << 8) ^ crc_table[(*crc >> 8) ^ byte]);
}

// A length of 0 returns 0xFFFF.
uint16_t CRC_ComputeBlock(const void* data, size_t length)
{
    uint16_t crc;
    CRC_Reset(&crc);
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < length; i++) CRC_AddByte(&crc, bytes[i]);
    return crc;
}
