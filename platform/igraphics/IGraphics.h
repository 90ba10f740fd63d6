#pragma once

// The editor: its size in editor units, draw scale and screen scale, the control list with
// the corner resizer and the value bubble, resources, mouse input and drawing into a cairo
// image surface on the redraw timer. The same object serves the X11 window (through an
// IGraphicsPlatform) and the headless picture (without one).

#include "DirtyRegion.h"
#include "IBitmap.h"
#include "IBitmapControls.h"
#include "IBubbleControl.h"
#include "IControl.h"
#include "ICornerResizerControl.h"
#include "IGEditorDelegate.h"
#include "IGraphicsPlatform.h"
#include "IGraphicsStructs.h"
#include "IPluginBase.h"
#include "Resources.h"
#include "Text.h"

#include <cairo.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace iplug::igraphics {

class IGraphics : public IOpenEditor {
public:
    // Milliseconds from an arbitrary start.
    using Clock = std::function<double()>;

    // Limits of the screen scale (pixels per window point).
    static constexpr float kMinScreenScale = iplug::kMinScreenScale;
    static constexpr float kMaxScreenScale = iplug::kMaxScreenScale;

    IGraphics(IGEditorDelegate& delegate, int width, int height, int fps, float scale,
              float minScale, float maxScale);
    // Ends a drag in progress (the host's gesture, a hidden cursor) while the platform is
    // still attached, then detaches the platform.
    virtual ~IGraphics();
    IGraphics(const IGraphics&) = delete;
    IGraphics& operator=(const IGraphics&) = delete;

    IGEditorDelegate& GetDelegate() const { return mDelegate; }

    // --- Size and scale ---
    int Width() const { return mWidth; }
    // The width and height the editor was made with.
    int DefaultWidth() const { return mDefaultWidth; }
    int DefaultHeight() const { return mDefaultHeight; }
    int Height() const { return mHeight; }
    float GetDrawScale() const { return mDrawScale; }
    float GetScreenScale() const { return mScreenScale; }
    // Pixels per editor unit.
    double GetTotalScale() const { return double(mDrawScale) * double(mScreenScale); }
    float GetMinScale() const { return mMinScale; }
    float GetMaxScale() const { return mMaxScale; }
    int FPS() const { return mFPS; }
    // Window points: the whole parts of width x draw scale, height x draw scale.
    int WindowWidth() const;
    int WindowHeight() const;
    // Pixels of the drawing surface: the whole parts of points x screen scale.
    int PixelWidth() const { return mPixelWidth; }
    int PixelHeight() const { return mPixelHeight; }

    // Clamps width and height to the configured limits (both when either is outside) and
    // the scale to its limits; does nothing when all three are unchanged. Otherwise ends any
    // mouse capture, applies them, places the corner resizer again, asks the host for the
    // new size when sizeRequest, resizes the surface and redraws everything.
    void Resize(int width, int height, float scale, bool sizeRequest = true);
    // Sets the screen scale (clamped to 0.5..4; others ignored), asks the host for the
    // current size when sizeRequest, reloads every image for it and redraws everything.
    void SetScreenScale(float scale, bool sizeRequest = true);

    // IOpenEditor
    EditorSize GetEditorSize() const override;
    void ResizeEditor(int width, int height, float scale) override;

    // --- Layout ---
    // The corner resizer: dragging it scales the editor (the layout is not run again).
    void AttachCornerResizer(const IColor& color, const IColor& mouseOverColor,
                             const IColor& dragColor, float size);
    void AttachBackground(const char* fileName);
    void AttachBubbleControl(const IText& text = DEFAULT_TEXT);
    void EnableMouseOver(bool enable) { mMouseOverEnabled = enable; }
    bool MouseOverEnabled() const { return mMouseOverEnabled; }
    // No multi-touch input reaches an X11 child window, so this stays off.
    void EnableMultiTouch(bool enable)
    {
        mMultiTouchEnabled = enable && PlatformSupportsMultiTouch();
    }
    bool MultiTouchEnabled() const { return mMultiTouchEnabled; }
    static constexpr bool PlatformSupportsMultiTouch() { return false; }

    // Finds the font file (type "ttf") and registers it under fontID. False when it cannot
    // be found or read; text in that font is then not drawn.
    bool LoadFont(const char* fontID, const char* fileName);
    // The image for fileName at the screen's resolution (targetScale 0: the screen scale
    // rounded up), from the cache or found and decoded. An empty bitmap when no file is
    // found or none decodes.
    IBitmap LoadBitmap(const char* fileName, int nStates = 1, bool framesAreHorizontal = false,
                       int targetScale = 0);
    // Appends the control to the list, which owns it from then on.
    IControl* AttachControl(IControl* control);

    int NControls() const { return static_cast<int>(mControls.size()); }
    IControl* GetControl(int idx) const;
    ICornerResizerControl* GetCornerResizer() const { return mCornerResizer.get(); }
    IBubbleControl* GetBubbleControl() const { return mBubble.get(); }

    void SetBundleID(const std::string& id) { mBundleID = id; }
    const std::string& GetBundleID() const { return mBundleID; }
    void SetSharedResourcesSubPath(const std::string& name);
    const std::string& GetSharedResourcesSubPath() const { return mSharedResourcesName; }
    void SetResourceLocator(const ResourceLocator& locator);
    const ResourceLocator& GetResourceLocator();

