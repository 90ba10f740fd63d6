// VST 3 binary interface: host context menus and IComponentHandler3, which creates them.
#pragma once

#include "base.h"
#include "view.h"
#include "vsttypes.h"

#include <cstddef>

namespace Steinberg::Vst {

// One menu entry, shared across the binary interface, so the order and size of its fields are
// fixed.
struct IContextMenuItem {
    enum Flags : int32 {
        kIsSeparator = 1 << 0,
        kIsDisabled = 1 << 1,
        kIsChecked = 1 << 2,
        // The group markers include a second bit: a start is 8 | 2 = 10 and also tests as
        // disabled, an end is 16 | 1 = 17 and also tests as a separator. Compare against the whole
        // mask to recognise a group.
        kIsGroupStart = 1 << 3 | kIsDisabled,
        kIsGroupEnd = 1 << 4 | kIsSeparator,
    };

    String128 name;
    int32 tag;
    int32 flags;
};

// The name fills 128 two-byte characters, 256 bytes, which puts tag at 256 and flags at 260
// without padding.
static_assert(sizeof(IContextMenuItem) == 264 && alignof(IContextMenuItem) == 4);
static_assert(offsetof(IContextMenuItem, tag) == 256 && offsetof(IContextMenuItem, flags) == 260);

class IContextMenuTarget : public FUnknown {
public:
    // Receives the tag of the chosen item, so one target can serve several items as long as their
    // tags differ.
    virtual tresult PLUGIN_API executeMenuItem(int32 tag) = 0;

    static constexpr InterfaceId iid = makeTuid(0x3CDF2E75, 0x85D34144, 0xBF86D36B, 0xD7C4894D);
};

class IContextMenu : public FUnknown {
public:
    using Item = IContextMenuItem;

    virtual int32 PLUGIN_API getItemCount() = 0;
    virtual tresult PLUGIN_API getItem(int32 index, Item& item, IContextMenuTarget** target) = 0;
    virtual tresult PLUGIN_API addItem(const Item& item, IContextMenuTarget* target) = 0;
    virtual tresult PLUGIN_API removeItem(const Item& item, IContextMenuTarget* target) = 0;
    virtual tresult PLUGIN_API popup(UCoord x, UCoord y) = 0;

    static constexpr InterfaceId iid = makeTuid(0x2E93C863, 0x0C9C4588, 0x97DBECF5, 0xAD17817D);
};

class IComponentHandler3 : public FUnknown {
public:
    // paramID may be null; the returned menu belongs to the caller.
    virtual IContextMenu* PLUGIN_API createContextMenu(IPlugView* plugView,
                                                       const ParamID* paramID) = 0;

    static constexpr InterfaceId iid = makeTuid(0x69F11617, 0xD26B400D, 0xA4B6B964, 0x7B6EBBAB);
};

} // namespace Steinberg::Vst
