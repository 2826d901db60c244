// The browse-and-edit dialog on a small article table: keys, the delete question, closing and
// the layout on a 1024 x 768 desktop.
#include "masterdata/browsedialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "masterdata/masterdata_testhelper.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/gui/msgbox.h"
#include "platform/term/boxlog.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;
namespace script = gui::script;

class BrowseDialogTest : public testing::DialogsTest {
protected:
    void SetUp() override {
        DialogsTest::SetUp();
        // A blank record first (its key sorts first), then two articles.
        makeArticles({{"", "", 0, 0}, {"1234", "Sarg", 100, 51.13}, {"1299", "Urne", 50, 25.56}});
        owner = gui::make<gui::Dialog>(at(nullptr, {0, 0}, {300, 200}));
        owner->create();
        ownerField = gui::make<gui::Sle>(at(&owner->drawingArea(), {10, 10}, {100, 24}));
        ownerField->create();
        gui::setFocus(ownerField.get());
    }
    BrowseEditSettings settings(std::string onDelete = "ArtEntf") {
        BrowseEditSettings s;
        s.area = 6;
        s.title = "Probe";
        s.background = 2;
        s.columns = {{.name = "art_lei", .width = 5, .heading = "Art-Nr"}, {.name = "bez", .width = 20, .heading = "Text"}};
        s.fields = {{.name = "art_lei", .width = 5, .heading = "Art-Nr"},
                    {.name = "bez", .width = 30, .heading = "Text"},
                    {.name = "vk_preiseu", .width = 8, .heading = "VK-Preis"}};
        s.onDelete = std::move(onDelete);
        s.helpFile = "f1_AL.dbf";
        SearchRow row;
        row.label = "~Artikel-Nr.:";
        row.length = 6;
        row.variable = "cSuch";
        row.focusLetter = 'K';
        s.search = row;
        return s;
    }
    // Opens the dialog over the owner, plays the queued steps and closes it.
    void play(BrowseEditSettings s) {
        BrowseEditDialog dlg(std::move(s));
        dlg.build(owner.get());
        dialog = &dlg;
        dlg.run();
        dlg.closeWindow();
        dlg.finish();
        dialog = nullptr;
    }
    std::string bez() { return rTrim(area(6).get("bez").strOr()); }
    std::string nr() { return rTrim(area(6).get("art_lei").strOr()); }

    std::shared_ptr<gui::Dialog> owner;
    std::shared_ptr<gui::Sle> ownerField;
    BrowseEditDialog* dialog = nullptr;
};

TEST_F(BrowseDialogTest, LayoutDeleteQuestionAndClosing) {
    table::areas().select(2);
    script::run([&] {
        // 1024 x 768: the grid scaled by 1.28 both ways, the window's x position unscaled.
        EXPECT_EQ(dialog->window().currentPos(), (gui::Point{10, 38}));
        EXPECT_EQ(dialog->window().currentSize(), (gui::Size{985, 640}));
        EXPECT_EQ(dialog->searchField()->currentPos(), (gui::Point{640, 281}));
        EXPECT_EQ(dialog->searchField()->currentSize(), (gui::Size{102, 32}));
        EXPECT_TRUE(dialog->searchField()->hasInputFocus());
        EXPECT_EQ(partVariable("oEdit"), &dialog->editor());
        EXPECT_EQ(partVariable("oCB"), &dialog->drawingArea());
        EXPECT_EQ(table::areas().selected(), 6);
        EXPECT_EQ(nr(), "");
    });
    // The blank record goes without a question.
    script::key(gk::fn(9));
    script::run([&] {
        EXPECT_EQ(dialog->browse().rowCount(), 2);
        EXPECT_EQ(nr(), "1234");
    });
    // A filled one asks; No keeps it and it stays current after the refresh.
    script::key(gk::fn(9));
    script::answerMessageBox(gui::mb::ResNo);
    script::run([&] {
        EXPECT_EQ(dialog->browse().rowCount(), 2);
        EXPECT_EQ(nr(), "1234");
    });
    script::key(gk::fn(5));
    script::run([&] { EXPECT_EQ(nr(), "1299"); });
    // Esc closes at once.
    script::key(gk::Esc);
    play(settings());
    EXPECT_EQ(script::remaining(), 0u);
    // Closed: first record, the previous work area selected, the focus back.
    EXPECT_EQ(nr(), "1234");
    EXPECT_EQ(table::areas().selected(), 2);
    EXPECT_EQ(gui::focusPart(), ownerField.get());
    EXPECT_EQ(gui::topModal(), nullptr);
    EXPECT_FALSE(vars::exists("oEdit"));
}

