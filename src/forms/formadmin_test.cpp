// The form administration dialog, the form table editor, the editor callbacks and the fonts and
// parameters dialog, driven offscreen with scripted input on a fresh installation.
#include "forms/formadmin.h"

#include <gtest/gtest.h>

#include "platform/gui/textfit.h"

#include <cstdlib>
#include <filesystem>
#include <set>

#include "masterdata/browsedialog.h"
#include "output/printjob.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/browse.h"
#include "platform/gui/controls.h"
#include "platform/gui/events.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/table/killrun_testhelper.h"
#include "platform/table/workareas.h"
#include "platform/term/keyboard.h"
#include "forms/sheets_testhelper.h"
#include "forms/textmode_testhelper.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;
namespace script = gui::script;
using print::RecordedOp;

// Input is queued first: keys, clicks and lambdas wait until the dialog is called, and its event
// loop works them off in order. Whatever has to be seen while the window is open therefore goes
// into script::run; checks after the call see the result of the closed dialog.
class FormAdminTest : public testing::TextModeTest {
protected:
    void SetUp() override {
        TextModeTest::SetUp();
        // A fixed desktop makes the layouts repeatable; at a width of 800 the scale factor in
        // FORMEDIT is 1.
        gui::desktop().overrideSize({800, 600});
        // Cleared here and in TearDown, so that input left over in one test cannot drive the next
        // one's dialog.
        script::clear();
        vars::setPublic("cDatver", Value("C:\\XOTR\\"));
        vars::setPublic("cBFont", Value("8.Arial"));
        vars::setPublic("nFeldBGFarbe", Value(3));
        vars::setPublic("oFocSle", Value());
    }
    void TearDown() override {
        // A test that failed half way may leave windows open; they go before the base class clears
        // up.
        for (auto& c : gui::desktop().childList()) c->destroy();
        script::clear();
        TextModeTest::TearDown();
    }

    // A form table with n records whose prompts are "p1", "p2", ...
    static void makeSheet(const std::string& name, int n) {
        // The structure comes from the directory table and the records from fillSheet. With n = 0
        // the table is created empty, which lets a test fill in its own items.
        openData("bl_1")->copyStructure(os::resolvePath("C:\\XOTR\\" + name + ".dbf"));
        std::vector<testing::SheetItem> items;
        for (int i = 1; i <= n; ++i) items.push_back({Value(""), Value(""), Value("p" + std::to_string(i))});
        testing::fillSheet(name, items);
    }
    // Counts records marked as deleted as well, so a lower number shows that a pack took place.
    static std::uint32_t records(const std::string& name) { return openData(name)->lastRec(); }
    static std::string prompt(const std::string& name, std::uint32_t rec) {
        // Opens the table by itself, so it is meant for the time after the dialog has closed.
        // Trailing blanks are cut, and a blank record reads as "".
        auto t = openData(name);
        t->goTo(rec);
        return rTrim(t->get("PROMPT").strOr());
    }
    // The title of the administration window and its table, as the dialog stands.
    static std::string title() {
        // oCB holds the drawing area, whose parent is the window. With no dialog open the title is
        // empty.
        gui::Part* da = partVariable("oCB");
        auto* win = da ? dynamic_cast<gui::Dialog*>(da->parent()) : nullptr;
        return win ? win->title : std::string();
    }
    // Area 21 is the dialog's area. This and the two accessors below dereference without a check,
    // so they may be used only in script steps that run while the dialog is open.
    static table::Table& adminTable() { return *table::areas().table(21); }
    static gui::Browse& browse() { return *dynamic_cast<gui::Browse*>(partVariable("oBrowse")); }
    static gui::RecordEditor& editor() { return *dynamic_cast<gui::RecordEditor*>(partVariable("oEdit")); }
    // Types a table name into the name field and asks for the switch with Alt+S.
    static void switchTo(const std::string& name) {
        script::typeInto("cDatei", std::string(6, '\b'));
        // The name is captured by value because the step runs long after this function has
        // returned. It is set in one go after the backspaces, and Alt+S then asks for the switch.
        script::run([name] { dynamic_cast<gui::Sle*>(script::find("cDatei"))->setData(name); });
        script::key(gk::alt('S'));
    }
    // Esc clears both loop flags, so it ends the whole administration and not just the current
    // window.
    static void leave() { script::key(gk::Esc); }
};

