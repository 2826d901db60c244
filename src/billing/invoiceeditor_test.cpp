// The invoice editor's opening and window: the rows loaded into the work copy and its filling,
// the sums, the edit lock against a second editor (another process) and a leftover file, the
// start modes held by Ctrl and Alt, the print fields and the layout.
#include "billing/invoiceeditor.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/gui/textfit.h"

#include "billing/billing_testhelper.h"
#include "billing/invoiceprint.h"
#include "data/data_testhelper.h"
#include "data/schema.h"
#include "masterdata/browsedialog.h"

#include <fstream>
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/gui/msgbox.h"
#include "platform/os/lockmap.h"
#include "platform/term/boxlog.h"
#include "platform/term/input.h"
#include "state/settings.h"
#include "ui/dialog.h"
#include "data/catalogue.h"
#include "platform/table/table_testutil.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;
namespace script = gui::script;
namespace fs = std::filesystem;

class InvoiceEditorTest : public testing::InvoiceTest {
protected:
    void TearDown() override {
        term::input().setScriptedModifiers(0);
        InvoiceTest::TearDown();
    }
    static std::vector<double> sums() {
        return {vars::get("nSummeI").num(), vars::get("nSummeII").num(), vars::get("nSummeIII").num(),
                vars::get("nSumme").num()};
    }
    static std::string fieldText(const char* var) {
        auto* sle = dynamic_cast<gui::Sle*>(partVariable(var));
        return sle ? sle->editBuffer() : std::string("<none>");
    }
};

// Without Ctrl held no index check runs: the empty table would otherwise bring its question.
TEST_F(InvoiceEditorTest, AnOrderWithoutRowsOpensWithTwentyFiveBlankRows) {
    std::vector<std::string> seen;
    std::vector<double> sumsSeen;
    script::run([&] {
        seen = copyRows();
        sumsSeen = sums();
        EXPECT_TRUE(fs::exists(copyFile()));
        EXPECT_EQ(fieldText("oSle"), "    0.00");
    });
    escAnswer(gui::mb::ResNo);
    table::areas().select(5);
    EXPECT_TRUE(openEditor());
    EXPECT_EQ(seen, std::vector<std::string>(25, " | |  |||0.00"));
    EXPECT_EQ(sumsSeen, (std::vector<double>{0, 0, 0, 0}));
    // Left without saving: the work copy and its lock are gone, the caller's area selected again.
    EXPECT_FALSE(fs::exists(copyFile()));
    EXPECT_EQ(table::areas().selected(), 5);
    EXPECT_FALSE(table::areas().used(13));
    // The invoice series stays open with its filter.
    ASSERT_TRUE(table::areas().used(8));
    EXPECT_TRUE(area(8).hasFilter());
}

TEST_F(InvoiceEditorTest, RowsComeBySectionAndTheSumsBySection) {
    makeLines({
        {4711, "A", "2", " 1", "2850", "Grabstelle", 300},
        {4711, "2", "2", " 2", "3000", "Kranz", 90},
        {4711, "1", "1", " 3", "1250", "Decke", 50},
        {4711, "0", "1", " 4", "1200", "Sarg", 800},
        {4711, " ", "1", " 6", "1000", "Überführung", 100},
        {4711, " ", "1", " 5", "1000", "Überführung alt", 100, "*"},
        {4711, "3", "2", " 7", "5100", "fremd", 200},
        {4711, " ", "1", " 8", "1250", "ersetzt", 10, "*x", true},
        {4712, " ", "1", " 1", "1000", "anderer Auftrag", 70},
        {4711, " ", "0", " 9", "1000", "Gruppe 0", 5},
    });
    std::vector<std::string> seen;
    std::vector<double> sumsSeen;
    std::vector<std::uint32_t> locks;
    script::run([&] {
        seen = copyRows();
        sumsSeen = sums();
        locks = area(3).lockedRecords();
    });
    escAnswer(gui::mb::ResNo);
    EXPECT_TRUE(openEditor());
    std::vector<std::string> expected = {" |0| 9|1000|Gruppe 0|5.00",  " |1| 6|1000|Überführung|100.00",
                                         "0|1| 4|1200|Sarg|800.00",     "1|1| 3|1250|Decke|50.00",
                                         "2|2| 2|3000|Kranz|90.00",     "A|2| 1|2850|Grabstelle|300.00"};
    expected.resize(25, " | |  |||0.00");
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(sumsSeen, (std::vector<double>{955, 90, 300, 1345}));
    // Every loaded row was locked while the editor ran, and given free when it was left.
    EXPECT_EQ(locks, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 10}));
    EXPECT_TRUE(area(3).lockedRecords().empty());
}

