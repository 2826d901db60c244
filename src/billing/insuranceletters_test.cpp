// The insurance-letter editor: the locked rows and the work copy with its row-number check, the
// two layouts, the search request, a second workstation at the lock, and the line routines.
#include "billing/insuranceletters.h"

#include <gtest/gtest.h>

#include "platform/gui/textfit.h"

#include <algorithm>
#include <fstream>
#include <memory>

#include "billing/insuranceletters_testhelper.h"
#include "data/schema.h"
#include "billing/billing_testhelper.h"
#include "data/stepwait.h"
#include "masterdata/browsedialog.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/gui/browse.h"
#include "platform/gui/essential.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/qtkeys_testhelper.h"
#include "platform/os/lockmap.h"
#include "platform/term/boxlog.h"
#include "state/settings.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;
namespace gk = term::gkey;
namespace script = gui::script;
using gui::mb::ResNo;
using gui::mb::ResYes;

class InsuranceEditorTest : public testing::InsuranceTest {
protected:
    static gui::Dialog& window() {
        auto* d = dynamic_cast<gui::Dialog*>(gui::topModal());
        if (!d) throw std::runtime_error("no editor window");
        return *d;
    }
    static gui::Browse& browse() {
        auto* b = dynamic_cast<gui::Browse*>(partVariable("oBrowse"));
        if (!b) throw std::runtime_error("no browse");
        return *b;
    }
    static gui::RecordEditor& editor() {
        auto* e = dynamic_cast<gui::RecordEditor*>(partVariable("oEdit"));
        if (!e) throw std::runtime_error("no editor");
        return *e;
    }
    static std::vector<Letter> numbered(const std::vector<const char*>& bbs) {
        std::vector<Letter> rows;
        for (const char* bb : bbs) rows.push_back({4711, bb});
        return rows;
    }
};


TEST_F(InsuranceEditorTest, RowsAreLockedCopiedAndCheckedForGaps) {
    struct Case {
        std::vector<const char*> bbs;
        int boxes;  // "Programmierer anrufen!"
        std::size_t copied;
    };
    const Case cases[] = {
        {{"1", "2", "3"}, 0, 30}, {{"1", "3"}, 1, 30}, {{"2"}, 1, 30}, {{"0", "1", "2"}, 0, 30}, {{" ", "1"}, 0, 30}, {{}, 0, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bbs.size());
        auto rows = numbered(c.bbs);
        rows.push_back({4712, "1"});  // another order's row is neither copied nor locked
        makeLetters(rows);
        // "Programmierer anrufen!" as often as expected, answered Yes.
        for (int i = 0; i < c.boxes; ++i) script::answerMessageBox(ResYes);
        script::run([&] {
            EXPECT_EQ(area(12).lastRec(), c.copied);
            const auto copy = copyRows();
            for (std::size_t i = 0; i < c.bbs.size(); ++i) EXPECT_EQ(copy[i], rTrim(c.bbs[i]) + "|AOK|AOK Rheinland");
            EXPECT_EQ(copy[c.bbs.size()], "||");
            EXPECT_EQ(area(12).recNo(), 1u);
            // The order's rows are held against other workstations, the other order's are not.
            for (std::uint32_t r = 1; r <= c.bbs.size(); ++r) EXPECT_FALSE(lockableElsewhere(r)) << r;
            EXPECT_TRUE(lockableElsewhere(std::uint32_t(c.bbs.size() + 1)));
        });
        escAnswer(ResNo);
        EXPECT_TRUE(openEditor());
        EXPECT_EQ(script::remaining(), 0u);
        EXPECT_FALSE(workCopyLeft());
        EXPECT_TRUE(lockableElsewhere(1));
    }

    // More than thirty rows: all of them, none added.
    std::vector<std::string> many;
    for (int i = 1; i <= 35; ++i) many.push_back(std::to_string(i));
    std::vector<const char*> bbs;
    for (auto& s : many) bbs.push_back(s.c_str());
    makeLetters(numbered(bbs));
    script::run([&] { EXPECT_EQ(area(12).lastRec(), 35u); });
    escAnswer(ResNo);
    openEditor();
}

TEST_F(InsuranceEditorTest, SumOfPaymentsAndTheSearchRow) {
    makeLetters({{4711, "1", "AOK", "AOK Rheinland", 10.50}, {4711, "2", "ALLI", "Allianz Leben", 20.00}});
    script::run([&] {
        EXPECT_DOUBLE_EQ(vars::get("nVSum").num(), 30.50);
        EXPECT_EQ(dynamic_cast<gui::Sle*>(script::find("oSle1"))->editBuffer(), "    30.50");
        EXPECT_EQ(vars::get("cVerstemp").str(), "ver23600");  // 10:00:00 is slot 3600
        // Neither template list exists: no template button; the print buttons keep their places.
        EXPECT_EQ(script::find("LO-Text"), nullptr);
        EXPECT_EQ(script::find("LO-Form"), nullptr);
        EXPECT_EQ(script::find("Dru1")->currentPos().x, int(580 * 1.28));
        EXPECT_EQ(gui::focusPart(), script::find("oSle"));
        EXPECT_EQ(window().title, "Versicherungsanschreiben zu Auftrag   4711  -  V: Anna Abel   -  A: Bernd Abel");
    });
    escAnswer(ResNo);
    EXPECT_TRUE(openEditor());
}

TEST_F(InsuranceEditorTest, TemplateButtonsWhenTheirListsExist) {
    std::filesystem::create_directories(xotr() / "V");
    std::ofstream(xotr() / "V" / "inditextV.txt") << "Brief\n";
    script::run([&] {
        EXPECT_EQ(script::find("LO-Text"), nullptr);
        ASSERT_NE(script::find("LO-Form"), nullptr);
        EXPECT_EQ(partVariable("oPbOO"), script::find("LO-Form"));
    });
    escAnswer(ResNo);
    openEditor();
}

