/*
 * Makes names fit for one-line messages by rewriting control characters byte by byte, and words
 * "-" by whether it stands for an input or an output.
 */
#include "tovrane_settings/Error.h"

#include <cstdio>

namespace tovrane_settings {

namespace {

void escapeByte(std::string& out, unsigned char c)
{
    // Four characters and the terminating null fill the buffer exactly: byte 0x1b becomes "\x1b".
    char buf[5];
    std::snprintf(buf, sizeof buf, "\\x%02x", c);
    out += buf;
}

} // namespace

std::string shown(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (c < 0x20 || c == 0x7f)
            escapeByte(out, c);
        else if (c == 0xc2 && i + 1 < name.size() &&
                 static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                 static_cast<unsigned char>(name[i + 1]) <= 0x9f) {
            // A C1 control character in UTF-8 (U+0080 to U+009F).
            escapeByte(out, c);
            escapeByte(out, static_cast<unsigned char>(name[++i]));
        } else
            out += static_cast<char>(c);
    }
    return out;
}

std::string shown(const std::filesystem::path& name)
{
    return isStandardStream(name) ? "standard input" : shown(std::string_view(name.native()));
}

std::string shownOutput(const std::filesystem::path& name)
{
    return isStandardStream(name) ? "standard output" : shown(std::string_view(name.native()));
}

} // namespace tovrane_settings
