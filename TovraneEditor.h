#pragma once

// Tovrane's editor: its size, redraw rate and initial draw scale, the control table, and the
// graphics-creation and layout functions the plug-in installs.
//
// The control table is the one place that says where each control sits, which image it
// shows and which slot it drives: the layout function reads it, the editor tests lay out
// from it, and tools/make_artwork.py draws the panel around it (it reads the rows below,
// one per line).

#include "TovraneParams.h"

namespace iplug::igraphics {
class IGraphics;
class IGEditorDelegate;
} // namespace iplug::igraphics

// Size in editor units, redraw rate and initial draw scale.
inline constexpr int kEditorWidth = 815;
inline constexpr int kEditorHeight = 331;
inline constexpr int kEditorFPS = 60;
inline constexpr float kEditorScale = 1.2f;

enum class ControlKind { Knob, Switch, Meter };

struct ControlRow {
    ControlKind kind;
    float x;
    float y;
    const char* image;
    int frames;
    int param;
    double gearing; // knob heights of drag over the whole range; knobs only
};

// The controls after the background, in drawing order.
// clang-format off
inline constexpr ControlRow kControlTable[] = {
    // kind               x    y    image       frames  slot                gearing
    {ControlKind::Knob,   388, 46,  "KNOB.png", 81,     kInputGain,         4.0},
    {ControlKind::Knob,   389, 200, "KNOB.png", 81,     kOutput,            4.0},
    {ControlKind::Knob,   509, 46,  "KNOB.png", 81,     kThreshold,         4.0},
    {ControlKind::Knob,   241, 200, "KNOB.png", 81,     kDCThreshold,       4.0},
    {ControlKind::Knob,   101, 200, "KNOB.png", 81,     kSidechainFilter,   4.0},
    {ControlKind::Knob,   629, 200, "KNOB.png", 81,     kMix,               4.0},
    {ControlKind::Knob,   629, 50,  "TIME.png", 6,      kTimeConstant,      2.0},
    {ControlKind::Switch, 296, 67,  "SW.png",   2,      kBypass,            0.0},
    {ControlKind::Switch, 530, 220, "SW.png",   2,      kExternalSidechain, 0.0},
    {ControlKind::Meter,  132, 47,  "VU.png",   101,    kMeter,             0.0},
};
// clang-format on

// The graphics-creation function: the editor at its size, rate and initial scale.
iplug::igraphics::IGraphics* MakeTovraneGraphics(iplug::igraphics::IGEditorDelegate& delegate);

// The layout function: the corner resizer, the background, the bubble, the font and the
// control table, in that order.
void LayoutTovraneEditor(iplug::igraphics::IGraphics* graphics);
