// The error every part of tovrane-render throws: the command-line tools' shared error, with
// its usage flag (exit status 2) and the helpers that show names in messages.
#pragma once

#include "tovrane_settings/Error.h"

namespace tovrane_render {

using RenderError = tovrane_settings::Error;
using tovrane_settings::isStandardStream;
using tovrane_settings::quoted;
using tovrane_settings::shown;
using tovrane_settings::shownOutput;
using tovrane_settings::usageError;

} // namespace tovrane_render
