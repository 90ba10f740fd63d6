// The private X servers the window tests run on.
#include "vst3host/x11/Window.h"
#include "vst3host/x11/Xvfb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

using namespace vst3host::x11;

namespace {

// Copies the value, because the pointer from getenv can go stale once the environment changes, and
// keeps an unset variable apart from an empty one.
std::optional<std::string> displayVariable()
{
    const char* d = std::getenv("DISPLAY");
    return d ? std::optional<std::string>(d) : std::nullopt;
}

} // namespace

TEST(XvfbServer, ServersSideBySideGetDisplaysOfTheirOwnAndGiveDisplayBack)
{
    if (!XvfbServer::executable())
        GTEST_SKIP() << XvfbServer::missingMessage();
    const auto before = displayVariable();
    std::string firstName;
    {
        // The unusual size of 641 by 479 is the mark by which this server is recognised at the end
        // of the test. The second server does not export its display, so DISPLAY must still name
        // the first.
        XvfbServer first({.width = 641, .height = 479});
        XvfbServer second({.width = 320, .height = 200, .exportDisplay = false});
        firstName = first.displayName();
        EXPECT_NE(first.displayNumber(), second.displayNumber());
        EXPECT_EQ(displayVariable(), first.displayName()) << "plug-ins find the server";

        // Declared after the servers, so both connections close before the servers stop.
        Connection a(first.displayName());
        Connection b(second.displayName());
        EXPECT_EQ(std::pair(a.screenWidth(), a.screenHeight()), std::pair(641, 479));
        EXPECT_EQ(std::pair(b.screenWidth(), b.screenHeight()), std::pair(320, 200));
        EXPECT_EQ(a.windowCount(), 0);
    }
    // Comparing optionals also covers a variable that was unset at the start: it has to be unset
    // again, not left empty.
    EXPECT_EQ(displayVariable(), before);
    // The server is gone: its display refuses, or already belongs to a server that another
    // test process started meanwhile (the numbers are reused), never one of this size.
    try {
        Connection again(firstName);
        EXPECT_NE(std::pair(again.screenWidth(), again.screenHeight()), std::pair(641, 479))
            << "the server is gone";
    } catch (const std::runtime_error&) {
    }
}

TEST(XvfbServer, IsSharedPerScreenSizeWithinTheProcess)
{
    if (!XvfbServer::executable())
        GTEST_SKIP() << XvfbServer::missingMessage();
    auto a = XvfbServer::shared({.width = 800, .height = 600});
    auto b = XvfbServer::shared({.width = 800, .height = 600});
    // Only the width differs, which is enough to get a server of its own.
    auto c = XvfbServer::shared({.width = 1024, .height = 600});
    EXPECT_EQ(a, b);
    EXPECT_NE(a->displayName(), c->displayName());
}
