/*
 * Turns a loaded module's factory and class data into the JSON text of a VST 3 moduleinfo file.
 * The factory and class list are read once at the start, then streamed out in a fixed order, with
 * strings going through quoted() and flags through boolean().
 */
#include "vst3host/ModuleInfo.h"

#include "vst3/vst3.h"

#include <cstdio>
#include <sstream>

namespace vst3host {

namespace {

std::string quoted(const std::string& s)
{
    std::string out = "\"";
    for (const char c : s) {
        // Unsigned, since a plain char may be negative for UTF-8 bytes and would then pass the
        // test for control characters.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string boolean(bool b)
{
    return b ? "true" : "false";
}

// Empty pieces are dropped: "Fx||Delay|" gives Fx and Delay, and an empty string gives no parts,
// which is written as an empty array.
std::vector<std::string> split(const std::string& s, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, separator))
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

} // namespace

std::string moduleInfoJson(const Module& module)
{
    using Steinberg::PFactoryInfo;
    const FactoryInfo factory = module.factoryInfo();
    const std::vector<ClassInfo> classes = module.classes();
    // The module's version is the first non-empty one among the audio effect classes; it stays
    // empty if none has one.
    std::string version;
    for (const auto& c : classes)
        if (version.empty() && c.category == Steinberg::Vst::kVstAudioEffectClass)
            version = c.version;

    std::ostringstream out;
    out << "{\n";
    out << "  \"Name\": " << quoted(module.bundlePath().stem().string()) << ",\n";
    out << "  \"Version\": " << quoted(version) << ",\n";
    out << "  \"Factory Info\": {\n";
    out << "    \"Vendor\": " << quoted(factory.vendor) << ",\n";
    out << "    \"URL\": " << quoted(factory.url) << ",\n";
    out << "    \"E-Mail\": " << quoted(factory.email) << ",\n";
    out << "    \"Flags\": {\n";
    out << "      \"Unicode\": " << boolean(factory.flags & PFactoryInfo::kUnicode) << ",\n";
    out << "      \"Classes Discardable\": "
        << boolean(factory.flags & PFactoryInfo::kClassesDiscardable) << ",\n";
    out << "      \"Component Non Discardable\": "
        << boolean(factory.flags & PFactoryInfo::kComponentNonDiscardable) << "\n";
    out << "    }\n";
    out << "  },\n";
    out << "  \"Compatibility\": [],\n";
    out << "  \"Classes\": [\n";
    for (std::size_t i = 0; i < classes.size(); ++i) {
        const ClassInfo& c = classes[i];
        out << "    {\n";
        out << "      \"CID\": " << quoted(toHex(c.cid)) << ",\n";
        out << "      \"Category\": " << quoted(c.category) << ",\n";
        out << "      \"Name\": " << quoted(c.name) << ",\n";
        // A class that names no vendor takes the factory's.
        out << "      \"Vendor\": " << quoted(c.vendor.empty() ? factory.vendor : c.vendor)
            << ",\n";
        out << "      \"Version\": " << quoted(c.version) << ",\n";
        out << "      \"SDKVersion\": " << quoted(c.sdkVersion) << ",\n";
        out << "      \"Sub Categories\": [";
        const auto subs = split(c.subCategories, '|');
        for (std::size_t k = 0; k < subs.size(); ++k)
            out << (k ? ", " : "") << quoted(subs[k]);
        out << "],\n";
        out << "      \"Class Flags\": " << c.classFlags << ",\n";
        out << "      \"Cardinality\": " << c.cardinality << ",\n";
        out << "      \"Snapshots\": []\n";
        // JSON allows no comma after the last element.
        out << "    }" << (i + 1 < classes.size() ? "," : "") << "\n";
    }
    out << "  ]\n";
    out << "}\n";
    return out.str();
}

} // namespace vst3host
