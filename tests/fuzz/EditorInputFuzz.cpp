// The editor's input: the plug-in's own editor (Tovrane's graphics-creation and layout
// functions, the bundle's artwork) without a window, fed the X11 pointer events a user makes
// through the same X11Input the window uses, with an injected clock. The input chooses
// presses, releases and movements of any button with modifiers, click runs at the
// double-click limits, wheels, the pointer leaving or grabbed away, the window lost mid-drag,
// redraw ticks, the host's parameter changes, meter values, screen scales, restored states,
// and closing and opening the editor again.
//
// Oracles, after every event: every beginEdit has its endEdit once no control holds the
// mouse (the button is up, the capture ended or the editor closed), and no gesture opens
// twice or ends unopened; slot and control values stay in range; the pointer is hidden and
// pinned only while a knob holds it; the draw scale, size and the size asked of the host
// stay within the editor's limits.
#include "FuzzInput.h"

#include "IGraphics.h"
#include "Tovrane.h"
#include "TovraneEditor.h"
#include "X11Input.h"

#include "vst3host/ComponentHandler.h"
#include "vst3host/HostApplication.h"
#include "vst3host/MemoryStream.h"

#include <X11/X.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace iplug::igraphics;
using fuzz::fail;
using fuzz::Input;
using Steinberg::kResultOk;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The window's part, without a display: pointer lock through the X11 input, which keeps
// the press point and the warps; a warp answers the serial number of its request.
class HeadlessWindow final : public IGraphicsPlatform, public X11Input::Warper {
public:
    explicit HeadlessWindow(IGraphics& graphics) : mGraphics(&graphics), mInput(graphics, *this)
    {
        graphics.SetPlatform(this);
    }
    // As the window closes before its editor: a drag ends while both stand.
    ~HeadlessWindow() override
    {
        if (mGraphics) {
            mInput.EndDrag();
            if (mGraphics->GetPlatform() == this)
                mGraphics->SetPlatform(nullptr);
        }
    }

    void LockPointer() override
    {
        if (mInput.IsPinned())
            return;
        mHidden = true;
        mInput.PinPointer();
    }
    void UnlockPointer() override
    {
        if (!mInput.IsPinned())
            return;
        mInput.UnpinPointer();
        mHidden = false;
    }
    bool IsPointerLocked() const override { return mInput.IsPinned(); }
    void SetCursor(ECursor) override {}
    void SurfaceResized(int, int) override {}
    void DetachGraphics() override { mGraphics = nullptr; }

    unsigned long WarpPointer(int, int) override { return ++mSerial; }

    X11Input& GetInput() { return mInput; }
    bool Hidden() const { return mHidden; }
    // The serial number of the next event: after every request so far, or (for a movement
    // the server made earlier) before the latest warps.
    unsigned long Serial(int behind) const
    {
        return mSerial > static_cast<unsigned long>(behind) ? mSerial - behind : 0;
    }
    void Request() { ++mSerial; }

private:
    IGraphics* mGraphics;
    X11Input mInput;
    bool mHidden = false;
    unsigned long mSerial = 100;
};

// A state of the plug-in's slots at their defaults, with an editor portion of its own.
std::vector<std::uint8_t> stateBytes(std::int32_t width, std::int32_t height, float scale)
{
    const double slots[10] = {-18, 0, 0, 0, 5, 100, 0, 0, 1, 0};
    std::vector<std::uint8_t> bytes(96, 0);
    std::memcpy(bytes.data(), &width, 4);
    std::memcpy(bytes.data() + 4, &height, 4);
    std::memcpy(bytes.data() + 8, &scale, 4);
    std::memcpy(bytes.data() + 12, slots, sizeof slots);
    return bytes;
}

Tovrane* gPlug = nullptr;
std::string gResources;

class Session {
public:
    explicit Session(Input& in) : in_(in)
    {
        // Every input starts from the defaults, with no editor remembered.
        restore(stateBytes(0, 0, 0.f));
        handler_ = vst3host::ComponentHandler::create();
        gPlug->setComponentHandler(handler_.get());
    }

    ~Session()
    {
        close();
        check();
        gPlug->setComponentHandler(nullptr);
        if (trace_)
            for (const auto& record : handler_->records())
                std::cerr << record << "\n";
    }

