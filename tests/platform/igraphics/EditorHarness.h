/*
 * Builds a complete editor for tests without a host or a window. OpenEditor joins the parts: it
 * points the resource search at generated artwork, lays the controls out from a table, then opens
 * the editor and ticks it once. User edits go from the controls to FakeDelegate, which stores them
 * in an IPluginBase and logs them; values published the other way wait there until the editor
 * takes them. A strip's frame number is its red level, so one drawn pixel tells which frame is
 * showing. The delegate and the platform must outlive the editor, which still calls both while
 * closing.
 */
#pragma once

// A fake plug-in with Tovrane's slots, a platform that records cursor calls, artwork made
// with cairo in a temporary folder, and the editor laid out as the plug-in does. Shared by
// the editor tests and benchmarks.

#include "IGraphics.h"
#include "IPluginBase.h"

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

// Tovrane's slots and editor configuration, as the editor sees them.
enum EParams {
    // The numbers matter outside this enum: tests compare log texts such as "begin 5", where 5 is
    // kMix, so moving an entry changes the expected logs.
    kInputGain = 0,
    kThreshold,
    kOutput,
    kSidechainFilter,
    kDCThreshold,
    kMix,
    kMeter,
    kTimeConstant,
    kBypass,
    kExternalSidechain,
    kNumParams
};

inline constexpr const char* kChannelIO = "1-1 1.1-1 1.2-1 1.2-2 2.1-1 2.1-2 2-2 2.2-2";

inline iplug::Config MakeConfig()
{
    // The limits 407, 1630, 165 and 662 are half and twice 815 x 331, the halves cut to whole
    // numbers. FakeDelegate::GetEditorConfig repeats them, so change both together.
    return iplug::Config(kNumParams, 1, kChannelIO, "Tovrane", "Tovrane", "Quillhaven", 0x00010000,
                         iplug::MakeFourCC("TOV1"), iplug::MakeFourCC("Qlhv"), 64, false, false,
                         false, true, iplug::kPlugTypeEffect, true, 815, 331, 407, 1630, 165, 662,
                         false, "com.Quillhaven.vst3.Tovrane");
}

// The slot definitions, in the order the plug-in makes them.
inline void InitParams(iplug::IPluginBase& plug)
{
    // Arguments run default, minimum, maximum, step: Input Gain starts at -18 in -96 to 0, which
    // is 78 / 96 = 0.8125 normalized. kMeter gets no definition here; the meter tests count on its
    // default of 0 and range of 0 to 1.
    plug.GetParam(kInputGain)->InitDouble("Input Gain", -18., -96., 0., 1., "dB");
    plug.GetParam(kOutput)->InitDouble("Output", 0., -20., 20., 0.1, "dB");
    plug.GetParam(kThreshold)->InitDouble("Threshold", 0., 0., 10., 0.1);
    plug.GetParam(kDCThreshold)->InitDouble("DC Threshold", 5., 0., 10., 0.1);
    plug.GetParam(kMix)->InitDouble("Mix", 100., 0., 100., 1., "%");
    plug.GetParam(kSidechainFilter)->InitDouble("Sidechain Filter", 0., 0., 1000., 1., "Hz");
    plug.GetParam(kTimeConstant)->InitInt("Time Constant", 0, 0, 5);
    const char* texts[] = {"0.2ms - 0.3sec", "0.2ms - 0.8sec", "0.4ms - 2sec",
                           "0.8ms - 5sec",   "0.2ms - Auto",   "0.4ms - Auto"};
    // Text i belongs to the value i, so the table, this count and the range 0 to 5 must change
    // together.
    for (int i = 0; i < 6; ++i)
        plug.GetParam(kTimeConstant)->SetDisplayText(i, texts[i]);
    plug.GetParam(kExternalSidechain)->InitInt("External Sidechain", 0, 0, 1);
    // Starts at 1, so the first press in a test takes it to 0, the reverse of External Sidechain.
    plug.GetParam(kBypass)->InitInt("Bypass", 1, 0, 1);
}

inline constexpr const char* kRobotoPath =
    "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf";

// Records what the editor asks of the plug-in, in order, as short texts.
class FakeDelegate : public IGEditorDelegate {
public:
    FakeDelegate() { InitParams(plug); }

    EditorConfig GetEditorConfig() const override
    {
        return {407, 1630, 165, 662, "com.Quillhaven.vst3.Tovrane", "Tovrane"};
    }
    int NParams() const override { return kNumParams; }
    const IParam* GetParam(int idx) const override { return plug.GetParam(idx); }
    // The slot is updated before anything is logged, so whatever runs after this call reads the
    // new value. One edit adds two log entries, "edit" and "change".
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
    // The request is recorded whatever hostHasMenu says, so tests can count requests that the host
    // turned down.
    bool PopupHostContextMenuForParam(int idx, float x, float y) override
    {
        menus.push_back({idx, x, y});
        log.push_back("menu " + std::to_string(idx));
        return hostHasMenu;
    }
    // Kept out of log, so a resize does not disturb the gesture sequences that tests compare.
    void EditorResizeRequest(int w, int h) override { requests.push_back({w, h}); }
    bool TakeDelegateValue(int idx, double& normalized) override
    {
        return plug.TakeDelegateValue(idx, normalized);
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

    iplug::IPluginBase plug{MakeConfig()};
    std::vector<std::string> log;
    std::vector<Edit> edits;
    std::vector<Menu> menus;
    std::vector<Size> requests;
    bool hostHasMenu = true;
};

class FakePlatform : public IGraphicsPlatform {
public:
    void HideCursor() override { calls.push_back("hide"); }
    void ShowCursor(float x, float y) override
    {
        calls.push_back("show");
        shownAt = {x, y};
    }
    void SetCursor(ECursor cursor) override
    {
        calls.push_back(cursor == ECursor::SizeNWSE ? "cursor nwse" : "cursor arrow");
    }
    // Not recorded, so tests that compare the whole call list see only cursor changes and the
    // detach.
    void SurfaceResized(int, int) override {}
    void DetachGraphics() override { calls.push_back("detach"); }

