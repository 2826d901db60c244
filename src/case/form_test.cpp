#include "case/form.h"
#include "case/case_testhelper.h"
#include "case/look.h"
#include "platform/gui/controls.h"
#include "platform/gui/textfit.h"

#include <gtest/gtest.h>

#include "data/ordernumber.h"

#include <filesystem>
#include <tuple>

#include "data/opener.h"
#include "exchange/exchange_testhelper.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/gui/app.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/os/lockmap.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/keyboard.h"
#include "platform/term/input.h"
#include "state/session.h"
#include "state/settings.h"

namespace qvrx {
namespace {

using casetest::CaseFormTest;
using casetest::kTitle;
using caseform::Layout;

TEST_F(CaseFormTest, TheKindOfRecordAndTheBackgroundComeFromTheAlias) {
    settings().nBGFarbe.set(-2);
    for (const auto& [table, index, kind, colour] :
         {std::tuple{"best", "xauftrnr", "B", -2.0}, {"vbest", "xvauftrn", "V", double(gui::rgbNumber(230, 180, 100))}}) {
        openCases(table, index);
        addCase(4711);
        auto o = openForm();
        EXPECT_EQ(o.form->cV, kind) << table;
        EXPECT_EQ(o.form->area->presParam(gui::pp::Background).numOr(0), colour) << table;
        caseform::close(*o.form);
    }
}

TEST_F(CaseFormTest, TheFormOpensOnTheCaseShownLastOrOnTheFirst) {
    openCases();
    addCase(300);
    addCase(100);
    addCase(4711);
    struct Case {
        const char* pubauf;
        const char* shown;
    } cases[] = {
        {"  4711", "004711"},
        {"", "000100"},        // nothing shown yet: the first case in order
        {"  9999", "000100"},  // a case that is no longer there: the first case, not an empty record
    };
    for (const auto& c : cases) {
        settings().cPubAuf.set(c.pubauf);
        auto o = openForm();
        EXPECT_EQ(entry(*o.form, "AUFTRNR").editBuffer(), c.shown) << c.pubauf;
        caseform::close(*o.form);
    }
    // The pre-need form finds the contract of the number the case form left.
    openCases("vbest", "xvauftrn");
    addCase(1);
    addCase(4711);
    settings().cPubAuf.set("  4711");
    auto o = openForm();
    EXPECT_EQ(entry(*o.form, "AUFTRNR").editBuffer(), "004711");
    caseform::close(*o.form);
}

TEST_F(CaseFormTest, OccupancyMarkerTitleAndDisabledFields) {
    openCases();
    const auto free = addCase(4711);
    const auto held = addCase(4712, {{"STERN", Value("5")}});
    settings().cPubAuf.set("  4711");
    {
        auto o = openForm();
        EXPECT_EQ(o.form->oDlg->title, std::string(kTitle) + " *3");
        EXPECT_EQ(stored("best", free, "STERN").str(), "3");  // committed: other workstations see it
        EXPECT_TRUE(entry(*o.form, "NAME").isEnabled());
        EXPECT_FALSE(entry(*o.form, "AUFTRNR").isEnabled());
        caseform::close(*o.form);
    }
    EXPECT_EQ(stored("best", free, "STERN").str(), " ");
    settings().cPubAuf.set("  4712");
    {
        auto o = openForm();
        EXPECT_EQ(o.form->oDlg->title, std::string(kTitle) + " *5X");
        for (const auto& c : o.form->aEditControls) EXPECT_FALSE(c->isEnabled()) << c->cargo.strOr();
        for (const auto& b : o.form->buttons) EXPECT_EQ(b->cargo.strOr(), "disabled");
        // The controls of a case another workstation holds are not written back at the close.
        otherWorkstationSaves(held, "NAME", Value("vom Halter"));
        caseform::close(*o.form);
    }
    // A viewer's close leaves the holder's marker: a third workstation still finds the case held.
    EXPECT_EQ(stored("best", held, "STERN").str(), "5");
    EXPECT_EQ(rTrim(stored("best", held, "NAME").str()), "vom Halter");
    // Clearing the other workstation's marker is no change for the other offices.
    EXPECT_EQ(recordCount("C:\\XOTR\\tbest"), 0u);
    // A workstation without a slot never writes a marker.
    session().cPCNr.set(Value(false));
    settings().cPubAuf.set("  4711");
    auto o = openForm();
    EXPECT_EQ(stored("best", free, "STERN").str(), " ");
    EXPECT_EQ(o.form->oDlg->title, std::string(kTitle) + " *");
    caseform::close(*o.form);
}

TEST_F(CaseFormTest, ClosingSavesTracksStoresTheCaseAndUnlocks) {
    openCases();
    addCase(100);
    const auto rec = addCase(4711, {{"NAME", Value("Meier")}});
    settings().cPubAuf.set("  4711");
    const std::string words[] = {settingsField("ZCODEWORT7"), settingsField("ZCODEWORT8"), settingsField("ZCODEWORT9")};
    settings().nBGFarbe.set(double(gui::rgbNumber(200, 255, 255)));
    settings().nFeldBGFarbe.set(7);
    settings().cBFont.set("9.Arial");
    auto o = openForm();
    entry(*o.form, "NAME").setData("Müller");
    caseform::close(*o.form);

    // Written and committed: another handle reads it.
    EXPECT_EQ(rTrim(stored("best", rec, "NAME").str()), "Müller");
    // One triple for the other offices and in the change log, without the occupancy marker.
    const auto triples = records("C:\\XOTR\\tbest");
    ASSERT_EQ(triples.size(), 3u);
    const std::size_t stern = std::size_t(table::areas().table(1)->fieldPos("STERN") - 1);
    for (const auto& r : triples) EXPECT_EQ(r[stern].strOr(), " ");
    EXPECT_EQ(recordCount("C:\\XOTR\\TTFL\\F00BEST.DBF"), 3u);
    // The lock is gone: another workstation gets it.
    {
        testing::OtherProcess other(os::resolvePath("C:\\XOTR\\best.dbf"), os::lockmap::recordByte(rec));
        EXPECT_TRUE(other.locked());
    }
    // The case shown and the look are the workstation's settings; the code words stay.
    EXPECT_EQ(settingsField("PUBAUF"), "  4711");
    EXPECT_EQ(settings().cPubAuf.get(), "  4711");
    EXPECT_EQ(val(settingsField("BGFARBE")).value, double(gui::rgbNumber(200, 255, 255)));
    EXPECT_EQ(val(settingsField("FOKUSFARBE")).value, 7);
    EXPECT_EQ(rTrim(settingsField("BFONT")), "9.Arial");
    EXPECT_EQ(settingsField("ZCODEWORT7"), words[0]);
    EXPECT_EQ(settingsField("ZCODEWORT8"), words[1]);
    EXPECT_EQ(settingsField("ZCODEWORT9"), words[2]);
    // F9 types the order number in the text-mode screens.
    EXPECT_EQ(term::keyboard().functionText(9).value_or(""), "  4711");
    EXPECT_DOUBLE_EQ(settings().nAufSperre.get(), 0);

    // Closing again without a change records nothing more; the next opening shows the case.
    auto again = openForm();
    EXPECT_EQ(entry(*again.form, "AUFTRNR").editBuffer(), "004711");
    EXPECT_EQ(again.form->oDlg->title, std::string(kTitle) + " *3");
    caseform::close(*again.form);
    EXPECT_EQ(records("C:\\XOTR\\tbest").size(), 3u);
    EXPECT_EQ(settingsField("ZCODEWORT7"), words[0]);
    EXPECT_EQ(settingsField("ZCODEWORT9"), words[2]);
}

TEST_F(CaseFormTest, ASaveWhileTheCaseIsMarkedRecordsTheChangeWithoutTheMarker) {
    openCases();
    addCase(4711);
    settings().cPubAuf.set("  4711");
    auto o = openForm();  // the snapshot was taken before this workstation's marker went in
    CaseForm& f = *o.form;
    entry(f, "NAME").setData("Müller");
    table::Table& t = *table::areas().table(1);
    SATZSP(f.oDlg.get());
    {
        caseform::ShownStore store(f);
        ASSERT_TRUE(store.ok());
        caseform::GATHER(f.aEditControls);
    }
    t.commit();
    caseform::trackChange(f);
    t.unlockAll();
    const auto triples = records("C:\\XOTR\\tbest");
    ASSERT_EQ(triples.size(), 3u);
    const std::size_t stern = std::size_t(t.fieldPos("STERN") - 1);
    EXPECT_EQ(triples[0][stern].strOr(), "3");  // before and after agree: no office applies it
    EXPECT_EQ(triples[1][stern].strOr(), "3");
    EXPECT_EQ(triples[2][stern].strOr(), " ");  // not part of the difference
    caseform::close(f);
}

TEST_F(CaseFormTest, DatesAndTimesAreStoredWhenTheirFieldIsLeft) {
    openCases();
    const auto rec = addCase(4711, {{"MESSETAG", Value("Sonntag")}});
    settings().cPubAuf.set("  4711");
    auto o = openForm();
    CaseForm& f = *o.form;
    leave(f, "MESSEDAT", "01.01.2025");
    EXPECT_EQ(stored("best", rec, "MESSEDAT").date().jd, makeDate(2025, 1, 1).jd);
    EXPECT_EQ(entry(f, "MESSETAG").editBuffer(), "Mittwoch");
    EXPECT_EQ(rTrim(stored("best", rec, "MESSETAG").str()), "Sonntag");  // the weekday waits for the save
    // A date the date reader refuses keeps the stored date and says so in the reader's words.
    leave(f, "MESSEDAT", "31.02.2025");
    EXPECT_EQ(stored("best", rec, "MESSEDAT").date().jd, makeDate(2025, 1, 1).jd);
    EXPECT_EQ(entry(f, "MESSEDAT").editBuffer(), "01.01.2025");
    EXPECT_EQ(entry(f, "MESSETAG").editBuffer(), "Mittwoch");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("\"31.02.2025\" ist kein gültiges Datum."), std::string::npos) << boxes[0];
    EXPECT_EQ(boxes[0].rfind("Im Feld \"", 0), 0u) << boxes[0];
    // Day and month alone, without the last point: this year's.
    leave(f, "MESSEDAT", "15.03");
    EXPECT_EQ(stored("best", rec, "MESSEDAT").date().jd, makeDate(year(clock::today()), 3, 15).jd);
    boxes.clear();

