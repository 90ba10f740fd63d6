// IPlugVST3 as the edit controller: the host parameters exported from the slots, their
// texts and values, user edits from the editor, and the root unit.

#include "IPlugGuard.h"
#include "IPlugVST3.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace iplug {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Indexed by BypassListIndex, so the order matters: entry 0 is the text for normalized 0.0 and
// entry 1 the text for 1.0. Parsing in getParamValueByString relies on the same order.
const char* const kBypassTexts[2] = {"off", "on"};

// dst must have room for a whole String128, since the capacity of 128 UTF-16 units is fixed here
// and not taken from the caller.
void CopyToString128(TChar* dst, const std::string& text)
{
    Steinberg::copyUtf8ToUtf16(dst, 128, text);
}

// Out-of-range input is clamped first, so the result is a valid index into kBypassTexts. For
// example 0.49 gives 0, while 0.5 and 1.7 give 1.
int BypassListIndex(double normalized)
{
    // A two-entry list: the lower half is "off", the upper half "on".
    return Clamp01(normalized) >= 0.5 ? 1 : 0;
}

} // namespace

// --- Host parameters --------------------------------------------------------------------

void IPlugVST3::CreateHostParameters()
{
    // Starting from an empty list lets a repeated call rebuild it without duplicates. Pointers
    // obtained earlier from FindHostParameter dangle after this.
    mHostParameters.clear();

    // Only non-instruments get a bypass parameter, and it comes first. Host indices are then one
    // ahead of slot indices: index 0 is bypass and index 1 is the slot with ID 0. For an
    // instrument the two agree.
    if (!IsInstrument()) {
        // paramIdx keeps its default of -1, which the other methods test to tell bypass from a
        // slot.
        auto bypass = std::make_unique<HostParameter>();
        bypass->info.id = kBypassParamID;
        CopyToString128(bypass->info.title, "Bypass");
        bypass->info.stepCount = 1;
        bypass->info.defaultNormalizedValue = 0.0;
        bypass->info.unitId = kRootUnitId;
        bypass->info.flags =
            ParameterInfo::kCanAutomate | ParameterInfo::kIsList | ParameterInfo::kIsBypass;
        bypass->normalized.store(0.0);
        mHostParameters.push_back(std::move(bypass));
    }

    for (int i = 0; i < NParams(); ++i) {
        const IParam* param = GetParam(i);
        auto host = std::make_unique<HostParameter>();
        host->paramIdx = i;
        ParameterInfo& info = host->info;
        // The ID is the slot index itself, which lets ApplyParameterChanges and the editor calls
        // convert between the two with a plain cast.
        info.id = static_cast<ParamID>(i);
        CopyToString128(info.title, param->GetName());

        // A slot whose current value has its own display text gets empty units, so the label is
        // not appended to a word. This is decided once, from the value held while the list is
        // built.
        const char* text = param->GetDisplayText(param->Value());
        CopyToString128(info.units, (text && *text) ? "" : param->GetLabel());

        // A step count of 0 means continuous in VST 3. Otherwise it is the number of steps, one
        // less than the number of values: a range of 0 to 3 gives 3 steps for four values.
        info.stepCount = param->Type() == IParam::kTypeDouble
                             ? 0
                             : static_cast<int32>(std::floor(param->GetMax() - param->GetMin()));
        info.defaultNormalizedValue = param->GetDefault(true);
        info.unitId = kRootUnitId;
        info.flags = param->GetCanAutomate() ? ParameterInfo::kCanAutomate : 0;
        if (param->Type() == IParam::kTypeEnum)
            info.flags |= ParameterInfo::kIsList;
        host->normalized.store(info.defaultNormalizedValue);
        mHostParameters.push_back(std::move(host));
    }
}

// Linear search by ID, because an ID is not a position in the list once bypass is in front. The
// result is null for an unknown ID; otherwise it stays owned by mHostParameters.
IPlugVST3::HostParameter* IPlugVST3::FindHostParameter(ParamID id) const
{
    for (const auto& host : mHostParameters) {
        if (host->info.id == id)
            return host.get();
    }
    return nullptr;
}

