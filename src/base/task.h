#pragma once

#include <functional>

namespace larkspan {

// A unit of work without arguments or result, queued for a thread to run.
using Task = std::function<void()>;

}  // namespace larkspan