    leave(f, "BUSZEIT", "9,3");
    EXPECT_EQ(entry(f, "BUSZEIT").editBuffer(), " 9.30");
    EXPECT_DOUBLE_EQ(stored("best", rec, "BUSZEIT").num(), 9.3);
    leave(f, "BEERD_ZEIT", "930");
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_DOUBLE_EQ(stored("best", rec, "BEERD_ZEIT").num(), 0);
    EXPECT_EQ(entry(f, "BEERD_ZEIT").editBuffer(), "");

    // Left without a change, a write-back field still takes the lock and gives it free.
    table::Table& t = *table::areas().table(1);
    ASSERT_TRUE(t.addLock(rec));
    leave(f, "MESSEZEIT", "");
    EXPECT_FALSE(t.isLocked(rec));
    caseform::close(f);
}

// A store the form makes before its save (a date or time left, the place of death's kind, the spouse
// dialog's OK, the frame of the dialog buttons) goes to the other offices at once, and the form's save afterwards sends only what
// changed since: each change once, none left for a later save that a kill might never reach.
TEST_F(CaseFormTest, AStoreBeforeTheSaveIsSentAtOnceAndTheSaveSendsOnlyWhatChangedAfter) {
    struct Case {
        const char* what;
        const char* field;  // stored by the store, sent with its triple
        std::function<void(CaseForm&)> store;
    } cases[] = {
        {"Datum verlassen", "MESSEDAT", [this](CaseForm& f) { leave(f, "MESSEDAT", "01.01.2025"); }},
        {"Zeit verlassen", "BUSZEIT", [this](CaseForm& f) { leave(f, "BUSZEIT", "9,3"); }},
        // The place of death's kind is read (and stored) when its field is left.
        {"Art des Sterbeorts verlassen", "KZWO", [this](CaseForm& f) { leave(f, "KZWO", "W"); }},
        {"Ehegatte OK", "EH_VNAME",
         [](CaseForm& f) {
             gui::script::typeInto("EH_VNAME", "Erna");
             gui::script::activate("OK");
             f.button("~EHE")->activate();
         }},
        // The button's frame stores the entries before its dialog (closed without a change).
        {"Ehegatte mit getippter Straße", "STRASSE",
         [this](CaseForm& f) {
             entry(f, "STRASSE").setData("Neue Straße 1");
             gui::script::close();
             f.button("~EHE")->activate();
         }},
    };
    openCases();
    double number = 4711;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each on a case of its own, after the triples of the cases before.
        const std::size_t sent = records("C:\\XOTR\\tbest").size();
        addCase(++number, {{"NAME", Value("Meier")}});
        settings().cPubAuf.set(str(number, 6, 0));
        auto o = openForm();
        CaseForm& f = *o.form;
        const std::size_t field = std::size_t(table::areas().table(1)->fieldPos(c.field) - 1);
        const std::size_t name = std::size_t(table::areas().table(1)->fieldPos("NAME") - 1);
        // A field's value as the test compares it.
        const auto shown = [](const Value& v) {
            return v.isString() ? rTrim(v.str()) : v.isDate() ? dtos(v.date()) : str(v.numOr(0), 10, 2);
        };
        c.store(f);
        // Sent at once: one triple whose after-row holds the store.
        auto triples = records("C:\\XOTR\\tbest");
        EXPECT_EQ(triples.size(), sent + 3);
        if (triples.size() != sent + 3) {
            caseform::close(f);
            continue;
        }
        triples.erase(triples.begin(), triples.begin() + long(sent));
        const std::string stored = shown(triples[1][field]);
        EXPECT_NE(shown(triples[0][field]), stored);
        // The save that follows sends the name typed after, and the store not again.
        entry(f, "NAME").setData("Müller");
        caseform::close(f);
        triples = records("C:\\XOTR\\tbest");
        EXPECT_EQ(triples.size(), sent + 6);
        if (triples.size() != sent + 6) continue;
        triples.erase(triples.begin(), triples.begin() + long(sent));
        EXPECT_EQ(shown(triples[3][field]), stored);
        EXPECT_EQ(shown(triples[4][field]), stored);
        EXPECT_EQ(rTrim(triples[3][name].strOr()), "Meier");
        EXPECT_EQ(rTrim(triples[4][name].strOr()), "Müller");
        EXPECT_EQ(recordCount("C:\\XOTR\\TTFL\\F00BEST.DBF"), sent + 6);
    }
}

