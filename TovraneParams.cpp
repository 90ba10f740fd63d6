/*
 * Supplies the plug-in's fixed description and the defaults, ranges and steps of its parameters.
 * OnParamChange converts these units for the engine, so a new range here also changes what the
 * audio code receives.
 */
#include "TovraneParams.h"

#include "IPluginBase.h"
#include "TovraneEditor.h"

// Built on the first call and shared by every instance. The latency of 64 must match the dry
// path's delay in ProcessBlock. The size limits are half and double the editor's: 815 gives 407
// and 1630.
const iplug::Config& PluginConfig()
{
    // clang-format off
    static const iplug::Config config(
        kNumParams,                                          // parameter slots
        1,                                                   // presets
        "1-1 1.1-1 1.2-1 1.2-2 2.1-1 2.1-2 2-2 2.2-2",      // channel I/O
        "Tovrane",                                           // plug-in name
        "Tovrane",                                           // product name
        "Quillhaven",                                        // manufacturer
        0x00010000,                                          // version 1.0.0
        iplug::MakeFourCC("TOV1"),                           // unique ID
        iplug::MakeFourCC("Qlhv"),                           // manufacturer ID
        64,                                                  // latency
        false, false, false,                                 // MIDI in, MIDI out, MPE
        true,                                                // state as a chunk
        iplug::kPlugTypeEffect,
        true,                                                // editor
        kEditorWidth, kEditorHeight,                         // editor size
        407, 1630, 165, 662,                                 // editor size limits
        false,                                               // host may resize
        "com.Quillhaven.vst3.Tovrane");
    // clang-format on
    return config;
}

void InitParams(iplug::IPluginBase& plug)
{
    // OnParamChange adds 12 dB, so the default of -18 becomes -6 dB, a factor of about 0.501. The
    // factor stays above zero even at -96, which ProcessBlock needs because it divides by it.
    plug.GetParam(kInputGain)->InitDouble("Input Gain", -18.0, -96.0, 0.0, 1.0, "dB");
    plug.GetParam(kOutput)->InitDouble("Output", 0.0, -20.0, 20.0, 0.1, "dB");
    plug.GetParam(kThreshold)->InitDouble("Threshold", 0.0, 0.0, 10.0, 0.1);
    plug.GetParam(kDCThreshold)->InitDouble("DC Threshold", 5.0, 0.0, 10.0, 0.1);
    plug.GetParam(kMix)->InitDouble("Mix", 100.0, 0.0, 100.0, 1.0, "%");
    // At 0 Hz ProcessBlock skips the sidechain filter altogether.
    plug.GetParam(kSidechainFilter)->InitDouble("Sidechain Filter", 0.0, 0.0, 1000.0, 1.0, "Hz");
    iplug::IParam* timeConstant = plug.GetParam(kTimeConstant);
    timeConstant->InitInt("Time Constant", 0, 0, 5);
    timeConstant->SetDisplayText(0, "0.2ms - 0.3sec");
    timeConstant->SetDisplayText(1, "0.2ms - 0.8sec");
    timeConstant->SetDisplayText(2, "0.4ms - 2sec");
    timeConstant->SetDisplayText(3, "0.8ms - 5sec");
    timeConstant->SetDisplayText(4, "0.2ms - Auto");
    timeConstant->SetDisplayText(5, "0.4ms - Auto");
    plug.GetParam(kExternalSidechain)->InitInt("External Sidechain", 0, 0, 1);
    // ProcessBlock outputs the processed mix at 1, the default, and the input at 0, while the
    // engine keeps running.
    plug.GetParam(kBypass)->InitInt("Bypass", 1, 0, 1);
}