TEST_F(InsuranceEditorTest, TwoLayouts) {
    struct Case {
        const char* typ;
        gui::Size desktop;
        int layout;
    };
    const Case cases[] = {{"0", {1024, 768}, 1}, {" ", {1024, 768}, 1}, {"x", {1024, 768}, 1}, {"1", {1024, 768}, 1},
                          {"2", {1024, 768}, 2}, {"9", {1600, 900}, 2}};
    makeLetters({{4711, "1", "AOK", "AOK Rheinland", 10}});
    {
        // The first row's payment date names column 5.
        table::Table& vv = area(2);
        vv.goTop();
        vv.put("BEZ_AM", Value(ctod("15.03.2021")));
        vv.commit();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typ);
        vars::setPublic("cF09", Value(std::string(c.typ) + "000"));
        gui::desktop().overrideSize(c.desktop);
        const double fx = c.desktop.w / 800.0, fy = c.desktop.h / 600.0;
        script::run([&] {
            gui::Dialog& w = window();
            EXPECT_EQ(w.currentPos(), (gui::Point{10, int(30 * fy)}));
            EXPECT_EQ(w.currentSize(), (gui::Size{int(770 * fx), int(500 * fy)}));
            const auto& cols = browse().columns();
            const auto& fields = editor().fields();
            ASSERT_EQ(fields.size(), 20u);
            EXPECT_EQ(fields[3].heading, "Pol.-Betrag/EUR");
            EXPECT_EQ(fields[3].name, "pol_betreu");
            EXPECT_EQ(fields[5].heading, "bez. Betrag/EUR");
            EXPECT_EQ(fields[4].name, "15.03.2021");
            gui::Part* code = script::find("oSle");
            if (c.layout == 1) {
                ASSERT_EQ(cols.size(), 6u);
                EXPECT_EQ(fields[2].heading, "Datum" + std::string(25, ' '));
                EXPECT_EQ(fields[19].heading, "Üb.an");
                EXPECT_EQ(code->currentPos().y, int(300 * fy));
            } else {
                ASSERT_EQ(cols.size(), 3u);
                EXPECT_EQ(cols[0].heading, "V-Kz");
                EXPECT_EQ(cols[1].heading, "Name (Zeile1)");
                EXPECT_EQ(cols[2].heading, "Ort");
                EXPECT_EQ(fields[19].heading, "Überw.an");
                EXPECT_EQ(code->currentPos().y, int(500 * fy - 54 * fy));
                EXPECT_EQ(editor().currentPos().x, int(250 * fy));
                EXPECT_EQ(browse().currentSize(), (gui::Size{int(250 * fy), int(440 * fy)}));
                EXPECT_EQ(editor().currentSize().w, int(500 * fx));
            }
        });
        escAnswer(ResNo);
        openEditor();
    }
    // 1600 x 900 in layout 2: the browse 375 x 660, the editor from x = 375, 1000 wide.
    EXPECT_EQ(int(250 * 1.5), 375);
}

// The parts of a kind inside a part, in creation order.
template <class T>
void collect(gui::Part& p, std::vector<T*>& out) {
    for (auto& c : p.childList()) {
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        collect(*c, out);
    }
}

