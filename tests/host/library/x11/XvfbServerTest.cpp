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
        XvfbServer first({.width = 640, .height = 480});
        XvfbServer second({.width = 320, .height = 200, .exportDisplay = false});
        firstName = first.displayName();
        EXPECT_NE(first.displayNumber(), second.displayNumber());
        EXPECT_EQ(displayVariable(), first.displayName()) << "plug-ins find the server";

        Connection a(first.displayName());
        Connection b(second.displayName());
        EXPECT_EQ(std::pair(a.screenWidth(), a.screenHeight()), std::pair(640, 480));
        EXPECT_EQ(std::pair(b.screenWidth(), b.screenHeight()), std::pair(320, 200));
        EXPECT_EQ(a.windowCount(), 0);
    }
    EXPECT_EQ(displayVariable(), before);
    EXPECT_THROW(Connection{firstName}, std::runtime_error) << "the server is gone";
}

TEST(XvfbServer, IsSharedPerScreenSizeWithinTheProcess)
{
    if (!XvfbServer::executable())
        GTEST_SKIP() << XvfbServer::missingMessage();
    auto a = XvfbServer::shared({.width = 800, .height = 600});
    auto b = XvfbServer::shared({.width = 800, .height = 600});
    auto c = XvfbServer::shared({.width = 1024, .height = 600});
    EXPECT_EQ(a, b);
    EXPECT_NE(a->displayName(), c->displayName());
}
