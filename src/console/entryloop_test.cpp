// The ways out of the entry loop, walked through every mask built on it that is keyed by a date
// (the appointments and the cash-book entries): "j" stores, "n" shows the mask again, "a" ends a
// create without a store and is no answer in a change. What the user gets is read from the table
// (today is 14.03.2024).
#include "console/entryloop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/calendar.h"
#include "console/cashbook.h"
#include "console/console_testhelper.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "state/settings.h"

namespace qvrx {
namespace {

using term::gkey::fn;

struct Row {
    std::string datum, tx;
    bool deleted;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << r.datum << "|" << r.tx << "|" << (r.deleted ? "deleted" : "live");
}

class EntryLoopTest;

// One mask: its program, its table, the row of its closing question, how an entry of 10.03.2024
// with the text "Alt" is put in, and what is typed from its first field to the question so that
// the text becomes "Neu".
struct Mask {
    const char* name;
    void (*program)();
    const char* table;
    int closeRow;
    void (EntryLoopTest::*seed)();
    const char* pass;
};

enum class Way { CreateJ, CreateNThenJ, CreateA, ChangeNThenJ, ChangeAThenJ };

struct Case {
    Mask mask;
    Way way;
};

class EntryLoopTest : public consoletest::MaintenanceFixture, public ::testing::WithParamInterface<Case> {
protected:
    // Every record in physical order, the deleted ones included.
    std::vector<Row> rows(const char* name) {
        table::sets::setDeletedHidden(false);
        table::Table& t = open(name);
        t.setOrder(0);
        std::vector<Row> all;
        for (t.goTop(); !t.eof(); t.skip())
            all.push_back({dtoc(t.get("DATUM").date()), rTrim(t.get("TX").str()), t.deleted()});
        closeTables();
        table::sets::setDeletedHidden(true);
        return all;
    }

public:
    void seedAppointment() { addAppointment(makeDate(2024, 3, 10), "Alt", "1"); }
    void seedCashEntry() {
        addIndexed("KBBUCH", "xkbbuch", {{"DATUM", Value(makeDate(2024, 3, 10))}, {"TX", Value("Alt")}});
    }
};

Mask calendarMask() { return {"calendar", PRTERM, "TERM", 10, &EntryLoopTest::seedAppointment, "Neu\r\r\r"}; }

// Receipt, payment, order and text number passed, then the booking text and the receipt number.
Mask cashBookMask() {
    return {"cash book", PRBUCH, "KBBUCH", 13, &EntryLoopTest::seedCashEntry, "\r\r\r\r\r\rNeu\r\r"};
}

TEST_P(EntryLoopTest, EveryWayOutLeavesWhatTheAnswerSays) {
    const Case& c = GetParam();
    const Mask& m = c.mask;
    const bool creating = c.way == Way::CreateJ || c.way == Way::CreateNThenJ || c.way == Way::CreateA;
    (this->*m.seed)();
    std::vector<std::string> question;
    bool deletedAfterN = false;
    bool askedAfterN = false;
    if (creating) {
        type("1");
        type("15.03.2024");
    } else {
        type("2");
        type("10.03.2024");
        type("j");  // the display's question: change it
    }
    type(m.pass);
    keepRow(m.closeRow, question);
    switch (c.way) {
    case Way::CreateJ:
        type("j");
        break;
    case Way::CreateNThenJ:
    case Way::ChangeNThenJ:
        type("n");
        then([&] {
            // The record the mask works on, as the program's own work area holds it.
            deletedAfterN = table::areas().table()->deleted();
            askedAfterN = true;
        });
        type(m.pass);
        type("j");
        break;
    case Way::CreateA:
        type("a");
        break;
    case Way::ChangeAThenJ:
        type("a");  // no answer here: the question stays
        keepRow(m.closeRow, question);
        type("j");
        break;
    }
    key(fn(10));
    type("!");
    EUROV();
    m.program();

    ASSERT_FALSE(question.empty());
    EXPECT_EQ(cut(question[0], 5, creating ? 28 : 26),
              creating ? "Alle Eingaben O.K. ? (j/n/a)" : "Alle Eingaben O.K. ? (j/n)");
    const std::vector<Row> all = rows(m.table);
    switch (c.way) {
    case Way::CreateJ:
    case Way::CreateNThenJ:
        EXPECT_EQ(all, (std::vector<Row>{{"10.03.2024", "Alt", false}, {"15.03.2024", "Neu", false}}));
        break;
    case Way::CreateA:
        // The appended entry stays deleted and without a date.
        EXPECT_EQ(all, (std::vector<Row>{{"10.03.2024", "Alt", false}, {"  .  .    ", "Neu", true}}));
        break;
    case Way::ChangeNThenJ:
    case Way::ChangeAThenJ:
        EXPECT_EQ(all, (std::vector<Row>{{"10.03.2024", "Neu", false}}));
        break;
    }
    if (c.way == Way::CreateNThenJ || c.way == Way::ChangeNThenJ) {
        // "n" marks only the entry being created deleted, until "j" recalls it.
        EXPECT_TRUE(askedAfterN);
        EXPECT_EQ(deletedAfterN, creating);
    }
    if (c.way == Way::ChangeAThenJ) {
        ASSERT_EQ(question.size(), 2u);
        EXPECT_EQ(question[1], question[0]);
    }
    EXPECT_EQ(term::input().size(), 0u);
}

std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (const Mask& m : {calendarMask(), cashBookMask()})
        for (Way w : {Way::CreateJ, Way::CreateNThenJ, Way::CreateA, Way::ChangeNThenJ, Way::ChangeAThenJ})
            cases.push_back({m, w});
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    static const char* const ways[] = {"CreateJ", "CreateNThenJ", "CreateA", "ChangeNThenJ", "ChangeAThenJ"};
    const std::string mask = info.param.mask.program == PRTERM ? "Calendar" : "CashBook";
    return mask + ways[int(info.param.way)];
}

INSTANTIATE_TEST_SUITE_P(BothMasks, EntryLoopTest, ::testing::ValuesIn(allCases()), caseName);

}  // namespace
}  // namespace qvrx