// The rectangle of a part in its window's pixels, top-left origin.
QRect inWindow(gui::Part& p) {
    QWidget* w = p.widget();
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

// On each of the usual desktops, in both layouts: the insurer, the amounts and the dates in sight
// without scrolling, from 1024x768 on every field of the editor; the editor's labels end in one
// line ("Datum" as every other); the labels of the row above the editor end before their fields.
TEST_F(InsuranceEditorTest, TheFieldsInSightAndTheLabelsAlignedOnTheUsualDesktops) {
    makeLetters({{4711, "1", "AOK", "AOK Rheinland", 10}});
    for (const char* typ : {"1", "2"}) {
        vars::setPublic("cF09", Value(std::string(typ) + "000"));
        for (gui::Size d : {gui::Size{800, 600}, gui::Size{1024, 768}, gui::Size{1280, 1024}}) {
            SCOPED_TRACE(std::string("Typ ") + typ + ", " + std::to_string(d.w) + "x" + std::to_string(d.h));
            gui::desktop().overrideSize(d);
            script::run([&] {
                EXPECT_EQ(gui::hiddenEssentialsOfOpenDialogs(), "");
                std::vector<std::string> named;
                for (gui::Sle* f : editor().editControls())
                    if (f->essential) named.push_back(upper(f->cargo.at(1).str()));
                for (const char* want : {"VERSKZ", "ERF_DATUM", "POL_BETREU", "BEZ_BETREU", "NAME1"})
                    EXPECT_NE(std::find(named.begin(), named.end(), want), named.end()) << want;
                if (d.w >= 1024) {
                    for (gui::Sle* f : editor().editControls()) f->essential = true;
                    EXPECT_EQ(gui::hiddenEssentialsOfOpenDialogs(), "");
                }
                // The editor's labels of one column end where "Auftrag" ends, right-aligned.
                std::vector<gui::Static*> labels;
                collect(editor(), labels);
                const gui::Static* first = nullptr;
                const gui::Static* date = nullptr;
                for (gui::Static* l : labels) {
                    if (l->caption() == "Auftrag") first = l;
                    if (l->caption() == "Datum") date = l;
                }
                ASSERT_NE(first, nullptr);
                ASSERT_NE(date, nullptr);
                EXPECT_EQ(inWindow(*const_cast<gui::Static*>(date)).right(), inWindow(*const_cast<gui::Static*>(first)).right());
                gui::ShownText shown;
                ASSERT_TRUE(gui::shownText(*const_cast<gui::Static*>(date), shown));
                EXPECT_GE(shown.area.right(), date->currentSize().w - 4) << "Datum stands right-aligned";
                // The row above the editor: each label's text ends at least 4 pixels before its
                // field.
                std::vector<gui::Static*> all;
                collect(window(), all);
                for (const auto& [caption, field] : std::vector<std::pair<std::string, const char*>>{
                         {"Namensteil:", "oSle0"}, {"Bez-Summe:", "oSle1"}, {"Typ:", "oSleT"}}) {
                    gui::Static* label = nullptr;
                    for (gui::Static* l : all)
                        if (l->caption() == caption) label = l;
                    ASSERT_NE(label, nullptr) << caption;
                    gui::Part* entry = partVariable(field);
                    ASSERT_NE(entry, nullptr) << field;
                    ASSERT_TRUE(gui::shownText(*label, shown)) << caption;
                    const int textRight = inWindow(*label).left() + shown.area.right();
                    EXPECT_LE(textRight + 4, inWindow(*entry).left()) << caption;
                }
                EXPECT_EQ(gui::textFaultsOfOpenDialogs(), "");
            });
            escAnswer(ResNo);
            EXPECT_TRUE(openEditor());
        }
    }
}

TEST_F(InsuranceEditorTest, SearchRequestAsksThePickerForTheRowsCode) {
    for (const char* typ : {"1", "2"}) {
        SCOPED_TRACE(typ);
        vars::setPublic("cF09", Value(typ));
        script::run([] {
            table::Table& copy = area(12);
            copy.put("VERSKZ", Value("abc"));
            copy.commit();
        });
        script::key(gk::fn(6));
        script::run([&] {
            EXPECT_EQ(window().title, std::string("Versicherungsadresse suchen zu ") + (typ[0] == '1' ? "ABC" : "abc"));
        });
        script::key(gk::Esc);
        escAnswer(ResNo);
        openEditor();
    }
}

TEST_F(InsuranceEditorTest, SecondWorkstationWaitsAtTheLock) {
    makeLetters(numbered({"1", "2"}));
    table::areas().select(7);
    {
        testing::OtherProcess other(lettersFile(), os::lockmap::recordByte(2));
        ASSERT_TRUE(other.locked());
        script::run([] { EXPECT_NE(script::find("OK"), nullptr); });
        script::key(gk::Esc);
        EXPECT_FALSE(openEditor());
        EXPECT_FALSE(workCopyLeft());
        EXPECT_TRUE(lockableElsewhere(1));
        EXPECT_EQ(table::areas().selected(), 7);
        EXPECT_FALSE(table::areas().used(12));
    }
    // Enter tries again: once the other workstation is gone, the editor opens.
    {
        auto other = std::make_unique<testing::OtherProcess>(lettersFile(), os::lockmap::recordByte(1));
        ASSERT_TRUE(other->locked());
        script::run([&] { other.reset(); });
        script::key(gk::Enter);
        script::run([] { EXPECT_EQ(copyRows()[1], "2|AOK|AOK Rheinland"); });
        escAnswer(ResNo);
        EXPECT_TRUE(openEditor());
    }
    EXPECT_EQ(table::areas().selected(), 7);
}

// ---- keys and events -----------------------------------------------------------------------------

TEST_F(InsuranceEditorTest, EscQuestionCancelKeepsTheWindowOpen) {
    makeLetters(numbered({"1"}));
    escAnswer(gui::mb::ResCancel);
    script::run([] { EXPECT_EQ(window().title.rfind("Versicherungsanschreiben zu Auftrag", 0), 0u); });
    escAnswer(ResNo);
    EXPECT_TRUE(openEditor());
    EXPECT_EQ(script::remaining(), 0u);
}

// Closing never drops the row typed in: F10 in the row, F10 from the search row and Esc with Yes
// each store it, then the letters.
TEST_F(InsuranceEditorTest, F10AndYesStoreTheRowTypedInWhereverTheFocusIs) {
    makeLetters(numbered({"1"}));
    settings().cSystem.set("1");
    retype("abrname", "Erste Abrechnung");
    script::focus("oSle");
    script::key(gk::fn(10));
    EXPECT_TRUE(openEditor());
    area(2).goTop();
    EXPECT_EQ(rTrim(area(2).get("ABRNAME").str()), "Erste Abrechnung");

    retype("abrname", "Neue Abrechnung");
    script::key(gk::fn(10));
    EXPECT_TRUE(openEditor());
    area(2).goTop();
    EXPECT_EQ(rTrim(area(2).get("ABRNAME").str()), "Neue Abrechnung");

    // Esc, Yes: the row typed in is stored first, then the letters.
    retype("abrname", "Dritte Abrechnung");
    escAnswer(ResYes);
    EXPECT_TRUE(openEditor());
    area(2).goTop();
    EXPECT_EQ(rTrim(area(2).get("ABRNAME").str()), "Dritte Abrechnung");
    settings().cSystem.release();
}

// The save after the window closed, given up inside its step (another workstation takes the
// letters' transfer table once the step has begun and holds it past the bound): the clerk is told
// once and is back in the window over the work copy with the typed row, nothing stored; the next
// F10 stores it, and no work copy stays behind.
TEST_F(InsuranceEditorTest, ASaveGivenUpInsideItsStepBringsTheWindowBackWithTheTypedRow) {
    makeLetters(numbered({"1"}));
    settings().cSystem.set("1");
    std::vector<std::string> told;
    const data::GaveUpTeller previous = data::setGaveUpTeller([&told](const std::string& text) { told.push_back(text); });
    std::string storedMeanwhile, shownMeanwhile;
    bool copyMeanwhile = false;
    {
        testing::GiveUpInsideTheNextStep giveUp("Die Übertragungsdatei der Versicherungsbriefe");
        retype("abrname", "Erste Abrechnung");
        script::key(gk::fn(10));
        script::run([&] {
            EXPECT_TRUE(giveUp.gaveUp());
            area(2).goTop();
            storedMeanwhile = rTrim(area(2).get("ABRNAME").str());
            area(12).goTop();
            shownMeanwhile = rTrim(area(12).get("ABRNAME").str());
            copyMeanwhile = workCopyLeft();
        });
        script::key(gk::fn(10));
        EXPECT_TRUE(openEditor());
    }
    data::setGaveUpTeller(previous);
    settings().cSystem.release();
    EXPECT_EQ(script::remaining(), 0u);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind("Die Versicherungsanschreiben zu Auftrag 4711 wurden nicht gespeichert. ", 0), 0u) << told[0];
    EXPECT_EQ(storedMeanwhile, "");
    EXPECT_EQ(shownMeanwhile, "Erste Abrechnung");
    EXPECT_TRUE(copyMeanwhile);
    area(2).goTop();
    EXPECT_EQ(rTrim(area(2).get("ABRNAME").str()), "Erste Abrechnung");
    EXPECT_FALSE(workCopyLeft());
    EXPECT_TRUE(lockableElsewhere(1));
}

