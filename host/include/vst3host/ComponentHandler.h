// The host's component handler: records every edit notification and restart request, and
// hands out context menus that record what the plug-in puts in them.
#pragma once

#include "vst3host/Ptr.h"
#include "vst3/contextmenu.h"
#include "vst3/controller.h"

#include <mutex>
#include <string>
#include <vector>

namespace vst3host {

class ContextMenu : public Object<Steinberg::Vst::IContextMenu> {
public:
    explicit ContextMenu(const Steinberg::Vst::ParamID* paramId);

    Steinberg::int32 PLUGIN_API getItemCount() override;
    Steinberg::tresult PLUGIN_API getItem(Steinberg::int32 index, Item& item,
                                          Steinberg::Vst::IContextMenuTarget** target) override;
    Steinberg::tresult PLUGIN_API addItem(const Item& item,
                                          Steinberg::Vst::IContextMenuTarget* target) override;
    Steinberg::tresult PLUGIN_API removeItem(const Item& item,
                                             Steinberg::Vst::IContextMenuTarget* target) override;
    Steinberg::tresult PLUGIN_API popup(Steinberg::UCoord x, Steinberg::UCoord y) override;

    bool hasParamId() const { return hasParamId_; }
    Steinberg::Vst::ParamID paramId() const { return paramId_; }
    int popups() const;
    // Runs an item's target as if the user had chosen it.
    Steinberg::tresult choose(Steinberg::int32 index);

protected:
    ~ContextMenu() override;

private:
    struct Entry {
        Item item;
        Steinberg::Vst::IContextMenuTarget* target;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    bool hasParamId_ = false;
    Steinberg::Vst::ParamID paramId_ = 0;
    int popups_ = 0;
};

class ComponentHandler
    : public Object<Steinberg::Vst::IComponentHandler, Steinberg::Vst::IComponentHandler2,
                    Steinberg::Vst::IComponentHandler3> {
public:
    enum class Call {
        BeginEdit,
        PerformEdit,
        EndEdit,
        RestartComponent,
        SetDirty,
        RequestOpenEditor,
        StartGroupEdit,
        FinishGroupEdit,
        CreateContextMenu
    };
    struct Record {
        Call call;
        Steinberg::Vst::ParamID id = 0; // edits and context menus
        double value = 0.0;             // performEdit
        Steinberg::int32 flags = 0;     // restartComponent; setDirty's state
        bool operator==(const Record&) const = default;
    };

    static Ptr<ComponentHandler> create() { return make<ComponentHandler>(); }

    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                              Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override;
    Steinberg::tresult PLUGIN_API setDirty(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API requestOpenEditor(Steinberg::FIDString name) override;
    Steinberg::tresult PLUGIN_API startGroupEdit() override;
    Steinberg::tresult PLUGIN_API finishGroupEdit() override;
    Steinberg::Vst::IContextMenu* PLUGIN_API
    createContextMenu(Steinberg::IPlugView* view, const Steinberg::Vst::ParamID* paramId) override;

    std::vector<Record> records() const;
    void clear();
    // When false, createContextMenu answers null as a host without menus does.
    void setOffersContextMenus(bool offers);
    // The menus handed out so far (each kept alive here too).
    std::vector<Ptr<ContextMenu>> contextMenus() const;

private:
    void add(const Record& r);

    mutable std::mutex mutex_;
    std::vector<Record> records_;
    std::vector<Ptr<ContextMenu>> menus_;
    bool offersMenus_ = true;
};

} // namespace vst3host
