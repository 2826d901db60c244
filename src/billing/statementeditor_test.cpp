// The statement editor: the rows loaded into the work copy and the totals beside them, the edit
// lock of an order number with a blank, the recovery start, the print settings handed to the
// statement print, and a row typed, deleted and saved.
#include "billing/statementeditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/gui/textfit.h"

#include "billing/billing_testhelper.h"
#include "billing/invoicesave.h"
#include "billing/statementlines.h"
#include "exchange/merge.h"
#include "data/schema.h"
#include "masterdata/browsedialog.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/gui/msgbox.h"
#include "platform/os/drives.h"
#include "platform/term/boxlog.h"
#include "platform/term/input.h"
#include "state/settings.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;
namespace script = gui::script;
namespace fs = std::filesystem;

class StatementEditorTest : public testing::InvoiceTest {
protected:
    void SetUp() override {
        InvoiceTest::SetUp();
        registerStatementLineRoutines();
        registerStatementEditorRoutines();
        vars::setPublic("b_b_g", Value("bez_betreu"));
        vars::setPublic("w_g", Value("EUR"));
        prints().clear();
        routines::add("RECHDR2UNI", [](Args& a) -> Value {
            prints().emplace_back(a.values().begin(), a.values().end());
            return Value();
        });
        makePayments({});
        previous_ = term::setBoxWatcher([this](const term::ShownBox& b) { boxes.push_back(b.title); });
    }
    void TearDown() override {
        term::setBoxWatcher(previous_);
        term::input().setScriptedModifiers(0);
        InvoiceTest::TearDown();
    }
    static std::vector<std::vector<Value>>& prints() {
        static std::vector<std::vector<Value>> calls;
        return calls;
    }
    // The insurance letters of area 2 with their paid amounts (negative: a deleted letter).
    void makePayments(const std::vector<std::pair<double, double>>& paid) {
        table::areas().close(2);
        auto t = created(xotr() / "vv.dbf", "vv");
        int bb = 0;
        for (const auto& [order, euro] : paid) {
            t->appendBlank();
            t->put("AUFTRNR", Value(order));
            t->put("BB", Value(str(double(++bb), 2)));
            t->put("BEZ_BETREU", Value(std::abs(euro)));
            if (euro < 0) t->deleteRecord();
        }
        t->createIndex(xotr() / "xvvauf.ntx", table::Expr("str(auftrnr,6,0) + bb"));
        t->close();
        table::areas().select(2);
        ASSERT_TRUE(table::areas().use("C:\\XOTR\\vv", {.indexes = {"C:\\XOTR\\xvvauf"}}));
        table::areas().select(1);
    }
    static bool openStatement(const std::string& order = "  4711") {
        return routines::call("RECH5EINGABE", {Value(order), Value()}).logical();
    }
    // The statement rows of a table as "rn|kennz|zeile|art|f1|f2|amount".
    static std::vector<std::string> statementRows(table::Table& t) {
        std::vector<std::string> out;
        for (std::uint32_t r = 1; r <= t.lastRec(); ++r) {
            t.goTo(r);
            if (t.deleted()) continue;
            out.push_back(t.get("RN").str() + "|" + t.get("KENNZ").str() + "|" + t.get("ZEILE").str() + "|" +
                          rTrim(t.get("ZUGR_Z_ST").str()) + "|" + rTrim(t.get("BEZEICHF1").str()) + "|" +
                          rTrim(t.get("BEZEICHF2").str()) + "|" + allTrim(str(t.get("BETRAGEU").num(), 10, 2)));
        }
        return out;
    }
    static std::string fieldText(const char* var) {
        auto* sle = dynamic_cast<gui::Sle*>(partVariable(var));
        return sle ? sle->editBuffer() : std::string("<none>");
    }
    // The seven totals as shown.
    static std::vector<std::string> totals() {
        std::vector<std::string> out;
        for (const char* f : {"oSle1", "oSle2", "oSleA", "oSle", "oSle3", "oSle4", "oSle5"}) out.push_back(fieldText(f));
        return out;
    }
    void caseStatementDate(Date d) {
        table::Table& best = area(1);
        best.goTop();
        best.put("ABR_DATUM", Value(d));
        best.commit();
    }
    fs::path statementFile(const char* name = "auf5  4711.dbf") const { return xotr() / name; }

    std::vector<std::string> boxes;
    term::BoxWatcher previous_;
};