TEST_F(InvoiceEditorTest, ThirtyRowsOpenAsThirty) {
    std::vector<Line> many;
    std::vector<std::string> zeilen;
    for (int i = 1; i <= 30; ++i) zeilen.push_back(str(double(i), 2));
    for (const auto& z : zeilen) many.push_back({4711, " ", "1", z.c_str(), "1000", "Zeile", 1});
    makeLines(many);
    std::size_t count = 0;
    std::vector<double> sumsSeen;
    script::run([&] {
        count = copyRows().size();
        sumsSeen = sums();
    });
    escAnswer(gui::mb::ResNo);
    openEditor();
    EXPECT_EQ(count, 30u);
    EXPECT_EQ(sumsSeen, (std::vector<double>{30, 0, 0, 30}));
}

TEST_F(InvoiceEditorTest, ASecondEditorWaitsWhileTheFirstHoldsTheWorkCopy) {
    // Another workstation's editor holds the work copy open.
    table::Table::create(copyFile(), data::tableStructure("auftr"));
    qvrx::testing::OtherProcess other(copyFile(), os::lockmap::kOpenByte);
    ASSERT_TRUE(other.locked());
    std::vector<std::string> titles;
    auto look = [&] {
        if (gui::Part* m = gui::topModal())
            if (auto* d = dynamic_cast<gui::Dialog*>(m)) titles.push_back(d->title);
    };
    script::run(look);
    script::activate("OK");  // try again: the file cannot be erased
    script::run(look);
    script::key(gk::Esc);
    EXPECT_FALSE(openEditor());
    EXPECT_EQ(titles, (std::vector<std::string>{"A C H T U N G !", "A C H T U N G !"}));
    EXPECT_TRUE(fs::exists(copyFile()));
    EXPECT_FALSE(table::areas().used(13));
    EXPECT_FALSE(table::areas().used(8));
    other.release();
}

// Another workstation holds a row's lock while the editor loads; meanwhile it supersedes the row
// (as a save or the text-mode editor does when it rewrites the section). Once the lock is
// granted the row is read again and left out, and its lock given back.
TEST_F(InvoiceEditorTest, ARowGoneWhileTheLoaderWaitsForItsLockIsLeftOut) {
    struct Case {
        const char* name;
        bool deleteIt;
    };
    for (const Case& c : {Case{"marked and deleted", true}, Case{"marked only", false}}) {
        SCOPED_TRACE(c.name);
        makeLines({{4711, " ", "1", " 1", "1000", "Überführung", 100},
                   {4711, " ", "1", " 2", "1250", "Sargdecke", 50},
                   {4711, "A", "2", " 3", "2850", "Grabstelle", 300}});
        auto other = table::Table::open(xotr() / "auftr.dbf", table::OpenMode::Shared);
        ASSERT_TRUE(other->lock(2));
        int notices = 0;
        script::run([&] {
            ++notices;
            other->goTo(2);
            other->put("BEZEICHF1", Value("*"));
            if (c.deleteIt) other->deleteRecord();
            other->commit();
            other->unlock(2);
        });
        script::key(gk::Enter);
        std::vector<std::string> seen;
        std::vector<double> sumsSeen;
        bool secondLocked = true;
        script::run([&] {
            seen = copyRows();
            sumsSeen = sums();
            secondLocked = area(3).isLocked(2);
        });
        escAnswer(gui::mb::ResNo);
        EXPECT_TRUE(openEditor());
        EXPECT_EQ(notices, 1);
        ASSERT_EQ(seen.size(), 25u);
        EXPECT_EQ(seen[0], " |1| 1|1000|Überführung|100.00");
        EXPECT_EQ(seen[1], "A|2| 3|2850|Grabstelle|300.00");
        EXPECT_EQ(seen[2], " | |  |||0.00");
        EXPECT_EQ(sumsSeen, (std::vector<double>{100, 0, 300, 400}));
        EXPECT_FALSE(secondLocked);
        other.reset();
    }
}