    void run()
    {
        open(screenScaleOfView());
        for (int events = 0; events < 96 && !in_.empty(); ++events) {
            const std::uint8_t op = in_.byte();
            step(op);
            if (trace_)
                std::cerr << "event " << op % 16 << ": left " << left_ << " right " << right_
                          << " held "
                          << (graphics_ && graphics_->GetCapturedControl()
                                  ? graphics_->GetCapturedControl()->GetParamIdx()
                                  : -1)
                          << "\n";
            check();
        }
    }

private:
    void step(std::uint8_t op)
    {
        switch (op % 16) {
        case 0:
        case 1:
        case 2:
            press();
            break;
        case 3:
        case 4:
            release();
            break;
        case 5:
        case 6:
        case 7:
            motion();
            break;
        case 8:
            tick();
            break;
        case 9:
            hostChange();
            break;
        case 10:
            meter();
            break;
        case 11:
            if (graphics_)
                close();
            else
                open(screenScaleOfView());
            break;
        case 12:
            screenScale();
            break;
        case 13:
            restoreEditorSize();
            break;
        case 14:
            if (window_)
                window_->GetInput().OnLeave(in_.flag());
            break;
        case 15:
            // The window is lost mid-drag: no release will come.
            if (window_)
                window_->GetInput().EndDrag();
            break;
        }
    }

    // --- Opening and closing, as the plug-in's view does -----------------------------------

    // The view opens its editor at a screen scale it has checked (the host's factor or the
    // screen's own, within the editor's limits).
    float screenScaleOfView()
    {
        constexpr float kScales[] = {1.f, 2.f, 1.5f, 0.5f, 4.f, 1.25f};
        return kScales[in_.below(std::size(kScales))];
    }

    void open(float screenScale)
    {
        graphics_.reset(gPlug->CreateGraphics());
        if (!graphics_)
            fail("the plug-in makes no editor");
        ResourceLocator locator;
        locator.bundleResources = gResources;
        graphics_->SetResourceLocator(locator);
        graphics_->SetClock([this] { return now_; });
        const iplug::EditorSize remembered = gPlug->GetRememberedEditorSize();
        if (remembered.width != 0 && remembered.height != 0 && remembered.scale != 0.f)
            graphics_->Resize(remembered.width, remembered.height, remembered.scale, true);
        graphics_->SetScreenScale(screenScale);
        window_ = std::make_unique<HeadlessWindow>(*graphics_);
        gPlug->LayoutUI(graphics_.get());
        graphics_->OnUIOpen();
        gPlug->AttachEditor(graphics_.get());
        graphics_->OnTimer();
        left_ = right_ = false;
    }

    void close()
    {
        if (!graphics_)
            return;
        gPlug->DetachEditor();
        window_.reset();
        graphics_.reset();
    }

    // --- Pointer events, in window pixels ---------------------------------------------------

    // Somewhere worth pressing: a control's centre or edge, the corner, the last press
    // within or just past the double-click distance, or any pixel.
    std::pair<int, int> where()
    {
        const double s = graphics_->GetTotalScale();
        const std::uint8_t choice = in_.byte();
        switch (choice % 6) {
        case 0:
        case 1: {
            const ControlRow& row = kControlTable[in_.below(std::size(kControlTable))];
            const IControl* control = nullptr;
            for (int i = 0; i < graphics_->NControls(); ++i)
                if (graphics_->GetControl(i)->GetParamIdx() == row.param)
                    control = graphics_->GetControl(i);
            if (!control)
                fail("no control for slot %d", row.param);
            const IRECT r = control->GetRECT();
            const float fx = (choice % 6 == 0) ? 0.5f : in_.below(5) / 4.f;
            const float fy = (choice % 6 == 0) ? 0.5f : in_.below(5) / 4.f;
            return {static_cast<int>((r.L + fx * r.W()) * s),
                    static_cast<int>((r.T + fy * r.H()) * s)};
        }
        case 2:
            return {graphics_->PixelWidth() - 1 - static_cast<int>(in_.below(25)),
                    graphics_->PixelHeight() - 1 - static_cast<int>(in_.below(25))};
        case 3: {
            const int d = X11Input::kDoubleClickPixels + static_cast<int>(in_.below(3)) - 1;
            return {pressX_ + (in_.flag() ? d : -d), pressY_ + (in_.flag() ? d : -d)};
        }
        case 4:
            return {pointerX_, pointerY_};
        default:
            return {static_cast<int>(in_.raw<std::int16_t>()),
                    static_cast<int>(in_.raw<std::int16_t>())};
        }
    }