// Opens in turn the directory, a short table, a long one, a missing one and the directory again,
// noting title, record count and alias each time. That shows that the title follows the table that
// is really open.
TEST_F(FormAdminTest, SwitchingPadsShortTablesAndCreatesNewOnes) {
    makeSheet("bl_zwoelf", 12);
    makeSheet("bl_achtzg", 80);
    std::vector<std::string> seen;
    auto look = [&seen] {
        script::run([&seen] {
            seen.push_back(title() + "|" + std::to_string(adminTable().lastRec()) + "|" + lower(table::areas().alias(21)));
        });
    };
    look();
    switchTo("bl_zwoelf");
    look();
    switchTo("bl_achtzg");
    look();
    switchTo("bl_xyz");
    look();
    switchTo("Bl_sfa");  // not a name: the current record's prompt is blank, back to the directory
    look();
    leave();
    FORMULARVERWALTUNG(nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "Formular-Verwaltung  -  Datei: bl_1|50|bl_1",
                        "Formular-Verwaltung  -  Datei: bl_zwoelf|50|bl_zwoelf",
                        "Formular-Verwaltung  -  Datei: bl_achtzg|80|bl_achtzg",
                        "Formular-Verwaltung  -  Datei: bl_xyz|50|bl_xyz",
                        "Formular-Verwaltung  -  Datei: bl_1|50|bl_1",
                    }));
    // The 38 blanks came after the old records, so "p12" is still record 12. The pack at the end
    // leaves blank records alone, as they carry no deletion mark.
    EXPECT_EQ(records("bl_zwoelf"), 50u);
    EXPECT_EQ(prompt("bl_zwoelf", 12), "p12");
    EXPECT_EQ(records("bl_xyz"), 50u);
    EXPECT_EQ(openData("bl_xyz")->structure(), openData("bl_1")->structure());
    // The dialog has closed its area on the way out.
    EXPECT_EQ(table::areas().table(21), nullptr);
}

// All three names carry the prefix and so get as far as formTableName: the first fails on its
// dots, the second on its blank, the third on its length.
TEST_F(FormAdminTest, ANameThatWouldLeaveTheFormTablesIsRefused) {
    for (const char* name : {"bl_../", "bl_a b", "bl_"}) {
        SCOPED_TRACE(name);
        std::string after;
        switchTo(name);
        // The refusal shows a box; if none came up, this answer would stay in the queue and the
        // count of remaining steps below would not be 0.
        script::answerMessageBox(gui::mb::ResOk);
        // Looks at the area after the refusal, in the dialog that opens next: the directory must
        // still be in it.
        script::run([&after] { after = table::areas().alias(21); });
        leave();
        FORMULARVERWALTUNG(nullptr);
        EXPECT_EQ(lower(after), "bl_1");
        EXPECT_EQ(script::remaining(), 0u);
    }
    EXPECT_FALSE(os::exists("C:\\XOTR\\bl_...dbf"));
    EXPECT_FALSE(os::exists("C:\\XOTR\\bl_a b.dbf"));
}

