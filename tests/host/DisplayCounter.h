// Counts the X connections the process opens: XOpenDisplay is taken over in the test program
// (which exports it), so calls from the bundle come here first and go on to Xlib's own.
#pragma once

namespace tovrane_test {

int displaysOpened();

} // namespace tovrane_test
