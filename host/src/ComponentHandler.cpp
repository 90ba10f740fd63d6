/*
 * Host side of a plug-in's edit notifications and context menus. The edit callbacks append a
 * Record and report success without acting on the call, and the accessors hand out copies of what
 * was gathered. createContextMenu also builds a ContextMenu and keeps a reference in menus_, so
 * its items and popups can be read after the plug-in has let go of it. Handler and menu each guard
 * their lists with their own mutex_; edits and gestureFaults work on a snapshot from records().
 */
#include "vst3host/ComponentHandler.h"

#include <map>
#include <ostream>
#include <sstream>

namespace vst3host {

using namespace Steinberg;
using namespace Steinberg::Vst;

// A null paramId leaves paramId_ at 0, which can also be a real parameter's ID, so hasParamId_ is
// what tells the two cases apart.
ContextMenu::ContextMenu(const ParamID* paramId, IPlugView* view)
    : view_(view), hasParamId_(paramId != nullptr), paramId_(paramId ? *paramId : 0)
{}

ContextMenu::~ContextMenu()
{
    // Gives back the reference addItem took for each entry still listed; removeItem has already
    // released those it erased.
    for (auto& e : entries_)
        if (e.target)
            e.target->release();
}

int32 PLUGIN_API ContextMenu::getItemCount()
{
    std::lock_guard lock(mutex_);
    return static_cast<int32>(entries_.size());
}

tresult PLUGIN_API ContextMenu::getItem(int32 index, Item& item, IContextMenuTarget** target)
{
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<int32>(entries_.size()))
        return kInvalidArgument;
    item = entries_[static_cast<size_t>(index)].item;
    // A caller may pass a null target to get the item alone.
    if (target)
        *target = entries_[static_cast<size_t>(index)].target; // borrowed
    return kResultOk;
}

tresult PLUGIN_API ContextMenu::addItem(const Item& item, IContextMenuTarget* target)
{
    std::lock_guard lock(mutex_);
    // The menu takes its own reference, so choose can still call the target after the plug-in has
    // released it. A null target is accepted: the item is listed, but choosing it gives
    // kResultFalse.
    if (target)
        target->addRef();
    entries_.push_back({item, target});
    return kResultOk;
}

tresult PLUGIN_API ContextMenu::removeItem(const Item& item, IContextMenuTarget* target)
{
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        // Tag and target pointer must both match; the other fields of the item are not compared.
        // Only the first match goes, so an item added twice needs two calls.
        if (it->item.tag == item.tag && it->target == target) {
            if (it->target)
                it->target->release();
            entries_.erase(it);
            return kResultOk;
        }
    }
    return kResultFalse;
}

tresult PLUGIN_API ContextMenu::popup(UCoord x, UCoord y)
{
    std::lock_guard lock(mutex_);
    // Nothing is shown and the call returns at once. The position is noted, and choose plays the
    // part of the user's click.
    popups_.push_back({x, y});
    return kResultOk;
}

int ContextMenu::popups() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(popups_.size());
}

std::vector<ContextMenu::Popup> ContextMenu::popupPositions() const
{
    std::lock_guard lock(mutex_);
    return popups_;
}

std::vector<ContextMenu::Item> ContextMenu::items() const
{
    std::lock_guard lock(mutex_);
    std::vector<Item> r;
    for (const auto& e : entries_)
        r.push_back(e.item);
    return r;
}

tresult ContextMenu::choose(int32 index)
{
    // Target and tag are copied out under the lock and the target is called after it is released,
    // so a target that calls back into this menu does not meet a held mutex_.
    IContextMenuTarget* target = nullptr;
    int32 tag = 0;
    {
        std::lock_guard lock(mutex_);
        if (index < 0 || index >= static_cast<int32>(entries_.size()))
            return kInvalidArgument;
        target = entries_[static_cast<size_t>(index)].target;
        tag = entries_[static_cast<size_t>(index)].item.tag;
    }
    return target ? target->executeMenuItem(tag) : kResultFalse;
}

tresult PLUGIN_API ComponentHandler::queryInterface(const TUID iid, void** obj)
{
    // With offers3_ off, the plug-in sees a handler that lacks IComponentHandler3 altogether. That
    // differs from offersMenus_, where the interface is there but createContextMenu returns null.
    if (obj && !offers3_ && iidEqual(iid, IComponentHandler3::iid)) {
        *obj = nullptr;
        return kNoInterface;
    }
    return Object::queryInterface(iid, obj);
}

void ComponentHandler::add(Record r)
{
    // Stamped here, on the plug-in's calling thread, so callers of add leave the field alone.
    r.thread = std::this_thread::get_id();
    std::lock_guard lock(mutex_);
    records_.push_back(r);
}

