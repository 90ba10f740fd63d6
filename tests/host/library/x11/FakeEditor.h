// The fake module with an editor view, loaded through the host library as a host loads a
// plug-in, and the state its view shares with the tests.
#pragma once

#include "FakeEditorHooks.h"
#include "vst3host/vst3host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace fake_editor {

struct Instance {
    std::shared_ptr<vst3host::Module> module;
    FakeEditorState* state = nullptr;
    vst3host::Ptr<vst3host::ComponentHandler> handler;
    std::unique_ptr<vst3host::Plugin> plugin;

    // Loads the module and creates the effect, with the view's state back at its defaults.
    static Instance load()
    {
        Instance i;
        i.module = vst3host::Module::load(std::filesystem::path(FAKE_BUNDLES) / "FakeEditor.vst3");
        auto function = reinterpret_cast<FakeEditorStateFunction>(i.module->symbol("FakeEditor"));
        EXPECT_NE(function, nullptr);
        i.state = function();
        *i.state = FakeEditorState{};
        i.handler = vst3host::ComponentHandler::create();
        vst3host::PluginOptions options;
        options.handler = i.handler;
        i.plugin = vst3host::Plugin::create(i.module, options);
        return i;
    }
};

} // namespace fake_editor