    std::vector<std::string> calls;
    std::pair<float, float> shownAt{-1.f, -1.f};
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

// The folder with the layout's artwork, made once per test program and removed at its end.
inline const std::filesystem::path& ArtDir()
{
    struct Folder {
        Folder() : path(MakeTempDir("art"))
        {
            const std::filesystem::path& d = path;
            WriteStrip((d / "BG.png").string(), 815, 331, 1, 40, 1, 40);
            // The file names and frame counts must match kRows, which tells LoadBitmap how many
            // frames each strip holds.
            WriteStrip((d / "KNOB.png").string(), kKnobSize, kKnobSize, 81, 100);
            // Green is 102 here and 100 in the 1x strip, so a pixel also shows which resolution
            // was drawn.
            WriteStrip((d / "KNOB@2x.png").string(), kKnobSize, kKnobSize, 81, 102, 2);
            WriteStrip((d / "TIME.png").string(), kKnobSize, kKnobSize, 6, 110);
            WriteStrip((d / "SW.png").string(), kSwitchW, kSwitchH, 2, 120);
            WriteStrip((d / "VU.png").string(), kMeterW, kMeterH, 101, 130);
            std::error_code ec;
            // With an error code, a missing font does not throw out of this constructor.
            std::filesystem::copy_file(kRobotoPath, d / "Roboto-Regular.ttf", ec);
        }
        ~Folder()
        {
            // An exception leaving a destructor would end the program, so a failed removal is
            // ignored.
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
        std::filesystem::path path;
    };
    static const Folder folder;
    return folder.path;
}

// Layout picks the control type from isSwitch first, then from gearing: above 0 makes a knob, and
// 0 without isSwitch a plain bitmap such as the meter.
struct Row {
    float x;
    float y;
    const char* image;
    int frames;
    int param;
    double gearing; // 0 for switches and the meter
    bool isSwitch;
};

// The control table, rows 2 to 11.
inline const Row kRows[] = {
    {388, 46, "KNOB.png", 81, kInputGain, 4., false},
    {389, 200, "KNOB.png", 81, kOutput, 4., false},
    {509, 46, "KNOB.png", 81, kThreshold, 4., false},
    {241, 200, "KNOB.png", 81, kDCThreshold, 4., false},
    {101, 200, "KNOB.png", 81, kSidechainFilter, 4., false},
    {629, 200, "KNOB.png", 81, kMix, 4., false},
    {629, 50, "TIME.png", 6, kTimeConstant, 2., false},
    {296, 67, "SW.png", 2, kBypass, 0., true},
    {530, 220, "SW.png", 2, kExternalSidechain, 0., true},
    {132, 47, "VU.png", 101, kMeter, 0., false},
};

inline void Layout(IGraphics* g)
{
    g->AttachCornerResizer(EUIResizerMode::Scale, false, COLOR_TRANSLUCENT, COLOR_BLACK,
                           COLOR_BLACK, 20);
    // Attached before the table's controls, since later ones take the mouse first; tests also
    // expect the background as control 0.
    g->AttachBackground("BG.png");
    g->EnableMouseOver(true);
    g->EnableMultiTouch(true);
    g->AttachBubbleControl(DEFAULT_TEXT);
    g->LoadFont("Roboto-Regular", "Roboto-Regular.ttf");
    for (const Row& row : kRows) {
        const IBitmap bitmap = g->LoadBitmap(row.image, row.frames, false, 0);
        if (row.isSwitch) {
            g->AttachControl(new IBSwitchControl(row.x, row.y, bitmap, row.param), -1, "");
        } else if (row.gearing > 0.) {
            // Gearing is the drag for the full range in knob heights: 4 on a 60-unit knob means
            // 240 units. The action function shows the value bubble on user changes, which is why
            // switches and the meter have none.
            g->AttachControl(new IBKnobControl(row.x, row.y, bitmap, row.param,
                                               EDirection::Vertical, row.gearing),
                             -1, "")
                ->SetActionFunction(ShowBubbleVerticalActionFuncSTD);
        } else {
            g->AttachControl(new IBitmapControl(row.x, row.y, bitmap, row.param, EBlend::Default),
                             -1, "");
        }
    }
}

// An editor made as the plug-in makes it, finding the artwork in ArtDir(), laid out and
// showing every slot's value.
inline std::unique_ptr<IGraphics> OpenEditor(FakeDelegate& delegate, IGraphicsPlatform* platform,
                                             IGraphics::Clock clock, float screenScale)
{
    // 1.2 is the draw scale that tests use to turn editor units into pixels: x = 100 becomes 120.
    std::unique_ptr<IGraphics> g(MakeGraphics(delegate, 815, 331, 60, 1.2f));
    ResourceLocator locator;
    // Needed before Layout, which loads the images and the font by bare file name.
    locator.bundleResources = ArtDir().string();
    g->SetResourceLocator(locator);
    g->SetClock(std::move(clock));
    g->SetPlatform(platform);
    g->SetScreenScale(screenScale);
    Layout(g.get());
    // Opening hands the controls their slot values and the tick draws them, so a test can read
    // pixels straight away.
    g->OnUIOpen();
    g->OnTimer();
    return g;
}

} // namespace edtest
