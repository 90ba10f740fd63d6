// Errors of the host library.
#pragma once

#include <stdexcept>
#include <string>

namespace vst3host {

enum class ErrorKind {
    BundleMissing,      // the bundle folder does not exist or is not a folder
    LibraryMissing,     // Contents/<arch>-linux/<name>.so does not exist
    LoadFailed,         // dlopen failed; the message carries dlerror()
    EntryPointMissing,  // a required exported function is absent
    ModuleEntryFailed,  // ModuleEntry returned false
    NoFactory,          // GetPluginFactory returned null
    NoAudioEffectClass, // the factory has no "Audio Module Class" entry (or not the one asked for)
    CreateFailed,       // createInstance refused
    InitializeFailed,   // initialize refused
    MissingInterface,   // a required interface is not offered
    PresetMalformed,    // a .vstpreset file that does not hold what its header and list say
    PresetForeign,      // a .vstpreset file for another plug-in class
    PresetIo,           // a .vstpreset file that cannot be read or written
};

class Error : public std::runtime_error {
public:
    Error(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    ErrorKind kind() const { return kind_; }

private:
    ErrorKind kind_;
};

} // namespace vst3host
