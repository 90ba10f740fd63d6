#include "vst3host/ComponentHandler.h"

namespace vst3host {

using namespace Steinberg;
using namespace Steinberg::Vst;

ContextMenu::ContextMenu(const ParamID* paramId)
    : hasParamId_(paramId != nullptr), paramId_(paramId ? *paramId : 0)
{}

ContextMenu::~ContextMenu()
{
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
    if (target)
        *target = entries_[static_cast<size_t>(index)].target; // borrowed
    return kResultOk;
}

tresult PLUGIN_API ContextMenu::addItem(const Item& item, IContextMenuTarget* target)
{
    std::lock_guard lock(mutex_);
    if (target)
        target->addRef();
    entries_.push_back({item, target});
    return kResultOk;
}

tresult PLUGIN_API ContextMenu::removeItem(const Item& item, IContextMenuTarget* target)
{
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->item.tag == item.tag && it->target == target) {
            if (it->target)
                it->target->release();
            entries_.erase(it);
            return kResultOk;
        }
    }
    return kResultFalse;
}

tresult PLUGIN_API ContextMenu::popup(UCoord, UCoord)
{
    std::lock_guard lock(mutex_);
    ++popups_;
    return kResultOk;
}

int ContextMenu::popups() const
{
    std::lock_guard lock(mutex_);
    return popups_;
}

tresult ContextMenu::choose(int32 index)
{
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

void ComponentHandler::add(const Record& r)
{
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
    add({Call::RestartComponent, 0, 0.0, flags});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::setDirty(TBool state)
{
    add({Call::SetDirty, 0, 0.0, state});
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::requestOpenEditor(FIDString)
{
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

IContextMenu* PLUGIN_API ComponentHandler::createContextMenu(IPlugView*, const ParamID* paramId)
{
    add({Call::CreateContextMenu, paramId ? *paramId : kNoParamId});
    std::lock_guard lock(mutex_);
    if (!offersMenus_)
        return nullptr;
    auto menu = make<ContextMenu>(paramId);
    menus_.push_back(menu);
    return menu.detach(); // the caller owns this reference; menus_ keeps its own
}

std::vector<ComponentHandler::Record> ComponentHandler::records() const
{
    std::lock_guard lock(mutex_);
    return records_;
}

void ComponentHandler::clear()
{
    std::lock_guard lock(mutex_);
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
    std::lock_guard lock(mutex_);
    return menus_;
}

} // namespace vst3host
