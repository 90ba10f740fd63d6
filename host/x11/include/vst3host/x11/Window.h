// The host's side of an X11 session for editor tests: a connection, the top-level window a
// plug-in's view is embedded in, pixel read-back, XTest input and pumping the run loop while
// waiting. This header only gathers the units that do each.
#pragma once

#include "vst3host/x11/Connection.h"
#include "vst3host/x11/Image.h"
#include "vst3host/x11/ParentWindow.h"
#include "vst3host/x11/Pointer.h"
#include "vst3host/x11/Pump.h"
