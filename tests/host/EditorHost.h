// The built bundle's editor in a real X11 window under a private Xvfb server, opened the way
// Linux hosts open it: a view with a frame that offers the run loop, a parent window sized
// from getSize and following the view's size requests.
#pragma once

#include "TovraneHost.h"

#include "vst3host/x11/XvfbTest.h"

#include <chrono>
#include <memory>
#include <optional>

namespace Steinberg {

inline bool operator==(const ViewRect& a, const ViewRect& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline std::ostream& operator<<(std::ostream& out, const ViewRect& r)
{
    return out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

} // namespace Steinberg

namespace tovrane_test {

using vst3host::PlugFrame;
using vst3host::PlugFrameOptions;
using vst3host::Ptr;
using vst3host::RunLoop;
using vst3host::View;
using vst3host::x11::Connection;
using vst3host::x11::Image;
using vst3host::x11::ParentWindow;
using vst3host::x11::Rect;

// Pixels inside the area that differ between a window's capture and a picture of the same
// size; every pixel of both when the sizes differ.
inline int differences(const Image& shown, const vst3host::Picture& picture, Rect area)
{
    if (shown.width != picture.width || shown.height != picture.height)
        return std::max(shown.width * shown.height, picture.width * picture.height);
    int n = 0;
    const int right = std::min(area.x + area.width, shown.width);
    const int bottom = std::min(area.y + area.height, shown.height);
    for (int y = std::max(area.y, 0); y < bottom; ++y)
        for (int x = std::max(area.x, 0); x < right; ++x) {
            const auto s = shown.at(x, y);
            const std::uint8_t* p = picture.pixel(x, y);
            n += (s.r != p[0] || s.g != p[1] || s.b != p[2]) ? 1 : 0;
        }
    return n;
}

inline int differences(const Image& shown, const vst3host::Picture& picture)
{
    return differences(shown, picture, Rect{0, 0, shown.width, shown.height});
}

inline ViewRect pixelRect(int width, int height)
{
    return ViewRect{0, 0, width, height};
}

// One plug-in instance with its host's editor window.
class HostedEditor {
public:
    HostedEditor(Connection& connection, Ptr<RunLoop> loop,
                 std::unique_ptr<Plugin> plugin = makePlugin())
        : connection_(connection), loop_(std::move(loop)), plugin(std::move(plugin))
    {}
    ~HostedEditor() { close(); }

    // Creates a view with a new frame, as a host does before it opens the editor.
    View& createView(PlugFrameOptions options = {})
    {
        close();
        frame = PlugFrame::create(loop_, options);
        view = View::create(*plugin);
        EXPECT_NE(view, nullptr);
        view->setFrame(frame.get());
        return *view;
    }

    // Opens the view (created when there is none) in the parent, which first takes the size
    // getSize reports, and gives the editor its first redraw ticks, where it asks for the size
    // it opened at.
    tresult open(PlugFrameOptions options = {})
    {
        if (!view)
            createView(options);
        const ViewRect size = view->size();
        if (!parent)
            parent = std::make_unique<ParentWindow>(connection_, size.getWidth(), size.getHeight());
        else
            parent->resize(size.getWidth(), size.getHeight());
        parent->attach(*frame);
        const tresult result = view->attached(parent->id());
        if (result == kResultOk)
            vst3host::x11::pumpFor(*loop_, connection_, std::chrono::milliseconds(40));
        return result;
    }

    // Removes and releases the view, as a host closes its editor window.
    void close()
    {
        view.reset();
        if (parent)
            parent->detach();
    }

    // The plug-in's window within the parent; empty when there is none.
    Rect window() const
    {
        const auto child = parent ? parent->child() : 0;
        return child ? parent->geometryOf(child) : Rect{};
    }
    Image shown() const { return parent->capture(window()); }

    std::optional<vst3host::Picture> picture(float drawScale = 0.f, float screenScale = 1.f)
    {
        return vst3host::editorPicture(plugin->controller(), drawScale, screenScale);
    }

    std::vector<ViewRect> requests() const
    {
        std::vector<ViewRect> r;
        for (const auto& request : frame->resizeRequests())
            r.push_back(request.rect);
        return r;
    }

private:
    Connection& connection_;
    Ptr<RunLoop> loop_;

public:
    std::unique_ptr<Plugin> plugin;
    Ptr<PlugFrame> frame;
    std::unique_ptr<View> view;
    std::unique_ptr<ParentWindow> parent;
};

// Room for the editor at its largest: 1956 × 794 pixels.
class EditorWindowTest : public vst3host::x11::LargeXvfbTest {
protected:
    void SetUp() override
    {
        XvfbTest::SetUp();
        if (IsSkipped())
            return;
        windowsBefore = connection->windowCount();
        clientsBefore = connection->clientCount();
        editor = std::make_unique<HostedEditor>(*connection, loop);
    }

    void TearDown() override
    {
        editor.reset();
        if (connection)
            connection->setResources("");
    }

    // Waits until the window shows the picture, pixel for pixel.
    ::testing::AssertionResult
    showsPicture(HostedEditor& e, const vst3host::Picture& picture,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        int last = -1;
        if (pump([&] { return (last = differences(e.shown(), picture)) == 0; }, timeout))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << last << " pixels differ from the picture (window " << e.window().width << " x "
               << e.window().height << ", picture " << picture.width << " x " << picture.height
               << ")";
    }
    ::testing::AssertionResult showsPicture(const vst3host::Picture& picture)
    {
        return showsPicture(*editor, picture);
    }

    // Waits until the frame has recorded n size requests.
    bool requestsReach(size_t n)
    {
        return pump([&] { return editor->frame->resizeRequests().size() >= n; });
    }

    std::unique_ptr<HostedEditor> editor;
    int windowsBefore = 0;
    int clientsBefore = 0;
};

} // namespace tovrane_test