// The text-mode editors hold a byte per order and section in AUFTRBEA.LCK while they edit; this
// editor waits at its lock message while one of them is at the order's section I or II, and holds
// those bytes itself while it runs, so that a text-mode editor cannot start meanwhile.
TEST_F(InvoiceEditorTest, TheTextModeEditorsAndThisOneKeepEachOtherOut) {
    const fs::path lockFile = xotr() / "AUFTRBEA.LCK";
    std::ofstream(lockFile).put(' ');
    for (const char section : {' ', '2'}) {
        SCOPED_TRACE(std::string(1, section));
        auto text = std::make_unique<qvrx::testing::OtherProcess>(lockFile, 4711ull * 256 + std::uint64_t(section));
        ASSERT_TRUE(text->locked());
        std::vector<std::string> titles;
        script::run([&] {
            if (auto* d = dynamic_cast<gui::Dialog*>(gui::topModal())) titles.push_back(d->title);
        });
        script::key(gk::Esc);
        EXPECT_FALSE(openEditor());
        EXPECT_EQ(titles, std::vector<std::string>{"A C H T U N G !"});
        EXPECT_FALSE(fs::exists(copyFile()));
        // The text-mode editor ends while the message is up: OK opens the editor, which now keeps
        // a text-mode editor of that section out.
        script::run([&] { text.reset(); });
        script::activate("OK");
        bool textModeKeptOut = false;
        script::run([&] {
            qvrx::testing::OtherProcess late(lockFile, 4711ull * 256 + std::uint64_t(section));
            textModeKeptOut = !late.locked();
        });
        escAnswer(gui::mb::ResNo);
        EXPECT_TRUE(openEditor());
        EXPECT_TRUE(textModeKeptOut);
        // Once the editor has ended the section is free again.
        qvrx::testing::OtherProcess after(lockFile, 4711ull * 256 + std::uint64_t(section));
        EXPECT_TRUE(after.locked());
    }
    // Another order's section is no obstacle.
    qvrx::testing::OtherProcess elsewhere(lockFile, 4712ull * 256 + ' ');
    ASSERT_TRUE(elsewhere.locked());
    escAnswer(gui::mb::ResNo);
    EXPECT_TRUE(openEditor());
}

TEST_F(InvoiceEditorTest, ALeftoverWorkCopyGoesAtTheFirstOk) {
    table::Table::create(copyFile(), data::tableStructure("auftr"));
    int notices = 0;
    script::run([&] { notices += gui::topModal() != nullptr; });
    script::activate("OK");
    script::run([&] { EXPECT_EQ(copyRows().size(), 25u); });
    escAnswer(gui::mb::ResNo);
    EXPECT_TRUE(openEditor());
    EXPECT_EQ(notices, 1);
    EXPECT_FALSE(fs::exists(copyFile()));
}

TEST_F(InvoiceEditorTest, RecoveryModeBringsSupersededRowsBackWithoutTheirMarker) {
    makeLines({
        {4711, " ", "1", " 1", "1000", "neu", 100},
        {4711, " ", "1", " 2", "1200", "alt gelöscht", 800, "*", true},
        {4711, "A", "2", " 3", "2850", "alt III", 300, "*Grab 7", true},
        {4711, " ", "1", " 4", "1250", "ausgeblendet", 50, "-x"},
    });
    term::input().setScriptedModifiers(int(term::Modifier::Alt));
    std::vector<std::string> seen, f1;
    script::run([&] {
        seen = copyRows();
        table::Table& c = area(13);
        for (c.goTop(); !c.eof() && !allTrim(c.get("BEZEICH").str()).empty(); c.skip(1))
            f1.push_back(rTrim(c.get("BEZEICHF1").str()));
    });
    escAnswer(gui::mb::ResNo);
    EXPECT_TRUE(openEditor());
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0], " |1| 1|1000|neu|100.00");
    EXPECT_EQ(seen[1], " |1| 2|1200|alt gelöscht|800.00");
    EXPECT_EQ(seen[2], "A|2| 3|2850|alt III|300.00");
    EXPECT_EQ(f1, (std::vector<std::string>{"", "", "Grab 7"}));
    // The stored rows keep their markers; deleted records are hidden again afterwards.
    EXPECT_TRUE(table::sets::deletedHidden());
    table::Table& auftr = area(3);
    auftr.goTo(3);
    EXPECT_EQ(rTrim(auftr.get("BEZEICHF1").str()), "*Grab 7");
}

