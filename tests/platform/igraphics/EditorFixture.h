#pragma once

// The editor tests' fixture: an open editor with the plug-in's layout and a test clock.

#include "EditorHarness.h"

#include <gtest/gtest.h>

namespace edtest {

// An open editor at the plug-in's size and scale, laid out, with a clock the test moves.
class EditorTest : public ::testing::Test {
protected:
    void SetUp() override { Open(1.f); }

    void Open(float screenScale)
    {
        graphics = OpenEditor(
            delegate, &platform, [this] { return now; }, screenScale);
        delegate.log.clear();
        delegate.edits.clear();
        delegate.requests.clear();
        platform.calls.clear();
    }

    IControl* ControlFor(int param) const
    {
        for (int i = 0; i < graphics->NControls(); ++i) {
            if (graphics->GetControl(i)->GetParamIdx() == param)
                return graphics->GetControl(i);
        }
        return nullptr;
    }

    // Centre of a control, in editor units.
    std::pair<float, float> Centre(int param) const
    {
        const IRECT r = ControlFor(param)->GetRECT();
        return {r.MW(), r.MH()};
    }

    void Press(int param, IMouseMod mod = {})
    {
        const auto [x, y] = Centre(param);
        mod.L = true;
        graphics->OnMouseDown(x, y, mod);
    }
    void Release(int param)
    {
        const auto [x, y] = Centre(param);
        graphics->OnMouseUp(x, y, IMouseMod{});
    }
    void Drag(int param, float dY, IMouseMod mod = {})
    {
        const auto [x, y] = Centre(param);
        mod.L = true;
        graphics->OnMouseDrag(x, y, 0.f, dY, mod);
    }

    // Advances the clock in timer steps of about 16 ms.
    void Advance(double ms)
    {
        const double end = now + ms;
        while (now + 16.0 < end) {
            now += 16.0;
            graphics->OnTimer();
        }
        now = end;
        graphics->OnTimer();
    }

    // Red channel of the drawn pixel at a point in editor units.
    int RedAt(float x, float y)
    {
        const double scale = graphics->GetTotalScale();
        return RedOf(PixelAt(graphics->GetSurface(), static_cast<int>(x * scale),
                             static_cast<int>(y * scale)));
    }

    // Pixels of the surface that drawing everything again would change: what the redraws of
    // only the changed areas left stale.
    int PixelsAFullRedrawChanges()
    {
        cairo_surface_t* s = graphics->GetSurface();
        const int w = cairo_image_surface_get_width(s);
        const int h = cairo_image_surface_get_height(s);
        std::vector<uint32_t> before;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                before.push_back(PixelAt(s, x, y));
        graphics->SetAllDirty();
        graphics->Draw();
        int changed = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                changed += PixelAt(s, x, y) != before[static_cast<size_t>(y * w + x)];
        return changed;
    }

    int FrameShown(int param)
    {
        const auto [x, y] = Centre(param);
        return RedAt(x, y);
    }

    FakeDelegate delegate;
    FakePlatform platform;
    std::unique_ptr<IGraphics> graphics;
    double now = 1000.0;
};

} // namespace edtest
