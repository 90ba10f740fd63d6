// The process-wide cache of scaled frames: its byte limit, and what the editor scales per tick.

#include "EditorFixture.h"

namespace edtest {
namespace {

// A strip of n frames of w x h pixels; frame k has the colour k.
std::shared_ptr<APIBitmap> Strip(int w, int h, int n)
{
    DecodedImage image;
    image.width = w;
    image.height = h * n;
    image.pixels.reset(new uint32_t[size_t(w) * size_t(h) * size_t(n)]);
    for (int i = 0; i < w * h * n; ++i)
        image.pixels[i] = 0xFF000000u | static_cast<uint32_t>(i / (w * h));
    return std::make_shared<APIBitmap>(std::move(image), 1);
}

// The editor tests with a cache limit of their own; the default comes back afterwards.
class FrameCacheTest : public EditorTest {
protected:
    void SetUp() override
    {
        FrameCache::SetLimitBytes(FrameCache::kDefaultLimitBytes);
        EditorTest::SetUp();
    }
    void TearDown() override { FrameCache::SetLimitBytes(FrameCache::kDefaultLimitBytes); }

    static size_t FrameBytes(int w, int h) { return size_t(w) * size_t(h) * 4; }
};

TEST_F(FrameCacheTest, ScaledFramesCountAgainstTheLimitAndLeaveWithTheirBitmap)
{
    const size_t before = FrameCache::Bytes();
    auto strip = Strip(10, 10, 4);
    ASSERT_NE(strip->GetFrame(4, false, 1, 20, 20), nullptr);
    ASSERT_NE(strip->GetFrame(4, false, 2, 20, 20), nullptr);
    // At its own size a frame is a view of the decoded pixels and costs nothing.
    ASSERT_NE(strip->GetFrame(4, false, 3, 10, 10), nullptr);
    EXPECT_EQ(FrameCache::Bytes(), before + 2 * FrameBytes(20, 20));
    const long scaled = FrameCache::ScaleCount();
    EXPECT_NE(strip->GetFrame(4, false, 1, 20, 20), nullptr);
    EXPECT_EQ(FrameCache::ScaleCount(), scaled);
    strip.reset();
    EXPECT_EQ(FrameCache::Bytes(), before);
}

TEST_F(FrameCacheTest, TheLeastRecentlyDrawnFrameGoesFirst)
{
    auto strip = Strip(10, 10, 4);
    FrameCache::SetLimitBytes(0); // nothing else in the cache
    FrameCache::SetLimitBytes(2 * FrameBytes(30, 30));
    strip->GetFrame(4, false, 0, 30, 30);
    strip->GetFrame(4, false, 1, 30, 30);
    strip->GetFrame(4, false, 0, 30, 30); // drawn again: frame 1 is now the oldest
    strip->GetFrame(4, false, 2, 30, 30);
    EXPECT_LE(FrameCache::Bytes(), FrameCache::LimitBytes());
    const long scaled = FrameCache::ScaleCount();
    cairo_surface_t* zero = strip->GetFrame(4, false, 0, 30, 30);
    EXPECT_EQ(FrameCache::ScaleCount(), scaled);
    // A frame that comes back is scaled again, into the memory of the one it pushes out.
    cairo_surface_t* one = strip->GetFrame(4, false, 1, 30, 30);
    EXPECT_EQ(FrameCache::ScaleCount(), scaled + 1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(BlueOf(PixelAt(one, 0, 0)), 1);
    EXPECT_EQ(BlueOf(PixelAt(zero, 0, 0)), 0);
    // A lower limit drops frames at once.
    FrameCache::SetLimitBytes(0);
    EXPECT_EQ(FrameCache::Bytes(), 0u);
}

TEST_F(FrameCacheTest, AMeterSweepStaysWithinTheLimitAndScalesOneFramePerTick)
{
    // Room for the background and a few meter frames at 2.4 on a 2x screen.
    graphics.reset();
    Open(2.f);
    graphics->Resize(815, 331, 2.4f, false);
    Advance(16);
    const double s = graphics->GetTotalScale();
    const size_t background = FrameBytes(int(std::lround(815 * s)), int(std::lround(331 * s)));
    const size_t meterFrame =
        FrameBytes(int(std::lround(kMeterW * s)), int(std::lround(kMeterH * s)));
    FrameCache::SetLimitBytes(FrameCache::Bytes() + 8 * meterFrame);
    ASSERT_GT(FrameCache::LimitBytes(), background);

    for (int k = 0; k <= 100; ++k) {
        delegate.Publish(kMeter, k / 100.);
        const long scaled = FrameCache::ScaleCount();
        Advance(16);
        // The new frame only: the background and the knobs stay cached.
        ASSERT_EQ(FrameCache::ScaleCount() - scaled, k == 0 ? 0 : 1) << k;
        ASSERT_LE(FrameCache::Bytes(), FrameCache::LimitBytes()) << k;
        ASSERT_EQ(FrameShown(kMeter), k);
    }
    // Going back to a recent frame scales nothing.
    const long scaled = FrameCache::ScaleCount();
    delegate.Publish(kMeter, 0.97);
    Advance(16);
    EXPECT_EQ(FrameCache::ScaleCount(), scaled);
    // A frame scaled again looks as it did the first time.
    delegate.Publish(kMeter, 0.1);
    Advance(16);
    EXPECT_EQ(FrameShown(kMeter), 10);
    EXPECT_EQ(FrameCache::ScaleCount(), scaled + 1);
}

} // namespace
} // namespace edtest