tresult PLUGIN_API ComponentHandler::beginEdit(ParamID id)
{
    add({Call::BeginEdit, id});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::performEdit(ParamID id, ParamValue value)
{
    add({Call::PerformEdit, id, value});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::endEdit(ParamID id)
{
    add({Call::EndEdit, id});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::restartComponent(int32 flags)
{
    // The 0 and 0.0 fill id and value only to reach flags.
    add({Call::RestartComponent, 0, 0.0, flags});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::setDirty(TBool state)
{
    // The dirty state travels in flags, the field restartComponent uses, and operator<< prints it
    // from there.
    add({Call::SetDirty, 0, 0.0, state});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::requestOpenEditor(FIDString)
{
    // The name of the requested editor is dropped; only the call itself is recorded.
    add({Call::RequestOpenEditor});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::startGroupEdit()
{
    add({Call::StartGroupEdit});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::finishGroupEdit()
{
    add({Call::FinishGroupEdit});
    return kResultOk;
}

IContextMenu* PLUGIN_API ComponentHandler::createContextMenu(IPlugView* view,
                                                             const ParamID* paramId)
{
    // Recorded before offersMenus_ is looked at, so a refused request shows up too. add locks
    // mutex_ itself and therefore has to run before the lock below.
    add({Call::CreateContextMenu, paramId ? *paramId : kNoParamId});
    std::lock_guard lock(mutex_);
    if (!offersMenus_)
        return nullptr;
    auto menu = make<ContextMenu>(paramId, view);
    menus_.push_back(menu);
    return menu.detach(); // the caller owns this reference; menus_ keeps its own
}

std::vector<ComponentHandler::Record> ComponentHandler::records() const
{
    std::lock_guard lock(mutex_);
    return records_;
}

std::vector<ComponentHandler::Record> ComponentHandler::edits() const
{
    std::vector<Record> r;
    for (const auto& record : records())
        if (record.call == Call::BeginEdit || record.call == Call::PerformEdit ||
            record.call == Call::EndEdit)
            r.push_back(record);
    return r;
}

std::vector<std::string> ComponentHandler::gestureFaults() const
{
    // Pairs beginEdit with endEdit per parameter. The calls begin(3), begin(3), end(3), end(3)
    // give two faults: #1, because 3 is already open, and #3, because #2 has closed it.
    std::vector<std::string> faults;
    std::map<ParamID, int> open; // parameter -> index of its open beginEdit
    const auto all = records();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Record& r = all[i];
        std::ostringstream text;
        text << "#" << i << " " << r;
        // emplace changes nothing when the parameter is already open, so the index of the first
        // beginEdit stays in the map.
        if (r.call == Call::BeginEdit && !open.emplace(r.id, static_cast<int>(i)).second)
            faults.push_back(text.str() + ": the gesture is already open");
        else if (r.call == Call::EndEdit && open.erase(r.id) == 0)
            faults.push_back(text.str() + ": no gesture is open");
    }
    // What is still open was never ended. These faults follow the others, in order of parameter
    // ID, and each index leads back into the same snapshot.
    for (const auto& [id, index] : open) {
        std::ostringstream text;
        text << "#" << index << " " << all[static_cast<std::size_t>(index)] << ": never ended";
        faults.push_back(text.str());
    }
    return faults;
}

void ComponentHandler::clear()
{
    std::lock_guard lock(mutex_);
    // Only the handler's references to the menus go; a menu that someone else still holds lives
    // on.
    records_.clear();
    menus_.clear();
}

void ComponentHandler::setOffersContextMenus(bool offers)
{
    std::lock_guard lock(mutex_);
    offersMenus_ = offers;
}

std::vector<Ptr<ContextMenu>> ComponentHandler::contextMenus() const
{
    // The list is a copy but the menus are shared, so a caller sees items and popups added later.
    std::lock_guard lock(mutex_);
    return menus_;
}

std::vector<ComponentHandler::MenuPopup> ComponentHandler::menuPopups() const
{
    // Gives one entry per popup, so a menu that was never popped up adds none. The item count is
    // read now, not at the time of the popup.
    std::vector<MenuPopup> r;
    for (const auto& menu : contextMenus()) {
        const int items = menu->getItemCount();
        for (const auto& p : menu->popupPositions())
            r.push_back({menu->view(), menu->hasParamId(), menu->paramId(), p.x, p.y, items});
    }
    return r;
}

std::ostream& operator<<(std::ostream& out, ComponentHandler::Call call)
{
    using C = ComponentHandler::Call;
    switch (call) {
    case C::BeginEdit:
        return out << "beginEdit";
    case C::PerformEdit:
        return out << "performEdit";
    case C::EndEdit:
        return out << "endEdit";
    case C::RestartComponent:
        return out << "restartComponent";
    case C::SetDirty:
        return out << "setDirty";
    case C::RequestOpenEditor:
        return out << "requestOpenEditor";
    case C::StartGroupEdit:
        return out << "startGroupEdit";
    case C::FinishGroupEdit:
        return out << "finishGroupEdit";
    case C::CreateContextMenu:
        return out << "createContextMenu";
    }
    // Reached by a value outside the enumerators, which prints as its number.
    return out << "call " << static_cast<int>(call);
}

std::ostream& operator<<(std::ostream& out, const ComponentHandler::Record& record)
{
    using C = ComponentHandler::Call;
    out << record.call << "(";
    switch (record.call) {
    case C::BeginEdit:
    case C::EndEdit:
    case C::CreateContextMenu:
        out << record.id;
        break;
    case C::PerformEdit: {
        // A stream of its own keeps the precision from sticking to the caller's. With 17 digits
        // 0.1 prints as 0.10000000000000001.
        std::ostringstream value; // every digit, so that near values tell apart
        value.precision(17);
        value << record.value;
        out << record.id << ", " << value.str();
        break;
    }
    case C::RestartComponent:
    case C::SetDirty:
        out << record.flags;
        break;
    // The remaining calls carry no recorded argument and print empty parentheses, as in
    // startGroupEdit().
    default:
        break;
    }
    return out << ")";
}

} // namespace vst3host
