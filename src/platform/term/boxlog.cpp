#include "platform/term/boxlog.h"

#include <mutex>

namespace qvrx::term {

namespace {
std::mutex mu;
BoxWatcher& watcher() {
    static BoxWatcher w;
    return w;
}
}  // namespace

BoxWatcher setBoxWatcher(BoxWatcher w) {
    std::lock_guard lock(mu);
    std::swap(watcher(), w);
    return w;
}

void reportBox(const ShownBox& box) {
    BoxWatcher w;
    {
        std::lock_guard lock(mu);
        w = watcher();
    }
    if (w) w(box);
}

}  // namespace qvrx::term
