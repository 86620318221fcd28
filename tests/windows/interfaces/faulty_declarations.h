#pragma once

// Declarations with the faults the interface check is there to find, for its own test:
// two slots swapped, a method too many, a handler without its method, a wrong IID and a
// method with a parameter too few.

#include <windows.h>
#include <unknwn.h>

namespace larkspan::webview2 {

class ICoreWebView2Deferral : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
  virtual HRESULT STDMETHODCALLTYPE Cancel() = 0;
};

class ICoreWebView2NavigationCompletedEventArgs : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* isSuccess) = 0;
};

class ICoreWebView2WebMessageReceivedEventHandler : public IUnknown {};

inline constexpr GUID iidDeferral = {0xc10e7f7b, 0xb585, 0x46f0, {0xa6, 0x23, 0x8b, 0xef, 0xbf, 0x3e, 0x4e, 0xe1}};
inline constexpr GUID iidNavigationCompletedEventArgs = {
    0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}};
inline constexpr GUID iidWebMessageReceivedEventHandler = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};

template <class Interface>
struct InterfaceId;
template <const GUID& iid>
struct InterfaceIdIs {
  static constexpr const GUID& value = iid;
};
template <>
struct InterfaceId<ICoreWebView2Deferral> : InterfaceIdIs<iidDeferral> {};
template <>
struct InterfaceId<ICoreWebView2NavigationCompletedEventArgs> : InterfaceIdIs<iidNavigationCompletedEventArgs> {};
template <>
struct InterfaceId<ICoreWebView2WebMessageReceivedEventHandler> : InterfaceIdIs<iidWebMessageReceivedEventHandler> {};
template <class Interface>
inline constexpr const GUID& iidOf = InterfaceId<Interface>::value;

}  // namespace larkspan::webview2