// Starts with 50 records so that opening adds no padding. The insert makes 52: the blank at 5,
// "p5" to "p50" one further down at 6 to 51, and the blank at the end.
TEST_F(FormAdminTest, AltEInsertsABlankRecordBeforeTheCurrentOne) {
    makeSheet("bl_fuenf", 50);
    std::uint32_t shown = 0;
    switchTo("bl_fuenf");
    script::run([] {
        adminTable().goTo(5);
        browse().refreshAll();
    });
    script::key(gk::alt('E'));
    // Runs in the second dialog, the one built after the insert. Record 5 shows that the position
    // was kept instead of going to the top.
    script::run([&shown] { shown = adminTable().recNo(); });
    leave();
    FORMULARVERWALTUNG(nullptr);
    EXPECT_EQ(shown, 5u);
    EXPECT_EQ(records("bl_fuenf"), 52u);
    EXPECT_EQ(prompt("bl_fuenf", 4), "p4");
    EXPECT_EQ(prompt("bl_fuenf", 5), "");
    EXPECT_EQ(prompt("bl_fuenf", 6), "p5");
    EXPECT_EQ(prompt("bl_fuenf", 51), "p50");
    EXPECT_EQ(prompt("bl_fuenf", 52), "");
}

// Checks both places where marked records go: the pack inside FVSATZEINFG and the one when the
// dialog ends.
TEST_F(FormAdminTest, DeletedRecordsGoAtTheNextInsertAndAtTheEnd) {
    makeSheet("bl_weg", 50);
    {
        auto t = openData("bl_weg");
        t->goTo(2);
        t->deleteRecord();
        // Closed again so that the table can next be opened exclusively.
        t->close();
    }
    table::areas().select(21);
    DBAUFMACHEN("bl_weg", std::nullopt, "E");
    // FVSATZEINFG is called here without the dialog, so the test has to make deleted records
    // visible itself, as the dialog does around its own call.
    table::sets::setDeletedHidden(false);
    FVSATZEINFG(4);
    table::sets::setDeletedHidden(true);
    table::areas().close(21);
    EXPECT_EQ(records("bl_weg"), 51u);  // 50 + 2 blanks - the deleted one
    EXPECT_EQ(prompt("bl_weg", 2), "p3");
    EXPECT_EQ(prompt("bl_weg", 3), "");  // the blank record before the former fourth (now p4)
    {
        auto t = openData("bl_weg");
        t->goTo(7);
        t->deleteRecord();
        t->close();
    }
    // The table has 51 records with one marked, so opening adds no blanks and the pack on leaving
    // brings it down to 50.
    switchTo("bl_weg");
    leave();
    FORMULARVERWALTUNG(nullptr);
    EXPECT_EQ(records("bl_weg"), 50u);
}

// The insert before the third of ten records killed before a sample of its engine and file steps
// (the one kill harness; QVRX_KILL_ALL=1 walks every step): after the next opening the form holds
// its records as before or with the insert whole, never a record twice.
TEST_F(FormAdminTest, AnInsertKilledAnywhereLeavesTheFormAsBeforeOrInsertedWhole) {
    namespace killrun = table::killrun;
    makeSheet("bl_kill", 10);
    // Lists the prompts in record order with "*" before marked ones, so a leftover mark shows up
    // as a difference just as a doubled record does.
    const auto prompts = [] {
        std::vector<std::string> out;
        auto t = openData("bl_kill");
        for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
            t->goTo(r);
            out.push_back((t->deleted() ? "*" : "") + rTrim(t->get("PROMPT").strOr()));
        }
        return out;
    };
    // Opens, inserts and closes in one go, so that the steps counted and the runs killed cover the
    // same work.
    const auto insert = [] {
        table::areas().select(21);
        DBAUFMACHEN("bl_kill", std::nullopt, "E");
        FVSATZEINFG(3);
        table::areas().close(21);
    };
    // Nothing may be open while the data directory is copied here, or deleted and put back in
    // restore.
    table::areas().closeAll();
    const std::filesystem::path data = os::resolvePath("C:\\XOTR\\"), begun = root_ / "BEGONNEN";
    std::filesystem::copy(data, begun, std::filesystem::copy_options::recursive);
    const auto restore = [&] {
        table::areas().closeAll();
        std::filesystem::remove_all(data);
        std::filesystem::copy(begun, data, std::filesystem::copy_options::recursive);
    };
    const std::vector<std::string> before = prompts();
    // Counting the steps takes one complete run, which really does the insert; the comparison with
    // the expected result below relies on that.
    const long total = killrun::stepsOf(killrun::Steps::Both, insert);
    ASSERT_GT(total, 0);
    std::vector<std::string> whole = before;
    // Index 2 is record 3. Ten prompts become twelve: the blank before the former third and the
    // one at the end.
    whole.insert(whole.begin() + 2, "");
    whole.push_back("");
    EXPECT_EQ(prompts(), whole);
    // With fewer than 8 steps the division would give 0; the lower bound keeps the value at 1.
    for (int n : killrun::stepsToTry(int(total), std::max(1, int(total) / 8), 2, "Formular einfügen")) {
        SCOPED_TRACE("Abbruch vor Schritt " + std::to_string(n) + " von " + std::to_string(total));
        restore();
        // Asserted, because a run that got through unharmed would prove nothing about a kill.
        ASSERT_TRUE(killrun::killedBefore(n, killrun::Steps::Both, insert));
        // Reading the prompts is the next opening after the kill, so what is compared is the table
        // as a user would find it again.
        const std::vector<std::string> now = prompts();
        EXPECT_TRUE(now == before || now == whole) << ::testing::PrintToString(now);
    }
    restore();
}