TEST_F(CaseFormTest, TheOrderNumberIsShownWithZerosAndGuardedAgainstAnotherCasesNumber) {
    openCases();
    addCase(4711);
    const auto rec = addCase(2046);
    settings().cPubAuf.set("  2046");
    auto o = openForm();
    CaseForm& f = *o.form;
    gui::Sle& number = entry(f, "AUFTRNR");
    EXPECT_EQ(number.editBuffer(), "002046");
    EXPECT_FALSE(number.isEnabled());
    EXPECT_EQ(f.childFromName(ID_SLE_PRIMKEY), &number);
    // Ctrl+Shift+End in the form's loop makes it editable, then the window is closed.
    gui::script::key(term::gkey::Ctrl + term::gkey::Shift + term::gkey::End);
    gui::script::run([&] { EXPECT_TRUE(number.isEnabled()); });
    gui::script::close();
    gui::script::answerMessageBox(gui::mb::ResNo);  // the quit question: leave the form
    caseform::runLoop(f);
    EXPECT_TRUE(caseform::orderNumberTaken(4711));
    EXPECT_FALSE(caseform::orderNumberTaken(4712));
    // Another case's number is refused with a box and not stored.
    number.setData("004711");
    writeBack(f, number);
    EXPECT_DOUBLE_EQ(stored("best", rec, "AUFTRNR").num(), 2046);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], caseform::takenOrderNumberMessage(4711));
    // The case's own number passes; a free one renumbers the case when the fields are written.
    number.setData("002046");
    writeBack(f, number);
    number.setData("005000");
    caseform::close(f);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_DOUBLE_EQ(stored("best", rec, "AUFTRNR").num(), 5000);
}

