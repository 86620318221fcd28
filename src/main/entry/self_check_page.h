#pragma once

#include <string>
#include <string_view>

namespace larkspan {

// The self-check's page, carried by the program: loaded with NavigateToString, it looks
// for the document script and the host functions before its own script ran, calls both
// host functions once as they are meant to be called and once with an argument too many
// or too few, waits for all four to settle and reports what it saw through
// larkspanSelfCheckReport, one JSON text:
// {"early": bool, "open"|"splash"|"openRejected"|"splashRejected": {"resolved": bool, "text": rejection}}.
// The marker comment lets the stand-in runtime of the tests play the page's part.
std::string selfCheckPage();

// What the check page calls with its report.
inline constexpr char kSelfCheckReportFunction[] = "larkspanSelfCheckReport";
// The global the check's document script sets.
inline constexpr char kSelfCheckEarlyScript[] = "window.__lkSelfCheckEarly = true;";

}  // namespace larkspan