TEST_F(StatementEditorTest, OnlyStatementRowsEnterTheCopyAndTheOthersGoIntoTheLeistTotals) {
    makeLines({
        {4711, "3", "2", " 2", "5100", "", 200},
        {4711, " ", "1", " 1", "1000", "Überführung", 600},
        {4711, "0", "1", " 2", "1200", "Sarg", 100},
        {4711, "1", "1", " 3", "1250", "Decke", 50},
        {4711, "2", "2", " 4", "3000", "Kranz", 90},
        {4711, "A", "2", " 5", "2850", "Grabstelle", 300},
        {4711, "3", "1", " 1", "5000", "", 50},
        {4711, "3", "2", " 3", "5200", "*", 999},            // superseded but not deleted
        {4711, " ", "1", " 9", "1000", "alt", 7, "*", true},  // an earlier invoice's row
        {4712, "3", "2", " 1", "5000", "", 80},
    });
    makePayments({{4711, 300}, {4711, 100}, {4711, -55}, {4712, 70}});
    std::vector<std::string> seen, shown;
    std::vector<std::uint32_t> locks;
    script::run([&] {
        seen = rows(area(13));
        shown = totals();
        locks = area(3).lockedRecords();
    });
    escAnswer(gui::mb::ResNo);
    EXPECT_TRUE(openStatement());
    std::vector<std::string> expected = {"3|1| 1|5000||50.00", "3|2| 2|5100||200.00"};
    expected.resize(20, " | |  |||0.00");
    EXPECT_EQ(seen, expected);
    // Section I 750, II 90, III 300; payments 400 (the deleted letter and the other order's
    // do not count); statement 250; balance 1140 - 400 + 250.
    EXPECT_EQ(shown, (std::vector<std::string>{"  750.00", "   90.00", "  300.00", " 1140.00", "   400.00", "  250.00",
                                               "   990.00"}));
    EXPECT_EQ(locks, (std::vector<std::uint32_t>{1, 7}));
    EXPECT_TRUE(area(3).lockedRecords().empty());
    EXPECT_FALSE(fs::exists(statementFile()));
    // The series stays open after the editor, filtered to the statement series.
    std::vector<std::string> series;
    for (area(8).goTop(); !area(8).eof(); area(8).skip(1)) series.push_back(rTrim(area(8).get("ART").str()));
    EXPECT_EQ(series, std::vector<std::string>{"5100"});
}

TEST_F(StatementEditorTest, TheRowCountDecidesTheFilling) {
    struct Case {
        int stored;
        std::size_t shown;
    };
    for (const Case c : {Case{0, 20}, Case{25, 25}}) {
        std::vector<std::string> zeilen;
        for (int i = 1; i <= c.stored; ++i) zeilen.push_back(str(double(i), 2));
        std::vector<Line> lines{{4711, " ", "1", " 1", "1000", "Überführung", 1000}};
        for (const auto& z : zeilen) lines.push_back({4711, "3", "2", z.c_str(), "5000", "", 10});
        makeLines(lines);
        makePayments({{4711, 300}});
        std::size_t count = 0;
        std::string aufst, gesamt;
        script::run([&] {
            count = rows(area(13)).size();
            aufst = fieldText("oSle4");
            gesamt = fieldText("oSle5");
        });
        escAnswer(gui::mb::ResNo);
        openStatement();
        EXPECT_EQ(count, c.shown);
        EXPECT_EQ(aufst, c.stored ? "  250.00" : "    0.00");
        EXPECT_EQ(gesamt, c.stored ? "   950.00" : "   700.00");
    }
}

TEST_F(StatementEditorTest, AnOrderNumberWithABlankNamesTheWorkCopyWithABlank) {
    EXPECT_EQ(statementCopyName(" 12345"), "auf5 12345");
    EXPECT_EQ(statementCopyName("123456"), "auf5123456");
    // A leftover work copy is the lock: the message, then OK erases it and the editor opens.
    table::Table::create(statementFile("auf5 12345.dbf"), data::tableStructure("auftr"));
    bool inside = false;
    script::activate("OK");
    script::run([&] { inside = fs::exists(statementFile("auf5 12345.dbf")) && table::areas().used(13); });
    escAnswer(gui::mb::ResNo);
    EXPECT_TRUE(openStatement(" 12345"));
    EXPECT_TRUE(inside);
    EXPECT_FALSE(fs::exists(statementFile("auf5 12345.dbf")));
    // Esc at the message gives up and leaves the other editor's file.
    table::Table::create(statementFile(), data::tableStructure("auftr"));
    script::key(gk::Esc);
    EXPECT_FALSE(openStatement());
    EXPECT_TRUE(fs::exists(statementFile()));
    EXPECT_EQ(boxes, (std::vector<std::string>{"Programm AUFSTELLUNG beenden."}));
}

