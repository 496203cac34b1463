#pragma once

#include <memory>
#include <utility>

#include <glib-object.h>

namespace quillo::gtk {

// A strong reference to a GObject: unrefs on destruction, copies take a reference of their own.
template <class T>
class Ref {
 public:
  Ref() = default;
  // Takes over a reference the caller already owns (a "transfer full" return value).
  static Ref adopt(T* object) {
    Ref ref;
    ref.object_ = object;
    return ref;
  }
  // Adds a reference to a borrowed object.
  static Ref retain(T* object) {
    if (object != nullptr) g_object_ref(object);
    return adopt(object);
  }

  Ref(const Ref& other) : object_(other.object_) {
    if (object_ != nullptr) g_object_ref(object_);
  }
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() {
    if (object_ != nullptr) g_object_unref(object_);
  }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() { Ref().swap(*this); }
  void swap(Ref& other) noexcept { std::swap(object_, other.object_); }

 private:
  T* object_ = nullptr;
};

// An owning pointer with a C release function: g_free, g_error_free, soup_message_headers_unref...
template <class T, auto Release>
struct Releaser {
  void operator()(T* p) const { Release(p); }
};
template <class T, auto Release>
using Owned = std::unique_ptr<T, Releaser<T, Release>>;

using OwnedString = Owned<char, g_free>;
using OwnedError = Owned<GError, g_error_free>;

}  // namespace quillo::gtk
