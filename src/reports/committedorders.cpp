// Orders read as committed, many in one pass (see committedorders.h).
#include "reports/committedorders.h"

#include <algorithm>
#include <utility>

#include "data/committedread.h"
#include "data/ordernumber.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/table/table.h"

namespace qvrx {

// Reads an order table in ascending batches, each batch inside one committed read, and hands its
// rows to the caller's callbacks grouped by order number. Further tables are walked in step, so an
// order's rows there follow its own rows, before `rest` is called. Between calls the object keeps
// the key to resume from, the batch size and two end states, so readBatch is called repeatedly
// until it returns false. False means either the end or a failed read.
OrderBatches::OrderBatches(table::Table& t, std::vector<table::Table*> tables, std::string what, std::string fromKey,
                           std::optional<double> upTo)
    : t_(t), tables_(std::move(tables)), what_(std::move(what)), fromKey_(std::move(fromKey)), upTo_(upTo),
      zeroFilled_(data::zeroFilledOrderIndex(t)) {}

bool OrderBatches::readBatch(const std::function<void()>& clear, const std::function<void(double)>& start,
                             const std::function<void()>& row, const std::vector<Beside>& beside,
                             const std::function<void(data::CommittedRead&)>& rest) {
    // Both states are final: once set, later calls return false without running a callback.
    if (unread_ || done_) return false;
    bool any = false, ended = false;
    double last = 0;
    int passes = 0;
    const bool read = data::readCommitted(
        tables_,
        [&](data::CommittedRead& r) {
            // A pass made again reads less: a save ended or wrote the tables while the last one read.
            if (++passes > 1) batch_ = std::max<std::size_t>(1, batch_ / 2);
            // Whatever the callbacks gathered in an earlier pass must be dropped here, or a
            // repeated pass would deliver the same orders twice.
            clear();
            any = ended = false;
            std::size_t count = 0;
            double at = 0;
            data::CommittedWalk walk(&r, t_, data::orderKeyOf(zeroFilled_));
            const bool fromTop = !started_ && fromKey_.empty();
            if (fromTop)
                walk.goTop();
            else
                walk.seek(fromKey_);
            // The tables beside it walked on alongside, from the same place.
            struct Along {
                const Beside& b;
                bool zeroFilled;
                std::unique_ptr<data::CommittedWalk> walk;
            };
            std::vector<Along> along;
            for (const Beside& b : beside) {
                // A table beside may use the other key form, so the start key is turned into a
                // number and built again in that table's form.
                const bool zf = data::zeroFilledOrderIndex(*b.t);
                auto w = std::make_unique<data::CommittedWalk>(&r, *b.t, data::orderKeyOf(zf));
                if (fromTop)
                    w->goTop();
                else
                    w->seek(data::orderIndexKey(val(fromKey_).value, zf));
                along.push_back({b, zf, std::move(w)});
            }
            // The order's key in each key form its tables use, worked out once for the order.
            std::string orderKeys[2];
            const auto besideOf = [&](double nr) {
                bool made[2] = {false, false};
                for (Along& a : along) {
                    std::string& key = orderKeys[a.zeroFilled];
                    if (!made[a.zeroFilled]) key = data::orderIndexKey(nr, a.zeroFilled);
                    made[a.zeroFilled] = true;
                    while (!a.walk->eof() && a.walk->key() < key) a.walk->skip();
                    // Keys below the order's were skipped first, as they have no order in this
                    // walk. The walks only move forward, which relies on orders arriving in
                    // ascending order.
                    for (; !a.walk->eof() && a.walk->key() == key; a.walk->skip()) a.b.row();
                }
            };
            const int nrField = t_.fieldPos("AUFTRNR");
            for (;; walk.skip()) {
                const bool end = walk.eof();
                const double nr = end ? 0 : t_.get(nrField).numOr();
                // An order is closed only when the next number or the end shows up, so its own
                // rows are all delivered before those beside it.
                if (end || !any || nr != at) {
                    if (any) {
                        nr_ = at;  // what `rest` asks nr() for
                        besideOf(at);
                        rest(r);
                    }
                    // The upper limit is inclusive.
                    const bool past = !end && upTo_ && nr > *upTo_;
                    if (end || past) {
                        ended = true;
                        break;
                    }
                    // Checked only at a change of order, so no order is split. With a batch of 2
                    // and rows 5, 5, 7, 9, the walk stops at 9 and the next batch seeks from 8.
                    if (count == batch_) break;
                    ++count;
                    any = true;
                    nr_ = at = nr;
                    start(nr);
                }
                row();
            }
            last = at;
        },
        what_, &holder_);
    if (!read) {
        unread_ = true;
        return false;
    }
    if (ended) done_ = true;
    if (!any) return false;
    // Proven at the first pass: the next batch may be larger.
    if (passes == 1) batch_ = std::min(kMostInAPass, batch_ * 2);
    started_ = true;
    fromKey_ = data::orderIndexKey(last + 1, zeroFilled_);
    return true;
}

std::vector<std::string> OrderBatches::unreadLines() const { return unreadListLines(what_, holder_); }

// An empty `what` is passed on unchanged, since substr(1) on an empty string would throw.
std::vector<std::string> unreadListLines(const std::string& what, const std::string& holder) {
    // "Ein Auftrag" says "ein Auftrag" within the sentence.
    const std::string within = what.empty() ? what : lower(what.substr(0, 1)) + what.substr(1);
    return data::notReadLines("Liste hier abgebrochen", within, holder,
                              "Nichts mehr gelistet - bitte später noch einmal drucken.");
}

}  // namespace qvrx
