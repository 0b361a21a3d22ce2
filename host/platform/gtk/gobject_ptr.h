#pragma once

#include <glib-object.h>

#include <utility>

namespace velmo::platform::gtk {

// Owns one reference to a GObject and drops it with g_object_unref. Move-only: a second owner
// takes its own reference with GObjectPtr::take_reference.
template <typename T>
class GObjectPtr {
  public:
    GObjectPtr() = default;
    // Adopts a reference the caller owns (a "transfer full" result, or a new object).
    explicit GObjectPtr(T* owned) : m_object(owned) {}
    GObjectPtr(GObjectPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.m_object, nullptr));
        }
        return *this;
    }
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    ~GObjectPtr() { reset(); }

    // Adds a reference of its own to an object someone else owns ("transfer none").
    static GObjectPtr take_reference(T* borrowed) {
        return GObjectPtr(borrowed != nullptr ? static_cast<T*>(g_object_ref(borrowed)) : nullptr);
    }

    T* get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    void reset(T* owned = nullptr) {
        if (T* old = std::exchange(m_object, owned); old != nullptr) {
            g_object_unref(old);
        }
    }

  private:
    T* m_object = nullptr;
};

}  // namespace velmo::platform::gtk