TEST_F(StatementEditorTest, RecoveryBringsSupersededStatementRowsButNoDeletedInvoiceRows) {
    makeLines({
        {4711, "3", "2", " 1", "5000", "*", 40, "", true},
        {4711, "3", "2", " 2", "5100", "-", 60, "", true},
        {4711, " ", "1", " 1", "1000", "neu", 100},
        {4711, " ", "1", " 2", "1000", "alt", 100, "*", true},
    });
    term::input().setScriptedModifiers(int(term::Modifier::Alt));
    std::vector<std::string> seen;
    std::string marker, leist;
    script::run([&] {
        table::Table& c = area(13);
        c.goTop();
        marker = c.get("BEZEICH").str();
        seen = rows(c);
        leist = fieldText("oSle1");
    });
    escAnswer(gui::mb::ResNo);
    EXPECT_TRUE(openStatement());
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], "3|2| 1|5000||40.00");
    EXPECT_EQ(seen[1], " | |  |||0.00");
    EXPECT_EQ(rTrim(marker), "");
    EXPECT_EQ(leist, "  100.00");
    // The stored row keeps its marker.
    table::sets::setDeletedHidden(false);
    area(3).goTo(1);
    EXPECT_EQ(rTrim(area(3).get("BEZEICH").str()), "*");
    table::sets::setDeletedHidden(true);
}

TEST_F(StatementEditorTest, TheDatesStartFromTheCasesStatementDate) {
    struct Case {
        Date abr;
        int background;
        std::vector<std::string> shown;
    };
    const Date today = clock::today();
    const std::vector<Case> cases = {
        {Date(), 5, {dtoc(today), dtoc(addDays(today, 14)), dtoc(addDays(today, 8)), "n", "0", "2"}},
        {makeDate(2026, 3, 1), 3, {"01.03.2026", "15.03.2026", "09.03.2026", "n", "0", "2"}}};
    for (const Case& c : cases) {
        caseStatementDate(c.abr);
        int background = -1;
        std::vector<std::string> shown;
        std::string title;
        script::run([&] {
            auto* d = dynamic_cast<gui::Dialog*>(gui::topModal());
            ASSERT_NE(d, nullptr);
            title = d->title;
            for (auto& p : d->drawingArea().childList())
                if (auto* s = dynamic_cast<gui::Static*>(p.get()); s && s->caption() == "Abr.-Datum :")
                    background = int(s->presParam(gui::pp::Background).numOr(-1));
            for (const char* f : {"oSleD", "oSleD14", "oSleD8", "oSleS", "oSleZB", "oSleZ"}) shown.push_back(fieldText(f));
        });
        escAnswer(gui::mb::ResNo);
        openStatement();
        EXPECT_EQ(background, c.background);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(title, "Aufstellung zu Auftrag   4711 / Sterbefall: Abel, Anna / Auftraggeber: Abel, Bernd");
    }
}

