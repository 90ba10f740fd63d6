// tovrane-make-presets DIR: writes the factory presets into DIR as .vstpreset files, one per
// row of the table, and removes the .vstpreset files there that the table no longer has.
#include "FactoryPresets.h"

#include "vst3host/Error.h"
#include "vst3host/Preset.h"

#include <cstdio>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

vst3host::Preset presetFile(const tovrane_presets::FactoryPreset& p)
{
    vst3host::Preset file;
    for (size_t i = 0; i < file.classId.size(); ++i)
        file.classId[i] = static_cast<char>(tovrane_presets::kClassId[i]);
    const auto state = tovrane_presets::storedState(p);
    file.component.assign(state.begin(), state.end());
    file.controller = file.component; // one object is component and controller
    file.info = vst3host::PresetInfo{tovrane_presets::kPluginName, tovrane_presets::kCategory,
                                     p.name, p.comment};
    return file;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: tovrane-make-presets DIR\n");
        return 2;
    }
    const fs::path dir = argv[1];
    try {
        fs::create_directories(dir);
        std::set<fs::path> written;
        for (auto& p : tovrane_presets::factoryPresets()) {
            const fs::path file = dir / tovrane_presets::fileName(p);
            vst3host::writePreset(file, presetFile(p));
            written.insert(file);
        }
        for (auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".vstpreset" && !written.count(e.path()))
                fs::remove(e.path());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tovrane-make-presets: %s\n", e.what());
        return 1;
    }
    return 0;
}
