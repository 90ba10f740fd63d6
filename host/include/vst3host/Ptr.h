// Reference-counted objects of the binary interface: an owning pointer and a base that
// implements FUnknown for host-side objects.
#pragma once

#include "vst3/base.h"

#include <atomic>
#include <utility>

namespace vst3host {

// Owns one reference to an interface object.
template <class T>
class Ptr {
public:
    Ptr() = default;
    Ptr(std::nullptr_t) {}
    // Shares: takes a reference of its own.
    explicit Ptr(T* p) : p_(p)
    {
        if (p_)
            p_->addRef();
    }
    // Takes over a reference that the caller already holds.
    static Ptr adopt(T* p)
    {
        Ptr r;
        r.p_ = p;
        return r;
    }
    Ptr(const Ptr& o) : Ptr(o.p_) {}
    Ptr(Ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U>
    Ptr(const Ptr<U>& o) : Ptr(static_cast<T*>(o.get()))
    {}
    Ptr& operator=(Ptr o) noexcept
    {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ptr() { reset(); }

    void reset()
    {
        if (auto* p = std::exchange(p_, nullptr))
            p->release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Gives up ownership without releasing.
    T* detach() { return std::exchange(p_, nullptr); }

private:
    T* p_ = nullptr;
};

// Asks for another interface of an object; empty when it has none.
template <class I, class T>
Ptr<I> queryAs(T* object)
{
    void* obj = nullptr;
    if (!object || object->queryInterface(I::iid, &obj) != Steinberg::kResultOk || !obj)
        return {};
    return Ptr<I>::adopt(static_cast<I*>(obj));
}

// FUnknown for an object that implements the listed interfaces, each directly on FUnknown.
// The count starts at 1; the last release deletes the object.
template <class First, class... Rest>
class Object : public First, public Rest... {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
    {
        if (!obj)
            return Steinberg::kInvalidArgument;
        *obj = nullptr;
        if (Steinberg::iidEqual(iid, Steinberg::FUnknown::iid))
            *obj = static_cast<Steinberg::FUnknown*>(static_cast<First*>(this));
        else if (Steinberg::iidEqual(iid, First::iid))
            *obj = static_cast<First*>(this);
        else
            (void)((Steinberg::iidEqual(iid, Rest::iid) ? (*obj = static_cast<Rest*>(this), true)
                                                        : false) ||
                   ...);
        if (!*obj)
            return Steinberg::kNoInterface;
        addRef();
        return Steinberg::kResultOk;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return ++refs_; }
    Steinberg::uint32 PLUGIN_API release() override
    {
        const Steinberg::uint32 n = --refs_;
        if (n == 0)
            delete this;
        return n;
    }
    Steinberg::uint32 refCount() const { return refs_.load(); }

protected:
    virtual ~Object() = default;

private:
    std::atomic<Steinberg::uint32> refs_{1};
};

template <class T, class... Args>
Ptr<T> make(Args&&... args)
{
    return Ptr<T>::adopt(new T(std::forward<Args>(args)...));
}

} // namespace vst3host