TEST_F(InvoiceEditorTest, CtrlAndAltTogetherRunOnlyTheIndexCheck) {
    makeLines({{4711, " ", "1", " 1", "1000", "neu", 100}, {4711, " ", "1", " 2", "1200", "alt", 800, "*", true}});
    term::input().setScriptedModifiers(int(term::Modifier::Ctrl) | int(term::Modifier::Alt));
    std::vector<std::string> seen;
    std::string order;
    script::run([&] {
        seen = copyRows();
        order = area(3).orderKey();
    });
    escAnswer(gui::mb::ResNo);
    EXPECT_TRUE(openEditor());
    EXPECT_EQ(seen.size(), 25u);
    EXPECT_EQ(seen[1], " | |  |||0.00");  // the deleted row stayed out
    EXPECT_EQ(upper(strTran(order, " ", "")), "STR(AUFTRNR,6,0)+RN+KENNZ+ZEILE");
}

TEST_F(InvoiceEditorTest, ABrokenIndexAnsweredWithGivingUpLeavesNoLockBehind) {
    makeLines({{4711, " ", "1", " 1", "1000", "neu", 100}});
    {
        // The newest line is stored without its index entry, the index left by a writer killed
        // inside a change (refused until it is built anew).
        table::areas().close(3);
        auto t = table::Table::open(xotr() / "auftr.dbf", table::OpenMode::Exclusive);
        t->appendBlank();
        t->put("AUFTRNR", Value(4711));
        t->put("ZEILE", Value(" 2"));
        t->close();
        for (const auto& ix : data::indexesOf("auftr")) table::testing::markIndexUnknown(xotr() / (ix.file + ".ntx"));
        table::areas().select(3);
        ASSERT_TRUE(table::areas().use("C:\\XOTR\\auftr"));
    }
    term::input().setScriptedModifiers(int(term::Modifier::Ctrl));
    script::answerMessageBox(gui::mb::ResNo);   // no rebuild
    script::answerMessageBox(gui::mb::ResYes);  // "Möchten Sie das Programm abbrechen?"
    EXPECT_FALSE(openEditor());
    EXPECT_FALSE(fs::exists(copyFile()));
    EXPECT_FALSE(table::areas().used(13));
    // Opened again and the rebuild accepted: the rows load through the mended index.
    script::answerMessageBox(gui::mb::ResYes);
    script::run([&] {
        const auto r = copyRows();
        EXPECT_EQ(std::vector<std::string>(r.begin(), r.begin() + 2),
                  (std::vector<std::string>{" | | 2|||0.00", " |1| 1|1000|neu|100.00"}));
    });
    escAnswer(gui::mb::ResNo);
    EXPECT_TRUE(openEditor());
}

TEST_F(InvoiceEditorTest, TheDateLabelAndFieldFollowTheCasesInvoiceDate) {
    struct Case {
        Date rechDat;
        int background;
        std::string shown;
    };
    const std::vector<Case> cases = {{Date(), 7, dtoc(clock::today())},
                                     {makeDate(2024, 5, 17), 3, "17.05.2024"}};
    for (const Case& c : cases) {
        caseInvoiceDate(c.rechDat);
        int background = -1;
        std::string shown, title;
        script::run([&] {
            auto* d = dynamic_cast<gui::Dialog*>(gui::topModal());
            ASSERT_NE(d, nullptr);
            title = d->title;
            for (auto& p : d->drawingArea().childList())
                if (auto* s = dynamic_cast<gui::Static*>(p.get()); s && s->caption() == "Rechnungs-Datum :")
                    background = int(s->presParam(gui::pp::Background).numOr(-1));
            shown = fieldText("oSleD");
        });
        escAnswer(gui::mb::ResNo);
        openEditor();
        EXPECT_EQ(background, c.background);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(title, "Rechnung zu Auftrag   4711 / Sterbefall: Abel, Anna / Auftraggeber: Abel, Bernd");
    }
}

