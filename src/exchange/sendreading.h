// How a sequence of order-line triples reads as saves (contract/lines.md, "A section send" and
// "Runs are split into saves as the writers write them"). The one reading of a save: the merge
// (lineruns.cpp) walks a transfer table with these rules, and the invoice editors' versions list
// (billing/invoiceversions.cpp) reads an order's change log with them, so that a version records
// exactly the sections the merge takes its save for.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qvrx::exchange {

enum class LineTripleKind { EndOfBlock, EmptySection, NewRow, Change };

// The kind of an order-line triple from what its records hold: every field of the after state
// empty (the tracking fields aside) is the end of block; an after state of an order with nothing
// but the order and the section code is an empty-section triple; a before state empty apart from
// the key fields is a new row; anything else a change of a line.
LineTripleKind lineTripleKind(bool afterAllEmpty, bool afterOnlyOrderAndSection, long afterOrder,
                              bool beforeOnlyKey);

// One order-line triple as the reading sees it.
struct LineTripleView {
    LineTripleKind kind = LineTripleKind::Change;
    long order = 0;
    std::string user;      // the writer (TTUSER of the after state)
    std::string section;   // sectionOfCode of the after state's code
    int row = 0;           // its row number (ZEILE)
    std::string indexKey;  // order, section code, mark and row number as the order-line index files them
    std::string moment;    // the after state's stamp, date and time
};

// The index key of a line as the order-line index files it: the order (seven digits) and the
// code, mark and row number as stored.
std::string lineIndexKey(long order, const std::string& rn, const std::string& kennz, const std::string& zeile);

// The rank of a section in the order a save writes them (I, II, ..., III last).
int sectionRank(const std::string& section);
// Whether `t`, following `prev` of the same order and writer, begins another save.
bool beginsNewSave(const LineTripleView& prev, const LineTripleView& t);
// Whether an end-of-block triple closes the run of `user` whose last triple is stamped `lastMoment`
// as its section send.
bool closesSend(const std::string& user, const std::string& lastMoment, const LineTripleView& endOfBlock);
// Whether a send names sections I and II (the invoice editors' send, whose section III follows
// the end of block).
bool namesInvoice(const std::vector<std::string>& sections);
// Whether `t` is a triple of section III of the invoice send of `order` and `user` closed by an end
// of block, whose last triple is stamped `lastMoment`.
bool joinsSectionThree(long order, const std::string& user, const std::string& lastMoment, const LineTripleView& t);

// One save as the reading takes it: its new-row and empty-section triples (those of section III
// after the end of block included), whether its writer's end of block closed it as a section send
// (otherwise the merge applies its triples one by one), and the sections it names, in the order
// named.
struct LineSaveRead {
    std::vector<std::size_t> triples;
    bool send = false;
    std::vector<std::string> sections;
};
// The saves of a sequence of triples, in the order they begin. A change triple and an end-of-block
// triple belong to no save.
std::vector<LineSaveRead> readLineSaves(const std::vector<LineTripleView>& triples);

}  // namespace qvrx::exchange