// A character the tables cannot hold is refused in every field; where no table keeps the field
// (the totals, only shown; the payment and discount dates, the envelope, cover letter and copy
// settings, only handed to the print) the words do not speak of storing, in the statement date
// (stored in the case) they do.
TEST_F(StatementEditorTest, FieldsNoTableKeepsRefuseTheEuroSignWithoutSpeakingOfStoring) {
    const std::string unusable = "Das Zeichen \"€\" kann in diesem Feld nicht verwendet werden - bitte \"EUR\" schreiben.";
    const std::string unstorable = "Das Zeichen \"€\" kann hier nicht gespeichert werden - bitte \"EUR\" schreiben.";
    struct Case {
        const char* field;
        bool stored;
    };
    const Case cases[] = {{"oSle1", false},   {"oSle2", false},  {"oSleA", false}, {"oSle", false},
                          {"oSle3", false},   {"oSle4", false},  {"oSle5", false}, {"oSleD14", false},
                          {"oSleD8", false},  {"oSleS", false},  {"oSleZB", false}, {"oSleZ", false},
                          {"oSleD", true}};
    auto shown = std::make_shared<std::vector<std::string>>();
    const term::BoxWatcher before = term::setBoxWatcher([shown](const term::ShownBox& b) { shown->push_back(b.text); });
    struct Restore {
        term::BoxWatcher w;
        ~Restore() { term::setBoxWatcher(w); }
    } restore{before};
    for (const Case& c : cases) {
        // Typed into the field the window keeps in the variable (the totals have no name).
        script::run([field = c.field] {
            gui::Part* p = partVariable(field);
            ASSERT_NE(p, nullptr) << field;
            dynamic_cast<gui::Sle*>(p)->setData("");
            gui::setFocus(p);
            term::input().postText("€", p);
        });
        script::answerMessageBox(gui::mb::ResOk);
    }
    escAnswer(gui::mb::ResNo);
    openStatement();
    EXPECT_EQ(script::remaining(), 0u);
    ASSERT_GE(shown->size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ((*shown)[i], cases[i].stored ? unstorable : unusable) << cases[i].field;
}

TEST_F(StatementEditorTest, PrintingHandsTheSixSettingsToTheStatementPrint) {
    const std::string today = dtoc(clock::today());
    const std::string year = allTrim(str(yearNumber(clock::today())));
    auto set = [](const char* field, const char* text) {
        script::run([=] { dynamic_cast<gui::Sle*>(partVariable(field))->setData(text); });
    };
    // Untouched; the line check declined.
    script::key(gk::alt('D'));
    script::answerMessageBox(gui::mb::ResNo);
    // Day and month alone get this year; the option fields go as typed.
    set("oSleD14", "12.03.");
    set("oSleS", "j");
    set("oSleZ", "w");
    set("oSle4", "12345");  // a total typed over reaches nothing
    script::key(gk::alt('D'));
    script::answerMessageBox(gui::mb::ResNo);
    // A date the date reader refuses prints nothing.
    set("oSleD8", "31.02.2024");
    script::key(gk::alt('D'));
    script::answerMessageBox(gui::mb::ResOk);
    // The window built again shows the computed total.
    std::string rebuilt;
    script::key(gk::alt('E'));
    script::run([&] { rebuilt = fieldText("oSle4"); });
    escAnswer(gui::mb::ResNo);
    openStatement();
    EXPECT_EQ(rebuilt, "    0.00");
    ASSERT_EQ(prints().size(), 2u);
    const auto& first = prints()[0];
    ASSERT_EQ(first.size(), 10u);
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < 8; ++i) texts.push_back(first[i].str());
    EXPECT_EQ(texts, (std::vector<std::string>{"  4711", "HP", today, dtoc(addDays(clock::today(), 14)),
                                               dtoc(addDays(clock::today(), 8)), "n", "0", "2"}));
    EXPECT_FALSE(first[8].logical());  // the editor has run the line check
    EXPECT_TRUE(first[9].logical());
    const auto& second = prints()[1];
    EXPECT_EQ(second[3].str(), "12.03." + year);
    EXPECT_EQ(second[5].str(), "j");
    EXPECT_EQ(second[7].str(), "w");
    EXPECT_EQ(boxes, (std::vector<std::string>{"Abrechnungs-Zeilen Checken", "Abrechnungs-Zeilen Checken",
                                               "Ungültige Eingabe",
                                               "Programm AUFSTELLUNG beenden."}));
}

// Typing an outside cost: Enter and Tab run the change routine, a found article asks even on an
// empty row; a deleted row takes its amount off; F10 writes the statement back.
class StatementEditorJourneyTest : public StatementEditorTest {
protected:
    void SetUp() override {
        StatementEditorTest::SetUp();
        settings().cSystem.set("3");
        makeLines({{4711, " ", "1", " 1", "1000", "Überführung", 1000}, {4711, "3", "2", " 1", "5000", "", 120}});
        makePayments({{4711, 300}});
        outsideCostTexts();
    }
    void TearDown() override {
        invoiceSaveProbe = nullptr;
        settings().cSystem.release();
        StatementEditorTest::TearDown();
    }
};