// A character the tables cannot hold is refused in every field; where no table keeps the field
// (the sums, only shown; the coffin text and copy count, only handed to the print) the words do
// not speak of storing, in the invoice date (stored in the case) they do.
TEST_F(InvoiceEditorTest, FieldsNoTableKeepsRefuseTheEuroSignWithoutSpeakingOfStoring) {
    const std::string unusable = "Das Zeichen \"€\" kann in diesem Feld nicht verwendet werden - bitte \"EUR\" schreiben.";
    const std::string unstorable = "Das Zeichen \"€\" kann hier nicht gespeichert werden - bitte \"EUR\" schreiben.";
    struct Case {
        const char* field;
        bool stored;
    };
    const Case cases[] = {{"oSle1", false}, {"oSle2", false}, {"oSle3", false}, {"oSle", false},
                          {"oSleS", false}, {"oSleZ", false}, {"oSleD", true}};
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
    openEditor();
    EXPECT_EQ(script::remaining(), 0u);
    ASSERT_GE(shown->size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ((*shown)[i], cases[i].stored ? unstorable : unusable) << cases[i].field;
}

TEST_F(InvoiceEditorTest, PrintingPassesTheFieldsAndCompletesTheYear) {
    const std::string today = dtoc(clock::today());
    const std::string year = allTrim(str(yearNumber(clock::today())));
    // Untouched: the shown date, "N" and "2", from the work copy; the line check declined.
    script::key(gk::alt('D'));
    script::answerMessageBox(gui::mb::ResNo);
    // Day and month alone: this year.
    script::run([] { gui::setFocus(partVariable("oSleD")); });
    script::run([] { dynamic_cast<gui::Sle*>(partVariable("oSleD"))->setData("12.03."); });
    script::key(gk::alt('D'));
    script::answerMessageBox(gui::mb::ResNo);
    // An unreadable date prints nothing.
    script::run([] { dynamic_cast<gui::Sle*>(partVariable("oSleD"))->setData("31.02.2024"); });
    script::key(gk::alt('D'));
    script::answerMessageBox(gui::mb::ResOk);
    escAnswer(gui::mb::ResNo);
    openEditor();
    ASSERT_EQ(printCalls().size(), 2u);
    const auto& first = printCalls()[0];
    ASSERT_EQ(first.size(), 7u);
    EXPECT_EQ(first[0].str(), "  4711");
    EXPECT_EQ(first[1].str(), "HP");
    EXPECT_EQ(first[2].str(), today);
    EXPECT_EQ(first[3].str(), "N");
    EXPECT_EQ(first[4].str(), "2");
    EXPECT_TRUE(first[5].logical());  // the editor has run the line check
    EXPECT_TRUE(first[6].logical());
    EXPECT_EQ(printCalls()[1][2].str(), "12.03." + year);
}

TEST_F(InvoiceEditorTest, ABigDesktopDoublesTheLayoutButNotTheWindowsX) {
    gui::desktop().overrideSize({1600, 1200});
    gui::Point pos, datePos;
    gui::Size size, dateSize;
    script::run([&] {
        auto* d = dynamic_cast<gui::Dialog*>(gui::topModal());
        ASSERT_NE(d, nullptr);
        pos = d->currentPos();
        size = d->currentSize();
        datePos = partVariable("oSleD")->currentPos();
        dateSize = partVariable("oSleD")->currentSize();
    });
    escAnswer(gui::mb::ResNo);
    openEditor();
    EXPECT_EQ(pos, (gui::Point{10, 60}));
    EXPECT_EQ(size, (gui::Size{1540, 1000}));
    EXPECT_EQ(datePos, (gui::Point{1340, 710}));
    EXPECT_EQ(dateSize, (gui::Size{120, 40}));
}

TEST_F(InvoiceEditorTest, TheHelpPanelShowsTheRichTextAsPlainText) {
    std::ofstream(xotr() / "F1_R3.rtf") << R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}\f0 F5: Serie\par Gr\'fc\'dfe})";
    std::string shown;
    bool visibleAtStart = true, visibleAfter = false;
    script::run([&] {
        auto* help = dynamic_cast<gui::Mle*>(partVariable("ortfMLE"));
        ASSERT_NE(help, nullptr);
        shown = help->editBuffer();
        visibleAtStart = help->isVisible();
    });
    script::key(gk::Ctrl + gk::fn(1));
    script::run([&] { visibleAfter = partVariable("ortfMLE")->isVisible(); });
    escAnswer(gui::mb::ResNo);
    openEditor();
    EXPECT_EQ(shown, "F5: Serie\r\nGrüße");
    EXPECT_FALSE(visibleAtStart);
    EXPECT_TRUE(visibleAfter);
}

