/*
 * Checks the 16-bit checksum against fixed results, and that adding bytes singly after a reset
 * matches the block call.
 */
#include "core/crc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(Crc, KnownVectors)
{
    struct Case {
        const char* text;
        uint16_t crc;
    };
    // No bytes leave the start value, 0xffff.
    const Case cases[] = {{"", 0xffff}, {"abc", 0x514a}, {"123456789", 0x29b1}, {"A", 0xb915}};
    for (const Case& c : cases) EXPECT_EQ(CRC_ComputeBlock(c.text, strlen(c.text)), c.crc) << c.text;
}

TEST(Crc, ByteWiseEqualsBlockWise)
{
    std::vector<uint8_t> data(4096);
    uint32_t state = 1;
    // A fixed seed and unsigned wrap-around give the same bytes on each run.
    for (uint8_t& byte : data) byte = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 16);
    for (size_t length : {size_t(1), size_t(255), size_t(256), data.size()}) {
        uint16_t crc;
        CRC_Reset(&crc);
        EXPECT_EQ(crc, 0xffff);
        for (size_t i = 0; i < length; i++) CRC_AddByte(&crc, data[i]);
        EXPECT_EQ(crc, CRC_ComputeBlock(data.data(), length)) << length;
    }
}