// Renumbering takes only what the order-number reader takes: 0 (however many zeros), letters, a
// fraction are refused with the reader's words, the case keeps its number and is
// neither deleted nor renumbered at the close.
TEST_F(CaseFormTest, RenumberingRefusesWhatTheOrderNumberReaderRefuses) {
    openCases();
    const auto rec = addCase(2046, {{"NAME", Value("Neumann")}});
    settings().cPubAuf.set("  2046");
    auto o = openForm();
    gui::Sle& number = entry(*o.form, "AUFTRNR");
    number.enable();  // as Ctrl+Shift+End does
    const char* typed[] = {"0", "000000", "  0 ", "12a", "47,5"};
    for (const char* t : typed) {
        number.setData(t);
        writeBack(*o.form, number);
        EXPECT_DOUBLE_EQ(stored("best", rec, "AUFTRNR").num(), 2046) << t;
    }
    ASSERT_EQ(boxes.size(), std::size(typed));
    for (std::size_t i = 0; i < std::size(typed); ++i)
        EXPECT_EQ(boxes[i], data::orderNumberRefusal(typed[i]) + " Die Eingabe wird nicht übernommen.") << typed[i];
    EXPECT_EQ(data::orderNumberRefusal("0"), "\"0\" ist keine gültige Auftrags-Nr. (eine Zahl von 1 bis 999999).");
    number.setData("000000");
    caseform::close(*o.form);
    EXPECT_DOUBLE_EQ(stored("best", rec, "AUFTRNR").num(), 2046);
    EXPECT_EQ(rTrim(stored("best", rec, "NAME").str()), "Neumann");
    EXPECT_TRUE(caseform::orderNumberTaken(2046));
}