void IPlugVST3::SetHostParameterNormalized(ParamID id, double normalized)
{
    // An unknown ID is ignored. Relaxed order is enough because the value stands alone and
    // publishes no other data.
    if (HostParameter* host = FindHostParameter(id))
        host->normalized.store(Clamp01(normalized), std::memory_order_relaxed);
}

int32 PLUGIN_API IPlugVST3::getParameterCount()
{
    return static_cast<int32>(mHostParameters.size());
}

tresult PLUGIN_API IPlugVST3::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
    if (paramIndex < 0 || paramIndex >= getParameterCount())
        return kResultFalse;
    info = mHostParameters[paramIndex]->info;
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                    String128 string)
{
    if (!string)
        return kInvalidArgument;
    const HostParameter* host = FindHostParameter(id);
    if (!host)
        return kResultFalse;

    // Building the text may allocate, and no exception may cross the binary interface, so the work
    // runs inside CatchAll, which turns a throw into an error code.
    return CatchAll([&] {
        std::string text;
        if (host->paramIdx < 0)
            text = kBypassTexts[BypassListIndex(valueNormalized)];
        else
            GetParam(host->paramIdx)->GetDisplay(valueNormalized, true, text);
        CopyToString128(string, text);
        return kResultOk;
    });
}

tresult PLUGIN_API IPlugVST3::getParamValueByString(ParamID id, TChar* string,
                                                    ParamValue& valueNormalized)
{
    if (!string)
        return kInvalidArgument;
    const HostParameter* host = FindHostParameter(id);
    if (!host)
        return kResultFalse;

    return CatchAll([&] {
        const std::string text = Steinberg::utf16ToUtf8(string);
        if (host->paramIdx < 0) {
            // The match is exact and case-sensitive: "on" gives 1.0, while "On" is refused and
            // leaves valueNormalized untouched.
            for (int i = 0; i < 2; ++i) {
                if (text == kBypassTexts[i]) {
                    valueNormalized = static_cast<double>(i);
                    return kResultOk;
                }
            }
            return kResultFalse;
        }

        const IParam* param = GetParam(host->paramIdx);
        // Two conversions: the text is read as a plain value, which is then mapped onto the slot's
        // normalized range.
        valueNormalized = param->ToNormalized(param->StringToValue(text.c_str()));
        return kResultOk;
    });
}

// An unknown ID gets its value back unchanged, as there is no error code to return. Bypass snaps
// to its list index, so 0.7 becomes 1.0.
ParamValue PLUGIN_API IPlugVST3::normalizedParamToPlain(ParamID id, ParamValue valueNormalized)
{
    const HostParameter* host = FindHostParameter(id);
    if (!host)
        return valueNormalized;
    if (host->paramIdx < 0)
        return static_cast<double>(BypassListIndex(valueNormalized));
    return GetParam(host->paramIdx)->FromNormalized(valueNormalized);
}

ParamValue PLUGIN_API IPlugVST3::plainParamToNormalized(ParamID id, ParamValue plainValue)
{
    const HostParameter* host = FindHostParameter(id);
    if (!host)
        return plainValue;
    if (host->paramIdx < 0)
        return Clamp01(plainValue);
    return GetParam(host->paramIdx)->ToNormalized(plainValue);
}

ParamValue PLUGIN_API IPlugVST3::getParamNormalized(ParamID id)
{
    const HostParameter* host = FindHostParameter(id);
    return host ? host->normalized.load(std::memory_order_relaxed) : 0.0;
}

// Takes a value from the host, so unlike SendParameterValueFromUI it neither calls performEdit,
// which would echo the change back, nor runs OnParamChange.
tresult PLUGIN_API IPlugVST3::setParamNormalized(ParamID id, ParamValue value)
{
    HostParameter* host = FindHostParameter(id);
    if (!host)
        return kResultFalse;

    const double normalized = Clamp01(value);
    host->normalized.store(normalized, std::memory_order_relaxed);
    // The slot is set before the editor is told. For bypass only the host-side value changes here;
    // mBypassed, which processing reads, is not written.
    if (host->paramIdx >= 0) {
        GetParam(host->paramIdx)->SetNormalized(normalized);
        SendParameterValueFromDelegate(host->paramIdx, normalized, true);
    }
    return kResultOk;
}

