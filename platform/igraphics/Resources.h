#pragma once

// Where the editor's images and font are found: the resource folder of the bundle that
// holds this module, then the shared folder in the user's music folder, then the name as
// a path.

#include <string>
#include <vector>

namespace iplug::igraphics {

// An image file found for a name at a resolution (1 for NAME, 2 for NAME@2x, ...).
struct BitmapFile {
    std::string path;
    int resolution = 1;
};

class ResourceLocator {
public:
    // Folders searched first and second; an empty one is skipped.
    std::string bundleResources;
    std::string sharedResources;

    // The locator for this module: its bundle's Contents/Resources and
    // <music folder>/<sharedName>/Resources.
    static ResourceLocator ForThisModule(const std::string& sharedName);

    // The path of an existing regular file for name, or "" when there is none. The name's
    // extension must equal type, ignoring case.
    std::string Locate(const std::string& name, const std::string& type) const;

    // The files of an image (PNG or JPEG) at every resolution that exists, in the order to
    // try them for a target resolution: the target first, then 3 if the target is below 3,
    // then downwards. None for a name of another type.
    std::vector<BitmapFile> LocateBitmap(const std::string& name, int targetResolution) const;
};

// The resolutions to try for a target, in order.
std::vector<int> ResolutionOrder(int target);

// The file name of an image at a resolution: "KNOB.png" at 2 is "KNOB@2x.png".
std::string ResolutionName(const std::string& name, int resolution);

// ".../X.vst3/Contents/x86_64-linux/X.so" -> ".../X.vst3/Contents/Resources"; "" for a
// module that does not lie in a bundle's Contents folder.
std::string BundleResourcesFromModulePath(const std::string& modulePath);

// The path of the file that holds this module (dladdr on one of its functions).
std::string ThisModulePath();

// XDG_MUSIC_DIR from the text of a user-dirs.dirs file, with a leading $HOME expanded; ""
// when the file does not set it to an absolute or $HOME-relative path.
std::string ParseMusicDir(const std::string& userDirs, const std::string& home);

// The user's music folder: XDG_MUSIC_DIR from $XDG_CONFIG_HOME/user-dirs.dirs (default
// ~/.config), else ~/Music; "" without a home folder.
std::string UserMusicFolder();

// The extension of name without its dot ("" if none), and the name without it.
std::string FileExtension(const std::string& name);
std::string FileBaseName(const std::string& name);

bool IsRegularFile(const std::string& path);

} // namespace iplug::igraphics