TEST_F(BrowseDialogTest, F10SavesOnlyFromAnEditorField) {
    script::key(gk::fn(4));
    retype("bez", "Eichensarg");
    script::key(gk::fn(10));
    play(settings());
    area(6).seek(Value("1234"), false);
    EXPECT_EQ(bez(), "Eichensarg");

    // Typed in an editor field, but F10 in the search field: closing asks what to do with it, and
    // No closes without saving.
    script::key(gk::fn(4));
    retype("bez", "Kiefernsarg");
    script::focus("cSuch");
    script::key(gk::fn(10));
    script::answerMessageBox(gui::mb::ResNo);
    play(settings());
    area(6).seek(Value("1234"), false);
    EXPECT_EQ(bez(), "Eichensarg");
}

TEST_F(BrowseDialogTest, F7SavesFromAnyEntryFieldAndEditsElsewhere) {
    script::key(gk::fn(4));
    retype("bez", "Zinksarg");
    script::focus("cSuch");
    script::key(gk::fn(7));
    script::run([&] {
        EXPECT_EQ(bez(), "Zinksarg");
        EXPECT_EQ(gui::focusPart(), dialog->editor().editControls().front());
        gui::setFocus(&dialog->browse());
    });
    script::key(gk::fn(7));
    script::run([&] { EXPECT_EQ(dialog->editor().state(), gui::RecordEditor::State::Editing); });
    // Alt+K back into the search field.
    script::key(gk::alt('K'));
    script::run([&] { EXPECT_TRUE(dialog->searchField()->hasInputFocus()); });
    script::key(gk::Esc);
    play(settings());
}

TEST_F(BrowseDialogTest, UnreadableNumberIsRefusedWithABox) {
    script::key(gk::fn(4));
    retype("vk_preiseu", "12,5x");
    script::key(gk::fn(7));
    script::answerMessageBox(gui::mb::ResOk);
    retype("vk_preiseu", "123456789");
    script::key(gk::fn(7));
    script::answerMessageBox(gui::mb::ResOk);
    script::run([&] { EXPECT_DOUBLE_EQ(area(6).get("vk_preiseu").num(), 51.13); });
    retype("vk_preiseu", "12,5");
    script::key(gk::fn(7));
    script::key(gk::Esc);
    play(settings());
    area(6).seek(Value("1234"), false);
    EXPECT_DOUBLE_EQ(area(6).get("vk_preiseu").num(), 12.5);
}

