/*
 * Passes each reported box to one process-wide watcher and breaks message text into rows. The
 * mutex guards only the watcher slot, which setBoxWatcher swaps and reportBox copies; messageRows
 * shares no state with them.
 */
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
        // The copy is made under the lock and called after it is released, so a watcher may itself
        // call setBoxWatcher or reportBox without deadlock. A watcher replaced in between can
        // still receive this box.
        std::lock_guard lock(mu);
        w = watcher();
    }
    if (w) w(box);
}

std::vector<std::string> messageRows(const std::string& text, std::size_t width) {
    std::vector<std::string> rows;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(';', start);
        const std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string row;
        std::size_t i = 0;
        while (i < part.size()) {
            while (i < part.size() && part[i] == ' ') ++i;
            std::size_t j = part.find(' ', i);
            if (j == std::string::npos) j = part.size();
            const std::string word = part.substr(i, j - i);
            i = j;
            if (word.empty()) continue;
            // Columns as the screen shows them: one for each character, not each byte.
            const auto shown = [](const std::string& s) {
                std::size_t n = 0;
                for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
                return n;
            };
            // With width 4, "ab cd;ef" gives "ab", "cd", "ef": joining the first two words would
            // take 2 + 1 + 2 = 5 columns.
            if (!row.empty() && shown(row) + 1 + shown(word) > width) {
                rows.push_back(row);
                row.clear();
            }
            row += (row.empty() ? "" : " ") + word;
        }
        if (!row.empty()) rows.push_back(row);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return rows;
}

}  // namespace qvrx::term
