/*
 * Builds editors from the two stored functions, one making the IGraphics and one laying out its
 * controls. OpenEditorWindow joins an editor to an X11 window and returns both as one object;
 * DrawEditorPicture paints a temporary editor into a caller's buffer without opening a window. In
 * both, size and scale are set before the layout runs.
 */
#include "IGEditorDelegate.h"

#include "IGraphics.h"
#include "X11Window.h"

#include <cstring>

namespace iplug::igraphics {

namespace {

// The editor and its window; the window goes first.
class EditorWindow final : public iplug::IEditorWindow {
public:
    EditorWindow(std::unique_ptr<IGraphics> graphics, std::unique_ptr<X11Window> window)
        : mGraphics(std::move(graphics)), mWindow(std::move(window))
    {}
    ~EditorWindow() override
    {
        // The window was opened with a reference to the editor, so the editor must outlive it.
        mWindow.reset();
        mGraphics.reset();
    }

    iplug::IOpenEditor& GetEditor() override { return *mGraphics; }
    void SetScreenScale(float scale) override { mGraphics->SetScreenScale(scale); }
    float GetScreenScale() const override { return mGraphics->GetScreenScale(); }
    void SetViewSize(int width, int height) override { mWindow->SetViewSize(width, height); }
    void SetTickHook(std::function<bool()> hook) override { mWindow->SetTickHook(std::move(hook)); }

private:
    std::unique_ptr<IGraphics> mGraphics;
    std::unique_ptr<X11Window> mWindow;
};

// One premultiplied native-endian ARGB pixel as r, g, b, a.
void ToRgba(uint32_t p, unsigned char* out)
{
    const unsigned a = p >> 24;
    for (int c = 0; c < 3; ++c) {
        const unsigned v = (p >> (16 - 8 * c)) & 0xFF;
        // Undoes the premultiplication, rounding to nearest: alpha 128 with a stored 64 gives (64
        // * 255 + 64) / 128 = 128. Alpha 0 has no colour to recover and would divide by zero.
        out[c] = static_cast<unsigned char>(a == 0 ? 0 : a == 255 ? v : (v * 255 + a / 2) / a);
    }
    out[3] = static_cast<unsigned char>(a);
}

} // namespace

IGraphics* IGEditorDelegate::CreateGraphics()
{
    return mMakeGraphicsFunc ? mMakeGraphicsFunc() : nullptr;
}

void IGEditorDelegate::LayoutUI(IGraphics* graphics)
{
    if (mLayoutFunc && graphics)
        mLayoutFunc(graphics);
}

bool IGEditorDelegate::HasEditor() const
{
    return static_cast<bool>(mMakeGraphicsFunc);
}

std::unique_ptr<iplug::IEditorWindow>
IGEditorDelegate::OpenEditorWindow(unsigned long parent, Steinberg::Linux::IRunLoop* runLoop,
                                   float screenScale, const EditorSize& remembered)
{
    std::unique_ptr<IGraphics> graphics(CreateGraphics());
    if (!graphics)
        return nullptr;
    // A remembered size counts only when it is complete; with one part zero the editor keeps the
    // size it was created with.
    if (remembered.width != 0 && remembered.height != 0 && remembered.scale != 0.f)
        graphics->Resize(remembered.width, remembered.height, remembered.scale, true);
    // A host's scale is known before the window exists, so it opens at its pixel size; the
    // screen's own is read through the window's connection.
    if (screenScale > 0.f)
        graphics->SetScreenScale(screenScale);
    std::unique_ptr<X11Window> window = X11Window::Open(*graphics, parent, runLoop);
    if (!window)
        return nullptr;
    if (!(screenScale > 0.f))
        graphics->SetScreenScale(window->SystemScreenScale());
    // Waits until the scale is settled by either route, so controls are created for the scale they
    // will be shown at.
    LayoutUI(graphics.get());
    graphics->OnUIOpen();
    // Moving the pointers leaves the editor at the same address, so the window's reference stays
    // valid.
    return std::make_unique<EditorWindow>(std::move(graphics), std::move(window));
}

bool IGEditorDelegate::DrawEditorPicture(const EditorSize& size, float screenScale, int& width,
                                         int& height, unsigned char* rgba, int rowBytes)
{
    std::unique_ptr<IGraphics> graphics(CreateGraphics());
    if (!graphics)
        return false;
    graphics->Resize(size.width != 0 ? size.width : graphics->Width(),
                     size.height != 0 ? size.height : graphics->Height(),
                     size.scale > 0.f ? size.scale : graphics->GetDrawScale(), false);
    graphics->SetScreenScale(screenScale, false);
    const int w = graphics->PixelWidth();
    const int h = graphics->PixelHeight();
    // Meant to be called twice: without a buffer it reports the pixel size, then with a buffer and
    // that same size it paints. A differing size is refused before anything is written.
    if (!rgba) {
        width = w;
        height = h;
        return true;
    }
    if (width != w || height != h)
        return false;

    LayoutUI(graphics.get());
    // The fresh editor's controls do not yet hold the plug-in's values, so these are put in before
    // painting.
    for (int i = 0; i < NParams(); ++i) {
        if (const IParam* param = GetParam(i))
            graphics->ShowParameterValue(i, param->GetNormalized(), true);
    }
    graphics->SetAllDirty();
    graphics->Draw();

    cairo_surface_t* surface = graphics->GetSurface();
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint32_t p;
            // Source rows are stride bytes apart and target rows rowBytes apart, which must be at
            // least w * 4. Copying the four bytes avoids reading a uint32_t through a byte
            // pointer.
            std::memcpy(&p, data + y * stride + x * 4, 4);
            ToRgba(p, rgba + static_cast<size_t>(y) * static_cast<size_t>(rowBytes) + x * 4);
        }
    }
    return true;
}

} // namespace iplug::igraphics