// The article's whole-number fields (stock, minimum stock, yearly quantity) × what a clerk may type
// that is no whole number: each is refused with a box naming the field and what was typed, the
// dialog stays open with the entry as typed, and the stored number stays; a whole number is taken.
TEST_F(BrowseDialogTest, WholeNumberFieldsRefuseAFractionInsteadOfRoundingIt) {
    std::vector<std::string> boxes;
    term::setBoxWatcher([&boxes](const term::ShownBox& b) { boxes.push_back(b.text); });
    struct Field {
        const char* name;
        const char* heading;
    };
    const Field fields[] = {{"bestand", "Bestand"}, {"mind_best", "Mind.-Best."}, {"mgjahr", "Jahresmenge"}};
    const char* typed[] = {"4711,5", "2,5", "1.000", "abc"};
    BrowseEditSettings s = settings();
    for (const Field& f : fields) s.fields.push_back({.name = f.name, .width = 6, .heading = f.heading});
    std::vector<std::string> expected;
    script::key(gk::fn(4));
    for (const Field& f : fields) {
        for (const char* t : typed) {
            retype(f.name, t);
            script::key(gk::fn(7));
            script::answerMessageBox(gui::mb::ResOk);
            script::run([&, f, t] {
                SCOPED_TRACE(std::string(f.name) + " " + t);
                EXPECT_EQ(gui::topModal(), &dialog->window());
                EXPECT_EQ(dialog->editor().editControl(f.name)->editBuffer(), t);
                EXPECT_EQ(area(6).get(f.name).numOr(-1), 0);
            });
            expected.push_back("Im Feld \"" + std::string(f.heading) + "\": \"" + t + "\" ist keine eindeutige ganze Zahl.");
        }
        // Corrected, so that the next field's refusals are its own.
        retype(f.name, "12");
    }
    script::key(gk::fn(7));
    script::key(gk::Esc);
    play(s);
    EXPECT_EQ(script::remaining(), 0u);
    term::setBoxWatcher({});
    area(6).seek(Value("1234"), false);
    for (const Field& f : fields) EXPECT_EQ(area(6).get(f.name).numOr(-1), 12) << f.name;
    ASSERT_EQ(boxes.size(), expected.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) EXPECT_EQ(boxes[i].rfind(expected[i], 0), 0u) << boxes[i];
}

TEST_F(BrowseDialogTest, ARefusedSaveKeepsTheDialogOpenWithWhatWasTyped) {
    // Article 1234: a new text and a number field that reads as no number; F10 is refused.
    script::key(gk::fn(4));
    retype("bez", "Sarg Eiche");
    retype("vk_preiseu", "x");
    script::key(gk::fn(10));
    script::answerMessageBox(gui::mb::ResOk);  // "Ungültige Eingabe"
    script::run([&] {
        EXPECT_EQ(gui::topModal(), &dialog->window());
        EXPECT_EQ(dialog->editor().editControl("bez")->editBuffer(), "Sarg Eiche");
        EXPECT_EQ(dialog->editor().editControl("vk_preiseu")->editBuffer(), "x");
        EXPECT_EQ(nr(), "1234");
        EXPECT_EQ(bez(), "Sarg");
    });
    // Corrected, F10 stores everything typed and closes.
    retype("vk_preiseu", "12,5");
    script::key(gk::fn(10));
    play(settings());
    EXPECT_EQ(script::remaining(), 0u);
    area(6).seek(Value("1234"), false);
    EXPECT_EQ(bez(), "Sarg Eiche");
    EXPECT_DOUBLE_EQ(area(6).get("vk_preiseu").num(), 12.5);
}

