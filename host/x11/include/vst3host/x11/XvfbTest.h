// A GoogleTest fixture for tests of a real X11 window: a private Xvfb server (one per
// process), the host's connection to it and a run loop. Tests skip, saying why, when Xvfb
// is not installed.
#pragma once

#include "vst3host/RunLoop.h"
#include "vst3host/x11/Window.h"
#include "vst3host/x11/Xvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace vst3host::x11 {

class XvfbTest : public ::testing::Test {
protected:
    // Override for another screen size.
    virtual XvfbOptions serverOptions() const { return {}; }

    void SetUp() override
    {
        if (!XvfbServer::executable())
            GTEST_SKIP() << XvfbServer::missingMessage();
        server = XvfbServer::shared(serverOptions());
        connection = std::make_unique<Connection>(server->displayName());
        loop = RunLoop::create();
        resetErrors();
    }

    // Runs the loop until done() holds; false when the time ran out.
    bool pump(const std::function<bool()>& done,
              std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        return pumpUntil(*loop, *connection, done, timeout);
    }

    std::shared_ptr<XvfbServer> server;
    std::unique_ptr<Connection> connection;
    Ptr<RunLoop> loop;
};

// A screen of 2048 × 1024, for windows larger than the default screen: a window's pixels are
// read back only where it lies on the screen.
class LargeXvfbTest : public XvfbTest {
protected:
    XvfbOptions serverOptions() const override
    {
        XvfbOptions options;
        options.width = 2048;
        options.height = 1024;
        return options;
    }
};

} // namespace vst3host::x11
