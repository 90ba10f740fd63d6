// The host's component handler: records every edit notification and restart request (with
// the thread each came on), and hands out context menus that record what the plug-in puts
// in them and where it pops them up. Nothing is ever shown.
#pragma once

#include "vst3host/Ptr.h"
#include "vst3/contextmenu.h"
#include "vst3/controller.h"

#include <atomic>
#include <iosfwd>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vst3host {

class ContextMenu : public Object<Steinberg::Vst::IContextMenu> {
public:
    struct Popup {
        Steinberg::UCoord x = 0;
        Steinberg::UCoord y = 0;
        bool operator==(const Popup&) const = default;
    };

    explicit ContextMenu(const Steinberg::Vst::ParamID* paramId,
                         Steinberg::IPlugView* view = nullptr);

    Steinberg::int32 PLUGIN_API getItemCount() override;
    Steinberg::tresult PLUGIN_API getItem(Steinberg::int32 index, Item& item,
                                          Steinberg::Vst::IContextMenuTarget** target) override;
    Steinberg::tresult PLUGIN_API addItem(const Item& item,
                                          Steinberg::Vst::IContextMenuTarget* target) override;
    Steinberg::tresult PLUGIN_API removeItem(const Item& item,
                                             Steinberg::Vst::IContextMenuTarget* target) override;
    Steinberg::tresult PLUGIN_API popup(Steinberg::UCoord x, Steinberg::UCoord y) override;

    // The view and parameter the menu was created for (the view is not referenced: compare
    // it, never call it).
    Steinberg::IPlugView* view() const { return view_; }
    bool hasParamId() const { return hasParamId_; }
    Steinberg::Vst::ParamID paramId() const { return paramId_; }
    int popups() const;
    std::vector<Popup> popupPositions() const;
    std::vector<Item> items() const;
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
    Steinberg::IPlugView* view_ = nullptr;
    bool hasParamId_ = false;
    Steinberg::Vst::ParamID paramId_ = 0;
    std::vector<Popup> popups_;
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
        std::thread::id thread{};       // the calling thread; not compared by ==
        bool operator==(const Record& o) const
        {
            return call == o.call && id == o.id && value == o.value && flags == o.flags;
        }
    };
    // One popup of a context menu, with what the menu was created for and held then.
    struct MenuPopup {
        Steinberg::IPlugView* view = nullptr;
        bool hasParamId = false;
        Steinberg::Vst::ParamID paramId = 0;
        Steinberg::UCoord x = 0;
        Steinberg::UCoord y = 0;
        int items = 0;
    };

    static Ptr<ComponentHandler> create() { return make<ComponentHandler>(); }

    // Refuses IComponentHandler3 after setOffersHandler3(false).
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;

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
    // Only beginEdit, performEdit and endEdit, in order.
    std::vector<Record> edits() const;
    // Gesture faults in the records so far, one text each: an endEdit without its beginEdit,
    // a beginEdit while the same parameter's gesture is open, a gesture still open.
    // Empty when every gesture is balanced.
    std::vector<std::string> gestureFaults() const;
    void clear();
    // When false, createContextMenu answers null as a host without menus does.
    void setOffersContextMenus(bool offers);
    // When false, the handler has no IComponentHandler3 at all (queryInterface refuses it),
    // as a host that only implements IComponentHandler and IComponentHandler2.
    void setOffersHandler3(bool offers) { offers3_ = offers; }
    // The menus handed out so far (each kept alive here too).
    std::vector<Ptr<ContextMenu>> contextMenus() const;
    // Every popup of every menu handed out, in the order of the menus.
    std::vector<MenuPopup> menuPopups() const;

private:
    void add(Record r);

    mutable std::mutex mutex_;
    std::vector<Record> records_;
    std::vector<Ptr<ContextMenu>> menus_;
    bool offersMenus_ = true;
    std::atomic<bool> offers3_{true};
};

// For readable test failures: "performEdit(3, 0.25)".
std::ostream& operator<<(std::ostream& out, ComponentHandler::Call call);
std::ostream& operator<<(std::ostream& out, const ComponentHandler::Record& record);

} // namespace vst3host