TEST_F(InsuranceEditorTest, LeavingAChangedInsurerCodeFillsTheInsurer) {
    makeLetters(numbered({"1"}));
    retype("verskz", "ALLI");
    script::key(gk::Tab);
    script::answerMessageBox(ResYes);  // "Soll das Vers-Kennzeichen geändert werden?", once
    script::run([] {
        EXPECT_EQ(copyRows()[0], "1|ALLI|Allianz Leben");
        EXPECT_TRUE(vars::get("lModi").logical());
        vars::set("lModi", Value(false));
    });
    // The same code again: nothing asked, nothing changed.
    script::focus("verskz");
    script::key(gk::Tab);
    script::run([] { EXPECT_FALSE(vars::get("lModi").logical()); });
    escAnswer(ResNo);
    EXPECT_TRUE(openEditor());
    EXPECT_EQ(script::remaining(), 0u);
}

// An amount typed beside the insurer code is read by the one amount reader: one it refuses
// ("1.250" could be two amounts) is said when the changed code is left, and the row is not
// written with 0 in its place.
TEST_F(InsuranceEditorTest, ARefusedAmountIsSaidWhenTheInsurerCodeIsLeft) {
    makeLetters({{4711, "1", "AOK", "AOK Rheinland", 300.00}});
    std::vector<std::string> before;
    script::run([&] { before = copyRows(); });
    retype("bez_betreu", "1.250");
    retype("verskz", "ALLI");
    script::key(gk::Tab);
    script::answerMessageBox(gui::mb::ResOk);  // the refusal
    script::run([&] {
        EXPECT_EQ(copyRows(), before);
        EXPECT_DOUBLE_EQ(area(12).get("BEZ_BETREU").num(), 300.00);
    });
    escAnswer(ResNo);
    EXPECT_TRUE(openEditor());
    EXPECT_EQ(script::remaining(), 0u);
}

TEST_F(InsuranceEditorTest, F9DeletesThroughTheEditor) {
    makeLetters(numbered({"1"}));
    script::focus("name1");
    script::key(gk::fn(9));
    script::answerMessageBox(ResYes);  // "Soll der Datensatz gelöscht werden?"
    script::run([] { EXPECT_EQ(copyRows()[0], "1|LEER|***gelöscht***"); });
    escAnswer(ResNo);
    EXPECT_TRUE(openEditor());
}

TEST_F(InsuranceEditorTest, F1ShowsTheHelpText) {
    std::ofstream(xotr() / "f1_VE.dbf") << "Hilfe\r\n";
    script::key(gk::fn(1));
    script::run([] {
        EXPECT_EQ(window().title.rfind("Bedienungshinweise", 0), 0u);
        EXPECT_EQ(window().currentSize(), (gui::Size{int(680 * 1.28), int(460 * 1.28)}));
    });
    script::key(gk::Esc);
    escAnswer(ResNo);
    EXPECT_TRUE(openEditor());
}

TEST_F(InsuranceEditorTest, AltKeysPressTheButtons) {
    makeLetters(numbered({"1", "2"}));
    // The stand-in stays registered after the test: it owns what it records.
    auto prints = std::make_shared<std::vector<std::string>>();
    routines::add("VERSDRUCK", [prints](Args& a) -> Value {
        prints->push_back(a[0].str() + "|" + rTrim(a[2].str()) + "|" + (a[1].isObject() ? "window" : "none"));
        return Value(true);
    });
    script::key(gk::fn(4));
    script::key(gk::alt('D'));
    script::key(gk::alt('A'));
    script::key(gk::alt('V'));
    script::run([] { EXPECT_EQ(gui::focusPart(), script::find("oSle")); });
    escAnswer(ResNo);
    EXPECT_TRUE(openEditor());
    EXPECT_EQ(*prints, (std::vector<std::string>{"  4711|2|window", "  4711|A|window"}));
}

// Alt+D and Alt+A typed as Qt hands a key over (the focus is asked first whether it wants the
// key, else Qt runs a button's access letter, and both print buttons show "D"): each press prints
// once, the current row's letter and all letters.
TEST_F(InsuranceEditorTest, AltDTypedPrintsTheCurrentRowOnceThoughBothPrintButtonsShowD) {
    makeLetters(numbered({"1", "2"}));
    auto prints = std::make_shared<std::vector<std::string>>();
    routines::add("VERSDRUCK", [prints](Args& a) -> Value {
        prints->push_back(rTrim(a[2].str()));
        return Value(true);
    });
    // Not taken by the focus, the key would never reach the editor.
    auto typed = [](Qt::Key key) { script::run([key] { ASSERT_TRUE(testing::typedThroughQt(key, Qt::AltModifier)); }); };
    script::key(gk::fn(4));
    typed(Qt::Key_D);
    typed(Qt::Key_A);
    escAnswer(ResNo);
    EXPECT_TRUE(openEditor());
    EXPECT_EQ(*prints, (std::vector<std::string>{"2", "A"}));
}

