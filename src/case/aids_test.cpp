#include "case/aids.h"

#include <gtest/gtest.h>

#include "case/case_testhelper.h"
#include "exchange/snapshot.h"
#include "platform/term/boxlog.h"
#include "ui/helpers.h"

namespace qvrx {
namespace {

using casetest::CaseFormTest;
namespace gk = term::gkey;

class CaseAidsTest : public CaseFormTest {
protected:
    // Plays the steps queued on the form's loop, closes the form without saving, and gives back
    // the texts of the boxes that came before the quit question.
    static std::vector<std::string> boxTextsUntilClosed(CaseForm& f) {
        std::vector<std::string> texts;
        const auto previous = term::setBoxWatcher([&](const term::ShownBox& b) { texts.push_back(b.text); });
        gui::script::close();
        gui::script::answerMessageBox(gui::mb::ResNo);
        caseform::runLoop(f);
        term::setBoxWatcher(previous);
        EXPECT_EQ(gui::script::remaining(), 0u);
        if (!texts.empty()) texts.pop_back();  // the quit question
        return texts;
    }
    // The list's lines that name a case (the positioned output may put moves in front).
    std::vector<std::string> listLines(const std::string& file) {
        const auto text = os::readTextFile(file, cp::CodePage::Cp850);
        EXPECT_TRUE(text.has_value()) << file;
        std::vector<std::string> lines;
        std::size_t from = 0;
        const std::string s = text.value_or("");
        while (from < s.size()) {
            const std::size_t end = s.find("\r\n", from);
            const std::string line = s.substr(from, end == std::string::npos ? std::string::npos : end - from);
            if (line.find(',') != std::string::npos) lines.push_back(allTrim(line));
            if (end == std::string::npos) break;
            from = end + 2;
        }
        return lines;
    }
};

TEST_F(CaseAidsTest, DuplicateListListsBothOfEveryPairWithinTheBlock) {
    openCases();
    addCase(123001, {{"NAME", Value("Erster")}});
    addCase(123456, {{"NAME", Value("Alt")}, {"VORNAME", Value("Anna")}});
    const auto shown = addCase(123456, {{"NAME", Value("Neu")}, {"VORNAME", Value("Berta")}});
    addCase(123500, {{"NAME", Value("Dritter")}});
    addCase(123500, {{"NAME", Value("Dritter")}});
    addCase(123500, {{"NAME", Value("Dritter")}});
    addCase(124001, {{"NAME", Value("Nachbar")}});
    addCase(124001, {{"NAME", Value("Nachbar")}});
    settings().cPubAuf.set("123456");
    auto o = openForm();
    CaseForm& f = *o.form;
    table::Table& t = *table::areas().table(1);
    t.goTo(shown);
    const std::string file = caseform::duplicateList();
    EXPECT_EQ(file, "C:\\XOTR\\Dopp123.txt");
    const auto lines = listLines(file);
    ASSERT_EQ(lines.size(), 6u);  // two of the pair, four of the three
    EXPECT_EQ(rTrim(lines[0]).substr(0, 11), "123456,Alt ");
    EXPECT_NE(lines[1].find("Berta"), std::string::npos);
    for (std::size_t i = 2; i < 6; ++i) EXPECT_EQ(lines[i].substr(0, 7), "123500,");
    EXPECT_EQ(t.recNo(), shown);
    EXPECT_EQ(term::console().device(), term::Device::Screen);
    caseform::close(f);
}

TEST_F(CaseAidsTest, DuplicateListOfABlockWithoutItsFirstNumberIsEmpty) {
    openCases();
    addCase(5678);
    addCase(5678);
    settings().cPubAuf.set("  5678");
    auto o = openForm();
    const std::string file = caseform::duplicateList();
    // Below 100000 the block has blanks, and so has the file's name.
    EXPECT_EQ(file, "C:\\XOTR\\Dopp  5.txt");
    EXPECT_TRUE(listLines(file).empty());
    EXPECT_EQ(table::areas().table(1)->get("AUFTRNR").numOr(0), 5678);
    caseform::close(*o.form);
}

TEST_F(CaseAidsTest, FieldNamesAreShownOnlyOnCase66AndNeverStored) {
    openCases();
    const auto other = addCase(1001, {{"NAME", Value("Bleibt")}});
    const auto scratch = addCase(66, {{"NAME", Value("Fall")}, {"VORNAME", Value("Erna")}});
    settings().cPubAuf.set("  1001");
    auto o = openForm();
    CaseForm& f = *o.form;
    // Not on case 66: the message, nothing else.
    gui::script::keyTo("NAME", gk::Alt + gk::Virtual + 0xDB);
    gui::script::answerMessageBox(gui::mb::ResOk);
    gui::script::run([&] { EXPECT_EQ(rTrim(entry(f, "NAME").editBuffer()), "Bleibt"); });
    gui::script::close();
    gui::script::answerMessageBox(gui::mb::ResNo);
    caseform::runLoop(f);
    EXPECT_EQ(gui::script::remaining(), 0u);
    caseform::close(f);

    // On case 66 Cancel leaves the entries as typed.
    settings().cPubAuf.set("    66");
    auto o66 = openForm();
    CaseForm& g = *o66.form;
    entry(g, "VORNAME").setData("getippt");
    gui::script::answerMessageBox(gui::mb::ResCancel);
    caseform::fieldNames(g);
    EXPECT_EQ(entry(g, "VORNAME").editBuffer(), "getippt");
    // OK: the names show while the closing message is up, a date field's too; the order number
    // keeps its own. Then the fields show the case again.
    table::Table& t = *table::areas().table(1);
    std::string dateField;
    for (const auto& c : g.aEditControls)
        if (c->cargo.isString() && t.fieldPos(c->cargo.str()) && t.field(t.fieldPos(c->cargo.str())).type == 'D')
            dateField = c->cargo.str();
    ASSERT_FALSE(dateField.empty());
    gui::script::answerMessageBox(gui::mb::ResOk);
    bool looked = false;
    auto previous = gui::script::setAnswerMissingHandler([&] {
        looked = true;
        EXPECT_EQ(rTrim(entry(g, "NAME").editBuffer()), "NAME");
        EXPECT_EQ(rTrim(entry(g, "VORNAME").editBuffer()), "VORNAME");
        EXPECT_NE(entry(g, dateField).editBuffer().find(dateField.substr(0, 2)), std::string::npos);
        EXPECT_EQ(allTrim(entry(g, "AUFTRNR").editBuffer()), "000066");
        gui::script::answerMessageBox(gui::mb::ResOk);
    });
    caseform::fieldNames(g);
    gui::script::setAnswerMissingHandler(previous);
    EXPECT_TRUE(looked);
    EXPECT_EQ(rTrim(entry(g, "NAME").editBuffer()), "Fall");
    EXPECT_EQ(t.recNo(), scratch);
    // The next save writes the case, not the names.
    const std::uint32_t logBefore = recordCount("C:\\XOTR\\tbest");
    caseform::close(g);
    EXPECT_EQ(rTrim(stored("best", scratch, "NAME").str()), "Fall");
    EXPECT_EQ(rTrim(stored("best", scratch, "VORNAME").str()), "Erna");
    EXPECT_EQ(recordCount("C:\\XOTR\\tbest"), logBefore);
    EXPECT_EQ(rTrim(stored("best", other, "NAME").str()), "Bleibt");
}

TEST_F(CaseAidsTest, HelpTextShowsWhatWasLastSaved) {
    openCases();
    addCase(1001);
    ASSERT_TRUE(os::writeTextFile("C:\\XOTR\\f1.dbf", "Erste Hilfe", cp::CodePage::Cp850));
    auto o = openForm();
    CaseForm& f = *o.form;
    auto text = [] {
        auto* m = dynamic_cast<gui::Mle*>(gui::focusPart());
        return m ? m->editBuffer() : std::string("(kein Textfeld)");
    };
    auto edit = [](const std::string& s) {
        if (auto* m = dynamic_cast<gui::Mle*>(gui::focusPart())) m->setData(s);
    };
    gui::script::keyTo("NAME", gk::fn(1));
    gui::script::run([&] {
        EXPECT_EQ(text(), "Erste Hilfe");
        edit("Gespeichert");
    });
    gui::script::key(gk::ctrl('W'));
    gui::script::run([&] { edit("Nur getippt"); });
    gui::script::key(gk::Esc);
    gui::script::run([&] { EXPECT_EQ(gui::focusPart(), f.childFromName(ID_SLE_PRIMKEY)); });
    gui::script::keyTo("NAME", gk::fn(1));
    gui::script::run([&] { EXPECT_EQ(text(), "Gespeichert"); });
    gui::script::key(gk::Esc);
    gui::script::close();
    gui::script::answerMessageBox(gui::mb::ResNo);
    caseform::runLoop(f);
    EXPECT_EQ(gui::script::remaining(), 0u);
    EXPECT_EQ(os::readTextFile("C:\\XOTR\\f1.dbf", cp::CodePage::Cp850).value_or(""), "Gespeichert");
    caseform::close(f);
}

TEST_F(CaseAidsTest, DeleteKeyReloadsAndTheNumberKeyStaysClosedOnAHeldCase) {
    openCases();
    const auto rec = addCase(1001, {{"NAME", Value("Krause")}});
    addCase(1002, {{"NAME", Value("Gehalten")}, {"STERN", Value("5")}});
    settings().cPubAuf.set("  1001");
    auto o = openForm();
    CaseForm& f = *o.form;
    // Cancel: nothing deleted, what was typed is replaced by the record.
    entry(f, "NAME").setData("Getippt");
    gui::script::keyTo("NAME", gk::Ctrl + gk::Delete);
    gui::script::answerMessageBox(gui::mb::ResCancel);
    gui::script::run([&] {
        EXPECT_EQ(rTrim(entry(f, "NAME").editBuffer()), "Krause");
        EXPECT_FALSE(table::areas().table(1)->deleted());
    });
    // Yes: the case is deleted and its data stay shown, with the deletion mark it got.
    gui::script::keyTo("NAME", gk::Ctrl + gk::Delete);
    gui::script::answerMessageBox(gui::mb::ResYes);
    gui::script::run([&] {
        EXPECT_EQ(rTrim(entry(f, "NAME").editBuffer()), "#Krause");
        EXPECT_TRUE(table::areas().table(1)->deleted());
    });
    // On the case another workstation holds, Ctrl+Shift+End is refused: the number field stays
    // closed, so nothing typed next goes into a number that could never be stored.
    gui::script::keyTo("NAME", gk::PgDn);
    gui::script::key(gk::Ctrl + gk::Shift + gk::End);
    gui::script::answerMessageBox(gui::mb::ResOk);
    gui::script::run([&] {
        EXPECT_TRUE(f.heldElsewhere);
        EXPECT_FALSE(f.childFromName(ID_SLE_PRIMKEY)->isEnabled());
    });
    gui::script::close();
    gui::script::answerMessageBox(gui::mb::ResNo);
    caseform::runLoop(f);
    EXPECT_EQ(gui::script::remaining(), 0u);
    caseform::close(f);
    EXPECT_EQ(rTrim(stored("best", rec, "NAME").str()), "#Krause");
}

}  // namespace
}  // namespace qvrx