// Types into the editor without storing and then leaves in four ways; the text must be in the
// table after each.
TEST_F(FormAdminTest, EditsPendingInTheEditorSurviveEveryWayOut) {
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"Alt+E", [] { script::key(gk::alt('E')); }},
        {"Alt+S", [] { script::key(gk::alt('S')); }},
        {"Such", [] { script::activate("Such"); }},
        {"close box", [] { script::close(); }},
    };
    for (const auto& [what, way] : ways) {
        SCOPED_TRACE(what);
        makeSheet("bl_edit", 50);
        switchTo("bl_edit");
        // Moves the table to record 3 and lets the editor step forward and back, so that it stands
        // on that record before the text is typed.
        script::run([] { adminTable().goTo(3); browse().refreshAll(); editor().goNext(); editor().goPrevious(); });
        script::typeInto("text", "Neuer Text");
        way();
        leave();
        // The close box ends the administration at once, while the other ways open one more dialog
        // that has to be left. Steps not used up are cleared at the end of the round.
        if (std::string(what) == "close box") {
            FORMULARVERWALTUNG(nullptr);
        } else {
            leave();
            FORMULARVERWALTUNG(nullptr);
        }
        auto t = openData("bl_edit");
        bool found = false;
        // Searches the whole table, because after Alt+E the edited record is no longer the third
        // but the fourth.
        for (t->goTop(); !t->eof(); t->skip()) found = found || rTrim(t->get("TEXT").strOr()) == "Neuer Text";
        EXPECT_TRUE(found);
        t->close();
        // The next round starts from a new table, so a text stored in this one cannot be found
        // again by mistake.
        std::filesystem::remove(os::resolvePath("C:\\XOTR\\bl_edit.dbf"));
        script::clear();
    }
}

// The dialog starts at the top, so the filled first record is the current one when the double
// click arrives. Its prompt goes into the name field, the search button fires, and the table is
// opened and padded from 20 to 50.
TEST_F(FormAdminTest, ADoubleClickOnADirectoryRecordOpensItsTable) {
    makeSheet("bl_dir", 20);
    testing::fillSheet("bl_1", {{Value(""), Value(""), Value("bl_dir")}});
    std::string after;
    script::run([] { gui::postEvent(gui::ev::LbDblClick, {}, {}, &browse()); });
    script::run([&after] { after = lower(table::areas().alias(21)) + "|" + title(); });
    leave();
    FORMULARVERWALTUNG(nullptr);
    EXPECT_EQ(after, "bl_dir|Formular-Verwaltung  -  Datei: bl_dir");
    EXPECT_EQ(records("bl_dir"), 50u);
}

