/*
 * Describes to the compiler the binary interface of the WebView2 runtime: enum values, interface
 * vtables, their IIDs and two entry points. An environment creates controllers, a controller gives
 * out its ICoreWebView2, and that object takes navigation, scripts and event handlers. Results of
 * asynchronous calls and events come back through Invoke on handler objects; an event's arguments
 * carry facts out through getters and the host's decision back through setters. The InterfaceId
 * table lets templates get an IID from a type. No build step compares any of this with the
 * runtime, so a wrong order, width or value shows only when a call goes astray.
 */
#pragma once

// The WebView2 COM interfaces this shell calls, declared from the published WebView2
// reference. A COM call goes through the vtable, so each interface lists every method
// in the order of the runtime's interface definition up to the last one the shell
// calls; methods the shell never calls are declared all the same to keep the slots.
// Handler interfaces are complete: the runtime calls them.

#include <windows.h>
#include <unknwn.h>

#include <cstdint>

namespace larkspan::webview2 {

// The add methods write it and the remove methods take it by value, so its eight bytes are part of
// the calling convention: on 32-bit x86 another size would unbalance the stack.
struct EventRegistrationToken {
  std::int64_t value;
};

// The fixed int base gives the enum the four bytes the runtime expects. Its enumerators are
// unscoped and land in the namespace, hence the long prefix, here and in the enums below.
enum MoveFocusReason : int {
  moveFocusReasonProgrammatic = 0,
  moveFocusReasonNext = 1,
  moveFocusReasonPrevious = 2,
};

// {4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d}
inline constexpr GUID iidCreateEnvironmentCompletedHandler = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
// {b96d755e-0319-4e92-a296-23436f46a1fc}
inline constexpr GUID iidEnvironment = {0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
// {6c4819f3-c9b7-4260-8127-c9f5bde7f68c}
inline constexpr GUID iidCreateControllerCompletedHandler = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
// {4d00c0d1-9434-4eb6-8078-8697a560334f}
inline constexpr GUID iidController = {0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
// {76eceacb-0462-4d94-ac83-423a6793775e}
inline constexpr GUID iidWebView = {0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
// {e562e4f0-d7fa-43ac-8d71-c05150499f00}
inline constexpr GUID iidSettings = {0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
// {57213f19-00e6-49fa-8e07-898ea01ecbd2}
inline constexpr GUID iidWebMessageReceivedEventHandler = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
// {0f99a40c-e962-4207-9e92-e3d542eff849}
inline constexpr GUID iidWebMessageReceivedEventArgs = {
    0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
// {b99369f3-9b11-47b5-bc6f-8e7895fcea17}
inline constexpr GUID iidAddScriptCompletedHandler = {
    0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
// {49511172-cc67-4bca-9923-137112f4c4cc}
inline constexpr GUID iidExecuteScriptCompletedHandler = {
    0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};

// {5c4889f0-5ef6-4c5a-952c-d8f1b92d0574}
inline constexpr GUID iidCallDevToolsProtocolMethodCompletedHandler = {
    0x5c4889f0, 0x5ef6, 0x4c5a, {0x95, 0x2c, 0xd8, 0xf1, 0xb9, 0x2d, 0x05, 0x74}};

// {9adbe429-f36d-432b-9ddc-f8881fbd76e3}
inline constexpr GUID iidNavigationStartingEventHandler = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
// {5b495469-e119-438a-9b18-7604f25f2e49}
inline constexpr GUID iidNavigationStartingEventArgs = {
    0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
// {d33a35bf-1c49-4f98-93ab-006e0533fe1c}
inline constexpr GUID iidNavigationCompletedEventHandler = {
    0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
// {30d68b7d-20d9-4752-a9ca-ec8448fbb5c1}
inline constexpr GUID iidNavigationCompletedEventArgs = {
    0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}};
// {79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1}
inline constexpr GUID iidProcessFailedEventHandler = {
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
// {8155a9a4-1474-4a86-8cae-151b0fa6b8ca}
inline constexpr GUID iidProcessFailedEventArgs = {
    0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};

// COREWEBVIEW2_WEB_ERROR_STATUS: why a navigation did not complete.
enum WebErrorStatus : int {
  // The runtime writes a bare number, so the values are fixed by it. A 13, for example, reaches
  // translateLoadFailure as a host name that did not resolve and leaves it as noNetwork.
  webErrorStatusUnknown = 0,
  webErrorStatusCertificateCommonNameIsIncorrect = 1,
  webErrorStatusCertificateExpired = 2,
  webErrorStatusClientCertificateContainsErrors = 3,
  webErrorStatusCertificateRevoked = 4,
  webErrorStatusCertificateIsInvalid = 5,
  webErrorStatusServerUnreachable = 6,
  webErrorStatusTimeout = 7,
  webErrorStatusErrorHttpInvalidServerResponse = 8,
  webErrorStatusConnectionAborted = 9,
  webErrorStatusConnectionReset = 10,
  webErrorStatusDisconnected = 11,
  webErrorStatusCannotConnect = 12,
  webErrorStatusHostNameNotResolved = 13,
  // A navigation that was stopped or replaced by another ends with this status too, so it says
  // nothing about the server; translateLoadFailure gives no failure for it.
  webErrorStatusOperationCanceled = 14,
  webErrorStatusRedirectFailed = 15,
  webErrorStatusUnexpectedError = 16,
  webErrorStatusValidAuthenticationCredentialsRequired = 17,
  webErrorStatusValidProxyAuthenticationRequired = 18,
};

// COREWEBVIEW2_PROCESS_FAILED_KIND: which of the browser's processes failed.
enum ProcessFailedKind : int {
  // Once this process is gone, the controllers and views that ran on it can no longer be used and
  // have to be created anew. The loss of a render process leaves the view object in place.
  processFailedKindBrowserProcessExited = 0,
  processFailedKindRenderProcessExited = 1,
  // The one kind here in which the process has not ended: the page is stuck and may still answer
  // again.
  processFailedKindRenderProcessUnresponsive = 2,
  processFailedKindFrameRenderProcessExited = 3,
  processFailedKindUtilityProcessExited = 4,
  processFailedKindSandboxHelperProcessExited = 5,
  processFailedKindGpuProcessExited = 6,
  processFailedKindPpapiPluginProcessExited = 7,
  processFailedKindPpapiBrokerProcessExited = 8,
  processFailedKindUnknownProcessExited = 9,
};

// ----- Permission requests.

// {15e1c6a3-c72a-4df3-91d7-d097fbec6bfd}
inline constexpr GUID iidPermissionRequestedEventHandler = {
    0x15e1c6a3, 0xc72a, 0x4df3, {0x91, 0xd7, 0xd0, 0x97, 0xfb, 0xec, 0x6b, 0xfd}};
// {973ae2ef-ff18-4894-8fb2-3c758f046810}
inline constexpr GUID iidPermissionRequestedEventArgs = {
    0x973ae2ef, 0xff18, 0x4894, {0x8f, 0xb2, 0x3c, 0x75, 0x8f, 0x04, 0x68, 0x10}};

// COREWEBVIEW2_PERMISSION_KIND: what a page asks for.
enum PermissionRequestKind : int {
  // Being 0, this is also what a zeroed variable reads as before the runtime fills it.
  // translatePermissionKinds turns it into other, so an unrecognised request is still a request.
  permissionKindUnknownPermission = 0,
  permissionKindMicrophone = 1,
  permissionKindCamera = 2,
  permissionKindGeolocation = 3,
  permissionKindNotifications = 4,
  // Shares the shell's kind other with the unknown permission: after the translation the two can
  // no longer be told apart.
  permissionKindOtherSensors = 5,
  permissionKindClipboardRead = 6,
};

// COREWEBVIEW2_PERMISSION_STATE: the host's answer; default leaves it to the runtime.
enum PermissionRequestState : int {
  // A zeroed variable reads as this state, neither allowed nor denied.
  permissionStateDefault = 0,
  permissionStateAllow = 1,
  permissionStateDeny = 2,
};

// Declared ahead because the argument and handler interfaces below name these types in pointers
// before their definitions; a pointer needs no more than the name.
class ICoreWebView2;
class ICoreWebView2Deferral;

// The whole interface: GetDeferral is its last method.
class ICoreWebView2PermissionRequestedEventArgs : public IUnknown {
 public:
  // The first three slots of each vtable are IUnknown's, so this is slot 3. As with the other
  // LPWSTR getters here, the string comes from the COM task allocator and the caller frees it with
  // CoTaskMemFree.
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  // The runtime stores four bytes through this pointer. The variable is that large because the
  // enum has int as its base.
  virtual HRESULT STDMETHODCALLTYPE get_PermissionKind(PermissionRequestKind* kind) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_State(PermissionRequestState* state) = 0;
  // Counts if it is set before Invoke returns or, once a deferral has been taken, before its
  // Complete.
  virtual HRESULT STDMETHODCALLTYPE put_State(PermissionRequestState state) = 0;
  // As usual for a COM out parameter, the interface arrives with a reference that the caller has
  // to release. Slot 8, after five methods of this interface and three of IUnknown.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};

class ICoreWebView2PermissionRequestedEventHandler : public IUnknown {
 public:
  // Both pointers are lent for the length of the call. A handler that answers later, through a
  // deferral, has to hold its own reference to args.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2PermissionRequestedEventArgs* args) = 0;
};

// ----- end of permission requests

class ICoreWebView2Controller;
class ICoreWebView2NewWindowRequestedEventArgs;
class ICoreWebView2Environment;
class ICoreWebView2WebMessageReceivedEventArgs;

class ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : public IUnknown {
 public:
  // On failure errorCode tells why and there is no environment to use. The pointer is lent, so a
  // receiver that wants to keep it adds a reference.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Environment* environment) = 0;
};

class ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : public IUnknown {
 public:
  // Creation can fail long after the request was accepted. openSecondWindow therefore tests both
  // the code and the pointer here before it keeps the controller.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Controller* controller) = 0;
};

class ICoreWebView2WebMessageReceivedEventHandler : public IUnknown {
 public:
  // Comes on the thread that created the view, through its message loop: while that thread is
  // blocked, no message arrives.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

// The whole interface: get_NavigationId is its last method.
class ICoreWebView2NavigationStartingEventArgs : public IUnknown {
 public:
  // The address the navigation is going to, not the one being shown: at this point the old
  // document is still in place.
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
  // A server's redirect raises the event again for the same navigation, with this set and the new
  // address in get_Uri. A check of the address thus sees each hop and not just the first.
  virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* isRedirected) = 0;
  // The real type is a headers interface. It is given as IUnknown to fill the slot, so using the
  // headers would take that interface's declaration first.
  virtual HRESULT STDMETHODCALLTYPE get_RequestHeaders(IUnknown** requestHeaders) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
  // These arguments offer no deferral, so the decision has to be made before Invoke returns; a
  // later call cannot hold the navigation back.
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
  // The same number comes back in the completed event, which pairs the two. A redirect keeps it, a
  // new navigation gets another.
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};

class ICoreWebView2NavigationStartingEventHandler : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

// The whole interface.
class ICoreWebView2NavigationCompletedEventArgs : public IUnknown {
 public:
  // A completed event is not a successful one: failed and cancelled navigations end here as well,
  // with this set to FALSE.
  virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* isSuccess) = 0;
  // Explains a FALSE from get_IsSuccess; its value is what translateLoadFailure takes.
  virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(WebErrorStatus* webErrorStatus) = 0;
  // When one navigation replaces another, the old one's completion may arrive after the new one
  // has started. Comparing this number with the one from the starting event tells them apart.
  virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};

class ICoreWebView2NavigationCompletedEventHandler : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

// The whole interface.
class ICoreWebView2ProcessFailedEventArgs : public IUnknown {
 public:
  // The runtime stores a number that may be newer than the enum above, so a switch over it needs
  // an answer for values not listed.
  virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(ProcessFailedKind* kind) = 0;
};

class ICoreWebView2ProcessFailedEventHandler : public IUnknown {
 public:
  // Not limited to the page's own process: the event also reports helper processes, such as the
  // GPU's, which the runtime can start again by itself. The kind has to be read before anything is
  // rebuilt.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

class ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : public IUnknown {
 public:
  // Until this answer the script is not sure to be in effect, which is why openSecondWindow holds
  // back the new view while answers are pending. The id is the one that
  // RemoveScriptToExecuteOnDocumentCreated takes.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR id) = 0;
};

class ICoreWebView2ExecuteScriptCompletedHandler : public IUnknown {
 public:
  // The result is JSON text, not the bare value: a script that ends in the string ok gives four
  // characters, quotation marks included. The text is lent for the call and is not freed by the
  // handler.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR resultObjectAsJson) = 0;
};

// The answer to a DevTools protocol call (the self-check's Page.crash).
class ICoreWebView2CallDevToolsProtocolMethodCompletedHandler : public IUnknown {
 public:
  // The error code covers the protocol call. The JSON is lent for the call, like the script result
  // above.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR returnObjectAsJson) = 0;
};

// Through CreateCoreWebView2Controller, the first method.
class ICoreWebView2Environment : public IUnknown {
 public:
  // S_OK means only that the creation has begun; the controller comes later, through the handler.
  // After a failed return the handler is not called, so the caller has to clean up itself, as
  // openSecondWindow does.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
};

// The whole interface: the shell calls get_CoreWebView2, its last method.
class ICoreWebView2Controller : public IUnknown {
 public:
  // Hides the browser without touching the parent window; the two visibilities are separate, and
  // showing the parent does not set this one.
  virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* isVisible) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
  // Edges in the parent's client coordinates, not a position and a size: below a bar of 34 rows in
  // an 800 by 600 client area the browser gets 0, 34, 800, 600. The browser does not follow the
  // parent's size by itself, so this is due after each resize.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoomFactor) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoomFactor) = 0;
  // With IUnknown as its type any COM object would compile as the handler. Before this event is
  // used, its handler interface has to be declared, with its IID, and named here.
  virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoomFactor) = 0;
  // Focus on the parent window does not reach into the page by itself; this call passes it on.
  // Next and previous are for tabbing in from a control before or after the browser.
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(MoveFocusReason reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_GotFocus(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_LostFocus(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(IUnknown* eventHandler,
                                                              EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parentWindow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parentWindow) = 0;
  // The browser cannot see its parent being moved on the screen. Told of it, it can put its popups
  // and dialogs in the right place.
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  // Shuts the browser down at once, whoever still holds references. The controller and its view
  // are of no use afterwards, so this belongs at the end of a window's life.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  // Slot 25, which explains the 22 declarations before it: leave one out and this call would run
  // another method. The view comes with a reference for the caller.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;
};

// Through put_AreDefaultContextMenusEnabled.
class ICoreWebView2Settings : public IUnknown {
 public:
  // The settings belong to one view, so a second window needs its own set. A change applies from
  // the next navigation on, not to the document already loaded.
  virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* isScriptEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL isScriptEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* isWebMessageEnabled) = 0;
  // Switches the channel between page and host in both directions: without it the page's messages
  // raise no event and posted ones do not arrive.
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL isWebMessageEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* isStatusBarEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL isStatusBarEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* areDevToolsEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL areDevToolsEnabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* enabled) = 0;
  // The runtime's interface goes on after this slot. To call a later setting, first add every
  // method between, in order.
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;
};

// ----- windows the page asks for

// {d4c185fe-c81c-4989-97af-2d3fa7ab5651}
inline constexpr GUID iidNewWindowRequestedEventHandler = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
// {5c19e9e0-092f-486b-affa-ca8231913039}
inline constexpr GUID iidWindowCloseRequestedEventHandler = {
    0x5c19e9e0, 0x092f, 0x486b, {0xaf, 0xfa, 0xca, 0x82, 0x31, 0x91, 0x30, 0x39}};
// {34acb11c-fc37-4418-9132-f9c21d1eafb9}
inline constexpr GUID iidNewWindowRequestedEventArgs = {
    0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};
// {c10e7f7b-b585-46f0-a623-8befbf3e4ee0}
inline constexpr GUID iidDeferral = {0xc10e7f7b, 0xb585, 0x46f0, {0xa6, 0x23, 0x8b, 0xef, 0xbf, 0x3e, 0x4e, 0xe0}};
// {5eaf559f-b46e-4397-8860-e422f287ff1e}
inline constexpr GUID iidWindowFeatures = {
    0x5eaf559f, 0xb46e, 0x4397, {0x88, 0x60, 0xe4, 0x22, 0xf2, 0x87, 0xff, 0x1e}};

// An Invoke that sets no window, does not mark the request handled and takes no deferral leaves it
// to the runtime, which then opens a window of its own.
class ICoreWebView2NewWindowRequestedEventHandler : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

// The window.close() of a page in a window the page's script opened.
class ICoreWebView2WindowCloseRequestedEventHandler : public IUnknown {
 public:
  // The event has no data, hence the bare IUnknown. It is only a request: the native window stays
  // until the host closes it.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};

// The whole interface.
class ICoreWebView2Deferral : public IUnknown {
 public:
  // Ends the wait that GetDeferral began. The decision has to be in the event's arguments before
  // this call, the order onNewWindowRequested keeps.
  virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};

// The whole interface: what window.open's features asked for.
class ICoreWebView2WindowFeatures : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE get_HasPosition(BOOL* value) = 0;
  // Width and height mean something only when this gives TRUE; otherwise onNewWindowRequested
  // leaves its features at their defaults.
  virtual HRESULT STDMETHODCALLTYPE get_HasSize(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Left(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Top(UINT32* value) = 0;
  // Height stands before width here, the reverse of the usual order. Both have the same signature,
  // so swapping the two lines would compile and silently exchange the sizes.
  virtual HRESULT STDMETHODCALLTYPE get_Height(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Width(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ShouldDisplayMenuBar(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ShouldDisplayStatus(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ShouldDisplayToolbar(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ShouldDisplayScrollBars(BOOL* value) = 0;
};

// The whole interface: get_WindowFeatures is its last method.
class ICoreWebView2NewWindowRequestedEventArgs : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  // The view has to come from the opener's environment and must not have been navigated yet, as
  // the runtime loads the request into it. openSecondWindow therefore passes environment_ on and
  // does not navigate the new view.
  virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* newWindow) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** newWindow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
  // Comes with a reference for the caller. The features are a separate object, so
  // onNewWindowRequested tests the call and the pointer before reading any of them.
  virtual HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** value) = 0;
};

// Through remove_WindowCloseRequested. The event handlers the shell never registers
// are typed as IUnknown: only the slots matter for them.
class ICoreWebView2 : public IUnknown {
 public:
  // The settings object is the view's own, not a copy: what is put into it changes this view.
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
  // Only starts the load. S_OK says that the address was accepted; whether the page arrived is
  // told by the completed event.
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  // Text given this way has no web address of its own, so the document cannot be told from others
  // by its URL.
  virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR htmlContent) = 0;
  // The view holds a reference to the handler while it is registered. A handler that in turn owns
  // the view would keep both alive until one side lets go.
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* eventHandler,
                                                           EventRegistrationToken* token) = 0;
  // Takes the token that the matching add wrote; tokens of other events do not fit.
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* eventHandler,
                                                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(IUnknown* eventHandler,
                                                                EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(IUnknown* eventHandler,
                                                                 EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* eventHandler,
                                                            EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* eventHandler,
                                                      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;
  // Applies to documents created from then on, not to the one shown, and runs before the page's
  // own scripts, in child frames too. Being asynchronous, it has to be answered before the first
  // navigation that relies on it.
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR javaScript, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
  // Runs once, in the top document loaded at that moment, and is gone with it; the method above is
  // the lasting one.
  virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR javaScript,
                                                  ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
  // The format is an enum in the runtime's definition; an int has the same width, so the slot
  // keeps its signature.
  virtual HRESULT STDMETHODCALLTYPE CapturePreview(int imageFormat, IUnknown* imageStream, IUnknown* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
  // The text must be valid JSON and reaches the page as the parsed value. The next method sends
  // its text as a plain string: the characters 12 arrive as a number from this one and as a string
  // from that one.
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) = 0;
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR webMessageAsString) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
      LPCWSTR methodName, LPCWSTR parametersAsJson,
      ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) = 0;
  // Tells whether there is an earlier entry, not whose page it is. returnToApplication can thus
  // only step back and look again at what is shown.
  virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* canGoBack) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* canGoForward) = 0;
  // Starts a navigation and returns before the page has changed; the page it reaches shows up in
  // later events, when the next step can be chosen.
  virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
  virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR eventName, IUnknown** receiver) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* eventHandler,
                                                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
  virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(IUnknown* eventHandler,
                                                                         EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* containsFullScreenElement) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(IUnknown* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, int resourceContext) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR uri, int resourceContext) = 0;
  // Raised for a page's window.close(); without a handler nothing happens to the native window.
  virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(
      ICoreWebView2WindowCloseRequestedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) = 0;
};

// The whole interface: TryGetWebMessageAsString is its last method.
class ICoreWebView2WebMessageReceivedEventArgs : public IUnknown {
 public:
  // The address of the document that sent the message, filled in by the runtime. senderOf judges a
  // source address, not anything the message says of itself.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* webMessageAsJson) = 0;
  // Fails when the page posted something other than a string, such as an object;
  // get_WebMessageAsJson takes either, but gives a string with its quotation marks.
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* webMessageAsString) = 0;
};

// ----- Each interface's IID by its type: what an object of ours answers QueryInterface
// for besides IUnknown. An interface declared without one has no InterfaceId.
template <class Interface>
struct InterfaceId;
// The IID is a template argument by reference, so each specialisation below names a constant and
// copies nothing. The primary template above has no body: asking for the IID of an unlisted type
// is a compile error, not a wrong answer at run time.
template <const GUID& iid>
struct InterfaceIdIs {
  static constexpr const GUID& value = iid;
};
// clang-format off
template <> struct InterfaceId<ICoreWebView2> : InterfaceIdIs<iidWebView> {};
// The pairs are made by hand and the compiler cannot check them: a type tied to another's IID
// builds, and then QueryInterface refuses the right question or answers the wrong one.
template <> struct InterfaceId<ICoreWebView2Controller> : InterfaceIdIs<iidController> {};
template <> struct InterfaceId<ICoreWebView2Environment> : InterfaceIdIs<iidEnvironment> {};
template <> struct InterfaceId<ICoreWebView2Settings> : InterfaceIdIs<iidSettings> {};
template <> struct InterfaceId<ICoreWebView2Deferral> : InterfaceIdIs<iidDeferral> {};
template <> struct InterfaceId<ICoreWebView2WindowFeatures> : InterfaceIdIs<iidWindowFeatures> {};
// Handlers need their entry because the runtime may ask our object for this IID before it calls
// Invoke.
template <> struct InterfaceId<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>
    : InterfaceIdIs<iidCreateEnvironmentCompletedHandler> {};
template <> struct InterfaceId<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>
    : InterfaceIdIs<iidCreateControllerCompletedHandler> {};
template <> struct InterfaceId<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>
    : InterfaceIdIs<iidAddScriptCompletedHandler> {};
template <> struct InterfaceId<ICoreWebView2ExecuteScriptCompletedHandler>
    : InterfaceIdIs<iidExecuteScriptCompletedHandler> {};
template <> struct InterfaceId<ICoreWebView2CallDevToolsProtocolMethodCompletedHandler>
    : InterfaceIdIs<iidCallDevToolsProtocolMethodCompletedHandler> {};
template <> struct InterfaceId<ICoreWebView2WebMessageReceivedEventHandler>
    : InterfaceIdIs<iidWebMessageReceivedEventHandler> {};
template <> struct InterfaceId<ICoreWebView2WebMessageReceivedEventArgs>
    : InterfaceIdIs<iidWebMessageReceivedEventArgs> {};
template <> struct InterfaceId<ICoreWebView2NavigationStartingEventHandler>
    : InterfaceIdIs<iidNavigationStartingEventHandler> {};
template <> struct InterfaceId<ICoreWebView2NavigationStartingEventArgs>
    : InterfaceIdIs<iidNavigationStartingEventArgs> {};
template <> struct InterfaceId<ICoreWebView2NavigationCompletedEventHandler>
    : InterfaceIdIs<iidNavigationCompletedEventHandler> {};
template <> struct InterfaceId<ICoreWebView2NavigationCompletedEventArgs>
    : InterfaceIdIs<iidNavigationCompletedEventArgs> {};
template <> struct InterfaceId<ICoreWebView2ProcessFailedEventHandler> : InterfaceIdIs<iidProcessFailedEventHandler> {};
template <> struct InterfaceId<ICoreWebView2ProcessFailedEventArgs> : InterfaceIdIs<iidProcessFailedEventArgs> {};
template <> struct InterfaceId<ICoreWebView2PermissionRequestedEventHandler>
    : InterfaceIdIs<iidPermissionRequestedEventHandler> {};
template <> struct InterfaceId<ICoreWebView2PermissionRequestedEventArgs>
    : InterfaceIdIs<iidPermissionRequestedEventArgs> {};
template <> struct InterfaceId<ICoreWebView2NewWindowRequestedEventHandler>
    : InterfaceIdIs<iidNewWindowRequestedEventHandler> {};
template <> struct InterfaceId<ICoreWebView2NewWindowRequestedEventArgs>
    : InterfaceIdIs<iidNewWindowRequestedEventArgs> {};
template <> struct InterfaceId<ICoreWebView2WindowCloseRequestedEventHandler>
    : InterfaceIdIs<iidWindowCloseRequestedEventHandler> {};
// clang-format on
template <class Interface>
inline constexpr const GUID& iidOf = InterfaceId<Interface>::value;

// The loader's documented export (WebView2Loader.dll).
using CreateEnvironmentWithOptionsFunction = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
// A narrow string, because GetProcAddress takes export names that way; the name has to match in
// every letter and in its case.
inline constexpr char kLoaderEntryPoint[] = "CreateCoreWebView2EnvironmentWithOptions";

// The installed runtime's own entry point in EmbeddedBrowserWebView.dll, the one the
// loader itself ends in. It is not in the published reference: its form is the one
// the runtime has kept since its first release (run-time type 0: an installed runtime).
using CreateRuntimeEnvironmentFunction = HRESULT(STDAPICALLTYPE*)(
    bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
// With no published contract behind this name, a runtime may lack it, so the lookup can fail even
// when the DLL loads. The form above takes a C++ bool of one byte, not a BOOL.
inline constexpr char kRuntimeEntryPoint[] = "CreateWebViewEnvironmentWithOptionsInternal";
inline constexpr int kInstalledRuntimeType = 0;

}  // namespace larkspan::webview2