namespace qvrx {
namespace {

// Every command that changes or removes a case goes through the one held-case check: on the case
// another workstation holds, each is refused with the same box, and the case stays as its holder
// has it (not deleted, not marked, its marker and its data unchanged).
TEST_F(CaseAidsTest, EveryCommandThatChangesOrRemovesAHeldCaseIsRefusedWithOneBox) {
    openCases();
    const auto held = addCase(1002, {{"NAME", Value("Gehalten")}, {"ANSP_NAME", Value("Kunde")}, {"STERN", Value("5")}});
    settings().cPubAuf.set("  1002");
    auto o = openForm();
    CaseForm& f = *o.form;
    ASSERT_TRUE(f.heldElsewhere);
    const std::pair<const char*, int> commands[] = {
        {"Statistik-Seite", gk::alt('R')},
        {"Löschen", gk::Ctrl + gk::Delete},
        {"Fernlöschen", gk::Ctrl + gk::fn(12)},
        {"Notizvergleich", gk::Ctrl + gk::Shift + gk::Right},
    };
    for (const auto& [name, key] : commands) {
        gui::script::keyTo("NAME", key);
        gui::script::answerMessageBox(gui::mb::ResOk);
    }
    // Slot 5 names no workstation here: the refusal names none, never the slot's digit.
    EXPECT_EQ(boxTextsUntilClosed(f),
              std::vector<std::string>(std::size(commands), "Der Auftrag wird an einem anderen Arbeitsplatz bearbeitet. "
                                                            "Er kann nur dort geändert oder gelöscht werden."));
    caseform::close(f);
    auto t = table::Table::open(os::resolvePath("C:\\XOTR\\best.dbf"), table::OpenMode::Shared);
    t->goTo(held);
    EXPECT_FALSE(t->deleted());
    EXPECT_EQ(rTrim(t->get("STERN").str()), "5");
    EXPECT_EQ(rTrim(t->get("NAME").str()), "Gehalten");
    EXPECT_EQ(rTrim(t->get("ANSP_NAME").str()), "Kunde");
}

// While the case table holds no case, the buttons that act on a case and the commands that
// change one say so and open nothing (no editor for order "     0").
TEST_F(CaseAidsTest, WithoutACaseTheCaseButtonsSaySoAndOpenNothing) {
    openCases();
    auto o = openForm();
    CaseForm& f = *o.form;
    ASSERT_TRUE(f.noCase);
    const char* const buttons[] = {"Rech", "Vers", "Aufst", "Kont", "TFM", "Brief", "Kuvert", "EHE"};
    for (const char* caption : buttons) {
        gui::script::activate(caption);
        gui::script::answerMessageBox(gui::mb::ResOk);
    }
    gui::script::key(gk::Ctrl + gk::Delete);
    gui::script::answerMessageBox(gui::mb::ResOk);
    EXPECT_EQ(boxTextsUntilClosed(f), std::vector<std::string>(std::size(buttons) + 1, caseform::kNoCaseForCommand));
    // No routine behind a button was reached (the ones not built here would have said so).
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    caseform::close(f);
    EXPECT_EQ(table::areas().table(1)->lastRec(), 0u);
}

}  // namespace
}  // namespace qvrx
