/*
 * Turns resource names into paths of files that exist. ForThisModule works out the two search
 * folders from the module's own path and the user's environment and stores them in the locator;
 * the lookups then only read those strings and ask the file system anew on each call. LocateBitmap
 * spells the name for each resolution and hands every spelling to Locate, so images and other
 * files share one search order. Failure travels as an empty string or an empty list, which each
 * step tests before building on it.
 */
#include "Resources.h"

#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace iplug::igraphics {

namespace {

// A name without a slash and a file directly under the root ("/x") both give "".
std::string Dirname(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return "";
    return path.substr(0, slash);
}

std::string Basename(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EqualIgnoringCase(const std::string& a, const std::string& b)
{
    // The size test comes first because std::equal reads as many characters of b as a has. The
    // casts keep bytes above 127 from reaching tolower as negative values, which is undefined.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string HomeFolder()
{
    // An empty HOME counts as unset, and the password database is asked instead.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* result = nullptr;
    // A user without an entry gives 0 with a null result, so both are tested. pw_dir points into
    // buf and is copied into the returned string before buf goes.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return "";
}

// An unreadable file and an empty one both give "", which ParseMusicDir reads as no setting.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::string FileExtension(const std::string& name)
{
    const size_t dot = name.find_last_of('.');
    const size_t slash = name.find_last_of('/');
    // A dot before the last slash belongs to a folder: "a.b/c" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    return name.substr(dot + 1);
}

std::string FileBaseName(const std::string& name)
{
    const std::string ext = FileExtension(name);
    // "KNOB." has an empty extension too, but its dot must still go, hence the look at the last
    // character.
    return ext.empty() && (name.empty() || name.back() != '.')
               ? name
               : name.substr(0, name.size() - ext.size() - 1);
}

bool IsRegularFile(const std::string& path)
{
    // stat follows symbolic links, so a link to a regular file counts and a folder does not.
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string BundleResourcesFromModulePath(const std::string& modulePath)
{
    const std::string archDir = Dirname(modulePath);
    const std::string contents = Dirname(archDir);
    if (archDir.empty() || Basename(contents) != "Contents")
        return "";
    return contents + "/Resources";
}

std::string ThisModulePath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ThisModulePath), &info) == 0 || !info.dli_fname)
        return "";
    return info.dli_fname;
}

std::string ParseMusicDir(const std::string& userDirs, const std::string& home)
{
    std::istringstream lines(userDirs);
    std::string line;
    std::string result;
    while (std::getline(lines, line)) {
        size_t p = line.find_first_not_of(" \t");
        if (p == std::string::npos || line[p] == '#')
            continue;
        static const std::string key = "XDG_MUSIC_DIR";
        // This compares a prefix only; a longer key such as XDG_MUSIC_DIRS falls out below, where
        // "S" stands in place of "=".
        if (line.compare(p, key.size(), key) != 0)
            continue;
        p = line.find_first_not_of(" \t", p + key.size());
        if (p == std::string::npos || line[p] != '=')
            continue;
        p = line.find_first_not_of(" \t", p + 1);
        if (p == std::string::npos || line[p] != '"')
            continue;
        const size_t end = line.find('"', p + 1);
        if (end == std::string::npos)
            continue;
        std::string value = line.substr(p + 1, end - p - 1);
        // $HOME must be the whole value or end at a slash: with home "/home/u", "$HOME/Music"
        // becomes "/home/u/Music", while "$HOMES/x" is skipped as not absolute. A skipped line
        // leaves an earlier valid assignment standing.
        if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
            if (home.empty())
                continue;
            value = home + value.substr(5);
        } else if (value.empty() || value[0] != '/') {
            continue;
        }
        result = value; // the last assignment wins, as in a shell
    }
    return result;
}

std::string UserMusicFolder()
{
    const std::string home = HomeFolder();
    std::string configHome;
    // A relative XDG_CONFIG_HOME is ignored in favour of ~/.config.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        configHome = xdg;
    else if (!home.empty())
        configHome = home + "/.config";

    if (!configHome.empty()) {
        const std::string music = ParseMusicDir(ReadFile(configHome + "/user-dirs.dirs"), home);
        if (!music.empty())
            return music;
    }
    return home.empty() ? "" : home + "/Music";
}

ResourceLocator ResourceLocator::ForThisModule(const std::string& sharedName)
{
    ResourceLocator locator;
    locator.bundleResources = BundleResourcesFromModulePath(ThisModulePath());
    const std::string music = UserMusicFolder();
    // Without this test an empty music folder would give a path starting at the root; left empty,
    // the folder is skipped by Locate.
    if (!music.empty() && !sharedName.empty())
        locator.sharedResources = music + "/" + sharedName + "/Resources";
    return locator;
}

std::string ResourceLocator::Locate(const std::string& name, const std::string& type) const
{
    if (name.empty() || !EqualIgnoringCase(FileExtension(name), type))
        return "";
    for (const std::string* folder : {&bundleResources, &sharedResources}) {
        if (folder->empty())
            continue;
        const std::string path = *folder + "/" + name;
        if (IsRegularFile(path))
            return path;
    }
    // A relative name is resolved here against the working directory of the process.
    return IsRegularFile(name) ? name : "";
}

std::vector<int> ResolutionOrder(int target)
{
    std::vector<int> order{target};
    if (target < 3)
        order.push_back(3);
    // Target 1 starts as {1, 3}; the loop then skips 3, adds 2 and skips 1, giving {1, 3, 2}.
    // Target 4 gives {4, 3, 2, 1}.
    for (int r = std::max(target, 3); r >= 1; --r) {
        if (std::find(order.begin(), order.end(), r) == order.end())
            order.push_back(r);
    }
    return order;
}

std::string ResolutionName(const std::string& name, int resolution)
{
    if (resolution <= 1)
        return name;
    const std::string ext = FileExtension(name);
    return FileBaseName(name) + "@" + std::to_string(resolution) + "x" +
           (ext.empty() ? "" : "." + ext);
}

std::vector<BitmapFile> ResourceLocator::LocateBitmap(const std::string& name,
                                                      int targetResolution) const
{
    std::vector<BitmapFile> files;
    const std::string ext = FileExtension(name);
    // The lowered copy serves only the type test; Locate gets the extension as spelt and ignores
    // case itself.
    std::string lowered = ext;
    for (char& ch : lowered)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const bool decodable = lowered.find("png") != std::string::npos ||
                           lowered.find("jpg") != std::string::npos ||
                           lowered.find("jpeg") != std::string::npos;
    if (name.empty() || !decodable)
        return files;
    for (int resolution : ResolutionOrder(targetResolution)) {
        std::string path = Locate(ResolutionName(name, resolution), ext);
        if (!path.empty())
            files.push_back({std::move(path), resolution});
    }
    return files;
}

} // namespace iplug::igraphics
