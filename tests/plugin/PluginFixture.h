/*
 * Takes the plug-in through the VST3 life cycle around a test: the constructor brings it from
 * initialize to processing, process() hands it one prepared block at a time, and the destructor
 * undoes the steps in reverse.
 */
#pragma once

#include "Tovrane.h"

#include "vst3host/ParameterChanges.h"
#include "vst3host/ProcessBuffers.h"

#include <memory>

// One Tovrane instance, initialised and set up as a host would, with stereo buffers for the
// main bus, the sidechain and the output.
struct PluginFixture {
    explicit PluginFixture(double sampleRate = 44100.0, int maxBlock = 512,
                           vst3host::SampleSize size = vst3host::SampleSize::Float64)
        : plug(new Tovrane(iplug::InstanceInfo{})), buffers(size, {2, 2}, {2}, maxBlock)
    {
        plug->initialize(nullptr);
        Steinberg::Vst::ProcessSetup setup{};
        setup.processMode = Steinberg::Vst::kRealtime;
        setup.symbolicSampleSize = static_cast<Steinberg::int32>(size);
        setup.maxSamplesPerBlock = maxBlock;
        setup.sampleRate = sampleRate;
        // Set-up comes before activation, since VST3 allows a new ProcessSetup only while the
        // component is inactive.
        plug->setupProcessing(setup);
        plug->setActive(true);
        plug->setProcessing(true);
    }

    ~PluginFixture()
    {
        plug->setProcessing(false);
        plug->setActive(false);
        plug->terminate();
        plug->release();
    }

    // A copy would shut down and release the same plug-in a second time.
    PluginFixture(const PluginFixture&) = delete;
    PluginFixture& operator=(const PluginFixture&) = delete;

    Steinberg::tresult process(int frames, Steinberg::Vst::IParameterChanges* changes = nullptr)
    {
        return plug->process(buffers.prepare(frames, changes));
    }

    Tovrane* plug;
    vst3host::ProcessBuffers buffers;
};