    unsigned modifiers()
    {
        const std::uint8_t m = in_.byte();
        return (m & 1 ? ShiftMask : 0u) | (m & 2 ? ControlMask : 0u) | (m & 4 ? Mod1Mask : 0u) |
               (m & 8 ? Mod4Mask : 0u) | (left_ ? Button1Mask : 0u) | (right_ ? Button3Mask : 0u);
    }

    void press()
    {
        if (!graphics_)
            return;
        const unsigned button = in_.pick<std::uint8_t>({1, 1, 1, 3, 4, 5, 2, 6, 7});
        const auto [x, y] = where();
        const unsigned state = modifiers();
        // Around the double-click time, or any time later (the server's clock wraps).
        time_ += in_.pick<std::uint32_t>({X11Input::kDoubleClickMs, X11Input::kDoubleClickMs + 1, 0,
                                          1, 250, 1000, X11Input::kDoubleClickMs - 1});
        window_->Request();
        window_->GetInput().OnButtonPress(button, x, y, state, time_);
        if (button == 1) {
            left_ = true;
            pressX_ = x;
            pressY_ = y;
        } else if (button == 3) {
            right_ = true;
        }
        pointerX_ = x;
        pointerY_ = y;
    }

    void release()
    {
        if (!graphics_)
            return;
        const unsigned button = in_.pick<std::uint8_t>({1, 1, 3, 2, 4});
        const auto [x, y] = where();
        window_->Request();
        window_->GetInput().OnButtonRelease(button, x, y, modifiers());
        if (button == 1)
            left_ = false;
        else if (button == 3)
            right_ = false;
    }

    void motion()
    {
        if (!graphics_)
            return;
        int x = pointerX_;
        int y = pointerY_;
        if (in_.flag()) {
            x += in_.raw<std::int8_t>();
            const int dy = in_.raw<std::int8_t>();
            y += in_.flag() ? 8 * dy : dy;
        } else {
            std::tie(x, y) = where();
        }
        // Made before the latest warps took effect, or after.
        const unsigned long serial = window_->Serial(static_cast<int>(in_.below(3)));
        window_->GetInput().OnMotion(x, y, modifiers(), serial);
        pointerX_ = x;
        pointerY_ = y;
    }

    // --- Time, the host, the engine ----------------------------------------------------------

    void tick()
    {
        now_ += in_.pick<double>({16.0, 16.0, 200.0, 1000.0, 1200.0, 0.0, 1e9});
        if (graphics_)
            graphics_->OnTimer();
    }

    void hostChange()
    {
        const Steinberg::Vst::ParamID id = in_.below(11) == 10 ? 0x10000 : in_.below(10);
        const double value = in_.pick<double>({0.0, 1.0, 0.5, 0.8125, kNaN, -1.0, 2.0, 0.2, 0.99});
        if (gPlug->setParamNormalized(id, value) != kResultOk)
            fail("setParamNormalized(%u) refused", static_cast<unsigned>(id));
    }

    void meter()
    {
        // As the engine hands it over once per block, on its own thread.
        gPlug->SendParameterValueFromDelegate(
            kMeter, in_.pick<double>({1.0, 0.5, 0.0, 1.0125, -0.5, kNaN, 1e300, 0.999}), false);
    }

    void screenScale()
    {
        if (!graphics_)
            return;
        graphics_->SetScreenScale(in_.pick<float>(
            {2.f, 1.f, 3.f, 4.f, 0.25f, 8.f, 0.f, std::numeric_limits<float>::quiet_NaN()}));
    }

    void restore(const std::vector<std::uint8_t>& bytes)
    {
        auto stream = vst3host::MemoryStream::create(bytes);
        if (gPlug->setState(stream.get()) != kResultOk)
            fail("a state of 96 bytes is refused");
    }

