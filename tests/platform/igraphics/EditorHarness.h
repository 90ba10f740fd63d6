#pragma once

// A fake plug-in with Tovrane's slots and configuration, a platform that records pointer and
// cursor calls, artwork made with cairo in a temporary folder, and the editor laid out by
// Tovrane's own layout function. Shared by the editor tests and benchmarks.

#include "IGraphics.h"
#include "IPluginBase.h"
#include "TovraneEditor.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace edtest {

using namespace iplug::igraphics;
using iplug::IParam;

inline constexpr const char* kRobotoPath =
    "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf";

// Records what the editor asks of the plug-in, in order, as short texts.
class FakeDelegate : public IGEditorDelegate {
public:
    FakeDelegate() { InitParams(plug); }

    EditorConfig GetEditorConfig() const override
    {
        const iplug::Config& c = PluginConfig();
        return {c.plugMinWidth,  c.plugMaxWidth, c.plugMinHeight,
                c.plugMaxHeight, c.bundleID,     c.pluginName};
    }
    int NParams() const override { return kNumParams; }
    const IParam* GetParam(int idx) const override { return plug.GetParam(idx); }
    void SendParameterValueFromUI(int idx, double normalized) override
    {
        plug.GetParam(idx)->SetNormalized(normalized);
        edits.push_back({idx, normalized});
        log.push_back("edit " + std::to_string(idx));
        log.push_back("change " + std::to_string(idx));
    }
    void BeginInformHostOfParamChangeFromUI(int idx) override
    {
        log.push_back("begin " + std::to_string(idx));
    }
    void EndInformHostOfParamChangeFromUI(int idx) override
    {
        log.push_back("end " + std::to_string(idx));
    }
    bool PopupHostContextMenuForParam(int idx, float x, float y) override
    {
        menus.push_back({idx, x, y});
        log.push_back("menu " + std::to_string(idx));
        return hostHasMenu;
    }
    void EditorResizeRequest(int w, int h) override { requests.push_back({w, h}); }
    bool TakePublishedValue(int idx, double& normalized) override
    {
        return plug.TakePublishedValue(idx, normalized);
    }

    // Publishes a plain value as the audio thread does.
    void Publish(int idx, double plain) { plug.SendParameterValueFromDelegate(idx, plain, false); }
    IParam* Param(int idx) { return plug.GetParam(idx); }

    struct Edit {
        int idx;
        double value;
    };
    struct Menu {
        int idx;
        float x;
        float y;
    };
    struct Size {
        int w;
        int h;
        bool operator==(const Size&) const = default;
    };

    iplug::IPluginBase plug{PluginConfig()};
    std::vector<std::string> log;
    std::vector<Edit> edits;
    std::vector<Menu> menus;
    std::vector<Size> requests;
    bool hostHasMenu = true;
};

class FakePlatform : public IGraphicsPlatform {
public:
    void LockPointer() override
    {
        calls.push_back("lock");
        locked = true;
    }
    void UnlockPointer() override
    {
        if (!locked)
            return;
        calls.push_back("unlock");
        locked = false;
    }
    bool IsPointerLocked() const override { return locked; }
    void SetCursor(ECursor cursor) override
    {
        calls.push_back(cursor == ECursor::SizeNWSE ? "cursor nwse" : "cursor arrow");
    }
    void SurfaceResized(int, int) override {}
    void DetachGraphics() override { calls.push_back("detach"); }

    std::vector<std::string> calls;
    bool locked = false;
};

// Artwork sizes in editor units (1x pixels).
inline constexpr int kKnobSize = 60;
inline constexpr int kSwitchW = 30;
inline constexpr int kSwitchH = 40;
inline constexpr int kMeterW = 150;
inline constexpr int kMeterH = 100;

