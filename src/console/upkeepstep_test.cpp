// The text-mode upkeep programs that hold their tables alone (receipt numbering, the cash book's
// deletion, the appointments' deletion and carrying over) while another workstation's routine
// holds the folder's log, or has their table open: the clerk reads, in whole rows, what holds it
// and what the program did, no question waits inside a step, and nothing is half done.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/calendar.h"
#include "console/cashbook.h"
#include "console/console_testhelper.h"
#include "console/protocol.h"
#include "data/opener.h"
#include "data/stepwait.h"
#include "data/stepwait_testhelper.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "state/session.h"
#include "state/settings.h"

namespace qvrx {
namespace {

constexpr int kCtrlY = 25;  // empties the entry field from the cursor on

struct Program {
    const char* name;
    void (*program)();
    std::function<void()> input;  // up to the program's message
    std::vector<const char*> said;
    const char* table;  // the table the program writes, unchanged by a refusal
};

class UpkeepStepTest : public consoletest::MaintenanceFixture {
protected:
    void SetUp() override {
        MaintenanceFixture::SetUp();
        previous_ = setYesNoQuestion([this](const std::string& title, const std::string&) {
            questions.push_back(title);
            return false;
        });
        for (const int day : {1, 2, 3}) {
            addIndexed("KBBUCH", "xkbbuch",
                       {{"DATUM", Value(d(day, 1))}, {"EINNEU", Value(10.0)}, {"BELEG", Value(double(day))}});
            addAppointment(d(day, 1), "Termin " + std::to_string(day), "1", day == 1 ? "ü" : " ");
        }
    }
    void TearDown() override {
        setYesNoQuestion(previous_);
        MaintenanceFixture::TearDown();
    }
    static Date d(int day, int month = 3, int year = 2024) { return makeDate(year, month, day); }
    // Every record of a table as its fields' text, the deleted ones marked, in physical order.
    std::vector<std::string> records(const char* name) {
        table::Table& t = open(name);
        std::vector<std::string> out;
        for (std::uint32_t r = 1; r <= t.lastRec(); ++r) {
            t.goTo(r);
            out.push_back((t.deleted() ? "*" : " ") + std::string(t.fieldBytes()));
        }
        closeTables();
        return out;
    }
    // The message rows 5 to 12 kept at the program's last wait: each row's text from column 5.
    void keepMessage() {
        for (int r = 5; r <= 12; ++r) keepRow(r, kept_[std::size_t(r - 5)]);
    }
    std::vector<std::string> message() const {
        std::vector<std::string> rows;
        for (const auto& k : kept_)
            if (!k.empty() && !trim(k.back()).empty() && allTrim(k.back()).rfind("Weiter mit ENTER", 0) != 0)
                rows.push_back(k.back());
        return rows;
    }
    static const std::vector<Program>& programs();
    std::vector<std::string> questions;
    std::array<std::vector<std::string>, 8> kept_;
    YesNoQuestion previous_;
};

const std::vector<Program>& UpkeepStepTest::programs() {
    using F = UpkeepStepTest;
    static const std::vector<Program> all = {
        {"BELEGNR", BELEGNR,
         [] {
             F::key(kCtrlY);
             F::type("\r1\r");
             F::type("j");
         },
         {"Es wurde nichts geändert."}, "KBBUCH"},
        {"LOEBUCH", LOEBUCH,
         [] {
             F::type("\r");
             F::type("j");
         },
         {"Es wurde nichts geändert."}, "KBBUCH"},
        // The deletion runs before the pack's step: the clerk reads that it did.
        {"LOETERM", LOETERM,
         [] {
             F::type("\r\r");
             F::type("j");
             F::type("j");
         },
         {"2 Termine wurden gelöscht", "nicht verdichtet"}, nullptr},
        {"UEBTERM", UEBTERM,
         [] {
             F::type("2024");
             F::type("2025");
             F::type("j");
         },
         {"Es wurde nichts geändert."}, "TERM"},
    };
    return all;
}

// Another workstation's series save holds the folder's log (its clerk has a question open): each
// program is refused with a message naming that routine and workstation, in rows that stand
// whole on the screen, never an exchange; what it writes is unchanged.
TEST_F(UpkeepStepTest, ARefusalNamesTheRoutineAndWorkstationHoldingTheLogInWholeRows) {
    for (const Program& p : programs()) {
        SCOPED_TRACE(p.name);
        const std::vector<std::string> before = p.table ? records(p.table) : std::vector<std::string>{};
        testing::OtherWorkstation other("PC-B", [] {
            session().cPCName.set(std::string("PC-B"));
            testing::holdingAloneStep("C:\\XOTR\\", "Serie speichern")();
        });
        ASSERT_TRUE(other.held());
        for (auto& k : kept_) k.clear();
        p.input();
        keepMessage();
        type("\r");
        EUROV();
        p.program();
        other.end();
        const std::vector<std::string> rows = message();
        ASSERT_FALSE(rows.empty());
        std::string text;
        for (const std::string& row : rows) {
            EXPECT_EQ(trim(cut(row, 0, 5)), "") << row;
            EXPECT_EQ(trim(cut(row, 76, 4)), "") << "cut at the screen's edge: " << row;
            text += allTrim(row) + " ";
        }
        EXPECT_NE(text.find("\"Serie speichern\" an Arbeitsplatz PC-B"), std::string::npos) << text;
        EXPECT_EQ(text.find("Abgleich"), std::string::npos) << text;
        for (const char* s : p.said) EXPECT_NE(text.find(s), std::string::npos) << text;
        if (p.table) {
            EXPECT_EQ(records(p.table), before);
        } else {
            EXPECT_EQ(text.find("nichts geändert"), std::string::npos) << text;
        }
        EXPECT_TRUE(questions.empty());
        EXPECT_EQ(term::input().size(), 0u);
    }
}

// A table the program's step opens alone is held open by another workstation: the step waits a
// bounded while without a question, gives up taken back whole, and the clerk reads why after it,
// whole, with what the program did before (the appointments' deletion runs before the pack).
TEST_F(UpkeepStepTest, AStepWhoseTableIsHeldGivesUpWithoutAQuestion) {
    struct Held {
        const char* program;
        const char* table;       // held open by the other workstation
        const char* unchanged;   // the table the program writes, as before
        std::vector<const char*> said;
    };
    const Held cases[] = {
        {"BELEGNR", "kbbuch", "KBBUCH", {"Das Kassenbuch wird an einem anderen Arbeitsplatz gehalten", "Es wurde nichts geändert."}},
        {"LOEBUCH", "kbbetrag", "KBBUCH", {"Die Tabelle der Tagesabschlüsse wird an einem anderen Arbeitsplatz gehalten", "Es wurde nichts geändert."}},
        {"LOETERM", "term", nullptr, {"Der Terminkalender wird an einem anderen Arbeitsplatz gehalten", "2 Termine wurden gelöscht"}},
        {"UEBTERM", "term", "TERM", {"Der Terminkalender wird an einem anderen Arbeitsplatz gehalten", "Es wurde nichts geändert."}},
    };
    for (const Held& c : cases) {
        SCOPED_TRACE(c.program);
        const Program* p = nullptr;
        for (const Program& each : programs())
            if (std::string(each.name) == c.program) p = &each;
        ASSERT_NE(p, nullptr);
        const std::vector<std::string> before = c.unchanged ? records(c.unchanged) : std::vector<std::string>{};
        std::unique_ptr<table::Table> other = table::Table::open(
            table::resolveTableName(std::string("C:\\XOTR\\") + c.table, ".dbf"), table::OpenMode::Shared);
        ASSERT_TRUE(other);
        for (auto& k : kept_) k.clear();
        p->input();
        keepMessage();
        type("\r");
        EUROV();
        p->program();
        other.reset();
        std::string text;
        for (const std::string& row : message()) {
            EXPECT_EQ(trim(cut(row, 76, 4)), "") << "cut at the screen's edge: " << row;
            text += allTrim(row) + " ";
        }
        for (const char* s : c.said) EXPECT_NE(text.find(s), std::string::npos) << text;
        EXPECT_NE(text.find("ganz zurückgenommen"), std::string::npos) << text;
        // What stands from before is never contradicted by "nothing saved".
        EXPECT_EQ(text.find("nichts gespeichert"), std::string::npos) << text;
        EXPECT_TRUE(questions.empty());
        if (c.unchanged) {
            EXPECT_EQ(records(c.unchanged), before);
        }
        EXPECT_EQ(term::input().size(), 0u);
    }
}

}  // namespace
}  // namespace qvrx