TEST_F(InvoiceEditorTest, EscCancelKeepsTheWindowAndYesWithoutChangesWritesNothing) {
    int open = 0;
    script::key(gk::Esc);
    script::answerMessageBox(gui::mb::ResCancel);
    script::run([&] { open += gui::topModal() != nullptr; });
    escAnswer(gui::mb::ResYes);
    EXPECT_TRUE(openEditor());
    EXPECT_EQ(open, 1);
    EXPECT_FALSE(fs::exists(copyFile()));
}

}  // namespace
}  // namespace qvrx

namespace qvrx {
namespace {

// The journeys through the window: an article number typed into a row and Enter, a row typed by
// hand and stored with F7, the series keys, and leaving without saving.
class InvoiceEditorJourneyTest : public testing::InvoiceTest {
protected:
    static std::string sumShown() { return dynamic_cast<gui::Sle*>(partVariable("oSle"))->editBuffer(); }
};

TEST_F(InvoiceEditorJourneyTest, AnArticleNumberTypedIntoTheFirstRowFillsItAndNoLeavesTheOrderAsItWas) {
    makeLines({{4712, "2", "2", " 1", "3000", "Kranz", 90}});
    const auto stored = rows(area(3));
    std::vector<std::string> seen;
    std::string sum;
    gui::script::typeInto("ZUGR_Z_ST", "1200");
    gui::script::key(gk::Enter);
    gui::script::run([&] {
        seen = copyRows();
        sum = sumShown();
    });
    escAnswer(gui::mb::ResNo);
    EXPECT_TRUE(openEditor());
    ASSERT_EQ(seen.size(), 25u);
    EXPECT_EQ(seen[0], " |1| 1|1200|Sarg Eiche|800.00");
    EXPECT_EQ(sum, "  800.00");
    EXPECT_EQ(rows(area(3)), stored);
    EXPECT_FALSE(fs::exists(copyFile()));
}

TEST_F(InvoiceEditorJourneyTest, ARowTypedByHandIsStoredWithF7AfterTheTwoQuestions) {
    std::vector<std::string> seen;
    std::vector<double> sums;
    gui::script::typeInto("BEZEICH", "Trauerfeier");
    retype("BETRAGEU", "120");
    gui::script::key(gk::fn(7));
    gui::script::answerMessageBox(gui::mb::ResYes);  // "Die Artikelnummer ist leer!"
    gui::script::answerMessageBox(gui::mb::ResNo);   // section II
    gui::script::run([&] {
        seen = copyRows();
        sums = {vars::get("nSummeI").num(), vars::get("nSummeII").num(), vars::get("nSumme").num()};
    });
    escAnswer(gui::mb::ResNo);
    openEditor();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0], "2|1| 1|4999|Trauerfeier|120.00");
    EXPECT_EQ(sums, (std::vector<double>{0, 120, 120}));
}

TEST_F(InvoiceEditorJourneyTest, F5AndF6StepAlongTheInvoiceSeriesIntoThePicker) {
    std::vector<std::string> seen;
    gui::script::key(gk::fn(6));    // one row on from the first: 1250
    gui::script::key(gk::Enter);    // taken in the picker
    gui::script::key(gk::fn(5));    // back to 1200; the current row is filled, so the next free one
    gui::script::key(gk::Enter);
    gui::script::run([&] { seen = copyRows(); });
    escAnswer(gui::mb::ResNo);
    openEditor();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], " |1| 1|1250|Sargdecke|50.00");
    EXPECT_EQ(seen[1], " |1| 2|1200|Sarg Eiche|800.00");
    // The statement rows of the series (from 1000 on) stay hidden.
    EXPECT_TRUE(area(8).hasFilter());
}

