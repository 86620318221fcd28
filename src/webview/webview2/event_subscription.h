#pragma once

// An event handler registered with the runtime that is removed when its registration
// goes: a window that ends, or a browser that is rebuilt, leaves no handler behind that
// names it.

#include <windows.h>

#include <utility>
#include <vector>

#include "webview/webview2/com_ptr.h"
#include "webview/webview2/webview2_com.h"

namespace larkspan::webview2 {

class EventSubscription {
 public:
  using Remove = HRESULT (*)(IUnknown* source, EventRegistrationToken token);

  EventSubscription(ComPtr<IUnknown> source, Remove remove, EventRegistrationToken token)
      : source_(std::move(source)), remove_(remove), token_(token) {}
  EventSubscription(EventSubscription&& other) noexcept
      : source_(std::move(other.source_)), remove_(std::exchange(other.remove_, nullptr)), token_(other.token_) {}
  EventSubscription& operator=(EventSubscription&&) = delete;
  EventSubscription(const EventSubscription&) = delete;
  EventSubscription& operator=(const EventSubscription&) = delete;
  // A source that has closed (a closed controller, a browser process gone) may refuse
  // the removal; nothing calls the handler then either.
  ~EventSubscription() {
    if (remove_ != nullptr && source_) remove_(source_.get(), token_);
  }

 private:
  ComPtr<IUnknown> source_;
  Remove remove_;
  EventRegistrationToken token_;
};

using EventSubscriptions = std::vector<EventSubscription>;

// Registers `handler` through `add` on `source` and keeps the registration in `into`,
// to be removed through `remove`. The add's result: nothing is kept for a failure.
template <auto add, auto remove, class Source, class Sink>
HRESULT subscribe(EventSubscriptions& into, const ComPtr<Source>& source, const ComPtr<Sink>& handler) {
  EventRegistrationToken token{};
  const HRESULT added = (source.get()->*add)(handler.get(), &token);
  if (FAILED(added)) return added;
  const EventSubscription::Remove removeFrom = [](IUnknown* from, EventRegistrationToken registered) {
    return (static_cast<Source*>(from)->*remove)(registered);
  };
  into.emplace_back(ComPtr<IUnknown>::share(source.get()), removeFrom, token);
  return added;
}

}  // namespace larkspan::webview2
