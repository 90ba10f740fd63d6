// The host's view wrapper against the fake editor, for everything that needs no X server:
// creation, references, sizes, keys and the content scale.
#include "FakeEditor.h"

#include <gtest/gtest.h>

using namespace Steinberg;
using namespace vst3host;

namespace {

class ViewTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so load() runs again and puts the shared
    // state back to its defaults before the counters are read.
    fake_editor::Instance fake = fake_editor::Instance::load();
};

} // namespace

TEST_F(ViewTest, IsCreatedForTheEditorOnlyAndReleasedWithTheWrapper)
{
    // An unknown view name and a null controller both give a null wrapper, and neither request may
    // show up in viewsCreated.
    EXPECT_EQ(View::create(fake.plugin->controller(), "no such view"), nullptr);
    EXPECT_EQ(View::create(nullptr), nullptr);
    EXPECT_EQ(fake.state->viewsCreated, 0);
    {
        auto view = View::create(*fake.plugin);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(fake.state->viewsAlive, 1);
        // Locals are destroyed in reverse order, so the test's own reference to the frame goes
        // first. The wrapper and the view still hold theirs until the view is torn down.
        auto frame = PlugFrame::create(RunLoop::create());
        EXPECT_EQ(view->setFrame(frame.get()), kResultOk);
        EXPECT_EQ(frame->refCount(), 3u) << "the test, the wrapper and the view";
    }
    EXPECT_EQ(fake.state->viewsAlive, 0);
    EXPECT_EQ(fake.state->removedCalls, 0) << "never attached, so never removed";
}

TEST_F(ViewTest, AModuleWithoutEditorGivesNoView)
{
    auto gain = Module::load(std::filesystem::path(FAKE_BUNDLES) / "FakeGain.vst3");
    auto plugin = Plugin::create(gain);
    EXPECT_EQ(View::create(*plugin), nullptr);
}

TEST_F(ViewTest, AsksWhichPlatformTypesAreSupported)
{
    auto view = View::create(*fake.plugin);
    EXPECT_EQ(view->isPlatformTypeSupported(), kResultTrue);
    for (FIDString other : {kPlatformTypeHWND, kPlatformTypeNSView, kPlatformTypeHIView, ""})
        EXPECT_EQ(view->isPlatformTypeSupported(other), kResultFalse) << other;
    // A refused type opens nothing.
    EXPECT_EQ(view->attached(0x1234ul, kPlatformTypeNSView), kResultFalse);
    EXPECT_FALSE(view->isAttached());
    EXPECT_EQ(fake.state->attachedRefused, 1);
}

TEST_F(ViewTest, PassesSizesBothWays)
{
    auto view = View::create(*fake.plugin);
    const ViewRect initial = view->size();
    EXPECT_EQ(initial.getWidth(), 200);
    EXPECT_EQ(initial.getHeight(), 100);
    EXPECT_EQ(view->canResize(), kResultTrue);

    // On entry right is 2005 and bottom is 17. The width of 2000 is cut to 800 and the height of
    // 10 raised to 50 in the rectangle passed in, while the left edge stays at 5.
    ViewRect proposed{5, 7, 5 + 2000, 7 + 10};
    EXPECT_EQ(view->checkSizeConstraint(proposed), kResultTrue);
    EXPECT_EQ(proposed.left, 5);
    EXPECT_EQ(proposed.getWidth(), 800);
    EXPECT_EQ(proposed.getHeight(), 50);

    EXPECT_EQ(view->onSize({0, 0, 300, 120}), kResultOk);
    EXPECT_EQ(fake.state->onSizeCalls, 1);
    EXPECT_EQ(view->size().getWidth(), 300);
}

TEST_F(ViewTest, ForwardsKeysAndReportsThemUnhandled)
{
    auto view = View::create(*fake.plugin);
    EXPECT_EQ(view->onKeyDown(u'a', 0, 0), kResultFalse);
    EXPECT_EQ(view->onKeyUp(u'a', 0, 0), kResultFalse);
    // One counter serves both directions, so a key down and a key up make 2. The kResultFalse
    // above therefore means unhandled, not undelivered.
    EXPECT_EQ(fake.state->keyCalls, 2);
    EXPECT_EQ(view->onWheel(1.0f), kResultFalse);
    EXPECT_EQ(view->onFocus(true), kResultOk);
}

TEST_F(ViewTest, SetsTheContentScaleOnlyWhereTheViewOffersIt)
{
    {
        auto view = View::create(*fake.plugin);
        ASSERT_TRUE(view->hasContentScaleSupport());
        EXPECT_EQ(view->setContentScaleFactor(2.0f), kResultOk);
        EXPECT_EQ(fake.state->scaleFactor, 2.0f);
    }
    // The flag is changed after the first view is gone and decides for the view created next. The
    // second factor never reaches that view, so scaleCalls stays at 1.
    fake.state->offerContentScale = false;
    auto view = View::create(*fake.plugin);
    EXPECT_FALSE(view->hasContentScaleSupport());
    EXPECT_EQ(view->setContentScaleFactor(1.5f), kNoInterface);
    EXPECT_EQ(fake.state->scaleCalls, 1);
}