TEST_F(CaseFormTest, ACaseWithLettersOrLinesKeepsItsNumber) {
    openCases();
    const auto rec = addCase(2046);
    const auto free = addCase(2047);
    auto& wa = table::areas();
    for (auto [area, name, index] : {std::tuple{2, "vv", "xvvauf"}, std::tuple{3, "auftr", "xaufauf"}}) {
        wa.select(area);
        table::UseOptions u;
        u.mode = table::OpenMode::Shared;
        u.indexes = {std::string("C:\\XOTR\\") + index};
        ASSERT_TRUE(wa.use(std::string("C:\\XOTR\\") + name, u));
    }
    table::Table& letters = *wa.table(2);  // an insurance letter of case 2046
    letters.appendBlank();
    letters.put("AUFTRNR", Value(2046));
    letters.commit();
    letters.unlockAll();
    wa.select(1);
    settings().cPubAuf.set("  2046");
    auto o = openForm();
    gui::Sle& number = entry(*o.form, "AUFTRNR");
    number.enable();  // as Ctrl+Shift+End does
    number.setData("005000");
    writeBack(*o.form, number);
    EXPECT_DOUBLE_EQ(stored("best", rec, "AUFTRNR").num(), 2046);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], caseform::keptRowsMessage(2046));
    caseform::close(*o.form);  // the write-back at the close is refused as well
    EXPECT_DOUBLE_EQ(stored("best", rec, "AUFTRNR").num(), 2046);
    const std::size_t said = boxes.size();
    // A case without either is renumbered.
    settings().cPubAuf.set("  2047");
    auto o2 = openForm();
    gui::Sle& other = entry(*o2.form, "AUFTRNR");
    other.enable();
    other.setData("005001");
    caseform::close(*o2.form);
    EXPECT_DOUBLE_EQ(stored("best", free, "AUFTRNR").num(), 5001);
    EXPECT_EQ(boxes.size(), said);
}

TEST_F(CaseFormTest, ARenumberingIsRecordedAsTheOldNumbersDeletionAndTheWholeCaseWithoutAnAlarm) {
    openCases();
    const auto rec = addCase(2047, {{"NAME", Value("Neumann")}});
    settings().cPubAuf.set("  2047");
    auto o = openForm();
    gui::Sle& number = entry(*o.form, "AUFTRNR");
    number.enable();  // as Ctrl+Shift+End does
    number.setData("005001");
    caseform::close(*o.form);
    EXPECT_DOUBLE_EQ(stored("best", rec, "AUFTRNR").num(), 5001);
    EXPECT_TRUE(notices.empty());
    EXPECT_FALSE(os::exists("C:\\XOTR\\TTFL\\RTBEST.DBF"));
    const auto triples = records("C:\\XOTR\\tbest");
    ASSERT_EQ(triples.size(), 6u);
    table::Table& t = *table::areas().table(1);
    const std::size_t name = std::size_t(t.fieldPos("NAME") - 1);
    // The old number's deletion mark, then the case whole under the new number.
    EXPECT_EQ(triples[0][0].num(), 2047);
    EXPECT_EQ(rTrim(triples[0][name].str()), "Neumann");
    EXPECT_EQ(triples[1][0].num(), 2047);
    EXPECT_EQ(rTrim(triples[1][name].str()), "#Neumann");
    EXPECT_EQ(triples[3][0].num(), 0);
    EXPECT_EQ(rTrim(triples[3][name].str()), "");
    EXPECT_EQ(triples[4][0].num(), 5001);
    EXPECT_EQ(rTrim(triples[4][name].str()), "Neumann");
}

// Ctrl+Shift+End notes the case as being renumbered before its number can change, so that a kill
// on the way is decided at the next start from the record; the renumbering's save takes the note
// off, and so does closing the form with the number left as it was.
TEST_F(CaseFormTest, TheRenumberingKeyNotesTheCaseUnderwayUntilItsSaveIsRecorded) {
    namespace gk = term::gkey;
    openCases();
    const auto rec = addCase(2048, {{"NAME", Value("Neumann")}});
    const std::string note = "C:\\XOTR\\TTFL\\U0002048.TXT";
    for (const bool renumbered : {false, true}) {
        SCOPED_TRACE(renumbered ? "neue Nummer" : "Nummer gelassen");
        settings().cPubAuf.set("  2048");
        auto o = openForm();
        CaseForm& f = *o.form;
        EXPECT_FALSE(os::exists(note));
        gui::script::keyTo("NAME", gk::Ctrl + gk::Shift + gk::End);
        gui::script::run([&] {
            EXPECT_TRUE(entry(f, "AUFTRNR").isEnabled());
            EXPECT_TRUE(os::exists(note));
            if (renumbered) entry(f, "AUFTRNR").setData("005002");
        });
        gui::script::close();
        gui::script::answerMessageBox(gui::mb::ResNo);
        caseform::runLoop(f);
        caseform::close(f);
        EXPECT_EQ(gui::script::remaining(), 0u);
        EXPECT_FALSE(os::exists(note));
        EXPECT_DOUBLE_EQ(stored("best", rec, "AUFTRNR").num(), renumbered ? 5002 : 2048);
    }
    // The renumbering went out as one: the old number's mark, then the case whole under the new one.
    const auto triples = records("C:\\XOTR\\tbest");
    ASSERT_EQ(triples.size(), 6u);
    EXPECT_EQ(triples[1][0].num(), 2048);
    EXPECT_EQ(triples[4][0].num(), 5002);
}

