// The print of the invoice and the statement editor: one sequence for both. A row is typed, the
// print button pressed, the line check and the save question answered, the letter written or
// refused, the editor left; then the stored lines and what the case records are read back, the
// recorded total against the sum of the stored lines computed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "billing/billing_testhelper.h"
#include "billing/invoiceprint.h"
#include "billing/statementeditor.h"
#include "billing/statementlines.h"
#include "billing/statementprint.h"
#include "data/data_testhelper.h"
#include "data/stepwait.h"
#include "masterdata/browsedialog.h"
#include "output/output_testhelper.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/controls.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/os/lockmap.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/boxlog.h"
#include "state/settings.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;
namespace script = gui::script;
using gui::mb::ResCancel;
using gui::mb::ResNo;
using gui::mb::ResYes;

class EditorPrintTest : public testing::InvoiceTest {
protected:
    void SetUp() override {
        InvoiceTest::SetUp();
        settings().cSystem.set("3");
        testing::declarePrintJobVariables();
        registerStatementLineRoutines();
        registerStatementEditorRoutines();
        registerInvoicePrintRoutines();  // the real prints, in place of the probe
        registerStatementPrintRoutines();
        for (const auto& [name, value] : std::vector<std::pair<const char*, const char*>>{
                 {"r_b_1", "rechbtr1eu"}, {"r_b_2", "rechbtr2eu"}, {"r_b_1h", "rechbetr1"}, {"r_b_2h", "rechbetr2"},
                 {"b_b_g", "bez_betreu"}})
            vars::setPublic(name, Value(value));
        // What the prints read and record: the printer record, the print texts, the calendar,
        // the copies of printed lines, the insurance letters.
        for (const char* name : {"drubef", "qvrtexte"}) created(xotr() / (std::string(name) + ".dbf"), name)->appendBlank();
        created(xotr() / "AUFTR_B.dbf", "auftr");
        makeAppointments({});
        {
            auto vv = created(xotr() / "vv.dbf", "vv");
            vv->createIndex(xotr() / "xvvauf.ntx", table::Expr("str(auftrnr,6,0) + bb"));
        }
        table::areas().select(2);
        ASSERT_TRUE(table::areas().use("C:\\XOTR\\vv", {.indexes = {"C:\\XOTR\\xvvauf"}}));
        outsideCostTexts();
        // The case with its order-number index, which the prints seek by.
        table::areas().close(1);
        {
            auto t = table::Table::open(xotr() / "best.dbf", table::OpenMode::Exclusive);
            t->createIndex(xotr() / "xtbest.ntx", table::Expr("str(auftrnr,6,0)"));
        }
        table::areas().select(1);
        ASSERT_TRUE(table::areas().use("C:\\XOTR\\best", {.indexes = {"C:\\XOTR\\xtbest"}}));
        letterAnswer = Value(true);
        routines::add("HTML_BRIEF", [this](Args& a) -> Value {
            letters.push_back(a[0].strOr() + "|" + a[7].strOr());
            return letterAnswer;
        });
        previous_ = term::setBoxWatcher([this](const term::ShownBox& b) { boxes.push_back(b.title); });
    }
    void TearDown() override {
        term::setBoxWatcher(previous_);
        settings().cSystem.release();
        InvoiceTest::TearDown();
    }
    static void setField(const char* field, const char* text) {
        script::run([=] { dynamic_cast<gui::Sle*>(partVariable(field))->setData(text); });
    }
    static double number(const char* field) {
        table::Table& best = area(1);
        best.goTo(best.recNo());
        return best.get(field).numOr(0);
    }
    static Date date(const char* field) {
        table::Table& best = area(1);
        best.goTo(best.recNo());
        return best.get(field).isDate() ? best.get(field).date() : Date();
    }
    // The sum of the stored lines of the order whose code is one of `codes`, added up here.
    static double storedSum(const std::vector<std::string>& codes) {
        table::Table& t = area(3);
        double sum = 0;
        for (std::uint32_t r = 1; r <= t.lastRec(); ++r) {
            t.goTo(r);
            if (t.deleted() || t.get("AUFTRNR").numOr(0) != 4711) continue;
            for (const std::string& c : codes)
                if (t.get("RN").str() == c) sum += t.get("BETRAGEU").num();
        }
        return roundHalfAway(sum, 2);
    }
    std::size_t printedLines() const {
        auto t = table::Table::open(xotr() / "AUFTR_B.dbf", table::OpenMode::Shared);
        return t->lastRec();
    }

    std::vector<std::string> letters;  // the files handed to the letter writer, with their kind
    Value letterAnswer;
    std::vector<std::string> boxes;
    term::BoxWatcher previous_;
};

