#pragma once

// Ownership of what the WebView2 runtime hands out: a COM pointer that releases its one
// reference itself, and a text the runtime allocated with CoTaskMemAlloc, freed with
// CoTaskMemFree.

#include <windows.h>
#include <objbase.h>

#include <cstddef>
#include <string_view>
#include <utility>

namespace larkspan::webview2 {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}  // NOLINT(google-explicit-constructor): a null pointer reads as one
  // Takes over a reference the caller already holds (a `new` handler, an out parameter).
  static ComPtr adopt(T* pointer) {
    ComPtr held;
    held.pointer_ = pointer;
    return held;
  }
  // Takes a reference of its own.
  static ComPtr share(T* pointer) {
    if (pointer != nullptr) pointer->AddRef();
    return adopt(pointer);
  }
  ComPtr(const ComPtr& other) : pointer_(other.pointer_) {
    if (pointer_ != nullptr) pointer_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  // A pointer to a derived interface (or our own handler class) held as its base.
  template <class U>
  ComPtr(ComPtr<U>&& other) noexcept : pointer_(other.detach()) {}  // NOLINT(google-explicit-constructor)
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(pointer_, other.pointer_);
    return *this;
  }
  ~ComPtr() { reset(); }

  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

  // For an out parameter: what was held is released first.
  T** put() {
    reset();
    return &pointer_;
  }
  void** putVoid() { return reinterpret_cast<void**>(put()); }
  void reset() {
    if (T* held = std::exchange(pointer_, nullptr)) held->Release();
  }
  // Hands the reference to the caller.
  T* detach() { return std::exchange(pointer_, nullptr); }

 private:
  T* pointer_ = nullptr;
};

// A wide text an interface returned through an LPWSTR out parameter.
class CoTaskMemText {
 public:
  CoTaskMemText() = default;
  CoTaskMemText(const CoTaskMemText&) = delete;
  CoTaskMemText& operator=(const CoTaskMemText&) = delete;
  ~CoTaskMemText() { CoTaskMemFree(text_); }

  LPWSTR* put() {
    CoTaskMemFree(std::exchange(text_, nullptr));
    return &text_;
  }
  bool empty() const { return text_ == nullptr; }
  // Empty for none.
  std::wstring_view view() const { return text_ != nullptr ? std::wstring_view(text_) : std::wstring_view(); }

 private:
  LPWSTR text_ = nullptr;
};

}  // namespace larkspan::webview2