// Writes a vertical strip whose frame k is filled with (k, green, blue) at resolution r.
inline void WriteStrip(const std::string& path, int w, int h, int frames, int green, int r = 1,
                       int blue = 200)
{
    // Frames are stacked downwards: 81 knob frames of 60 x 60 at r = 2 make an image of 120 x 9720
    // pixels.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w * r, h * r * frames);
    cairo_t* cr = cairo_create(s);
    for (int k = 0; k < frames; ++k) {
        // Cairo takes colours from 0 to 1, so dividing by 255 makes the stored red byte equal k.
        // Past 256 frames the number would no longer fit in red.
        cairo_set_source_rgb(cr, k / 255.0, green / 255.0, blue / 255.0);
        cairo_rectangle(cr, 0, k * h * r, w * r, h * r);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
}

// The native-endian ARGB32 pixel of an image surface at (x, y): alpha in the top byte, then
// red, green, blue.
inline uint32_t PixelAt(cairo_surface_t* surface, int x, int y)
{
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    uint32_t p;
    std::memcpy(&p, data + y * stride + x * 4, 4);
    return p;
}

inline int RedOf(uint32_t p)
{
    return static_cast<int>((p >> 16) & 0xFF);
}
inline int GreenOf(uint32_t p)
{
    return static_cast<int>((p >> 8) & 0xFF);
}
inline int BlueOf(uint32_t p)
{
    return static_cast<int>(p & 0xFF);
}

// A grey baseline JPEG of w x h pixels.
bool WriteGreyJpeg(const char* path, int w, int h, int grey);

inline std::filesystem::path MakeTempDir(const char* tag)
{
    std::string pattern =
        (std::filesystem::temp_directory_path() / "igtest-").string() + tag + "-XXXXXX";
    // mkdtemp writes the chosen name over the six X characters, so it needs a writable,
    // null-terminated buffer. A null result becomes an empty path.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const char* made = mkdtemp(buf.data());
    return made ? std::filesystem::path(made) : std::filesystem::path();
}

// The frame count the control table gives an image.
inline int FramesOf(const std::string& image)
{
    for (const ControlRow& row : kControlTable)
        if (image == row.image)
            return row.frames;
    return 1;
}

// The folder with the layout's artwork, made once per test program and removed at its end.
// Each image has the control table's frame count; frame k is red k, and each image has a
// green of its own.
inline const std::filesystem::path& ArtDir()
{
    struct Folder {
        Folder() : path(MakeTempDir("art"))
        {
            const std::filesystem::path& d = path;
            const auto strip = [&](const char* name, int w, int h, int green, int r = 1) {
                const std::string image = std::string(name) + ".png";
                const std::string file = r == 1 ? image : ResolutionName(image, r);
                WriteStrip((d / file).string(), w, h, FramesOf(image), green, r);
            };
            WriteStrip((d / "BG.png").string(), kEditorWidth, kEditorHeight, 1, 40, 1, 40);
            strip("KNOB", kKnobSize, kKnobSize, 100);
            strip("KNOB", kKnobSize, kKnobSize, 102, 2);
            strip("TIME", kKnobSize, kKnobSize, 110);
            strip("SW", kSwitchW, kSwitchH, 120);
            strip("VU", kMeterW, kMeterH, 130);
            std::error_code ec;
            std::filesystem::copy_file(kRobotoPath, d / "Roboto-Regular.ttf", ec);
        }
        ~Folder()
        {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
        std::filesystem::path path;
    };
    static const Folder folder;
    return folder.path;
}

// An editor made and laid out as the plug-in makes it, finding the artwork in ArtDir(),
// showing every slot's value.
inline std::unique_ptr<IGraphics> OpenEditor(FakeDelegate& delegate, IGraphicsPlatform* platform,
                                             IGraphics::Clock clock, float screenScale)
{
    std::unique_ptr<IGraphics> g(MakeTovraneGraphics(delegate));
    ResourceLocator locator;
    locator.bundleResources = ArtDir().string();
    g->SetResourceLocator(locator);
    g->SetClock(std::move(clock));
    g->SetPlatform(platform);
    g->SetScreenScale(screenScale);
    LayoutTovraneEditor(g.get());
    g->OnUIOpen();
    g->OnTimer();
    return g;
}

} // namespace edtest