    // --- Values ---
    // Shows a slot's value in its controls at once (plain values are constrained and
    // normalized); a control the user holds keeps its own.
    void ShowParameterValue(int paramIdx, double value, bool normalized);
    // After the layout: drops values published while the editor was closed and shows every
    // slot's current value.
    void OnUIOpen();
    // Gives every other control of the slot a user-changed value.
    void UpdatePeers(IControl* caller, double value);

    // --- Value bubble ---
    // The bubble above the caller (x its centre, y its top edge), or below it near the top.
    void ShowBubbleControl(IControl* caller, float x, float y, const std::string& text,
                           const IRECT& minimumContentBounds);

    // --- Mouse, in editor units ---
    void OnMouseDown(float x, float y, const IMouseMod& mod);
    void OnMouseUp(float x, float y, const IMouseMod& mod);
    void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod);
    void OnMouseDblClick(float x, float y, const IMouseMod& mod);
    void OnMouseWheel(float x, float y, const IMouseMod& mod, float d);
    void OnMouseOver(float x, float y, const IMouseMod& mod);
    void OnMouseOut();

    // The corner resizer when it holds the point, else the last control whose rectangle
    // holds it, else null.
    IControl* GetMouseControl(float x, float y) const;
    IControl* GetCapturedControl() const { return mCapture; }
    bool IsResizing() const { return mResizing; }
    // Ends a knob drag (and a switch's or the meter's press) and unlocks the pointer.
    void ReleaseMouseCapture();
    // Hides the pointer and pins it at the press, for a drag; the platform keeps it so.
    void LockPointer();
    void UnlockPointer();
    bool IsPointerLocked() const { return mPlatform && mPlatform->IsPointerLocked(); }
    ECursor SetMouseCursor(ECursor cursor);
    void StartResizeDrag() { mResizing = true; }
    void EndResizeDrag();

    // --- Timer and drawing ---
    void SetClock(Clock clock) { mClock = std::move(clock); }
    double Now() const { return mClock(); }
    // One redraw tick: applies published values, advances the bubble, and draws what
    // changed. Answers whether anything was drawn; GetUpdatedRects() tells where.
    bool OnTimer();
    const std::vector<PixelRect>& GetUpdatedRects() const { return mUpdated; }
    // Marks an area in editor units for the next redraw.
    void SetDirty(const IRECT& area);
    void SetAllDirty();
    bool IsDirty() const { return !mDirty.Empty(); }
    // Draws whatever is marked now (without values or animations).
    bool Draw();
    // Number of control drawings since creation.
    long DrawCount() const { return mDrawCount; }

    cairo_surface_t* GetSurface() const { return mSurface; }
    // Draws everything and writes the picture as a PNG file.
    bool WritePng(const std::string& path);

    // For controls while they draw: the context with the device (pixel) transform.
    cairo_t* GetContext() const { return mContext; }
    // One frame of a strip, at its 1x size times the total scale, centred in bounds.
    void DrawBitmap(const IBitmap& bitmap, const IRECT& bounds, int frame, EBlend blend);
    // Width and height of text in a style (editor units); zero without its font.
    IRECT MeasureText(const IText& style, const std::string& text);
    // Text aligned in bounds, in editor units; the context's transform is left as found.
    void DrawText(const IText& style, const std::string& text, const IRECT& bounds);

    // The window that shows the editor. It should be closed before the editor; an editor
    // closed first detaches it (IGraphicsPlatform::DetachGraphics).
    void SetPlatform(IGraphicsPlatform* platform) { mPlatform = platform; }
    IGraphicsPlatform* GetPlatform() const { return mPlatform; }

private:
    void ResizeSurface();
    // The pixels an area covers, with one more on every side for what antialiasing and
    // rounding put next to it, within the surface.
    PixelRect ToPixels(const IRECT& area) const;
    void DrawControl(IControl* control, const PixelRect& clip);
    void RescaleAll();

    IGEditorDelegate& mDelegate;
    EditorConfig mConfig;
    const int mDefaultWidth;
    const int mDefaultHeight;
    int mWidth;
    int mHeight;
    int mFPS;
    float mDrawScale;
    float mScreenScale = 1.f;
    float mMinScale;
    float mMaxScale;
    int mPixelWidth = 0;
    int mPixelHeight = 0;

    std::vector<std::unique_ptr<IControl>> mControls;
    std::unique_ptr<ICornerResizerControl> mCornerResizer;
    std::unique_ptr<IBubbleControl> mBubble;
    bool mMouseOverEnabled = false;
    bool mMultiTouchEnabled = false;

    std::string mBundleID;
    std::string mSharedResourcesName;
    std::unique_ptr<ResourceLocator> mLocator;
    FontSet mFonts;

    IControl* mCapture = nullptr;
    IControl* mMouseOver = nullptr;
    bool mResizing = false;
    ECursor mCursor = ECursor::Arrow;

    Clock mClock;
    IGraphicsPlatform* mPlatform = nullptr;

    cairo_surface_t* mSurface = nullptr;
    cairo_t* mContext = nullptr;
    DirtyRegion mDirty;
    std::vector<PixelRect> mUpdated;
    long mDrawCount = 0;
};

// The editor for a plug-in: draw scale limits of half and twice the given scale, screen
// scale 1, and the bundle and shared resource folder from the delegate's configuration.
IGraphics* MakeGraphics(IGEditorDelegate& delegate, int width, int height, int fps, float scale);

} // namespace iplug::igraphics
