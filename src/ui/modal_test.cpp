// The modal prompt and text dialog and the multi-field dialog, driven by queued input.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/core/settings.h"
#include "platform/expr/routines.h"
#include "platform/gui/msgbox.h"
#include "ui/dialog.h"
#include "ui/modal.h"
#include "ui/ui_testhelper.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;
using gui::script::run;

// The modal calls below return only once their window has ended. So a test queues its keys, clicks
// and snapshots first and then opens the dialog, whose loop works the queue off in order.
class ModalTest : public testing::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        qvrx::settings::setDateFormat("dd.mm.yyyy");
        owner_ = AKDIALOG(at(nullptr, {0, 0}, {800, 560}));
        owner_->create();
    }
    std::string fileText(const std::string& name) {
        std::ifstream in(xotr() / name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // dialog opens the file.
    void writeFile(const std::string& name, const std::string& text) {
        std::ofstream(xotr() / name, std::ios::binary) << text;
    }
    std::shared_ptr<AKDialog> owner_;
};

// A copy of what the open dialog shows. The window is destroyed by the time the modal call
// returns, so later checks can't ask the controls themselves.
struct Seen {
    std::string title;
    gui::Point pos;
    gui::Size size;
    std::vector<std::string> list;
    std::vector<std::string> statics;
    std::vector<int> staticYs;
    bool hasList = false, hasSle = false, hasMle = false;
    std::string sle;
    std::string mle;
};

// Has to run from the queue while the dialog is open; with no modal window it returns an empty
// Seen, so the expectations fail without a crash. Static texts and their positions are collected
// in child order, which the vector comparisons rely on.
Seen look() {
    Seen s;
    auto* d = gui::topModal();
    if (!d) return s;
    s.title = d->title;
    s.pos = d->currentPos();
    s.size = d->currentSize();
    for (auto& c : d->drawingArea().childList()) {
        if (auto* l = dynamic_cast<gui::ListBox*>(c.get())) {
            s.hasList = true;
            for (int i = 1; i <= l->numItems(); ++i) s.list.push_back(l->itemText(i));
        } else if (auto* st = dynamic_cast<gui::Static*>(c.get())) {
            s.statics.push_back(st->caption());
            s.staticYs.push_back(st->currentPos().y);
        } else if (auto* e = dynamic_cast<gui::Sle*>(c.get())) {
            s.hasSle = true;
            s.sle = e->editBuffer();
        } else if (auto* m = dynamic_cast<gui::Mle*>(c.get())) {
            s.hasMle = true;
            s.mle = m->editBuffer();
        }
    }
    return s;
}

// ---- prompt mode

TEST_F(ModalTest, PickListShowsTheNewestCasesAndADoubleClickTakesTheNumber) {
    // Twenty cases are listed newest first, so item 3 is 001020 less two, 001018. The call starts
    // on record 7 in order 2; it must come back to that record, and it leaves order 1 set.
    makeCases(20);
    auto* t = table::areas().table();
    t->createIndex(xotr() / "fall1.ntx", "AUFTRNR");
    t->createIndex(xotr() / "fall2.ntx", "NAME");
    t->setOrder(2);
    t->goTo(7);
    Seen seen;
    run([&] { seen = look(); });
    run([&] {
        auto* d = gui::topModal();
        for (auto& c : d->drawingArea().childList())
            if (auto* l = dynamic_cast<gui::ListBox*>(c.get())) {
                l->markItem(3);
                // The event is only queued here; the dialog's loop handles it after this callback,
                // when item 3 is already marked.
                gui::postEvent(gui::ev::LbDblClick, {}, {}, l);
            }
    });
    const std::string r = MODALDIALOG("      ", "Neue Auftrag-Nr. eingeben :", owner_.get(), 300, 200);
    EXPECT_EQ(r, "001018 ");
    ASSERT_EQ(seen.list.size(), 20u);
    EXPECT_EQ(seen.list[0], "001020 - Vor20 Name20");
    EXPECT_EQ(seen.list[19], "001001 - Vor1 Name1");
    EXPECT_EQ(seen.title, "Neue Auftrag-Nr. eingeben :");
    EXPECT_EQ(t->recNo(), 7u);
    EXPECT_EQ(t->order(), 1);
}

// From 001100 down to 001070 is 100 - 70 + 1 = 31 records, so the 69 older ones are left out.
TEST_F(ModalTest, PickListTakesAtMostThirtyOneRecords) {
    makeCases(100);
    Seen seen;
    run([&] { seen = look(); });
    gui::script::key(gk::Esc);
    EXPECT_EQ(MODALDIALOG("      ", "Auftrag-Nr.", owner_.get(), 300, 200), "");
    ASSERT_EQ(seen.list.size(), 31u);
    EXPECT_EQ(seen.list.front().substr(0, 6), "001100");
    EXPECT_EQ(seen.list.back().substr(0, 6), "001070");
}

// The five cases stand as 001005, 001004 and so on, and the two Down keys end on the second entry.
// The snapshot before Enter shows that the number is already in the entry field while the mark
// moves.
TEST_F(ModalTest, ArrowKeysAndClicksCopyTheMarkedNumber) {
    makeCases(5);
    std::string afterDown;
    gui::script::key(gk::Down);  // to the list, its mark goes one down
    gui::script::key(gk::Down);
    run([&] { afterDown = look().sle; });
    gui::script::key(gk::Enter);
    EXPECT_EQ(MODALDIALOG("      ", "Auftrag-Nr.", owner_.get(), 300, 200), "001004 ");
    EXPECT_EQ(afterDown, "001004 ");
}

// Enter, OK and F10 take over the typed text: " 2" plus "5" comes back as "25", without the
// leading blank. The close box, and Esc with the focus on OK, give back the initial "2", while Esc
// in the entry field gives an empty result.
TEST_F(ModalTest, TypedTextAndTheWaysOut) {
    struct Case {
        std::string initial;
        std::function<void()> input;
        std::string result;
    };
    const std::vector<Case> cases = {
        {" 2", [] { gui::script::typeInto("111", "5"); gui::script::key(gk::Enter); }, "25"},
        {" 2", [] { gui::script::typeInto("111", "5"); gui::script::activate("OK"); }, "25"},
        {" 2", [] { gui::script::typeInto("111", "5"); gui::script::key(gk::fn(10)); }, "25"},
        {" 2", [] { gui::script::typeInto("111", "5"); gui::script::key(gk::Esc); }, ""},
        {" 2", [] { gui::script::typeInto("111", "5"); gui::script::focus("OK"); gui::script::key(gk::Esc); }, "2"},
        {" 2", [] { gui::script::typeInto("111", "5"); gui::script::close(); }, "2"},
    };
    Value labels = Value::array({Value(""), Value("")});
    for (const auto& c : cases) {
        c.input();
        EXPECT_EQ(MODALDIALOG(c.initial, "Anzahl der Drucke eingeben:", owner_.get(), 200, 150, labels), c.result);
        EXPECT_EQ(gui::topModal(), nullptr);
        // Input left over here would be played into the next case's dialog.
        EXPECT_EQ(gui::script::remaining(), 0u);
    }
}

TEST_F(ModalTest, LabelsInsteadOfTheListAndPlacement) {
    Seen seen;
    run([&] { seen = look(); });
    gui::script::key(gk::Down);  // no list: nothing special
    gui::script::key(gk::Enter);
    // An owner narrower than the 300 wide prompt has its own placement rule: x comes to 50, and y
    // to (400 - 200 + 20) / 2 = 110.
    auto narrow = AKDIALOG(at(nullptr, {0, 0}, {200, 400}));
    narrow->create();
    Value labels = Value::array({Value("Erste Zeile"), Value("Zweite Zeile")});
    EXPECT_EQ(MODALDIALOG("3", "Frage", narrow.get(), 300, 200, labels), "3");
    EXPECT_FALSE(seen.hasList);
    EXPECT_EQ(seen.statics, (std::vector<std::string>{"Erste Zeile", "Zweite Zeile"}));
    EXPECT_EQ(seen.staticYs, (std::vector<int>{125, 100}));  // 200 - (50 + 25 i)
    EXPECT_EQ(seen.pos.x, 50);                                // owner narrower: (300+100-300)/2
    EXPECT_EQ(seen.pos.y, (400 - 200 + 20) / 2);
}

// The two widths lie on either side of the limit, which is 450 when the desktop is 800 wide. The
// same first argument is plain initial text at 449 and the file to show at 450.
TEST_F(ModalTest, WidthDecidesTheMode) {
    writeFile("f1.dbf", "Hilfe");
    for (int w : {449, 450}) {
        Seen seen;
        run([&] { seen = look(); });
        gui::script::key(gk::Esc);
        MODALDIALOG("C:\\XOTR\\f1.dbf", "Bedienungshinweise", owner_.get(), w, 300, Value::array());
        EXPECT_EQ(seen.hasMle, w == 450) << w;
        EXPECT_EQ(seen.hasSle, w == 449) << w;
    }
}

// ---- text mode

TEST_F(ModalTest, HelpTextIsEditedSavedOnlyWithAltWAndPrintedWithAltD) {
    // X is typed before Alt+W and Y after it, and neither letter is in the original text. X in the
    // file therefore proves the save, and the missing Y proves that neither Alt+D nor Esc writes
    // the file.
    writeFile("f1_AE.dbf", "Hilfe zum Dialog");
    std::vector<std::string> printed;
    // These routines log their calls in order, so the test can check the printing without a
    // printer. SAGE gets the text to print as its third argument, a[2].
    routines::add("DRUCKER_ANW", [&](Args& a) { printed.push_back("an " + std::to_string(int(a[0].numOr(0)))); return Value(true); });
    routines::add("SAGE", [&](Args& a) { printed.push_back("sage " + a[2].strOr()); return Value(); });
    routines::add("DRUCKER_AUS", [&](Args&) { printed.push_back("aus"); return Value(true); });

    Seen seen;
    run([&] { seen = look(); });
    gui::script::key('X');
    gui::script::key(gk::alt('W'));
    gui::script::key('Y');
    gui::script::key(gk::alt('D'));
    gui::script::key(gk::Esc);
    const std::string r = MODALDIALOG("C:\\XOTR\\f1_AE.dbf", "Bedienungshinweise", owner_.get(), 680, 460);
    EXPECT_EQ(seen.title, std::string("Bedienungshinweise") + kDruckHinweis);
    EXPECT_EQ(seen.mle, "Hilfe zum Dialog");
    const std::string saved = fileText("f1_AE.dbf");
    EXPECT_NE(saved.find('X'), std::string::npos);
    EXPECT_EQ(saved.find('Y'), std::string::npos) << "text not saved is not written";
    EXPECT_NE(r.find('Y'), std::string::npos) << "the result is the current text";
    ASSERT_EQ(printed.size(), 3u);
    EXPECT_EQ(printed[0], "an 2");
    EXPECT_EQ(printed[1], "sage " + r);
    EXPECT_EQ(vars::get("nP").num(), 2);
}

// The file isn't written beforehand, so the view opens empty and the result is empty too. At 700
// wide the window is a text view, and the label array has no effect.
TEST_F(ModalTest, LetterPreviewHasNoPrintHintAndAMissingFileShowsEmpty) {
    Seen seen;
    run([&] { seen = look(); });
    gui::script::key(gk::Esc);
    EXPECT_EQ(MODALDIALOG("c:\\xotr\\ratenant.rag", "Ratenantrag - Anschreiben:", owner_.get(), 700, 400,
                          Value::array({Value("")}), "11.Courier New"),
              "");
    EXPECT_EQ(seen.title, "Ratenantrag - Anschreiben:");
    EXPECT_TRUE(seen.hasMle);
    EXPECT_EQ(seen.mle, "");
}

TEST_F(ModalTest, PromptDialogRendersToPng) {
    makeCases(12);
    const std::string png = (std::filesystem::temp_directory_path() / "qvrx_ui_prompt.png").string();
    // A picture left from an earlier run would otherwise satisfy the size check below.
    std::filesystem::remove(png);
    bool grabbed = false;
    run([&] { grabbed = gui::grabToPng(*gui::topModal(), png); });
    gui::script::key(gk::Esc);
    MODALDIALOG("      ", "Auftrag-Nr. oder Verst.-Name eingeben : (oder V,S,A,F + Leerschritt + Suchwort)",
                owner_.get(), 400, 300);
    EXPECT_TRUE(grabbed);
    EXPECT_GT(std::filesystem::file_size(png), 1000u);
}

// ---- the multi-field dialog

TEST_F(ModalTest, MultiFieldLinesAndHeight) {
    // Four of the seven labels are empty values, so only three lines appear, each label with " :"
    // appended. The height of 250 passed in grows to 375.
    Value prompts = Value::array({Value("Bestattungsdaten"), Value("Rechnung"), Value("Zahlungen"), Value(), Value(),
                                  Value(), Value()});
    Value values = Value::array(ArrayData(7, Value("j")));
    Seen seen;
    run([&] { seen = look(); });
    gui::script::close();
    Value r = MODALDIALOGA(prompts, "Daten übertragen mit j : ", owner_.get(), 200, 250, values);
    EXPECT_EQ(seen.size.h, 250 + 50 + 75);
    EXPECT_EQ(seen.statics, (std::vector<std::string>{"Bestattungsdaten :", "Rechnung :", "Zahlungen :"}));
    EXPECT_EQ(seen.staticYs.front(), 375 - 50 - 50);  // line 2
    EXPECT_TRUE(r.identical(values)) << "the close button returns the caller's array";
    EXPECT_EQ(r.at(1).str(), "j");
}

// Leaving "Datum :" sets the other two dates: 28.02.2024 plus 14 days is 13.03.2024, and plus 8
// days 07.03.2024, counting the leap day. They replace the 01.01.2024 passed in.
TEST_F(ModalTest, MultiFieldWithDatesDerivesPaymentAndDiscountDates) {
    Value prompts = Value::array({Value("Aufstellung"), Value(""), Value("Briefumschlag (1/-1)"), Value(), Value(),
                                  Value(), Value()});
    Value values = Value::array({Value("1"), Value("0"), Value("0"), Value(""), Value(""), Value(""), Value("")});
    std::string d = "", d14 = "01.01.2024", d8 = "01.01.2024";
    Seen seen;
    run([&] { seen = look(); });
    gui::script::key(gk::Tab);  // from the first field on; "Datum :" untouched yet
    gui::script::typeInto("Datum :", "28.02.2024");
    gui::script::key(gk::Enter);  // Enter acts as Tab: the dates follow
    gui::script::typeInto("Aufstellung :", "3");
    gui::script::key(gk::fn(10));
    Value r = MODALDIALOGA(prompts, "Ausdruck mit Konto: 4711", owner_.get(), 300, 300, values, &d, &d14, &d8);
    EXPECT_EQ(seen.statics, (std::vector<std::string>{"(Hilfe mit F1)", "Anzahl der Ausdrucke:", "Aufstellung :",
                                                      "Briefumschlag (1/-1) :", "Datum :", "Zahl-Datum :",
                                                      "Skonto-Datum :"}));
    EXPECT_EQ(d, "28.02.2024");
    EXPECT_EQ(d14, "13.03.2024");
    EXPECT_EQ(d8, "07.03.2024");
    EXPECT_TRUE(r.identical(values));
    EXPECT_EQ(values.at(1).str(), "13");
    // Values keep the index of their label: this line is the second one shown but stays at 3,
    // because the empty label 2 takes no line.
    EXPECT_EQ(values.at(3).str(), "0");
}

// Esc drops what was typed and returns a new array. The type of the initial values decides its
// content: seven "n" for texts, seven 0 for numbers, also for the six values without a line.
TEST_F(ModalTest, MultiFieldEscGivesNoOrZeros) {
    Value prompts = Value::array({Value("Filial-Kürzel"), Value(), Value(), Value(), Value(), Value(), Value()});
    for (bool texts : {true, false}) {
        Value values = Value::array(ArrayData(7, texts ? Value("j") : Value(1)));
        gui::script::typeInto("Filial-Kürzel :", "x");
        gui::script::key(gk::Esc);
        Value r = MODALDIALOGA(prompts, "Notizen vergleichen mit Filiale : ", owner_.get(), 200, 150, values);
        ASSERT_EQ(r.arrayLen(), 7u);
        for (std::size_t i = 1; i <= 7; ++i) {
            if (texts)
                EXPECT_EQ(r.at(i).str(), "n");
            else
                EXPECT_EQ(r.at(i).num(), 0);
        }
        EXPECT_EQ(values.at(1).typeLetter(), texts ? 'C' : 'N') << "the caller's array is left alone";
    }
}

// The help text runs its own loop inside that of the field dialog, and both draw on one input
// queue. The snapshot and the Esc after F1 go to the help window; then the focus must be back on
// "Zwei :", where F1 was pressed.
TEST_F(ModalTest, MultiFieldF1OpensTheHelpAndComesBack) {
    writeFile("f1_ModA.dbf", "Hilfe mehrere Felder");
    Value prompts = Value::array({Value("Eins"), Value("Zwei"), Value(), Value(), Value(), Value(), Value()});
    Value values = Value::array(ArrayData(7, Value("1")));
    Seen help;
    gui::Part* focusAfter = nullptr;
    gui::script::key(gk::Down);  // to "Zwei :"
    gui::script::key(gk::F1);
    run([&] { help = look(); });
    gui::script::key(gk::Esc);
    run([&] { focusAfter = gui::focusPart(); });
    gui::script::key(gk::Up);
    gui::script::typeInto("Eins :", "2");
    gui::script::key(gk::Enter);  // to "Zwei :"
    gui::script::key(gk::Enter);  // to OK
    gui::script::key(gk::Enter);  // activates OK
    Value r = MODALDIALOGA(prompts, "Ausdruck", owner_.get(), 300, 300, values);
    EXPECT_EQ(help.title, std::string("Bedienungshinweise") + kDruckHinweis);
    EXPECT_EQ(help.mle, "Hilfe mehrere Felder");
    ASSERT_NE(focusAfter, nullptr);
    EXPECT_EQ(focusAfter->cargo.strOr(), "Zwei :");
    EXPECT_EQ(r.at(1).str(), "12");
    EXPECT_EQ(r.at(2).str(), "1");
    EXPECT_EQ(gui::script::remaining(), 0u);
}

}  // namespace
}  // namespace qvrx
