// The error every part of tovrane-render throws: one line for the user, and whether it came
// from the command line itself (exit status 2) or from running it (exit status 1).
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tovrane_render {

class RenderError : public std::runtime_error {
public:
    explicit RenderError(const std::string& message, bool usage = false)
        : std::runtime_error(message), usage_(usage)
    {}
    bool usage() const { return usage_; }

private:
    bool usage_;
};

// A usage error: something on the command line is wrong.
inline RenderError usageError(const std::string& message)
{
    return RenderError(message, true);
}

// A name as shown in messages: control characters (C0, DEL and C1) are escaped as \n, \t,
// \r or \xHH, so a file name cannot move the cursor, clear the screen or break a line.
std::string shown(std::string_view name);
std::string shown(const std::filesystem::path& name);
inline std::string shown(const std::string& name)
{
    return shown(std::string_view(name));
}
inline std::string shown(const char* name)
{
    return shown(std::string_view(name));
}

// Quotes a name or a value for a message.
inline std::string quoted(const std::string& s)
{
    std::string r = "\"";
    r += shown(s);
    r += '"';
    return r;
}

} // namespace tovrane_render