// The two editors as the sequence meets them.
struct Editor {
    const char* name;
    std::function<void(EditorPrintTest&)> prepare;  // stored lines and case totals before
    std::function<bool()> open;
    std::function<void()> typeRow;  // a new row typed into the work copy
    std::function<void()> typeOtherRow;
    std::vector<std::string> codes;  // the sections whose sum the print records
    const char* totalField;         // where it records that sum
    const char* dateField;          // and the date
    const char* saveTitle;          // the save question's title
};

std::vector<Editor> editors() {
    return {
        {"invoice",
         [](EditorPrintTest&) {},
         [] { return routines::call("RECH3EINGABE", {Value("  4711"), Value()}).logical(); },
         [] {
             script::typeInto("ZUGR_Z_ST", "1000");
             script::key(gk::Enter);
         },
         [] {
             script::key(gk::fn(4));  // the next row, blank
             script::typeInto("ZUGR_Z_ST", "1250");
             script::key(gk::Enter);
         },
         {" ", "0", "1"},
         "RECHBTR1EU",
         "RECH_DAT",
         "Rechnung drucken"},
        {"statement",
         [](EditorPrintTest&) {},
         [] { return routines::call("RECH5EINGABE", {Value("  4711"), Value()}).logical(); },
         [] {
             script::typeInto("ZUGR_Z_ST", "5100");
             script::key(gk::Enter);
             script::answerMessageBox(ResYes);  // "Die Zeile ist nicht leer!"
         },
         [] {
             script::key(gk::fn(4));  // the next row, blank
             script::typeInto("ZUGR_Z_ST", "5100");
             script::key(gk::Enter);
             script::answerMessageBox(ResYes);
         },
         {"3"},
         "RECHBETR2",
         "ABR_DATUM",
         "Aufstellung drucken"},
    };
}

// Ask, save, print, record only what went out from saved rows; a print without saving is
// recorded by the save that stores exactly its rows.
TEST_F(EditorPrintTest, BothEditorsAskSavePrintAndRecordOnlyWhatWasPrintedFromSavedRows) {
    struct Case {
        const char* what;
        int save;                // the answer to the save question
        bool letterWritten;      // the letter writer takes the letter or refuses it
        bool changeAfterPrint;   // another row typed after the print
        int leave;               // the answer at Esc
        bool stored;             // the typed row is stored
        bool recorded;           // the case records the print
    };
    const Case cases[] = {
        {"saved first", ResYes, true, false, ResNo, true, true},
        {"printed without saving, left without saving", ResNo, true, false, ResNo, false, false},
        {"printed without saving, saved at close", ResNo, true, false, ResYes, true, true},
        {"printed without saving, changed, saved at close", ResNo, true, true, ResYes, true, false},
        {"saved first, the letter refused", ResYes, false, false, ResNo, true, false},
        {"printed without saving, the letter refused, saved at close", ResNo, false, false, ResYes, true, false},
        {"cancelled", ResCancel, true, false, ResNo, false, false},
    };
    const Date today = clock::today();
    for (const Editor& e : editors()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(e.name) + ": " + c.what);
            makeLines({});
            e.prepare(*this);
            table::Table& best = area(1);
            for (const char* total : {"RECHBTR1EU", "RECHBTR2EU", "RECHBETR1", "RECHBETR2"}) best.put(total, Value(0));
            best.put(e.dateField, Value(Date()));
            best.commit();
            letters.clear();
            boxes.clear();
            letterAnswer = Value(c.letterWritten);
            const std::size_t copiesBefore = printedLines();

            e.typeRow();
            setField("oSleZ", "w");
            script::activate("Druck");
            script::answerMessageBox(ResNo);  // the line check declined
            script::answerMessageBox(c.save);
            if (c.changeAfterPrint) e.typeOtherRow();
            escAnswer(c.leave);
            ASSERT_TRUE(e.open());
            EXPECT_EQ(script::remaining(), 0u);

            // The save question right after the line check's.
            const auto check = std::find(boxes.begin(), boxes.end(), "Abrechnungs-Zeilen Checken");
            ASSERT_NE(check, boxes.end());
            ASSERT_NE(check + 1, boxes.end());
            EXPECT_EQ(*(check + 1), e.saveTitle);
            EXPECT_EQ(letters.size(), c.save == ResCancel ? 0u : 1u);
            if (!letters.empty()) EXPECT_EQ(letters[0], "c:\\xotr\\dHTML.abr|DATEI");
            const double sum = storedSum(e.codes);
            EXPECT_EQ(sum != 0, c.stored);
            if (c.recorded) {
                EXPECT_EQ(number(e.totalField), sum);
                EXPECT_EQ(date(e.dateField), today);
                EXPECT_GT(printedLines(), copiesBefore);
            } else {
                EXPECT_EQ(number(e.totalField), 0);
                EXPECT_TRUE(date(e.dateField).empty());
                EXPECT_EQ(printedLines(), copiesBefore);
            }
        }
    }
}