TEST_F(BrowseDialogTest, AMoveWithUnsavedEditsAsksFirst) {
    auto typed = [&] { return dialog->editor().editControl("bez")->editBuffer(); };
    struct Move {
        const char* what;
        std::function<void()> step;
    };
    // F4, a row marked in the browse and the search button each ask before they leave 1234.
    const Move moves[] = {
        {"F4", [] { script::key(gk::fn(4)); }},
        {"Zeile", [&] { script::run([&] { gui::postEvent(gui::ev::ItemMarked, Value(3), {}, &dialog->browse()); }); }},
        {"Suche", [] { script::activate("Such"); }},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.what);
        script::key(gk::fn(4));
        retype("bez", "Sarg Eiche");
        // Cancel: still on 1234 with what was typed, nothing stored.
        m.step();
        script::answerMessageBox(gui::mb::ResCancel);
        script::run([&] {
            EXPECT_EQ(nr(), "1234");
            EXPECT_EQ(typed(), "Sarg Eiche");
            EXPECT_EQ(bez(), "Sarg");
            EXPECT_EQ(dialog->editor().state(), gui::RecordEditor::State::Viewing);
        });
        // No: the edits are dropped and the move goes on.
        m.step();
        script::answerMessageBox(gui::mb::ResNo);
        script::run([&] {
            area(6).seek(Value("1234"), false);
            EXPECT_EQ(bez(), "Sarg");
        });
        script::key(gk::Esc);
        play(settings());
        EXPECT_EQ(script::remaining(), 0u);
    }
    // Yes stores the edits before the move.
    script::key(gk::fn(4));
    retype("bez", "Sarg Eiche");
    script::key(gk::fn(4));
    script::answerMessageBox(gui::mb::ResYes);
    script::run([&] { EXPECT_EQ(nr(), "1299"); });
    script::key(gk::Esc);
    play(settings());
    area(6).seek(Value("1234"), false);
    EXPECT_EQ(bez(), "Sarg Eiche");
    // A save refused on the way (Yes with a number that is none) stays on the record.
    script::run([&] { area(6).seek(Value("1234"), false); });
    retype("vk_preiseu", "x");
    script::key(gk::fn(4));
    script::answerMessageBox(gui::mb::ResYes);
    script::answerMessageBox(gui::mb::ResOk);  // "Ungültige Eingabe"
    script::run([&] {
        EXPECT_EQ(nr(), "1234");
        EXPECT_EQ(dialog->editor().editControl("vk_preiseu")->editBuffer(), "x");
        EXPECT_EQ(dialog->editor().editControl("bez")->editBuffer(), "Sarg Eiche");
        EXPECT_EQ(gui::topModal(), &dialog->window());
    });
    // Esc is a way out too: what is still typed is asked about, and No drops it.
    script::key(gk::Esc);
    script::answerMessageBox(gui::mb::ResNo);
    play(settings());
    area(6).seek(Value("1234"), false);
    EXPECT_DOUBLE_EQ(area(6).get("vk_preiseu").num(), 51.13);
}