TEST_F(CaseFormTest, FontsFocusColourAndNotes) {
    EXPECT_EQ(caseform::labelFont("8.Arial"), " 8.Times New Roman");
    EXPECT_EQ(caseform::labelFont("10.Arial"), "10.Times New Roman");
    EXPECT_EQ(NOTI(Value::array({Value(1), Value(2)})),
              " \r\n" + str(Number{1, -1, -1}) + "\r\n" + str(Number{2, -1, -1}));

    openCases();
    const auto rec = addCase(4711);
    settings().cPubAuf.set("  4711");
    settings().cBFont.set("8.Arial");
    settings().nFeldBGFarbe.set(3);
    auto o = openForm();
    CaseForm& f = *o.form;
    EXPECT_EQ(vars::get("XFont").str(), " 8.Times New Roman");
    EXPECT_EQ(f.frames[0]->presParam(gui::pp::Font).strOr(), " 8.Times New Roman");
    EXPECT_TRUE(entry(f, "NAME").presParam(gui::pp::Font).isNil());
    // The focused field: foreground 0 on colour 3; oFocSle follows the focus.
    EXPECT_EQ(vars::get("oFocSle").object().get(), f.aEditControls[1].get());
    gui::Sle& name = entry(f, "NAME");
    gui::setFocus(&name);
    gui::drainEvents();
    EXPECT_EQ(name.presParam(gui::pp::Foreground).numOr(-9), 0);
    EXPECT_EQ(name.presParam(gui::pp::Background).numOr(-9), 3);
    EXPECT_EQ(vars::get("oFocSle").object().get(), &name);
    // The notes helper writes a notes field into the case.
    auto* notes = GUIOBJEKT(f.aEditControls, "NOTIZ");
    static_cast<gui::Mle*>(notes)->setData("Anruf am Montag");
    SATZSP(f.oDlg.get());
    EXPECT_TRUE(NO(*notes));
    caseform::close(f);
    EXPECT_EQ(stored("best", rec, "NOTIZ").str(), "Anruf am Montag");
}

// The size the user chose with the form's font keys stays theirs: every label shows in it,
// none is made smaller to fit; a label then too narrow offers its whole text as its tooltip.
TEST_F(CaseFormTest, TheFontSizeTheUserChoseIsKeptByEveryLabel) {
    openCases();
    addCase(4711);
    settings().cBFont.set("8.Arial");
    auto o = openForm();
    CaseForm& f = *o.form;
    for (int i = 0; i < 4; ++i) caseform::fontSizeKey(f, 1);
    ASSERT_EQ(vars::get("cBFont").str(), "12.Arial");
    int labels = 0;
    for (const auto& c : f.area->childList()) {
        auto* s = dynamic_cast<gui::Static*>(c.get());
        if (!s || s->caption().empty()) continue;
        ++labels;
        EXPECT_DOUBLE_EQ(gui::shownPoints(*s), 12) << s->caption();
    }
    EXPECT_GT(labels, 40);
    int cut = 0;
    for (const gui::TextFinding& t : gui::checkTexts(*f.oDlg)) {
        if (t.kind != gui::TextFinding::TooWide || !dynamic_cast<gui::Static*>(t.part)) continue;
        ++cut;
        EXPECT_FALSE(t.part->widget()->toolTip().isEmpty()) << t.text;
    }
    EXPECT_GT(cut, 0);  // 12 points on the smallest desktop's layout: some are cut, none shrunk
    caseform::close(f);
}

// On each of the usual desktops the form's rows use the height of its window: above the first
// row no wider band stays free than twice the gap between two rows, the last row stands whole
// inside the window, every text of the form can be read, and the note where the bus text's field
// would stand says what it belongs to.
TEST_F(CaseFormTest, TheRowsUseTheWindowsHeightOnTheUsualDesktops) {
    for (gui::Size d : {gui::Size{800, 600}, gui::Size{1024, 768}, gui::Size{1280, 1024}}) {
        SCOPED_TRACE(std::to_string(d.w) + "x" + std::to_string(d.h));
        gui::desktop().overrideSize(d);
        EUROV();
        table::areas().closeAll();
        openCases();
        if (table::areas().table(1)->lastRec() == 0) addCase(4711);
        auto o = openForm();
        CaseForm& f = *o.form;
        QWidget* area = f.area->widget();
        ASSERT_NE(area, nullptr);
        // The rows' upper and lower edges as the user sees them (top-left origin).
        auto top = [&](const char* field) { return entry(f, field).widget()->mapTo(area, QPoint(0, 0)).y(); };
        auto bottom = [&](const char* field) { return top(field) + entry(f, field).widget()->height(); };
        const int band = top("BERATER");            // above the first row
        const int gap = top("ANREDE") - bottom("BERATER");  // between the first two rows
        EXPECT_GT(gap, 0);
        EXPECT_LE(band, 2 * gap) << band << " above the first row, " << gap << " between two rows";
        // The rows below stand as far apart as the first two: the last gap of the left column.
        EXPECT_GE(top("WAZ") - bottom("KAFFEE"), gap - 1);
        EXPECT_LE(bottom("STATUSTEXT"), area->height() - 2);
        EXPECT_EQ(gui::textFaultsOfOpenDialogs(), "");
        bool busNote = false;
        for (const auto& c : f.area->childList())
            if (auto* label = dynamic_cast<gui::Static*>(c.get()); label && label->caption().starts_with("Bus-Text")) {
                busNote = true;
                EXPECT_GE(gui::shownPoints(*label), gui::kSmallestReadablePoints);
            }
        EXPECT_TRUE(busNote);
        caseform::close(f);
    }
}