// The line check removes a row the user typed without its text: a change of the work copy like
// any other, asked about before the print and saved with it, so the stored lines and the
// recorded total agree.
TEST_F(EditorPrintTest, ARowTheLineCheckRemovesIsSavedWithThePrint) {
    // The print pressed without any change typed.
    for (const Editor& e : editors()) {
        SCOPED_TRACE(e.name);
        const bool invoice = std::string(e.name) == "invoice";
        makeLines({{4711, invoice ? " " : "3", invoice ? "1" : "2", " 1", invoice ? "1000" : "5100", "Zeile eins", 60,
                    invoice ? "" : "Zeile eins"},
                   {4711, invoice ? " " : "3", invoice ? "1" : "2", " 2", invoice ? "1250" : "5000", "", 40}});
        table::Table& best = area(1);
        for (const char* total : {"RECHBTR1EU", "RECHBTR2EU", "RECHBETR1", "RECHBETR2"}) best.put(total, Value(0));
        best.put(e.dateField, Value(Date()));
        best.commit();
        boxes.clear();
        setField("oSleZ", "w");
        script::activate("Druck");
        script::answerMessageBox(ResYes);  // the line check runs
        script::answerMessageBox(ResNo);   // "Zeile  2: Artikelnr oder -bezeichnung ist leer!": removed
        script::answerMessageBox(ResYes);  // the changed copy saved before the print
        escAnswer(ResNo);
        ASSERT_TRUE(e.open());
        EXPECT_EQ(script::remaining(), 0u);
        EXPECT_NE(std::find(boxes.begin(), boxes.end(), e.saveTitle), boxes.end());
        EXPECT_EQ(storedSum(e.codes), 60);
        EXPECT_EQ(number(e.totalField), storedSum(e.codes));
    }
}

// A print made without saving whose rows are saved at close while another workstation holds the
// case: the save stores the rows, and the print's record waits inside its own step for the case
// and gives up. The clerk reads that the print went out and was not entered, not to send it again,
// and that it is entered at the next print; nothing of it is recorded (total, date, printed
// lines). Once the case is free, the next print of the stored rows records it.
TEST_F(EditorPrintTest, APrintWhoseRecordGivesUpAtTheSaveIsToldAndEnteredAtTheNextPrint) {
    std::vector<std::string> told;
    const data::GaveUpTeller previousTeller = data::setGaveUpTeller([&](const std::string& text) { told.push_back(text); });
    const data::StepWaitBound bound(1);
    for (const Editor& e : editors()) {
        SCOPED_TRACE(e.name);
        makeLines({});
        e.prepare(*this);
        table::Table& best = area(1);
        for (const char* total : {"RECHBTR1EU", "RECHBTR2EU", "RECHBETR1", "RECHBETR2"}) best.put(total, Value(0));
        best.put(e.dateField, Value(Date()));
        best.commit();
        told.clear();
        letters.clear();
        const std::size_t copiesBefore = printedLines();
        std::unique_ptr<testing::OtherProcess> other;

        e.typeRow();
        setField("oSleZ", "w");
        script::activate("Druck");
        script::answerMessageBox(ResNo);  // the line check declined
        script::answerMessageBox(ResNo);  // printed without saving
        script::run([&] {
            other = std::make_unique<testing::OtherProcess>(xotr() / "best.dbf", os::lockmap::recordByte(best.recNo()));
        });
        escAnswer(ResYes);  // saved at close
        ASSERT_TRUE(e.open());
        EXPECT_EQ(script::remaining(), 0u);
        ASSERT_TRUE(other && other->locked());
        other.reset();

        EXPECT_EQ(letters.size(), 1u);
        ASSERT_EQ(told.size(), 1u);
        const std::string kind = std::string(e.name) == "invoice" ? "Die Rechnung" : "Die Aufstellung";
        EXPECT_EQ(told[0].rfind(kind + " zu Auftrag 4711 ist gedruckt, aber", 0), 0u) << told[0];
        EXPECT_NE(told[0].find("bitte nicht noch einmal verschicken"), std::string::npos) << told[0];
        const double sum = storedSum(e.codes);
        EXPECT_NE(sum, 0);
        EXPECT_EQ(number(e.totalField), 0);
        EXPECT_TRUE(date(e.dateField).empty());
        EXPECT_EQ(printedLines(), copiesBefore);

        // The next print of the stored rows, nothing changed: printed and entered.
        told.clear();
        setField("oSleZ", "w");
        script::activate("Druck");
        script::answerMessageBox(ResNo);  // the line check declined
        escAnswer(ResNo);
        ASSERT_TRUE(e.open());
        EXPECT_EQ(script::remaining(), 0u);
        EXPECT_TRUE(told.empty());
        EXPECT_EQ(letters.size(), 2u);
        EXPECT_EQ(number(e.totalField), sum);
        EXPECT_EQ(date(e.dateField), clock::today());
        EXPECT_GT(printedLines(), copiesBefore);
    }
    data::setGaveUpTeller(previousTeller);
}

}  // namespace
}  // namespace qvrx