TEST_F(InsuranceEditorTest, TheSheetPrintLeavesTheEditorsTablesAsTheyWere) {
    makeLetters(numbered({"1", "2"}));
    std::string seen;
    routines::add("BLATTDR_", [&seen](Args& a) -> Value {
        // The sheet sees the case and the letters, opens its own table in area 12 and closes all.
        seen = a[0].str() + "|" + str(table::areas().table(1)->get("AUFTRNR").num(), 6, 0) + "|" +
               (table::areas().used(12) ? "12 used" : "12 free");
        table::areas().select(12);
        table::areas().use("C:\\XOTR\\vers", {.alias = "BLATT"});
        table::areas().closeAll();
        return Value();
    });
    script::key(gk::fn(4));
    script::key(gk::alt('G'));
    script::run([this] {
        EXPECT_EQ(area(12).recNo(), 2u);
        EXPECT_EQ(area(12).lastRec(), 30u);
        EXPECT_EQ(area(1).get("AUFTRNR").num(), 4711);
        EXPECT_TRUE(table::areas().used(2));
        EXPECT_TRUE(table::areas().used(5));
        EXPECT_FALSE(lockableElsewhere(1));
        EXPECT_FALSE(lockableElsewhere(2));
    });
    escAnswer(ResNo);
    EXPECT_TRUE(openEditor());
    EXPECT_EQ(seen, "Bl_v|  4711|12 free");
    EXPECT_TRUE(lockableElsewhere(1));
}

// ---- the line routines -------------------------------------------------------------------------

class InsuranceLineTest : public testing::InsuranceTest {
protected:
    // The editor's twenty values of a line: code, names, amounts, paid-on text, line number.
    static Value line(const char* code, const char* name1, double pol = 0, double paid = 0, const char* paidOn = "",
                      const char* bb = "", double order = 0) {
        Value v = Value::arrayOf(20);
        v.at(1) = Value(order);
        v.at(2) = Value(code);
        v.at(3) = Value(Date());
        v.at(4) = Value(pol);
        v.at(5) = Value(paidOn);
        v.at(6) = Value(paid);
        for (std::size_t i : {7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u, 20u}) v.at(i) = Value("");
        v.at(7) = Value(name1);
        v.at(19) = Value(bb);
        return v;
    }
    static int change(Value v, const char* mode = nullptr) {
        return int(routines::call("VERSAEND", mode ? std::vector<Value>{v, Value(mode)} : std::vector<Value>{v}).num());
    }
    static std::string field(const char* name) { return rTrim(area(12).get(name).strOr()); }
};

TEST_F(InsuranceLineTest, InsertGivesTheCasesOrderNumber) {
    bareCopy(3);
    Value v = line("", "");
    EXPECT_EQ(routines::call("VERSEINFG", {v}).num(), 0);
    EXPECT_EQ(v.at(1).num(), 4711);
    EXPECT_TRUE(vars::get("lModi").logical());
}

TEST_F(InsuranceLineTest, EmptyChangeWritesNothing) {
    bareCopy(3);
    EXPECT_EQ(change(line("", "", 100)), 0);
    EXPECT_EQ(area(12).get("POL_BETREU").num(), 0);
    EXPECT_EQ(area(12).get("AUFTRNR").num(), 0);
    EXPECT_FALSE(vars::get("lModi").logical());
}

TEST_F(InsuranceLineTest, BothCurrenciesDatesAndDefaultTexts) {
    vars::setPublic("xfaktor", Value(2));
    struct Case {
        const char* dmeu;
        double dm, eur;
    };
    for (const Case& c : {Case{"D", 100, 50}, Case{"E", 200, 100}}) {
        SCOPED_TRACE(c.dmeu);
        currency(c.dmeu);
        bareCopy(3);
        EXPECT_EQ(change(line("", "Versicherung", 100, 100, "01.03.")), 0);
        table::Table& t = area(12);
        EXPECT_EQ(t.get("POL_BETRAG").num(), c.dm);
        EXPECT_EQ(t.get("POL_BETREU").num(), c.eur);
        EXPECT_EQ(t.get("BEZ_BETRAG").num(), c.dm);
        EXPECT_EQ(t.get("BEZ_BETREU").num(), c.eur);
        EXPECT_EQ(vars::get("nVSum").num(), 100);
        EXPECT_EQ(dtoc(t.get("BEZ_AM").date()), "01.03." + str(yearNumber(clock::today()).value, 4, 0));
        EXPECT_EQ(t.get("AUFTRNR").num(), 4711);
        EXPECT_EQ(field("VERSKZ"), "-----");
        EXPECT_EQ(field("KENNZAB"), "B");
        EXPECT_EQ(t.get("ERF_DATUM").date(), clock::today());
        EXPECT_EQ(field("UEB1"), "Bei Überweisungen bitten wir um Angabe dieser");
        EXPECT_EQ(field("UEB2"), "Buchungs-Nr. : Abel/  4711.");
        EXPECT_TRUE(vars::get("lModi").logical());
        table::areas().close(12);
    }
    // A full date stays as typed, an empty one leaves the field empty.
    bareCopy(1);
    change(line("", "Versicherung", 0, 0, "10.03.2021"));
    EXPECT_EQ(dtoc(area(12).get("BEZ_AM").date()), "10.03.2021");
    script::answerMessageBox(ResNo);  // the row's code "-----" differs from the empty one typed
    change(line("", "Versicherung", 0, 0, ""));
    EXPECT_TRUE(area(12).get("BEZ_AM").date().empty());
}

