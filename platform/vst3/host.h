// VST 3 binary interface: the host's application context and its helper services.
#pragma once

#include "base.h"
#include "vsttypes.h"

namespace Steinberg::Vst {

class IAttributeList;

class IHostApplication : public FUnknown {
public:
    virtual tresult PLUGIN_API getName(String128 name) = 0;
    // Creates an IMessage or IAttributeList: pass that interface's IID as both cid and iid.
    virtual tresult PLUGIN_API createInstance(TUID cid, TUID iid, void** obj) = 0;

    static constexpr InterfaceId iid = makeTuid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
};

class IPlugInterfaceSupport : public FUnknown {
public:
    virtual tresult PLUGIN_API isPlugInterfaceSupported(const TUID iid) = 0;

    static constexpr InterfaceId iid = makeTuid(0x4FB58B9E, 0x9EAA4E0F, 0xAB361C1C, 0xCCB56FEA);
};

class IProgress : public FUnknown {
public:
    using ID = uint64;
    enum ProgressType : uint32 {};

    virtual tresult PLUGIN_API start(ProgressType type, const tchar* optionalDescription,
                                     ID& outID) = 0;
    virtual tresult PLUGIN_API update(ID id, ParamValue normValue) = 0;
    virtual tresult PLUGIN_API finish(ID id) = 0;

    static constexpr InterfaceId iid = makeTuid(0x00C9DC5B, 0x9D904254, 0x91A388C8, 0xB4E91B69);
};

class IStreamAttributes : public FUnknown {
public:
    virtual tresult PLUGIN_API getFileName(String128 name) = 0;
    // Borrowed: the caller must not release it.
    virtual IAttributeList* PLUGIN_API getAttributes() = 0;

    static constexpr InterfaceId iid = makeTuid(0xD6CE2FFC, 0xEFAF4B8C, 0x9E74F1BB, 0x12DA44B4);
};

} // namespace Steinberg::Vst
