#include "vst3host/EditorHostProfile.h"

namespace vst3host {

namespace {

using S = EditorStep;

std::vector<EditorHostProfile> makeProfiles()
{
    std::vector<EditorHostProfile> p;

    // onSize before attached, into an off-screen parent that is moved on screen later; the
    // descriptor handler is called on every idle, readable or not; the parent has a visual of
    // its own; the user may drag the window frame to any size.
    EditorHostProfile reaper;
    reaper.name = "REAPER";
    reaper.hosts = "REAPER";
    reaper.opening = {S::SetFrame,          S::GetSize,  S::CreateParentOffScreen, S::MapParent,
                      S::OnSizeFromGetSize, S::Attached, S::ReparentOnScreen};
    reaper.frame.onSizeInsideResize = true;
    reaper.loop.descriptorCalls = DescriptorCalls::EveryPass;
    reaper.argbParent = true;
    reaper.userResizesFrame = true;
    p.push_back(reaper);

    // A content scale of its own; the parent goes before removed.
    EditorHostProfile bitwig;
    bitwig.name = "Bitwig";
    bitwig.hosts = "Bitwig Studio";
    bitwig.opening = {S::SetFrame,     S::SetContentScale, S::GetSize, S::CanResize,
                      S::CreateParent, S::MapParent,       S::Attached};
    bitwig.closing = EditorClosing::DestroyParentFirst;
    bitwig.frame.onSizeInsideResize = true;
    bitwig.contentScale = 2.f;
    p.push_back(bitwig);

    // Bitwig 3 called no descriptor handler, only timers.
    EditorHostProfile bitwig3 = bitwig;
    bitwig3.name = "Bitwig3";
    bitwig3.hosts = "Bitwig Studio 3";
    bitwig3.loop.descriptorCalls = DescriptorCalls::Never;
    bitwig3.contentScale = 1.f;
    p.push_back(bitwig3);

    // Attached into a parent that is not mapped yet, a zero rectangle to constrain, size
    // requests granted without onSize, the run loop only through the frame, descriptors
    // watched for reading and writing, closing by hiding.
    EditorHostProfile carla;
    carla.name = "Carla";
    carla.hosts = "Carla, LMMS, Zrythm 1";
    carla.opening = {S::CanResize,
                     S::SetFrame,
                     S::CreateParent,
                     S::Attached,
                     S::GetSize,
                     S::CheckSizeConstraintZero,
                     S::SizeParentFromGetSize,
                     S::MapParent};
    carla.closing = EditorClosing::HideThenInstanceGoes;
    carla.loop.descriptorCalls = DescriptorCalls::ReadableOrWritable;
    carla.loop.callsPerPass = 50;
    carla.hidesOnClose = true;
    p.push_back(carla);

    // No content scale; a request made inside another answers false.
    EditorHostProfile qtractor;
    qtractor.name = "Qtractor";
    qtractor.hosts = "Qtractor";
    qtractor.opening = {S::SetFrame, S::GetSize, S::CreateParent, S::MapParent, S::Attached};
    qtractor.frame.onSizeInsideResize = true;
    qtractor.frame.refuseNestedResize = true;
    p.push_back(qtractor);

    // Everything asked before attached; onSize inside resizeView; the child is mapped only
    // once its XEmbed information says so.
    EditorHostProfile juce;
    juce.name = "JUCE";
    juce.hosts = "Tracktion Waveform, Zrythm 2, pluginval and other JUCE hosts";
    juce.opening = {S::SetFrame,     S::SetContentScale, S::GetSize, S::CanResize,
                    S::CreateParent, S::MapParent,       S::Attached};
    juce.frame.onSizeInsideResize = true;
    juce.contentScale = 1.f;
    juce.needsXEmbedMapped = true;
    p.push_back(juce);

    // Steinberg's editorhost: sizes asked before any window exists, attached once the window
    // is mapped, the child's XEmbed information checked at its creation, getSize asked inside
    // resizeView (an equal size ends it), the frame let go before removed.
    EditorHostProfile editorhost;
    editorhost.name = "editorhost";
    editorhost.hosts = "Steinberg's editorhost (VST 3 SDK)";
    editorhost.opening = {S::GetSize,      S::CanResize, S::SetFrame,
                          S::CreateParent, S::MapParent, S::Attached};
    editorhost.closing = EditorClosing::SetFrameNullThenRemoved;
    editorhost.frame.onSizeInsideResize = true;
    editorhost.frame.askSizeFirst = true;
    editorhost.checksXEmbedAtCreation = true;
    p.push_back(editorhost);

    // The parent is mapped before attached, then its child's XEmbed information looked for.
    EditorHostProfile renoise;
    renoise.name = "Renoise";
    renoise.hosts = "Renoise";
    renoise.opening = {S::SetFrame, S::GetSize, S::CreateParent, S::MapParent, S::Attached};
    renoise.frame.onSizeInsideResize = true;
    renoise.checksXEmbedAtCreation = true;
    p.push_back(renoise);

    // Ardour 7: its GUI scale before attached, getSize twice, onSize inside resizeView;
    // closing hides the window, removed comes when the session closes.
    EditorHostProfile ardour;
    ardour.name = "Ardour";
    ardour.hosts = "Ardour, Mixbus";
    ardour.opening = {S::SetFrame,  S::SetContentScale, S::GetSize,   S::GetSize,
                      S::CanResize, S::CreateParent,    S::MapParent, S::Attached};
    ardour.closing = EditorClosing::HideThenInstanceGoes;
    ardour.frame.onSizeInsideResize = true;
    ardour.contentScale = 1.f;
    ardour.hidesOnClose = true;
    p.push_back(ardour);

    return p;
}

} // namespace

const std::vector<EditorHostProfile>& editorHostProfiles()
{
    static const std::vector<EditorHostProfile> profiles = makeProfiles();
    return profiles;
}

} // namespace vst3host