TEST_F(CaseFormTest, EveryEntryOfTheFormInItsPlace) {
    openCases();
    addCase(4711);
    auto o = openForm();
    CaseForm& f = *o.form;
    ASSERT_EQ(f.aEditControls.size(), 69u);
    const char* order[] = {"AUFTRNR", "BERATER", "ANSP_TELP", "ANREDE", "NAME"};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(f.aEditControls[i]->cargo.str(), order[i]);
    EXPECT_EQ(f.aEditControls[16]->cargo.str(), "KZWO");
    EXPECT_EQ(f.aEditControls[18]->cargo.str(), "VERST_KZ");
    EXPECT_EQ(f.aEditControls[19]->cargo.str(), "VERST_IN1");
    EXPECT_EQ(f.aEditControls[27]->cargo.str(), "DEKO");
    EXPECT_EQ(f.aEditControls[33]->cargo.str(), "BUSZEIT");
    EXPECT_EQ(f.aEditControls[34]->cargo.str(), "KAFFEE");
    EXPECT_EQ(f.aEditControls[51]->cargo.str(), "DEKO");
    EXPECT_EQ(f.aEditControls[67]->cargo.str(), "NOTIZ");
    EXPECT_EQ(f.aEditControls[68]->cargo.str(), "STATUSTEXT");
    EXPECT_EQ(GUIOBJEKT(f.aEditControls, "DEKO"), f.aEditControls[51].get());
    // On the design desktop the design's columns; the rows share the drawing area (the drawing
    // area counts from its bottom left): row r at 5 + (20 - r) x 26.75, rounded.
    auto rowY = [](int r) { return 5 + int(std::lround((20 - r) * 26.75)); };
    EXPECT_EQ(entry(f, "BERATER").currentPos(), (gui::Point{155, rowY(0)}));
    EXPECT_EQ(rowY(0), 540);
    EXPECT_EQ(entry(f, "BERATER").currentSize(), (gui::Size{30, 20}));
    EXPECT_EQ(entry(f, "MESSEZEIT").currentPos(), (gui::Point{725, rowY(6)}));
    EXPECT_EQ(entry(f, "BUSKOMM").currentPos(), (gui::Point{460, rowY(2)}));
    // The notes reach from row 16 over the four rows above it, up to row 12's upper edge.
    EXPECT_EQ(GUIOBJEKT(f.aEditControls, "NOTIZ")->currentPos().y, rowY(16));
    EXPECT_EQ(GUIOBJEKT(f.aEditControls, "NOTIZ")->currentSize(), (gui::Size{350, rowY(12) + 20 - rowY(16)}));
    EXPECT_EQ(f.oDlg->currentPos(), (gui::Point{5, 30}));
    EXPECT_EQ(f.oDlg->currentSize(), (gui::Size{790, 570}));
    // Only RING starts without the entry-field background.
    for (const auto& c : f.aEditControls)
        EXPECT_EQ(c->presParam(gui::pp::Background).isNil(), c->cargo.str() == "RING") << c->cargo.str();
    EXPECT_EQ(vars::get("aEC").arrayLen(), 69u);
    // The five buttons of the field area, "~Neu", the action block without its two template
    // buttons (no template lists here) and the five mourning prints.
    EXPECT_EQ(vars::get("aBut").arrayLen(), 31u);
    EXPECT_DOUBLE_EQ(vars::get("nXehe").num(), 350);
    EXPECT_DOUBLE_EQ(vars::get("test2").num(), 100);
    // The order control lives outside the case form's folder: where it is missing, the button
    // says the program is not there and the form goes on.
    if (!routines::implemented("AUFTRKONTROLLE")) routines::addPending("AUFTRKONTROLLE");
    f.button("K~ont")->activate();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], routines::notAvailableMessage("AUFTRKONTROLLE"));
    caseform::close(f);
}