// A row changed in another field (the name) with its amounts shown as stored keeps both sides of
// each amount as stored: a DM twin typed to the cent (100.01 for 51.13 EUR) and an amount stored
// on the other currency's side alone (a letter of the years the office counted in DM) stay. Only
// an amount changed sets its twin. A change of the name once rewrote the twin from the leading
// side, or stored a blank leading side's 0 into both.
TEST_F(InsuranceLineTest, AnAmountLeftAsShownKeepsBothSides) {
    const double rate = 1.95583;
    vars::setPublic("xfaktor", Value(rate));
    struct Case {
        const char* name;
        const char* dmeu;
        double dmStored, eurStored;
        double typed;  // the leading amount the row holds when it is changed
        double dm, eur;
    };
    const Case cases[] = {
        {"EUR leading, both sides, passed", "E", 100.01, 51.13, 51.13, 100.01, 51.13},
        {"EUR leading, EUR blank, passed", "E", 100.01, 0, 0, 100.01, 0},
        {"EUR leading, changed", "E", 100.01, 51.13, 60, roundHalfAway(60 * rate, 2), 60},
        {"DM leading, both sides, passed", "D", 100.01, 51.13, 100.01, 100.01, 51.13},
        {"DM leading, DM blank, passed", "D", 0, 51.13, 0, 0, 51.13},
        {"DM leading, changed", "D", 100.01, 51.13, 120, 120, roundHalfAway(120 / rate, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        currency(c.dmeu);
        bareCopy(1);
        table::Table& t = area(12);
        t.goTo(1);
        for (const char* f : {"POL_BETRAG", "BEZ_BETRAG"}) t.put(f, Value(c.dmStored));
        for (const char* f : {"POL_BETREU", "BEZ_BETREU"}) t.put(f, Value(c.eurStored));
        t.commit();
        EXPECT_EQ(change(line("", "Versicherung neu", c.typed, c.typed)), 0);
        EXPECT_EQ(field("NAME1"), "Versicherung neu");
        for (const char* f : {"POL_BETRAG", "BEZ_BETRAG"}) EXPECT_DOUBLE_EQ(t.get(f).num(), c.dm) << f;
        for (const char* f : {"POL_BETREU", "BEZ_BETREU"}) EXPECT_DOUBLE_EQ(t.get(f).num(), c.eur) << f;
        table::areas().close(12);
    }
}

TEST_F(InsuranceLineTest, BadInputLeavesTheRowAsItWas) {
    bareCopy(1);
    for (const char* date : {"31.02.", "xx", "45.13.2021"}) {
        SCOPED_TRACE(date);
        script::answerMessageBox(gui::mb::ResOk);
        EXPECT_EQ(change(line("", "Versicherung", 0, 0, date)), 1);
        EXPECT_EQ(field("NAME1"), "");
    }
    script::answerMessageBox(gui::mb::ResOk);
    EXPECT_EQ(change(line("", "Versicherung", 9000000)), 1);  // 17.6 million DM do not fit
    EXPECT_EQ(area(12).get("POL_BETREU").num(), 0);
    EXPECT_EQ(script::remaining(), 0u);
}

TEST_F(InsuranceLineTest, LineNumbers) {
    // A new order (nothing stored): below row 3 a line without number gets 4, the first row 1.
    bareCopy(5);
    table::Table& t = area(12);
    t.goTo(3);
    t.put("BB", Value("3"));
    t.goTo(4);
    change(line("", "Versicherung"));
    EXPECT_EQ(t.get("BB").str(), "4 ");
    t.goTo(1);
    change(line("", "Versicherung"));
    EXPECT_EQ(t.get("BB").str(), "1 ");
    // A typed number equal to the row's own stays.
    t.goTo(3);
    change(line("", "Versicherung", 0, 0, "", "3"));
    EXPECT_EQ(t.get("BB").str(), "3 ");
    // An order whose first stored letter has no number: a line without number keeps its own.
    makeLetters({{4711, "  "}});
    area(2).goTop();
    t.goTo(5);
    change(line("", "Versicherung"));
    EXPECT_EQ(t.get("BB").str(), "  ");
}

TEST_F(InsuranceLineTest, TypedCodeFillsTheAddressAndTheEnclosures) {
    bareCopy(2);
    struct Case {
        const char* code;
        const char* name1;
        const char* anl3;
        const char* anl5;
    };
    for (const Case& c : {Case{"knapp", "Knappschaft Bahn-See", "1 Antrag", "1 Kopie des Rentenbescheids"},
                          Case{"aok", "AOK Rheinland", "1 Rechnung", "1 Kopie des Rentenbescheids"},
                          Case{"alli", "Allianz Leben", "1 Versicherungsschein", ""}}) {
        SCOPED_TRACE(c.code);
        script::answerMessageBox(ResYes);  // "Soll das Vers-Kennzeichen geändert werden?"
        EXPECT_EQ(change(line(c.code, "alt"), "S"), 0);
        EXPECT_EQ(field("VERSKZ"), upper(c.code));
        EXPECT_EQ(field("NAME1"), c.name1);
        EXPECT_EQ(field("STRASSE"), "Hauptstraße 1");
        EXPECT_EQ(field("ANL1"), "1 Vollmacht");
        EXPECT_EQ(field("ANL3"), c.anl3);
        EXPECT_EQ(field("ANL5"), c.anl5);
    }
    // An unknown code confirmed: code and address emptied, written as "-----".
    script::answerMessageBox(ResYes);
    change(line("XYZ", "alt"));
    EXPECT_EQ(field("VERSKZ"), "-----");
    EXPECT_EQ(field("NAME1"), "");
    // Refused: the row's code stays, the rest as typed.
    area(12).goTo(2);
    area(12).put("VERSKZ", Value("AOK"));
    script::answerMessageBox(ResNo);
    change(line("ALLI", "Neu"));
    EXPECT_EQ(field("VERSKZ"), "AOK");
    EXPECT_EQ(field("NAME1"), "Neu");
}

TEST_F(InsuranceLineTest, DeleteMarksTheLine) {
    bareCopy(2);
    table::Table& t = area(12);
    t.put("VERSKZ", Value("AOK"));
    t.put("NAME1", Value("AOK Rheinland"));
    t.put("BEZ_BETREU", Value(50));
    t.put("BB", Value("1"));
    vars::set("nVSum", Value(80));
    Value v = line("AOK", "AOK Rheinland", 0, 50, "", "1", 4711);
    script::answerMessageBox(ResNo);
    EXPECT_EQ(routines::call("VERSENTF", {v}).num(), 1);
    EXPECT_EQ(field("VERSKZ"), "AOK");
    script::answerMessageBox(ResYes);
    EXPECT_EQ(routines::call("VERSENTF", {v}).num(), 2);
    EXPECT_EQ(vars::get("nVSum").num(), 30);
    EXPECT_EQ(field("VERSKZ"), "LEER");
    for (const char* f : {"NAME1", "NAME2", "STRASSE", "PLZ_ORT", "ABRNAME"}) EXPECT_EQ(field(f), "***gelöscht***");
    EXPECT_EQ(t.get("BEZ_BETREU").num(), 0);
    EXPECT_EQ(field("BB"), "1");
    // An empty line goes without a question.
    t.goTo(2);
    vars::set("lModi", Value(false));
    EXPECT_EQ(routines::call("VERSENTF", {line("", "")}).num(), 0);
    EXPECT_TRUE(vars::get("lModi").logical());
}

TEST(InsuranceLayout, ByTheFirstCharacter) {
    for (const char* one : {"0", "1", " ", "a", ""}) EXPECT_EQ(insuranceLayout(one), 1) << one;
    for (const char* two : {"2", "5", "9"}) EXPECT_EQ(insuranceLayout(two), 2) << two;
}

// Every label, button and check box of the editor shows its whole text, and no control lies on
// another's text, on each of the usual desktops: without the office's template lists and with
// them (their buttons "LO-Text" and "LO-Form" in the search row; "LO-Form" was cut once they were
// there).
TEST_F(InsuranceEditorTest, EveryTextReadableOnTheUsualDesktops) {
    makeLetters({{4711, "1", "AOK", "AOK Rheinland", 10}});
    for (bool lists : {false, true}) {
        if (lists) {
            std::filesystem::create_directories(xotr() / "V");
            std::ofstream(xotr() / "V" / "inditext.txt") << "Brief\n";
            std::ofstream(xotr() / "V" / "inditextV.txt") << "Brief\n";
        }
        for (gui::Size d : {gui::Size{800, 600}, gui::Size{1024, 768}, gui::Size{1280, 1024}}) {
            SCOPED_TRACE(std::to_string(d.w) + "x" + std::to_string(d.h) + (lists ? " mit Vorlagenlisten" : ""));
            gui::desktop().overrideSize(d);
            gui::script::run([lists] {
                ASSERT_FALSE(gui::desktop().childList().empty());
                EXPECT_EQ(script::find("LO-Form") != nullptr, lists);
                EXPECT_EQ(script::find("LO-Text") != nullptr, lists);
                EXPECT_EQ(gui::textFaultsOfOpenDialogs(), "");
            });
            escAnswer(ResNo);
            openEditor();
        }
    }
}

// "DruAll" prints the letters of the case's order whatever row the list stands on: a letter, the
// blank rows the list is filled with (F4 past the letters, F5 to the last row), and the envelope
// prompt offers the number of letters printed. The walk once took the order number of the row
// shown, 0 on a blank row: it printed the blank rows as letters and offered their count. "Dru1"
// and the template buttons on a blank row print and fill nothing and say so.
TEST_F(InsuranceEditorTest, PrintsAndTemplatesFromAnyRowTakeTheOrdersLetters) {
    std::filesystem::create_directories(xotr() / "V");
    // The printer settings the letter print reads first.
    table::Table::create(xotr() / "drubef.dbf", data::tableStructure("drubef"));
    // The office's letter template: the letter print then goes through DIREKTDRUCK_2, which
    // records here the letter the work copy stands on.
    std::ofstream(xotr() / "V" / "VersDruck.txt") << "Brief\n";
    std::ofstream(xotr() / "V" / "inditext.txt") << "Brief\n";
    std::ofstream(xotr() / "V" / "inditextV.txt") << "Brief\n";
    auto printed = std::make_shared<std::vector<std::string>>();
    routines::add("DIREKTDRUCK_2", [printed](Args&) -> Value {
        table::Table& copy = area(12);
        printed->push_back(allTrim(str(copy.get("AUFTRNR").numOr(0), 6, 0)) + "|" + rTrim(copy.get("BB").strOr()) + "|" +
                           rTrim(copy.get("NAME1").strOr()));
        return Value(true);
    });
    auto filled = std::make_shared<std::vector<std::string>>();
    for (const char* name : {"INDITEXT", "INDITEXT_2"})
        routines::add(name, [filled, name](Args&) -> Value {
            filled->push_back(std::string(name) + "|" + rTrim(area(12).get("NAME1").strOr()));
            return Value(true);
        });
    auto watched = std::make_shared<std::vector<std::string>>();
    const term::BoxWatcher before = term::setBoxWatcher([watched](const term::ShownBox& b) { watched->push_back(b.text); });
    struct Restore {
        term::BoxWatcher w;
        ~Restore() { term::setBoxWatcher(w); }
    } restore{before};

    const std::vector<std::string> both = {"4711|1|AOK Rheinland", "4711|2|Allianz Leben"};
    const std::string noLetter = "Auf dieser Zeile steht kein Anschreiben. Bitte eine Zeile mit einem Anschreiben wählen.";
    struct Case {
        const char* name;
        std::vector<int> keys;        // to the row the action starts from
        const char* button;
        std::vector<std::string> printed;  // the letters printed, or filled from
        const char* envelopes;        // the envelope prompt's offer; nullptr: no prompt
        const char* box;              // the message shown instead, if any
    };
    const Case cases[] = {
        {"DruAll vom ersten Brief", {}, "DruAll", both, "2", nullptr},
        {"DruAll vom zweiten Brief", {gk::fn(4)}, "DruAll", both, "2", nullptr},
        {"DruAll von der Leerzeile (F4)", {gk::fn(4), gk::fn(4)}, "DruAll", both, "2", nullptr},
        {"DruAll von der letzten Zeile (F5)", {gk::fn(5)}, "DruAll", both, "2", nullptr},
        {"Dru1 vom zweiten Brief", {gk::fn(4)}, "Dru1", {"4711|2|Allianz Leben"}, "1", nullptr},
        {"Dru1 von der Leerzeile", {gk::fn(4), gk::fn(4)}, "Dru1", {}, nullptr, noLetter.c_str()},
        {"Dru1 von der letzten Zeile", {gk::fn(5)}, "Dru1", {}, nullptr, noLetter.c_str()},
        {"LO-Text von der Leerzeile", {gk::fn(5)}, "LO-Text", {}, nullptr, noLetter.c_str()},
        {"LO-Form von der Leerzeile", {gk::fn(4), gk::fn(4)}, "LO-Form", {}, nullptr, noLetter.c_str()},
        {"LO-Form vom ersten Brief", {}, "LO-Form", {"INDITEXT_2|AOK Rheinland"}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeLetters({{4711, "1", "AOK", "AOK Rheinland", 10.50}, {4711, "2", "ALLI", "Allianz Leben", 20.00},
                     {4712, "1", "AOK", "Andere Bestellung"}});
        printed->clear();
        filled->clear();
        watched->clear();
        for (int k : c.keys) script::key(k);
        script::activate(c.button);
        if (c.envelopes) {
            const std::string offer = c.envelopes;
            script::run([offer] {
                auto* field = dynamic_cast<gui::Sle*>(script::find("111"));
                ASSERT_NE(field, nullptr);
                EXPECT_EQ(field->editBuffer(), offer);
                field->setData("");
            });
            script::typeInto("111", "0");
            script::key(gk::Enter);
        }
        if (c.box) script::answerMessageBox(gui::mb::ResOk);
        escAnswer(ResNo);
        EXPECT_TRUE(openEditor());
        EXPECT_EQ(script::remaining(), 0u);
        script::clear();
        const bool templ = std::string(c.button).rfind("LO-", 0) == 0;
        EXPECT_EQ(templ ? *filled : *printed, c.printed);
        EXPECT_TRUE(printed->empty() || !templ);
        EXPECT_TRUE(filled->empty() || templ);
        if (c.box) EXPECT_NE(std::find(watched->begin(), watched->end(), c.box), watched->end());
    }
}

// The search row's fields (the name part, the insurer's code) and the payment sum are no field of
// a letter: a character the tables cannot hold is refused there in words that do not speak of
// storing, while a field of the letter keeps the words of a stored one. The field keeps what it
// held, and the letter stays as stored.
TEST_F(InsuranceEditorTest, SearchRowRefusesACharacterWithoutSpeakingOfStoring) {
    auto watched = std::make_shared<std::vector<term::ShownBox>>();
    const term::BoxWatcher before = term::setBoxWatcher([watched](const term::ShownBox& b) { watched->push_back(b); });
    struct Restore {
        term::BoxWatcher w;
        ~Restore() { term::setBoxWatcher(w); }
    } restore{before};
    const std::string unused = "Das Zeichen \"„\" kann in diesem Feld nicht verwendet werden - bitte \"\"\" schreiben.";
    const std::string stored = "Das Zeichen \"„\" kann hier nicht gespeichert werden - bitte \"\"\" schreiben.";
    struct Case {
        const char* field;
        const std::string& box;
    } cases[] = {
        {"oSle0", unused},  // "Namensteil:"
        {"oSle", unused},   // "Vers.-Kennz.:"
        {"oSle1", unused},  // "Bez-Summe:"
        {"NAME1", stored},  // a field of the letter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        makeLetters({{4711, "1", "AOK", "AOK Rheinland", 10.50}});
        watched->clear();
        std::string kept = "?";
        // Typed into an emptied field: the sum's field is full with the sum it shows.
        script::run([&c] { dynamic_cast<gui::Sle*>(script::find(c.field))->setData(""); });
        script::typeInto(c.field, "1„");
        script::answerMessageBox(gui::mb::ResOk);
        std::vector<std::string> rows;
        script::run([&kept, &rows, &c] {
            kept = dynamic_cast<gui::Sle*>(script::find(c.field))->editBuffer();
            rows = copyRows();
        });
        escAnswer(ResNo);
        EXPECT_TRUE(openEditor());
        EXPECT_EQ(script::remaining(), 0u);
        script::clear();
        ASSERT_FALSE(watched->empty());
        EXPECT_EQ(watched->front().text, c.box);
        EXPECT_EQ(watched->front().title, "Ungültige Eingabe");
        EXPECT_EQ(kept, "1");
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.front(), "1|AOK|AOK Rheinland");
    }
}

}  // namespace
}  // namespace qvrx
