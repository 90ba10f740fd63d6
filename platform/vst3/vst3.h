// Our declarations of the VST 3 binary interface for Linux x86-64 (GCC/Clang, non-COM).
// Include root is platform/, so code writes #include "vst3/vst3.h" or one of:
//   base.h        base types (int32, TBool, tresult...), result codes, TUID / makeTuid /
//                 iidEqual / copyTuid, FUnknown, IPluginBase, IBStream, ISizeableStream,
//                 queryInterfaceAs<I>(), PLUGIN_API, SMTG_EXPORT_SYMBOL
//   ustring.h     String128, TChar, copyAsciiToUtf16, copyUtf8ToUtf16, utf16ToUtf8, copyString8
//   vsttypes.h    Vst scalar types (ParamID, ParamValue, SpeakerArrangement...), kRootUnitId
//                 etc., media types, bus directions/types, process modes, sample sizes,
//                 RestartFlags, KnobModes, SpeakerArr (kMono, kStereo, getChannelCount)
//   factory.h     PFactoryInfo, PClassInfo, PClassInfo2, PClassInfoW, IPluginFactory(2,3),
//                 entry-point signatures, ComponentFlags, category strings (kVstAudioEffectClass)
//   component.h   BusInfo, RoutingInfo, IComponent
//   processor.h   ProcessSetup, AudioBusBuffers, ProcessContext, Event, ProcessData,
//                 IParamValueQueue, IParameterChanges, IEventList, IAudioProcessor,
//                 IProcessContextRequirements, IAudioPresentationLatency
//   controller.h  ParameterInfo, UnitInfo, ProgramListInfo, IComponentHandler(2),
//                 IComponentHandlerBusActivation, ViewType::kEditor, IEditController(2),
//                 IUnitInfo, IUnitHandler, IMidiMapping
//   contextmenu.h IContextMenuItem, IContextMenuTarget, IContextMenu, IComponentHandler3
//   message.h     IAttributeList, IMessage, IConnectionPoint
//   host.h        IHostApplication, IPlugInterfaceSupport, IProgress, IStreamAttributes
//   view.h        ViewRect, platform type strings (kPlatformTypeX11EmbedWindowID), IPlugView,
//                 IPlugFrame, IPlugViewContentScaleSupport, Linux::IRunLoop / IEventHandler /
//                 ITimerHandler
// Interfaces declare `static constexpr InterfaceId iid`; pass I::iid wherever a TUID goes.
#pragma once

#include "base.h"
#include "component.h"
#include "contextmenu.h"
#include "controller.h"
#include "factory.h"
#include "host.h"
#include "message.h"
#include "processor.h"
#include "ustring.h"
#include "view.h"
#include "vsttypes.h"
