#pragma once
// CRC-16 (polynomial 0x1021, most significant bit first, start 0xFFFF, no final xor).
#include <cstddef>
#include <cstdint>

void CRC_Reset(uint16_t* crc);
void CRC_AddByte(uint16_t* crc, uint8_t byte);
uint16_t CRC_ComputeBlock(const void* data, size_t length);