TEST_F(FormAdminTest, TheDescriptionListsTheItemsUpToAnE) {
    vars::setPublic("cLPT", Value("LPTA"));
    for (const bool stop : {true, false}) {
        // The first pass has an "e" in the fifth record and stops after four items; the second
        // runs through all 25 to the end of the table.
        SCOPED_TRACE(stop);
        // The recorder keeps what was printed in the pass before, so it is emptied first.
        rec_->clear();
        std::vector<testing::SheetItem> items;
        for (int i = 1; i <= 25; ++i)
            items.push_back({Value(i == 5 && stop ? "e" : ""), Value("f"), Value("p" + std::to_string(i)), Value("Text"),
                             Value(1), Value("1"), Value("NAME"), Value(2), Value(i), Value(3)});
        // Made with no records, so that the items built above are the only ones in it.
        makeSheet("bl_besch", 0);
        testing::fillSheet("bl_besch", items);
        table::areas().select(21);
        DBAUFMACHEN("bl_besch", std::nullopt, "E");
        FVFORMBDRUCK();
        table::areas().close(21);
        std::filesystem::remove(os::resolvePath("C:\\XOTR\\bl_besch.dbf"));
        int prompts = 0, headers = 0, texts = 0;
        for (const RecordedOp& op : recorded(RecordedOp::Kind::Text)) {
            // The prompts are the only printed texts here that begin with a small "p", so counting
            // them counts the items.
            if (op.text.starts_with("p")) ++prompts;
            if (op.text.starts_with("S Na Prompt")) ++headers;
            if (op.text.starts_with("T: Text")) ++texts;
        }
        EXPECT_EQ(prompts, stop ? 4 : 25);
        EXPECT_EQ(texts, prompts);
        // 19 items fill rows 6 to 62; the header comes again on the second page.
        EXPECT_EQ(headers, stop ? 1 : 2);
        EXPECT_EQ(recorded(RecordedOp::Kind::NewPage).size(), stop ? 0u : 1u);
    }
}

// Blanks, zero and empty text together count as an empty record and bring no question; one filled
// value is enough to ask. A no returns 1, a yes returns 0.
TEST_F(FormAdminTest, TheDeleteCallbackAsksOnlyForFilledRecords) {
    EXPECT_EQ(FVADRESSENTF(Value::array({Value("  "), Value(0), Value("")})), 0);
    EXPECT_EQ(script::remaining(), 0u);
    script::answerMessageBox(gui::mb::ResNo);
    EXPECT_EQ(FVADRESSENTF(Value::array({Value(""), Value(7)})), 1);
    script::answerMessageBox(gui::mb::ResYes);
    EXPECT_EQ(FVADRESSENTF(Value::array({Value("x"), Value(0)})), 0);
    EXPECT_EQ(FVADRESSEINFG(), 0);
    EXPECT_EQ(FVADRESSAEND(), 0);
}

TEST_F(FormAdminTest, TheBuilderPutsBrowseAndEditorAtFortyFivePercentEach) {
    // APP_BE stores its two parts in oBrowse and oEdit; declared here, they last just as long as
    // the test.
    PrivateScope scope;
    scope.declare("oBrowse");
    scope.declare("oEdit");
    table::areas().select(21);
    DBAUFMACHEN("bl_1", std::nullopt, "S");
    gui::PartArgs wa;
    wa.size = {600, 400};
    auto win = gui::make<gui::Dialog>(wa);
    win->create();
    APP_BE(win.get());
    auto* b = dynamic_cast<gui::Browse*>(partVariable("oBrowse"));
    auto* e = dynamic_cast<gui::RecordEditor*>(partVariable("oEdit"));
    ASSERT_TRUE(b && e);
    // Measured against the drawing area, not the window, since that is where the two are docked;
    // one pixel is allowed for rounding.
    const int h = win->drawingArea().currentSize().h;
    EXPECT_NEAR(b->currentSize().h, h * 45 / 100, 1);
    EXPECT_NEAR(e->currentSize().h, h * 45 / 100, 1);
    ASSERT_EQ(b->columns().size(), 10u);
    EXPECT_EQ(b->columns()[6].heading, "Feld/Variable");
    EXPECT_EQ(e->fields()[3].width, 50);
    win->destroy();
    table::areas().close(21);
}