// An action that reads the record shown asks about what was typed in the words of what it is
// about to do (a print, an envelope, a letter, a template, the dunning dialog, the search for
// duplicates, the earlier versions; every one of them once asked "Vor dem Drucken speichern?").
// Cancel runs nothing and keeps what was typed; nothing is stored.
TEST_F(BrowseDialogTest, EachActionAsksInItsOwnWords) {
    auto shown = std::make_shared<std::vector<term::ShownBox>>();
    const term::BoxWatcher before = term::setBoxWatcher([shown](const term::ShownBox& b) { shown->push_back(b); });
    struct Restore {
        term::BoxWatcher w;
        ~Restore() { term::setBoxWatcher(w); }
    } restore{before};
    struct Case {
        ReadAction action;
        const char* question;
        const char* title;
    };
    const Case cases[] = {
        {ReadAction::Print, "Vor dem Drucken speichern?", "Drucken"},
        {ReadAction::Envelope, "Vor dem Drucken des Umschlags speichern?", "Umschlag drucken"},
        {ReadAction::Letter, "Vor dem Schreiben des Briefes speichern?", "Brief schreiben"},
        {ReadAction::Template, "Vor dem Füllen der Vorlage speichern?", "Vorlage füllen"},
        {ReadAction::Dunning, "Vor dem Öffnen der Mahnung speichern?", "Mahnung öffnen"},
        {ReadAction::Duplicates, "Vor der Suche nach doppelten Zeilen speichern?", "Doppelte Zeilen suchen"},
        {ReadAction::Versions, "Vor dem Anzeigen der früheren Versionen speichern?", "Frühere Versionen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        shown->clear();
        std::optional<bool> ran;
        std::string typed;
        script::key(gk::fn(4));
        retype("bez", "Sarg Eiche");
        script::key(gk::fn(11));  // the action, below
        script::answerMessageBox(gui::mb::ResCancel);
        script::run([&] { typed = dialog->editor().editControl("bez")->editBuffer(); });
        script::key(gk::Esc);
        script::answerMessageBox(gui::mb::ResNo);
        BrowseEditDialog dlg(settings());
        dlg.ownEvent = [&](const gui::Event& e, gui::Part*) {
            if (!e.isKey() || e.key() != gk::fn(11)) return false;
            ran = settleBefore(dlg.editor(), c.action);
            return true;
        };
        dlg.build(owner.get());
        dialog = &dlg;
        dlg.run();
        dlg.closeWindow();
        dlg.finish();
        dialog = nullptr;
        EXPECT_EQ(script::remaining(), 0u);
        script::clear();
        ASSERT_TRUE(ran.has_value());
        EXPECT_FALSE(*ran);
        EXPECT_EQ(typed, "Sarg Eiche");
        ASSERT_FALSE(shown->empty());
        EXPECT_NE(shown->front().text.find(c.question), std::string::npos) << shown->front().text;
        EXPECT_EQ(shown->front().title, c.title);
        EXPECT_EQ(settleWording(c.action).title, c.title);
        area(6).seek(Value("1234"), false);
        EXPECT_EQ(bez(), "Sarg");
    }
}

TEST_F(BrowseDialogTest, WhatWasTypedSurvivesAMoveOfTheTableBehindTheEditor) {
    // 1234 corrected; something else moves the table to the last article and leaves it there.
    script::key(gk::fn(4));
    retype("bez", "Sarg Eiche");
    script::run([&] {
        area(6).goTop();
        area(6).goBottom();
        EXPECT_EQ(nr(), "1299");
        EXPECT_EQ(dialog->editor().editControl("bez")->editBuffer(), "Sarg Eiche");
        EXPECT_EQ(dialog->editor().editControl("art_lei")->editBuffer(), "1234");
    });
    // The store goes to the article the correction was typed into, not to the one the table
    // stands on.
    script::key(gk::fn(7));
    script::run([&] {
        EXPECT_EQ(nr(), "1234");
        EXPECT_EQ(bez(), "Sarg Eiche");
    });
    script::key(gk::Esc);
    play(settings());
    area(6).seek(Value("1299"), false);
    EXPECT_EQ(bez(), "Urne");
    area(6).seek(Value("1234"), false);
    EXPECT_EQ(bez(), "Sarg Eiche");
}

TEST_F(BrowseDialogTest, DeleteRoutineAnsweringTwoKeepsTheRecord) {
    int calls = 0;
    routines::add("ProbeEntf", [&](Args&) -> Value {
        ++calls;
        return Value(2);
    });
    script::key(gk::fn(4));
    script::key(gk::fn(9));
    script::key(gk::Esc);
    play(settings("ProbeEntf"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(column("art", "art_lei").size(), 3u);
}

// The pick list runs in the modal frame of the message and prompt windows: every way out ends the
// window and gives the focus back to the field that had it; an error inside its loop (here: the
// input runs out) ends the window before it reaches the caller.
TEST_F(BrowseDialogTest, PickListWaysOutEndTheWindowAndGiveTheFocusBack) {
    struct Case {
        const char* name;
        std::function<void()> input;  // nothing queued: the input runs out
        bool closeTakes;
        bool taken;
        bool error;
    };
    const std::vector<Case> cases = {
        {"Enter", [] { script::key(gk::Enter); }, false, true, false},
        {"F10", [] { script::key(gk::fn(10)); }, false, true, false},
        {"Esc", [] { script::key(gk::Esc); }, true, false, false},
        {"close box", [] { script::close(); }, false, false, false},
        {"close box taking", [] { script::close(); }, true, true, false},
        {"error", [] {}, false, false, true},
    };
    for (const Case& c : cases) {
        PickList list;
        list.title = "Auswahl";
        list.columns = {{.name = "art_lei", .width = 5, .heading = "Art-Nr"}};
        list.closeTakes = c.closeTakes;
        gui::setFocus(ownerField.get());
        gui::drainEvents();
        c.input();
        if (c.error) {
            EXPECT_THROW(runPickList(owner.get(), area(6), list), term::ScriptExhausted) << c.name;
        } else {
            EXPECT_EQ(runPickList(owner.get(), area(6), list), c.taken) << c.name;
            EXPECT_EQ(gui::focusPart(), ownerField.get()) << c.name;
        }
        EXPECT_EQ(gui::topModal(), nullptr) << c.name;
        EXPECT_EQ(script::remaining(), 0u) << c.name;
        script::clear();
    }
}

}  // namespace
}  // namespace qvrx