TEST_F(InvoiceEditorJourneyTest, OnlyAChangedInvoiceLeftWithSavingReachesTheWriteBack) {
    std::vector<std::string> written;
    invoiceWriteBack = [&](const std::string& cAuf) {
        written.push_back(cAuf + ":" + std::to_string(table::areas().selected()) + ":" + copyRows()[0]);
    };
    struct Case {
        std::function<void()> leave;
        bool change;
        bool writes;
    };
    const std::vector<Case> cases = {
        {[] { gui::script::key(gk::fn(10)); }, true, true},
        {[] { escAnswer(gui::mb::ResYes); }, true, true},
        {[] { escAnswer(gui::mb::ResNo); }, true, false},
        {[] { gui::script::key(gk::fn(10)); }, false, false},
        {[] { gui::script::close(); }, true, true},
    };
    for (const Case& c : cases) {
        written.clear();
        if (c.change) {
            gui::script::typeInto("ZUGR_Z_ST", "1000");
            gui::script::key(gk::Enter);
        }
        c.leave();
        EXPECT_TRUE(openEditor());
        EXPECT_EQ(written, c.writes ? std::vector<std::string>{"  4711:13: |1| 1|1000|Überführung|100.00"}
                                    : std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(copyFile()));
    }
    // Without the hook the save itself stores the row.
    invoiceWriteBack = nullptr;
    settings().cSystem.set("3");
    gui::script::typeInto("ZUGR_Z_ST", "1000");
    gui::script::key(gk::Enter);
    gui::script::key(gk::fn(10));
    EXPECT_TRUE(openEditor());
    settings().cSystem.release();
    EXPECT_EQ(gui::script::remaining(), 0u);
    EXPECT_EQ(rows(area(3)), (std::vector<std::string>{" |1| 1|1000|Überführung|100.00"}));
    EXPECT_FALSE(fs::exists(copyFile()));
}

TEST_F(InvoiceEditorJourneyTest, F9DeletesARowAfterTheQuestionAndTakesItsAmountOff) {
    makeLines({{4711, " ", "1", " 1", "1000", "Überführung", 100}, {4711, "A", "2", " 2", "2850", "Grabstelle", 300}});
    std::vector<std::string> seen;
    std::vector<double> sums;
    gui::script::key(gk::fn(4));  // the second row
    gui::script::key(gk::fn(9));
    gui::script::answerMessageBox(gui::mb::ResYes);
    gui::script::run([&] {
        seen = copyRows();
        sums = {vars::get("nSummeI").num(), vars::get("nSummeIII").num(), vars::get("nSumme").num()};
        EXPECT_TRUE(vars::get("lModi").logical());
    });
    escAnswer(gui::mb::ResNo);
    openEditor();
    ASSERT_EQ(seen.size(), 24u);
    EXPECT_EQ(seen[0], " |1| 1|1000|Überführung|100.00");
    EXPECT_EQ(seen[1], " | |  |||0.00");
    EXPECT_EQ(sums, (std::vector<double>{100, 0, 100}));
}

// Every label, button and check box of the editor shows its whole text, and no control lies on
// another's text, on each of the usual desktops.
TEST_F(InvoiceEditorTest, EveryTextReadableOnTheUsualDesktops) {
    for (gui::Size d : {gui::Size{800, 600}, gui::Size{1024, 768}, gui::Size{1280, 1024}}) {
        SCOPED_TRACE(std::to_string(d.w) + "x" + std::to_string(d.h));
        gui::desktop().overrideSize(d);
        gui::script::run([] {
            ASSERT_FALSE(gui::desktop().childList().empty());
            EXPECT_EQ(gui::textFaultsOfOpenDialogs(), "");
        });
        escAnswer(gui::mb::ResNo);
        table::areas().select(5);
        openEditor();
    }
}

}  // namespace
}  // namespace qvrx
