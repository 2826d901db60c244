// How runs of order-line triples read as saves: the one reading of the merge and of the invoice
// editors' versions list (contract/lines.md, "A section send", "Runs are split into saves as the
// writers write them", "The versions list reads a save as the merge does").
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "exchange/sendreading.h"
#include "exchange/stamps.h"

namespace qvrx {
namespace {

using exchange::LineTripleKind;
using exchange::LineTripleView;

// One triple: its kind ('R' a new row, 'E' an empty-section triple, 'B' the end of block, 'C' a
// change of a line), order, writer, section code, row number and the time of its stamp.
struct T {
    char kind;
    long order;
    const char* user;
    const char* rn;
    int row;
    const char* time;
};

LineTripleView view(const T& t) {
    LineTripleView v;
    v.kind = t.kind == 'R' ? LineTripleKind::NewRow
             : t.kind == 'E' ? LineTripleKind::EmptySection
             : t.kind == 'B' ? LineTripleKind::EndOfBlock
                             : LineTripleKind::Change;
    v.order = t.kind == 'B' ? 0 : t.order;
    v.user = t.user;
    v.section = t.kind == 'B' ? std::string("0") : exchange::sectionOfCode(t.rn);
    v.row = t.row;
    const std::string zeile = t.row ? (t.row < 10 ? " " : "") + std::to_string(t.row) : std::string();
    v.indexKey = exchange::lineIndexKey(v.order, t.kind == 'B' ? " " : t.rn, t.kind == 'B' ? " " : "1", zeile);
    v.moment = std::string("20260317") + t.time;
    return v;
}

// A save as "triples/send or run/sections", e.g. "0 1 3/send/0 2 A".
std::string text(const exchange::LineSaveRead& s) {
    std::string out;
    for (std::size_t i : s.triples) out += (out.empty() ? "" : " ") + std::to_string(i);
    out += s.send ? "/send/" : "/run/";
    for (std::size_t k = 0; k < s.sections.size(); ++k) out += (k ? " " : "") + s.sections[k];
    return out;
}

struct Case {
    const char* name;
    std::vector<T> triples;
    std::vector<std::string> saves;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SendReadingTest : public ::testing::TestWithParam<Case> {};

const Case kCases[] = {
    // The invoice editors: sections I and II, the end of block, section III after it.
    {"AnEditorSaveTakesItsSectionThreeAfterTheEndOfBlock",
     {{'R', 4711, "3", " ", 1, "10:00:00"}, {'R', 4711, "3", "2", 2, "10:00:00"}, {'B', 0, "3", "", 0, "10:00:00"},
      {'R', 4711, "3", "A", 3, "10:00:00"}},
     {"0 1 3/send/0 2 A"}},
    // An empty section I sent as its empty-section triple, then section II's row.
    {"AnEmptySectionAndARowOfTheNextAreOneSend",
     {{'E', 4711, "3", " ", 0, "10:00:00"}, {'R', 4711, "3", "2", 1, "10:00:00"}, {'B', 0, "3", "", 0, "10:00:00"}},
     {"0 1/send/0 2"}},
    // The text-mode write-back of section II: its one section, numbered from 1. A section III row
    // after it belongs to no invoice send.
    {"AOneSectionWriteBackNamesItsSectionAlone",
     {{'R', 4711, "3", "2", 1, "10:05:00"}, {'B', 0, "3", "", 0, "10:05:00"}, {'R', 4711, "3", "A", 1, "10:05:00"}},
     {"0/send/2", "2/run/A"}},
    // An earlier version's log: no end of block; a row numbered afresh begins the next save.
    {"RunsWithoutAnEndOfBlockAreSavesAppliedOneByOne",
     {{'R', 4711, "3", " ", 1, "10:00:00"}, {'R', 4711, "3", " ", 1, "10:05:00"}, {'R', 4711, "3", "2", 2, "10:05:00"}},
     {"0/run/0", "1 2/run/0 2"}},
    {"AnotherWritersEndOfBlockClosesNothing",
     {{'R', 4711, "3", "2", 1, "10:00:00"}, {'B', 0, "5", "", 0, "10:00:00"}},
     {"0/run/2"}},
    {"AnEndOfBlockStampedBeforeTheRunsLastTripleClosesNothing",
     {{'R', 4711, "3", "2", 1, "10:00:05"}, {'B', 0, "3", "", 0, "10:00:00"}},
     {"0/run/2"}},
    {"AChangeOfALineEndsTheRun",
     {{'R', 4711, "3", "2", 1, "10:00:00"}, {'C', 4711, "3", "2", 1, "10:00:00"}, {'B', 0, "3", "", 0, "10:00:00"}},
     {"0/run/2"}},
    {"ARunNeverSpansTwoOrders",
     {{'R', 4711, "3", "2", 1, "10:00:00"}, {'R', 4712, "3", "2", 1, "10:00:00"}, {'B', 0, "3", "", 0, "10:00:00"}},
     {"0/run/2", "1/send/2"}},
    // The whole case's transfer in one stamp: the sections before the statement, the statement and
    // section III, each closed by its end of block.
    {"TheWholeCasesTransferIsASendPerGroup",
     {{'R', 4711, "3", " ", 1, "10:00:00"}, {'R', 4711, "3", "2", 2, "10:00:00"}, {'B', 0, "3", "", 0, "10:00:00"},
      {'R', 4711, "3", "3", 1, "10:00:00"}, {'B', 0, "3", "", 0, "10:00:00"}, {'R', 4711, "3", "A", 3, "10:00:00"},
      {'B', 0, "3", "", 0, "10:00:00"}},
     {"0 1/send/0 2", "3/send/3", "5/send/A"}},
};

TEST_P(SendReadingTest, TriplesReadAsTheSavesTheirWritersWrote) {
    const Case& c = GetParam();
    std::vector<LineTripleView> views;
    for (const T& t : c.triples) views.push_back(view(t));
    std::vector<std::string> got;
    for (const auto& s : exchange::readLineSaves(views)) got.push_back(text(s));
    EXPECT_EQ(got, c.saves);
}

INSTANTIATE_TEST_SUITE_P(Runs, SendReadingTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace qvrx
