#pragma once

// Our own COM objects for the WebView2 runtime to call: the IUnknown of one interface,
// and a completion or event handler around a function. The shell and the stand-in
// runtime of the Wine tests share them.

#include <windows.h>

#include <atomic>
#include <functional>
#include <utility>

#include "webview/webview2/webview2_com.h"

namespace larkspan::webview2 {

// What the last Release does: an object made with new deletes itself; one that lives
// as long as the process (the stand-in's runtime objects) only counts.
enum class Lifetime { releasedWithLastReference, process };

template <class Interface, const GUID& iid, Lifetime lifetime = Lifetime::releasedWithLastReference>
class ComObject : public Interface {
 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (lifetime == Lifetime::releasedWithLastReference && left == 0) delete this;
    return left;
  }

 protected:
  // After the interface's own entries in the table: callers of the interface never see it.
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> references_{1};
};

// A completion or event handler: Invoke calls the function. Made with new, holding one
// reference for its maker. It answers QueryInterface for its interface's own IID, as
// COM asks of every object, and for IUnknown.
template <class Interface, class... Args>
class Handler final : public ComObject<Interface, iidOf<Interface>> {
 public:
  explicit Handler(std::function<HRESULT(Args...)> function) : function_(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE Invoke(Args... arguments) override { return function_(arguments...); }

 private:
  std::function<HRESULT(Args...)> function_;
};

}  // namespace larkspan::webview2
