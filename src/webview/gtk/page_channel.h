#pragma once

// What the shell's web-process extension (page_extension/) and its windows say to each
// other: the page's native function, and the messages that carry a call and its answer.
// GLib alone: both sides build it.

#include <glib.h>

#include <optional>
#include <string_view>

namespace larkspan {

// The extension's file in the shell's library folder.
inline constexpr char kPageExtensionFile[] = "larkspan-page.so";
// The native function in the main frame's page world that posts a call and returns the
// promise of its answer (null when it went through, else the rejection text).
inline constexpr char kPagePostName[] = "__lkPost";
// The extension's word, once per web process, that it is there.
inline constexpr char kPageExtensionReadyMessage[] = "larkspan-extension-ready";
// A call, with what the engine says of its sender (pageCallParameters).
inline constexpr char kPageCallMessage[] = "larkspan-call";
// The host's answer: no parameters when the call went through, else the rejection text.
inline constexpr char kPageAnswerMessage[] = "larkspan-answer";
// No answer: the message was not a call, or its window went before it was settled.
inline constexpr char kPageNoAnswerMessage[] = "larkspan-no-answer";

// A call as the window reads it: views into the message's parameters.
struct PageCall {
  // The sending document's URL at the call; empty when it is not the main frame's.
  std::string_view url;
  // The sending document is the main frame's current one.
  bool topFrame = false;
  std::string_view text;
};

// A call's parameters (floating), or null when a text is not UTF-8, which a message
// cannot carry.
GVariant* pageCallParameters(const char* url, bool topFrame, const char* text);

// The call that `parameters` carry; nothing for parameters of any other shape.
std::optional<PageCall> readPageCall(GVariant* parameters);

}  // namespace larkspan