// Unlike the administration dialog, FORMEDIT does not pack: record 3, marked while the window is
// open, still counts among the 50 afterwards and keeps its mark.
TEST_F(FormAdminTest, TheFormTableEditorShowsEveryFieldAndKeepsDeletedRecords) {
    std::string shownTitle;
    std::vector<std::string> headings;
    script::run([&] {
        for (auto& c : gui::desktop().childList())
            if (auto* d = dynamic_cast<gui::Dialog*>(c.get())) shownTitle = d->title;
        // FORMEDIT puts first the browse and then the editor into appObject, so once the window is
        // up the variable holds the editor.
        auto* e = dynamic_cast<gui::RecordEditor*>(partVariable("appObject"));
        for (const auto& f : e->fields()) headings.push_back(f.name);
        table::areas().table(14)->goTo(3);
        table::areas().table(14)->deleteRecord();
    });
    script::close();
    FORMEDIT("Bl_sfa");
    EXPECT_EQ(shownTitle, "Formular Bl_sfa bearbeiten");
    EXPECT_EQ(headings, (std::vector<std::string>{"SEITE", "NA", "PROMPT", "TEXT", "TFONT", "BEREICH", "FELD", "FFONT",
                                                  "ZEILE", "SPALTE"}));
    EXPECT_EQ(records("Bl_sfa"), 50u);
    auto t = openData("Bl_sfa");
    t->goTo(3);
    EXPECT_TRUE(t->deleted());
}

// ---- fonts and parameters

class FontsDialogTest : public FormAdminTest {
protected:
    // Reads the font list of the open dialog, whose items count from 1. If no list is found the
    // result is empty, which the comparisons then report.
    static std::vector<std::string> listed() {
        std::vector<std::string> out;
        auto* list = dynamic_cast<gui::ListBox*>(script::find("Druckerfonts"));
        for (int i = 1; list && i <= list->numItems(); ++i) out.push_back(rTrim(list->itemText(i)));
        return out;
    }
    // Marks every record after the n-th and packs, so 0 empties the table.
    static void keepOnly(int n) {
        auto d = openData("drubef");
        for (std::uint32_t r = std::uint32_t(n) + 1; r <= d->lastRec(); ++r) {
            d->goTo(r);
            d->deleteRecord();
        }
        d->pack();
        d->close();
    }
};

