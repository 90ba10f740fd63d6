#pragma once

// The state another instance wrote, shared by the state tests, and what a restore must
// hand to the editor.

#include "TestPlug.h"

#include <gtest/gtest.h>

namespace testplug {

// The stored slot values.
inline constexpr double kStoredValues[kNumParams] = {-17.25, 3.3,  -4.75, 120., 7.5,
                                                     42.5,   0.25, 4.,    0.,   1.};

// A full chunk: editor portion 900, 400, 1.5f, then the stored slot values.
inline iplug::IByteChunk StoredChunk()
{
    iplug::IByteChunk chunk;
    const int w = 900, h = 400;
    const float s = 1.5f;
    chunk.Put(&w);
    chunk.Put(&h);
    chunk.Put(&s);
    for (double v : kStoredValues)
        chunk.Put(&v);
    return chunk;
}

// Every slot's value reached the editor, as the slot now holds it.
inline void ExpectEverySlotHandedToEditor(TestPlug& plug)
{
    for (int i = 0; i < kNumParams; ++i) {
        double value = -1.;
        ASSERT_TRUE(plug.TakeDelegateValue(i, value)) << "slot " << i;
        EXPECT_EQ(value, plug.GetParam(i)->GetNormalized());
    }
}

} // namespace testplug
