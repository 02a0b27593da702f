#include "core/crc.h"

// not built yet
void CRC_Reset(uint16_t* crc) { *crc = 0; }
void CRC_AddByte(uint16_t*, uint8_t) {}
uint16_t CRC_ComputeBlock(const void*, size_t) { return 0; }