// The size takes two places, so 8 gets a leading blank and 100 turns into "**". Reading back drops
// the style words after the family, and both "**" and an empty text give size 0.
TEST_F(FontsDialogTest, FontTextsAreWrittenAndReadBack) {
    EXPECT_EQ(fontText(12, "Courier New Fett"), "12.Courier New Fett");
    EXPECT_EQ(fontText(8, "Arial"), " 8.Arial");
    EXPECT_EQ(fontText(100, "Arial"), "**.Arial");
    const std::pair<const char*, std::pair<double, const char*>> cases[] = {
        {"12.Courier New", {12, "Courier New"}},
        {"12.Courier New Fett", {12, "Courier New"}},
        {"10.Arial Kursiv", {10, "Arial"}},
        {"**.Arial", {0, "Arial"}},
        {"", {0, ""}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const auto [size, family] = readFontText(text);
        EXPECT_EQ(size, expected.first);
        EXPECT_EQ(family, expected.second);
    }
}

// With one record in the table the font record is still missing: the seven lines show empty, and
// the dialog adds record 2. The font chosen for the second line lands in EP12P and HP12P of that
// record, while record 1 stays as it was.
TEST_F(FontsDialogTest, AOneRecordTableGetsItsFontRecord) {
    keepOnly(1);
    std::vector<std::string> shown;
    script::run([&shown] { shown = listed(); });
    script::run([] { script::find("Druckerfonts"); });
    script::dblClick("Druckerfonts", 2);
    script::answerFont("14.Times New Roman Fett");
    script::key(gk::Esc);
    ZEICHEN(nullptr);
    EXPECT_EQ(shown, std::vector<std::string>(7, ""));
    auto d = openData("drubef");
    EXPECT_EQ(d->lastRec(), 2u);
    d->goTo(1);
    EXPECT_EQ(rTrim(d->get("HP12P").strOr()), "(s1B");
    d->goTo(2);
    EXPECT_EQ(rTrim(d->get("EP12P").strOr()), "14.Times New Roman Fett");
    EXPECT_EQ(rTrim(d->get("HP12P").strOr()), "14.Times New Roman Fett");
    EXPECT_EQ(rTrim(d->get("EPNORM").strOr()), "");
}

// An empty table gains one record. With two records none is added, and the list shows the fonts of
// the second.
TEST_F(FontsDialogTest, AnEmptyTableGetsItsFirstRecordAndAFullOneKeepsItsLast) {
    keepOnly(0);
    script::key(gk::Esc);
    ZEICHEN(nullptr);
    EXPECT_EQ(records("drubef"), 1u);

    {
        auto d = openData("drubef");
        d->appendBlank();
        d->put("EPNORM", Value("10.Arial"));
        d->close();
    }
    std::vector<std::string> shown;
    script::run([&shown] { shown = listed(); });
    script::key(gk::fn(10));
    ZEICHEN(nullptr);
    EXPECT_EQ(records("drubef"), 2u);
    ASSERT_EQ(shown.size(), 7u);
    EXPECT_EQ(rTrim(shown[0]), "10.Arial");
}

// Leaves the dialog by Esc, by F10 and by the close box. The 30 characters of TEXTPROG must come
// back uncut each time, although typing goes only into COMCOM.
TEST_F(FontsDialogTest, TheProgramFieldsAreStoredWholeOnEveryWayOut) {
    const std::string longProgram(30, 'x');
    {
        auto s = openData("MWSTDAT");
        s->goTop();
        s->put("TEXTPROG", Value(longProgram));
        s->close();
    }
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        script::typeInto("COMCOM", "cmd" + std::to_string(way));
        if (way == 0) script::key(gk::Esc);
        else if (way == 1) script::key(gk::fn(10));
        else script::close();
        ZEICHEN(nullptr);
        auto s = openData("MWSTDAT");
        s->goTop();
        EXPECT_EQ(rTrim(s->get("TEXTPROG").strOr()), longProgram);
        // Compared at the end only, since the typed text may follow what the field already held.
        EXPECT_TRUE(rTrim(s->get("COMCOM").strOr()).ends_with("cmd" + std::to_string(way)));
        EXPECT_EQ(vars::get("cTextProg").str(), longProgram);
    }
}