    // A state restored with an editor portion of its own, as a host does with the editor
    // open or closed.
    void restoreEditorSize()
    {
        const auto width = in_.pick<std::int32_t>({815, 2000, 0, 407, 1630, -1, 406});
        const auto height = in_.pick<std::int32_t>({331, 100, 0, 165, 662, 663});
        const auto scale = in_.pick<float>({1.5f, 0.f, 2.4f, 0.6f, 10.f, -1.f, 1.2f,
                                            std::numeric_limits<float>::quiet_NaN(),
                                            std::numeric_limits<float>::infinity()});
        restore(stateBytes(width, height, scale));
    }

    // --- Oracles -----------------------------------------------------------------------------

    void check()
    {
        for (int i = 0; i < kNumParams; ++i) {
            const iplug::IParam* p = gPlug->GetParam(i);
            if (!(p->Value() >= p->GetMin() && p->Value() <= p->GetMax()))
                fail("slot %d is at %g", i, p->Value());
        }

        // Gestures: none opened twice or ended unopened; none open without a control that
        // holds the mouse.
        int open = 0;
        for (const std::string& fault : handler_->gestureFaults()) {
            if (fault.find("never ended") == std::string::npos)
                fail("gesture: %s", fault.c_str());
            ++open;
        }
        const IControl* held = graphics_ ? graphics_->GetCapturedControl() : nullptr;
        if (open > (held ? 1 : 0))
            fail("%d gestures open while %s holds the mouse", open,
                 held ? "a control" : "no control");

        if (!graphics_)
            return;
        for (int i = 0; i < graphics_->NControls(); ++i) {
            const double v = graphics_->GetControl(i)->GetValue();
            if (!(v >= 0.0 && v <= 1.0))
                fail("control %d shows %g", i, v);
        }

        // The pointer: hidden and pinned only while a knob holds it.
        const bool knobHeld = held && dynamic_cast<const IBKnobControl*>(held);
        if (window_->Hidden() != window_->GetInput().IsPinned())
            fail("the pointer is %s but %s", window_->Hidden() ? "hidden" : "shown",
                 window_->GetInput().IsPinned() ? "pinned" : "free");
        if (window_->Hidden() && !knobHeld)
            fail("the pointer stays hidden with no knob held");
        if (!left_ && !right_ && (held || graphics_->IsResizing()))
            fail("no button is down, yet %s",
                 held ? "a control holds the mouse" : "a resize goes on");

        // Sizes within the editor's limits, and the host asked for the window's size.
        const float scale = graphics_->GetDrawScale();
        if (!(scale >= graphics_->GetMinScale() && scale <= graphics_->GetMaxScale()))
            fail("draw scale %g", scale);
        if (graphics_->Width() < 407 || graphics_->Width() > 1630 || graphics_->Height() < 165 ||
            graphics_->Height() > 662)
            fail("editor size %d x %d", graphics_->Width(), graphics_->Height());
        if (gPlug->GetViewWidth() != graphics_->WindowWidth() ||
            gPlug->GetViewHeight() != graphics_->WindowHeight())
            fail("the host was asked for %d x %d; the window is %d x %d", gPlug->GetViewWidth(),
                 gPlug->GetViewHeight(), graphics_->WindowWidth(), graphics_->WindowHeight());
    }

    Input& in_;
    // FUZZ_TRACE=1 shows each event and what the host heard, for reading a reproducer.
    const bool trace_ = std::getenv("FUZZ_TRACE") != nullptr;
    vst3host::Ptr<vst3host::ComponentHandler> handler_;
    std::unique_ptr<IGraphics> graphics_;
    std::unique_ptr<HeadlessWindow> window_;
    double now_ = 1000.0;
    std::uint32_t time_ = 5000;
    bool left_ = false;
    bool right_ = false;
    int pressX_ = 0;
    int pressY_ = 0;
    int pointerX_ = 0;
    int pointerY_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    gResources = std::string(TOVRANE_BUNDLE) + "/Contents/Resources";
    gPlug = new Tovrane(iplug::InstanceInfo{});
    auto host = vst3host::HostApplication::create("Fuzz Host");
    gPlug->initialize(static_cast<Steinberg::Vst::IHostApplication*>(host.get()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    Session(in).run();
    return 0;
}
