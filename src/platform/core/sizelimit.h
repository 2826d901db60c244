// The size limit of the text and array functions on the calling thread.
#pragma once

#include <cstddef>

namespace qvrx {

// The largest size (text bytes, array elements) the text and array functions build on the calling
// thread: kMaxTextBytes, or less while a SizeLimit is in force. Text read from files runs under
// one, so that a size or count it passes cannot make the program allocate without bound.
std::size_t sizeLimit();
class SizeLimit {
public:
    // Limits to `bytes` (never raises the limit in force).
    explicit SizeLimit(std::size_t bytes);
    ~SizeLimit();
    SizeLimit(const SizeLimit&) = delete;
    SizeLimit& operator=(const SizeLimit&) = delete;

private:
    std::size_t saved_;
};

}  // namespace qvrx