// The typed word is not stored when Param is activated: after the generic editor has closed, the
// field shows the table's content again.
TEST_F(FontsDialogTest, ParamReloadsTheFieldsAndTheEditorShowsNoCodeWord) {
    std::string afterParam;
    std::vector<std::string> editorFields;
    script::typeInto("TEXTPROG", "getippt");
    script::activate("Param");
    // The generic editor: its fields, then closed.
    script::run([&editorFields] {
        for (auto& c : gui::desktop().childList())
            if (auto* d = dynamic_cast<gui::Dialog*>(c.get()); d && d->title == "MWSTDAT")
                for (auto& p : d->drawingArea().childList())
                    if (auto* e = dynamic_cast<gui::RecordEditor*>(p.get()))
                        for (const auto& f : e->fields()) editorFields.push_back(f.name);
    });
    // The first Esc closes the generic editor, the second one further down the fonts dialog; the
    // step between them reads the field once it has been reloaded.
    script::key(gk::Esc);
    script::run([&afterParam] { afterParam = dynamic_cast<gui::Sle*>(script::find("TEXTPROG"))->editBuffer(); });
    script::key(gk::Esc);
    ZEICHEN(nullptr);
    EXPECT_EQ(afterParam.find("getippt"), std::string::npos);
    // Without this check an editor that was not found would pass the loop over the field names
    // below.
    ASSERT_FALSE(editorFields.empty());
    EXPECT_NE(std::find(editorFields.begin(), editorFields.end(), "TEXTPROG"), editorFields.end());
    for (const std::string& f : editorFields) EXPECT_FALSE(f.starts_with("ZCODEWORT")) << f;
}

}  // namespace
}  // namespace qvrx

namespace qvrx {
namespace {

// Pictures of the two dialogs, grabbed offscreen; with QVRX_SCREENSHOT_DIR set they are saved
// there as form_administration.png and fonts_dialog.png.
TEST_F(FontsDialogTest, PicturesOfTheAdministrationAndTheFontsDialog) {
    const char* dir = std::getenv("QVRX_SCREENSHOT_DIR");
    const std::filesystem::path out = dir ? std::filesystem::path(dir) : root_;
    testing::fillSheet("bl_1", {{Value(""), Value(""), Value("Bl_sfa"), Value("Sterbefallanzeige")},
                                {Value(""), Value(""), Value("Bl_r"), Value("Rechnung")}});
    // Title and path are captured by value, because the step runs only after grab has returned.
    // The title is compared by its beginning, as the administration's goes on with the table name.
    auto grab = [](const std::string& title, const std::filesystem::path& file) {
        script::run([title, file] {
            for (auto& c : gui::desktop().childList()) {
                if (auto* d = dynamic_cast<gui::Dialog*>(c.get()); d && d->title.starts_with(title)) {
                    EXPECT_TRUE(gui::grabToPng(*d, file.string()));
                }
            }
        });
    };
    grab("Formular-Verwaltung", out / "form_administration.png");
    script::activate("Fonts");
    grab("Parameter und Zeichensätze", out / "fonts_dialog.png");
    // The fonts dialog lies over the administration, so two Esc are needed, one for each.
    script::key(gk::Esc);
    script::key(gk::Esc);
    FORMULARVERWALTUNG(nullptr);
    for (const char* f : {"form_administration.png", "fonts_dialog.png"}) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(std::filesystem::exists(out / f));
        // A rough lower bound on the file size, to tell a real picture from an empty file.
        EXPECT_GT(std::filesystem::file_size(out / f), 2000u);
    }
}

// Every text of the form administration reads whole, nothing lies on another control's text,
// and its blank records show blank rows, on each of the usual desktops.
TEST_F(FormAdminTest, EveryTextReadableOnTheUsualDesktops) {
    for (gui::Size d : {gui::Size{800, 600}, gui::Size{1024, 768}, gui::Size{1280, 1024}}) {
        SCOPED_TRACE(std::to_string(d.w) + "x" + std::to_string(d.h));
        // The size is set before the dialog opens, so that the layout is worked out for this
        // desktop.
        gui::desktop().overrideSize(d);
        script::run([] {
            // With no window open there would be no faults to report either, so an open dialog is
            // asserted first.
            ASSERT_FALSE(gui::desktop().childList().empty());
            EXPECT_EQ(gui::textFaultsOfOpenDialogs(), "");
        });
        leave();
        FORMULARVERWALTUNG(nullptr);
    }
}

}  // namespace
}  // namespace qvrx
