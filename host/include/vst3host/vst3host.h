// The host library: load a .vst3 bundle and drive its audio effect through the VST 3 binary
// interface only.
#pragma once

#include "vst3host/ComponentHandler.h"
#include "vst3host/EditorPicture.h"
#include "vst3host/Error.h"
#include "vst3host/HostApplication.h"
#include "vst3host/MemoryStream.h"
#include "vst3host/Module.h"
#include "vst3host/ParameterChanges.h"
#include "vst3host/PlugFrame.h"
#include "vst3host/Plugin.h"
#include "vst3host/Preset.h"
#include "vst3host/ProcessBuffers.h"
#include "vst3host/Ptr.h"
#include "vst3host/Render.h"
#include "vst3host/RunLoop.h"
#include "vst3host/View.h"