TEST_F(StatementEditorJourneyTest, ATypedArticleIsAskedForAndTheTotalsFollow) {
    std::vector<std::string> seen, shown;
    script::key(gk::fn(4));  // the second row, blank
    script::typeInto("ZUGR_Z_ST", "5100");
    script::key(gk::Tab);
    script::answerMessageBox(gui::mb::ResYes);  // "Die Zeile ist nicht leer!"
    // Tab after an emptied number does nothing.
    script::key(gk::fn(4));
    script::typeInto("ZUGR_Z_ST", "");
    script::key(gk::Tab);
    script::run([&] {
        seen = statementRows(area(13));
        shown = {fieldText("oSle4"), fieldText("oSle5")};
    });
    escAnswer(gui::mb::ResNo);
    EXPECT_TRUE(openStatement());
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[1], "3|2| 2|5100|Sargträger|Friedhof|200.00");
    EXPECT_EQ(seen[2], " | |  ||||0.00");
    EXPECT_EQ(shown, (std::vector<std::string>{"  320.00", " 1020.00"}));
    EXPECT_EQ(boxes, (std::vector<std::string>{"Die Zeile ist nicht leer!", "Programm AUFSTELLUNG beenden."}));
}

// The statement's save given up inside its step, as the invoice's: back in the editor over the
// work copy with the typed row, nothing stored; F10 stores it, no copy left.
TEST_F(StatementEditorJourneyTest, ASaveGivenUpInsideItsStepBringsTheEditorBackWithTheTypedRow) {
    const std::vector<std::string> before = statementRows(area(3));
    std::vector<std::string> storedMeanwhile, copyMeanwhile;
    bool fileMeanwhile = false;
    // The stored row goes, a new one is typed (as the clerk in the test above does).
    script::key(gk::fn(9));
    script::answerMessageBox(gui::mb::ResYes);
    script::key(gk::fn(4));
    script::typeInto("ZUGR_Z_ST", "5100");
    script::key(gk::Enter);
    script::answerMessageBox(gui::mb::ResYes);
    const std::vector<std::string> told = saveGivenUpInsideItsStep([] { return openStatement(); }, [&] {
        storedMeanwhile = statementRows(area(3));
        copyMeanwhile = statementRows(area(13));
        fileMeanwhile = fs::exists(statementFile());
    });
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind("Die Aufstellung zu Auftrag 4711 wurde nicht gespeichert. ", 0), 0u) << told[0];
    EXPECT_EQ(storedMeanwhile, before);
    const auto typedRow = [](const std::string& row) {
        return row.find("|5100|Sargträger|Friedhof|200.00") != std::string::npos;
    };
    EXPECT_TRUE(std::any_of(copyMeanwhile.begin(), copyMeanwhile.end(), typedRow));
    EXPECT_TRUE(fileMeanwhile);
    EXPECT_EQ(statementRows(area(3)),
              (std::vector<std::string>{" |1| 1|1000|||1000.00", "3|2| 1|5100|Sargträger|Friedhof|200.00"}));
    EXPECT_FALSE(fs::exists(statementFile()));
}

TEST_F(StatementEditorJourneyTest, ADeletedRowLowersBothTotalsAndF10WritesTheStatementBack) {
    std::vector<std::string> shown;
    script::key(gk::fn(9));
    script::answerMessageBox(gui::mb::ResYes);
    script::run([&] { shown = {fieldText("oSle4"), fieldText("oSle5")}; });
    script::key(gk::fn(4));
    script::typeInto("ZUGR_Z_ST", "5100");
    script::key(gk::Enter);
    script::answerMessageBox(gui::mb::ResYes);
    script::key(gk::fn(10));
    EXPECT_TRUE(openStatement());
    // The row routines show both 8 wide.
    EXPECT_EQ(shown, (std::vector<std::string>{"    0.00", "  700.00"}));
    EXPECT_EQ(statementRows(area(3)),
              (std::vector<std::string>{" |1| 1|1000|||1000.00", "3|2| 1|5100|Sargträger|Friedhof|200.00"}));
    EXPECT_FALSE(fs::exists(statementFile()));
    // The row triple and the end-of-block triple in the transfer table.
    auto transfer = table::Table::open(xotr() / "tauftr.dbf", table::OpenMode::Shared);
    ASSERT_TRUE(transfer);
    EXPECT_EQ(transfer->lastRec(), 6u);
    // Opened again: the saved row and its totals.
    std::vector<std::string> reopened;
    script::run([&] { reopened = {statementRows(area(13))[0], fieldText("oSle4"), fieldText("oSle5")}; });
    escAnswer(gui::mb::ResNo);
    EXPECT_TRUE(openStatement());
    EXPECT_EQ(reopened, (std::vector<std::string>{"3|2| 1|5100|Sargträger|Friedhof|200.00", "  200.00", "   900.00"}));
}

