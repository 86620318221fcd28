// Our handlers as COM objects: each answers QueryInterface for its own interface's IID
// and IUnknown, nothing else, and is freed with its last reference.

#include "webview/webview2/com_object.h"

#include <gtest/gtest.h>

#include <memory>

#include "webview/webview2/webview2_window.h"

namespace larkspan::webview2 {
namespace {

// A handler of each kind the runtime is given, made around a function that holds
// `alive` for as long as the handler lives.
template <class HandlerClass>
IUnknown* makeHolding(const std::shared_ptr<int>& alive) {
  return static_cast<IUnknown*>(new HandlerClass([alive](auto...) { return S_OK; }));
}

struct HandlerCase {
  const char* name;
  IUnknown* (*make)(const std::shared_ptr<int>&);
  const GUID* own;
};

const HandlerCase kHandlers[] = {
    {"NewWindowRequested", makeHolding<NewWindowRequestedHandler>, &iidNewWindowRequestedEventHandler},
    {"PermissionRequested", makeHolding<PermissionRequestedHandler>, &iidPermissionRequestedEventHandler},
    {"WindowCloseRequested", makeHolding<WindowCloseRequestedHandler>, &iidWindowCloseRequestedEventHandler},
    {"NavigationCompleted", makeHolding<NavigationCompletedHandler>, &iidNavigationCompletedEventHandler},
    {"environment's completion", makeHolding<EnvironmentHandler>, &iidCreateEnvironmentCompletedHandler},
    {"DevTools call's completion", makeHolding<DevToolsCallHandler>, &iidCallDevToolsProtocolMethodCompletedHandler},
};

TEST(Handler, AnswersItsOwnIidAndIUnknownOnly) {
  for (const HandlerCase& handler : kHandlers) {
    SCOPED_TRACE(handler.name);
    const auto alive = std::make_shared<int>(0);
    IUnknown* object = handler.make(alive);
    void* answered = nullptr;
    ASSERT_EQ(object->QueryInterface(*handler.own, &answered), S_OK);
    EXPECT_EQ(answered, object);
    ASSERT_EQ(object->QueryInterface(IID_IUnknown, &answered), S_OK);
    EXPECT_EQ(answered, object);
    // Another interface's IID: a handler that answered it would be called through the
    // wrong table.
    const GUID& other = handler.own == &iidWebMessageReceivedEventHandler ? iidNavigationStartingEventHandler
                                                                          : iidWebMessageReceivedEventHandler;
    answered = &answered;
    EXPECT_EQ(object->QueryInterface(other, &answered), E_NOINTERFACE);
    EXPECT_EQ(answered, nullptr);
    EXPECT_EQ(object->QueryInterface(*handler.own, nullptr), E_POINTER);
    // The maker's reference and the two answers.
    EXPECT_EQ(object->Release(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_EQ(alive.use_count(), 2) << "freed before its last reference";
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(alive.use_count(), 1) << "not freed with its last reference";
  }
}

}  // namespace
}  // namespace larkspan::webview2
