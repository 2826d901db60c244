#include "exchange/sendreading.h"

#include <algorithm>
#include <optional>

#include "platform/core/numbers.h"
#include "platform/core/text.h"

namespace qvrx::exchange {

LineTripleKind lineTripleKind(bool afterAllEmpty, bool afterOnlyOrderAndSection, long afterOrder, bool beforeOnlyKey) {
    if (afterAllEmpty) return LineTripleKind::EndOfBlock;
    if (afterOrder != 0 && afterOnlyOrderAndSection) return LineTripleKind::EmptySection;
    if (beforeOnlyKey) return LineTripleKind::NewRow;
    return LineTripleKind::Change;
}

std::string lineIndexKey(long order, const std::string& rn, const std::string& kennz, const std::string& zeile) {
    std::string k = strZero(double(order), 7, 0);
    for (const std::string* f : {&rn, &kennz, &zeile}) {
        k += *f;
        k += '\x01';
    }
    return k;
}

int sectionRank(const std::string& section) { return section == "A" ? 1000 : int(val(section).value); }

// Where one save's rows end and the next one's begin inside a run of new rows of one order and
// writer: each save has a stamp of its own; for writers that stamped a save's triples at the
// clock's time the writers' order still tells the saves apart (the sections rise, a section is
// sent as rows or as its empty-section triple, rows are numbered afresh and rising, keys rise in
// index order).
bool beginsNewSave(const LineTripleView& prev, const LineTripleView& t) {
    if (t.moment < prev.moment) return true;
    const int rank = sectionRank(t.section), prevRank = sectionRank(prev.section);
    if (rank < prevRank) return true;
    if (rank == prevRank && (t.kind == LineTripleKind::EmptySection || prev.kind == LineTripleKind::EmptySection))
        return true;
    if (t.kind != LineTripleKind::NewRow || prev.kind != LineTripleKind::NewRow) return false;
    if (t.row > prev.row) return false;
    return t.indexKey <= prev.indexKey || t.moment != prev.moment;
}

bool closesSend(const std::string& user, const std::string& lastMoment, const LineTripleView& endOfBlock) {
    return endOfBlock.kind == LineTripleKind::EndOfBlock && endOfBlock.user == user && endOfBlock.moment >= lastMoment;
}

bool namesInvoice(const std::vector<std::string>& sections) {
    return std::find(sections.begin(), sections.end(), "0") != sections.end() &&
           std::find(sections.begin(), sections.end(), "2") != sections.end();
}

bool joinsSectionThree(long order, const std::string& user, const std::string& lastMoment, const LineTripleView& t) {
    return (t.kind == LineTripleKind::NewRow || t.kind == LineTripleKind::EmptySection) && t.order == order &&
           t.user == user && t.section == "A" && t.moment >= lastMoment;
}

std::vector<LineSaveRead> readLineSaves(const std::vector<LineTripleView>& triples) {
    std::vector<LineSaveRead> saves;
    // The save whose run is open (its last triple), and the invoice send whose section III may
    // follow its end of block.
    std::optional<std::size_t> run, tail;
    std::size_t runLast = 0;
    std::string tailMoment;
    auto join = [&](std::size_t save, std::size_t i) {
        saves[save].triples.push_back(i);
        auto& named = saves[save].sections;
        if (std::find(named.begin(), named.end(), triples[i].section) == named.end()) named.push_back(triples[i].section);
    };
    for (std::size_t i = 0; i < triples.size(); ++i) {
        const LineTripleView& t = triples[i];
        if (tail) {
            const LineTripleView& first = triples[saves[*tail].triples.front()];
            if (joinsSectionThree(first.order, first.user, tailMoment, t)) {
                join(*tail, i);
                tailMoment = t.moment;
                continue;
            }
            tail.reset();
        }
        switch (t.kind) {
        case LineTripleKind::EndOfBlock:
            if (run && closesSend(triples[runLast].user, triples[runLast].moment, t)) {
                saves[*run].send = true;
                if (namesInvoice(saves[*run].sections)) {
                    tail = run;
                    tailMoment = t.moment;
                }
            }
            run.reset();
            break;
        case LineTripleKind::EmptySection:
        case LineTripleKind::NewRow:
            if (run) {
                const LineTripleView& prev = triples[runLast];
                if (prev.order != t.order || prev.user != t.user || beginsNewSave(prev, t)) run.reset();
            }
            if (!run) {
                saves.emplace_back();
                run = saves.size() - 1;
            }
            join(*run, i);
            runLast = i;
            break;
        case LineTripleKind::Change:
            run.reset();
            break;
        }
    }
    return saves;
}

}  // namespace qvrx::exchange
