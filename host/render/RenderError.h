// The error every part of tovrane-render throws: one line for the user, and whether it came
// from the command line itself (exit status 2) or from running it (exit status 1).
#pragma once

#include <stdexcept>
#include <string>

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

// Quotes a name or a value for a message.
inline std::string quoted(const std::string& s)
{
    return "\"" + s + "\"";
}

} // namespace tovrane_render