TEST_F(StatementEditorJourneyTest, AFailedSaveLeavesNothingForTheRecoveryStartButTheStoredStatement) {
    makeLines({{4711, " ", "1", " 1", "1000", "Überführung", 1000}, {4711, "3", "2", " 1", "5000", "", 120, "Blumen"}});
    // A row typed, then the save breaks down after both rows reached the order lines.
    script::key(gk::fn(4));
    script::typeInto("ZUGR_Z_ST", "5100");
    script::key(gk::Enter);
    script::answerMessageBox(gui::mb::ResYes);
    script::key(gk::fn(10));
    int appended = 0;
    invoiceSaveProbe = [&](std::string_view step) {
        if (step == "appended" && ++appended == 2) throw std::runtime_error("Absturz");
    };
    EXPECT_THROW(openStatement(), std::runtime_error);
    invoiceSaveProbe = nullptr;
    // The broken save's step is taken back as a kill is: the rows it appended stand emptied and
    // marked deleted.
    std::vector<std::string> leftovers;
    table::sets::setDeletedHidden(false);
    table::Table& lines = area(3);
    for (std::uint32_t r = 3; r <= lines.lastRec(); ++r) {
        lines.goTo(r);
        leftovers.push_back(std::string(lines.deleted() ? "D:" : "") + rTrim(lines.get("BEZEICH").str()) + "|" +
                            rTrim(lines.get("BEZEICHF1").str()));
    }
    table::sets::setDeletedHidden(true);
    EXPECT_EQ(leftovers, (std::vector<std::string>{"D:|", "D:|"}));
    // Both openings show the statement as it was stored: the recovery start passes over the
    // left-overs as the normal one does.
    for (const bool recovery : {false, true}) {
        SCOPED_TRACE(recovery);
        term::input().setScriptedModifiers(recovery ? int(term::Modifier::Alt) : 0);
        if (!recovery) script::activate("OK");  // the work copy the broken save left behind
        std::vector<std::string> seen;
        script::run([&] {
            for (const std::string& row : statementRows(area(13)))
                if (row.rfind(" | |", 0) != 0) seen.push_back(row);
        });
        escAnswer(gui::mb::ResNo);
        EXPECT_TRUE(openStatement());
        EXPECT_EQ(seen, std::vector<std::string>{"3|2| 1|5000|Blumen||120.00"});
    }
}

TEST_F(StatementEditorJourneyTest, AStatementEmptiedIsEmptiedAtTheOtherOfficeWhateverItsLastRowHeld) {
    // The stored statement row has no article number.
    const std::vector<Line> common = {{4711, " ", "1", " 1", "1000", "Überführung", 1000},
                                      {4711, "3", "2", " 1", "", "Träger", 120}};
    makeLinesHereAndAtTheOtherOffice(common);
    script::key(gk::fn(9));
    script::answerMessageBox(gui::mb::ResYes);
    script::key(gk::fn(10));
    EXPECT_TRUE(openStatement());
    table::areas().closeAll();
    TTSERSAT("C:\\XOTR\\", "B:\\XOTR\\");
    for (const char* folder : {"C:\\XOTR\\", "B:\\XOTR\\"}) {
        SCOPED_TRACE(folder);
        auto lines = table::Table::open(table::resolveTableName(std::string(folder) + "auftr", ".dbf"),
                                        table::OpenMode::Shared);
        ASSERT_TRUE(lines);
        std::vector<std::string> live;
        for (std::uint32_t r = 1; r <= lines->lastRec(); ++r) {
            lines->goTo(r);
            if (!lines->deleted()) live.push_back(lines->get("RN").str() + "|" + rTrim(lines->get("BEZEICH").str()));
        }
        EXPECT_EQ(live, std::vector<std::string>{" |Überführung"});
    }
}

// Every label, button and check box of the editor shows its whole text, and no control lies on
// another's text, on each of the usual desktops.
TEST_F(StatementEditorTest, EveryTextReadableOnTheUsualDesktops) {
    for (gui::Size d : {gui::Size{800, 600}, gui::Size{1024, 768}, gui::Size{1280, 1024}}) {
        SCOPED_TRACE(std::to_string(d.w) + "x" + std::to_string(d.h));
        gui::desktop().overrideSize(d);
        gui::script::run([] {
            ASSERT_FALSE(gui::desktop().childList().empty());
            EXPECT_EQ(gui::textFaultsOfOpenDialogs(), "");
        });
        escAnswer(gui::mb::ResNo);
        openStatement();
    }
}

}  // namespace
}  // namespace qvrx
