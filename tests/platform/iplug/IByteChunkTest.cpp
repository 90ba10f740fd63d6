/*
 * Checks the byte buffer that carries plug-in state, and the configuration record. Writes append
 * raw memory and return the new total size; reads take a start position and return the position
 * after the value, or -1 when the value does not fit. Chaining those positions is how a caller
 * walks through a chunk.
 */
#include "IByteChunk.h"
#include "IPlugConfig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using iplug::IByteChunk;

TEST(IByteChunk, PutAppendsRawBytesAndReturnsTheNewSize)
{
    IByteChunk chunk;
    const std::int32_t width = 815;
    const float scale = 1.2f;
    const double value = -18.0;
    EXPECT_EQ(chunk.Put(&width), 4);
    EXPECT_EQ(chunk.Put(&scale), 8);
    EXPECT_EQ(chunk.Put(&value), 16);
    const std::uint8_t bytes[] = {0xAB, 0xCD};
    EXPECT_EQ(chunk.PutBytes(bytes, 2), 18);
    EXPECT_EQ(chunk.PutBytes(bytes, 0), 18);

    // Little-endian memory order: 815 is 0x032F, giving 2F 03 00 00; 1.2f is 0x3F99999A; -18.0 is
    // six zero bytes followed by 32 C0. The two raw bytes end the row.
    const std::vector<std::uint8_t> expect = {0x2F, 0x03, 0x00, 0x00, 0x9A, 0x99, 0x99, 0x3F, 0x00,
                                              0x00, 0x00, 0x00, 0x00, 0x00, 0x32, 0xC0, 0xAB, 0xCD};
    ASSERT_EQ(chunk.Size(), static_cast<int>(expect.size()));
    EXPECT_EQ(std::vector<std::uint8_t>(chunk.GetData(), chunk.GetData() + chunk.Size()), expect);
}

TEST(IByteChunk, GetReadsWhollyInsideValuesOnly)
{
    IByteChunk chunk;
    for (std::uint8_t i = 0; i < 12; ++i)
        chunk.PutBytes(&i, 1);

    struct Case {
        int startPos;
        int expectPos; // -1: nothing read
    };
    // A double needs 8 of the 12 bytes, so 4 is the last start that fits (4 + 8 = 12), while 5
    // would need 13.
    const Case cases[] = {
        {0, 8}, {4, 12}, {5, -1}, {11, -1}, {12, -1}, {-1, -1}, {-8, -1}, {1 << 30, -1},
    };
    for (const Case& c : cases) {
        double value = 42.0;
        EXPECT_EQ(chunk.Get(&value, c.startPos), c.expectPos) << "start " << c.startPos;
        if (c.expectPos < 0) {
            EXPECT_EQ(value, 42.0) << "destination must stay untouched";
        }
    }

    std::int32_t word = 0;
    EXPECT_EQ(chunk.Get(&word, 8), 12);
    // Bytes 8 to 11 hold their own indices, and the lowest address is the least significant byte.
    EXPECT_EQ(word, 0x0B0A0908);
}

TEST(IByteChunk, GetBytesResizeAndClear)
{
    IByteChunk chunk;
    const char text[] = "abcdef";
    chunk.PutBytes(text, 6);

    char out[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(chunk.GetBytes(out, 3, 2), 5);
    EXPECT_EQ(std::string(out, 3), "cde");
    // Three bytes from position 4 would end at 7, past the 6 stored. An empty read exactly at the
    // end still succeeds.
    EXPECT_EQ(chunk.GetBytes(out, 3, 4), -1);
    EXPECT_EQ(chunk.GetBytes(out, 0, 6), 6);

    EXPECT_EQ(chunk.Resize(8), 8);
    std::uint16_t tail = 0xFFFF;
    EXPECT_EQ(chunk.Get(&tail, 6), 8);
    EXPECT_EQ(tail, 0); // new bytes are zero
    EXPECT_EQ(chunk.Resize(2), 2);
    chunk.Clear();
    EXPECT_EQ(chunk.Size(), 0);
    double d = 1.0;
    EXPECT_EQ(chunk.Get(&d, 0), -1);
}

TEST(Config, KeepsFieldsAndSortsMinMaxPairs)
{
    // The width limits are passed as 1630 then 407 and the height limits as 662 then 165, larger
    // first, so the checks below show that they are put in order.
    const iplug::Config config(10, 1, "2-2", "Tovrane", "Tovrane", "Quillhaven", 0x00010000,
                               iplug::MakeFourCC("TOV1"), iplug::MakeFourCC("Qlhv"), 64, false,
                               false, false, true, iplug::kPlugTypeEffect, true, 815, 331, 1630,
                               407, 662, 165, false, "com.Quillhaven.vst3.Tovrane");
    EXPECT_EQ(config.nParams, 10);
    EXPECT_EQ(config.nPresets, 1);
    EXPECT_EQ(config.channelIOStr, "2-2");
    EXPECT_EQ(config.pluginName, "Tovrane");
    EXPECT_EQ(config.mfrName, "Quillhaven");
    // The first character lands in the highest byte: 'T' is 0x54 and '1' is 0x31.
    EXPECT_EQ(config.uniqueID, 0x544F5631);
    EXPECT_EQ(config.mfrID, 0x516C6876);
    EXPECT_EQ(config.latency, 64);
    EXPECT_TRUE(config.plugDoesChunks);
    EXPECT_EQ(config.plugMinWidth, 407);
    EXPECT_EQ(config.plugMaxWidth, 1630);
    EXPECT_EQ(config.plugMinHeight, 165);
    EXPECT_EQ(config.plugMaxHeight, 662);
    EXPECT_FALSE(config.plugHostResize);
    EXPECT_EQ(config.bundleID, "com.Quillhaven.vst3.Tovrane");
    EXPECT_EQ(iplug::VersionString(config.vendorVersion), "1.0.0");
    // The low two bytes are the second and third numbers, and the bits above them the first.
    EXPECT_EQ(iplug::VersionString(0x00020304), "2.3.4");
}
