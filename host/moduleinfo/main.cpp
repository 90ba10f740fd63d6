// tovrane-moduleinfo BUNDLE FILE: writes the bundle's moduleinfo.json from what its factory
// reports, as the build does after linking the bundle. The file is replaced whole or not at
// all.
#include "vst3host/Error.h"
#include "vst3host/ModuleInfo.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: tovrane-moduleinfo BUNDLE FILE\n");
        return 2;
    }
    try {
        const std::filesystem::path target = argv[2];
        const std::string json = vst3host::moduleInfoJson(*vst3host::Module::load(argv[1]));
        const std::filesystem::path temporary = target.string() + ".part";
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << json;
            out.close();
            if (!out)
                throw std::runtime_error("cannot write " + temporary.string());
        }
        std::filesystem::rename(temporary, target);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tovrane-moduleinfo: error: %s\n", e.what());
        return 1;
    }
    return 0;
}