tresult PLUGIN_API IPlugVST3::setComponentHandler(IComponentHandler* handler)
{
    if (handler == mComponentHandler)
        return kResultTrue;
    // The new handler is referenced before the old one is released, and the member is replaced
    // last. Null is accepted and just drops the held reference.
    if (handler)
        handler->addRef();
    if (mComponentHandler)
        mComponentHandler->release();
    mComponentHandler = handler;
    return kResultTrue;
}

IPlugView* PLUGIN_API IPlugVST3::createView(FIDString name)
{
    if (!name || std::strcmp(name, ViewType::kEditor) != 0)
        return nullptr;
    IPlugView* view = nullptr;
    // The result code is discarded because the caller only sees the pointer: if CreatePlugView
    // throws, view is still null.
    CatchAll([&] {
        view = CreatePlugView();
        return kResultOk;
    });
    return view;
}

void IPlugVST3::SendParameterValueFromUI(int paramIdx, double normalized)
{
    IParam* param = GetParam(paramIdx);
    if (!param)
        return;
    normalized = Clamp01(normalized);
    // Slot and host-side value are both updated before performEdit, so a host that calls
    // getParamNormalized from inside that call already reads the new value. Without a handler the
    // edit still takes effect locally.
    param->SetNormalized(normalized);
    SetHostParameterNormalized(static_cast<ParamID>(paramIdx), normalized);
    if (mComponentHandler)
        mComponentHandler->performEdit(static_cast<ParamID>(paramIdx), normalized);
    OnParamChange(paramIdx);
}

void IPlugVST3::BeginInformHostOfParamChangeFromUI(int paramIdx)
{
    // GetParam serves as the index check, so an edit gesture is not opened for a slot that does
    // not exist. The end call applies the same test, which keeps the pairs matched.
    if (mComponentHandler && GetParam(paramIdx))
        mComponentHandler->beginEdit(static_cast<ParamID>(paramIdx));
}

void IPlugVST3::EndInformHostOfParamChangeFromUI(int paramIdx)
{
    if (mComponentHandler && GetParam(paramIdx))
        mComponentHandler->endEdit(static_cast<ParamID>(paramIdx));
}

// --- IUnitInfo: the root unit only, no program lists ----------------------------------------

int32 PLUGIN_API IPlugVST3::getUnitCount()
{
    return 1;
}

tresult PLUGIN_API IPlugVST3::getUnitInfo(int32 unitIndex, UnitInfo& info)
{
    if (unitIndex != 0)
        return kResultFalse;
    // The same unit ID that CreateHostParameters gives every parameter, so each one belongs to
    // this unit.
    info.id = kRootUnitId;
    info.parentUnitId = kNoParentUnitId;
    CopyToString128(info.name, "Root");
    info.programListId = kNoProgramListId;
    return kResultTrue;
}

int32 PLUGIN_API IPlugVST3::getProgramListCount()
{
    return 0;
}

tresult PLUGIN_API IPlugVST3::getProgramListInfo(int32, ProgramListInfo&)
{
    return kResultFalse;
}

tresult PLUGIN_API IPlugVST3::getProgramName(ProgramListID, int32, String128)
{
    return kResultFalse;
}

tresult PLUGIN_API IPlugVST3::getProgramInfo(ProgramListID, int32, CString, String128)
{
    return kResultFalse;
}

tresult PLUGIN_API IPlugVST3::hasProgramPitchNames(ProgramListID, int32)
{
    return kResultFalse;
}

tresult PLUGIN_API IPlugVST3::getProgramPitchName(ProgramListID, int32, int16, String128)
{
    return kResultFalse;
}

UnitID PLUGIN_API IPlugVST3::getSelectedUnit()
{
    return kRootUnitId;
}

// Accepts any ID without storing it; getSelectedUnit keeps answering the root unit.
tresult PLUGIN_API IPlugVST3::selectUnit(UnitID)
{
    return kResultTrue;
}

// The refusal leaves the caller's unit ID unwritten.
tresult PLUGIN_API IPlugVST3::getUnitByBus(MediaType, BusDirection, int32, int32, UnitID&)
{
    return kResultFalse;
}

tresult PLUGIN_API IPlugVST3::setUnitProgramData(int32, int32, IBStream*)
{
    return kResultFalse;
}

} // namespace iplug
