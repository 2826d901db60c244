// One order after another read as committed (see committedorders.h).
#include "reports/committedorders.h"

#include <utility>

#include "data/committedread.h"
#include "data/ordernumber.h"
#include "platform/core/text.h"
#include "platform/table/table.h"

namespace qvrx {

OrderGroups::OrderGroups(table::Table& t, std::vector<table::Table*> tables, std::string what, std::string fromKey)
    : t_(t), tables_(std::move(tables)), what_(std::move(what)), fromKey_(std::move(fromKey)),
      zeroFilled_(data::zeroFilledOrderIndex(t)) {}

bool OrderGroups::next(const std::function<void()>& clear, const std::function<void()>& row,
                       const std::function<void(data::CommittedRead&)>& rest) {
    if (unread_) return false;
    bool found = false;
    double nr = 0;
    const bool read = data::readCommitted(
        tables_,
        [&](data::CommittedRead& r) {
            clear();
            found = false;
            data::CommittedWalk walk(&r, t_, data::orderKeyOf(zeroFilled_));
            if (!started_ && fromKey_.empty())
                walk.goTop();
            else
                walk.seek(fromKey_);
            for (; !walk.eof(); walk.skip()) {
                const double at = t_.get("AUFTRNR").numOr();
                if (found && at != nr) break;
                found = true;
                nr_ = nr = at;  // what `row` and `rest` ask nr() for
                row();
            }
            if (found && rest) rest(r);
        },
        what_, &holder_);
    if (!read) {
        unread_ = true;
        return false;
    }
    if (!found) return false;
    started_ = true;
    nr_ = nr;
    fromKey_ = data::orderIndexKey(nr + 1, zeroFilled_);
    return true;
}

std::vector<std::string> OrderGroups::unreadLines() const { return unreadListLines(what_, holder_); }

std::vector<std::string> unreadListLines(const std::string& what, const std::string& holder) {
    // "Ein Auftrag" says "ein Auftrag" within the sentence.
    const std::string within = what.empty() ? what : lower(what.substr(0, 1)) + what.substr(1);
    return data::notReadLines("Liste hier abgebrochen", within, holder,
                              "Nichts mehr gelistet - bitte später noch einmal drucken.");
}

}  // namespace qvrx