TEST_F(CaseFormTest, AnEditInEitherDecorationEntrySurvivesTheWriteBack) {
    openCases();
    const auto rec = addCase(4711, {{"DEKO", Value("Zelle")}});
    settings().cPubAuf.set("  4711");
    auto o = openForm();
    CaseForm& f = *o.form;
    gui::Sle& left = static_cast<gui::Sle&>(*f.aEditControls[27]);
    gui::Sle& right = static_cast<gui::Sle&>(*f.aEditControls[51]);
    for (auto [edited, text] : {std::pair{&left, "Kapelle"}, {&right, "Grab"}}) {
        edited->setData(text);
        SATZSP(f.oDlg.get());
        {
            caseform::ShownStore store(f);
            caseform::GATHER(f.aEditControls);
        }
        EXPECT_EQ(rTrim(table::areas().table(1)->get("DEKO").str()), text);
        caseform::SCATTER(f.aEditControls);
        EXPECT_EQ(left.editBuffer(), text);
        EXPECT_EQ(right.editBuffer(), text);
    }
    // Edited in both: the later entry wins, as the entries are written in their order.
    left.setData("Korb");
    right.setData("Kapelle");
    caseform::close(f);
    EXPECT_EQ(rTrim(stored("best", rec, "DEKO").str()), "Kapelle");
}

TEST_F(CaseFormTest, TheWholeRunTypedNameAndClosedWindow) {
    openCases();
    const auto rec = addCase(4711, {{"NAME", Value("Meier")}});
    settings().cPubAuf.set("  4711");
    gui::script::typeInto("NAME", "Schulz");
    gui::script::close();
    gui::script::answerMessageBox(gui::mb::ResNo);
    BEST4P(kTitle);
    EXPECT_NE(stored("best", rec, "NAME").str().find("Schulz"), std::string::npos);
    EXPECT_EQ(stored("best", rec, "STERN").str(), " ");
    EXPECT_FALSE(vars::exists("aEC"));  // the form's variables went with it
    EXPECT_DOUBLE_EQ(vars::get("test1").num(), 0);
    EXPECT_EQ(recordCount("C:\\XOTR\\tbest"), 3u);
}

TEST_F(CaseFormTest, PictureOfTheFormAt1024x768) {
    gui::desktop().overrideSize({1024, 768});
    EUROV();
    table::areas().closeAll();
    openCases();
    addCase(2046, {{"ANREDE", Value("Herrn")}, {"NAME", Value("Beispiel")}, {"VORNAME", Value("Hans")},
                   {"STRASSE", Value("Lindenweg 4")}, {"PLZ_ORT", Value("46325 Zuzezizavo")},
                   {"GEB_DATUM", Value(makeDate(1941, 3, 2))}, {"GESTORBEN", Value(makeDate(2026, 3, 14))},
                   {"MESSEDAT", Value(makeDate(2026, 3, 20))}, {"MESSETAG", Value("Freitag")},
                   {"MESSEZEIT", Value(10.3)}, {"BEST_ART", Value("E")}, {"NOTIZ", Value("Anruf der Tochter")}});
    auto o = openForm();
    CaseForm& f = *o.form;
    f.oDlg->setTitle(f.oDlg->title);
    const char* out = std::getenv("QVRX_CASE_FORM_PNG");
    const std::string path = out ? out : (driveC() / "form.png").string();
    EXPECT_TRUE(gui::grabToPng(*f.oDlg, path));
    EXPECT_TRUE(std::filesystem::file_size(path) > 0);
    caseform::close(f);
}

}  // namespace
}  // namespace qvrx

namespace qvrx {
namespace {

// Every label, button and check box of the form shows its whole text, and nothing lies on
// another control's text, on each of the usual desktops.
TEST_F(CaseFormTest, EveryTextReadableOnTheUsualDesktops) {
    for (gui::Size d : {gui::Size{800, 600}, gui::Size{1024, 768}, gui::Size{1280, 1024}}) {
        SCOPED_TRACE(std::to_string(d.w) + "x" + std::to_string(d.h));
        gui::desktop().overrideSize(d);
        EUROV();
        table::areas().closeAll();
        openCases();
        addCase(2046, {{"NAME", Value("Beispiel")}, {"VORNAME", Value("Hans")}, {"BEST_ART", Value("E")}});
        auto o = openForm();
        CaseForm& f = *o.form;
        f.oDlg->show();
        EXPECT_EQ(gui::textFaultsOfOpenDialogs(), "");
        caseform::close(f);
        table::areas().closeAll();
    }
}

}  // namespace
}  // namespace qvrx
