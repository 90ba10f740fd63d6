// Callbacks of the host's run loop as small objects: a descriptor's readiness and a timer.
#pragma once

#include "vst3host/Ptr.h"
#include "vst3/view.h"

#include <functional>
#include <utility>

namespace tovrane_play {

class FdHandler : public vst3host::Object<Steinberg::Linux::IEventHandler> {
public:
    explicit FdHandler(std::function<void()> ready) : ready_(std::move(ready)) {}
    void PLUGIN_API onFDIsSet(Steinberg::Linux::FileDescriptor) override { ready_(); }

private:
    std::function<void()> ready_;
};

class TimerHandler : public vst3host::Object<Steinberg::Linux::ITimerHandler> {
public:
    explicit TimerHandler(std::function<void()> due) : due_(std::move(due)) {}
    void PLUGIN_API onTimer() override { due_(); }

private:
    std::function<void()> due_;
};

} // namespace tovrane_play
