#include "platform/term/maskend.h"

#include <utility>

namespace qvrx::term {

namespace {

// The console's input runs on one thread; each thread names its own mask's way out.
thread_local std::string current;

}  // namespace

MaskWayOut::MaskWayOut(std::string wayOut) : before_(std::exchange(current, std::move(wayOut))) {}

MaskWayOut::~MaskWayOut() { current = std::move(before_); }

std::string maskWayOut() { return current; }

}  // namespace qvrx::term
