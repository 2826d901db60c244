// The template chooser: list files and their lines, the pick-list window, and the routes from
// the chosen line to the writer.
#include "letters/chooser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include <sys/stat.h>

#include "letters/letters_testhelper.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/gui/script.h"
#include "platform/term/input.h"
#include "letters/routines.h"
#include "platform/expr/routines.h"
#include "platform/os/nowait_testhelper.h"
#include "platform/os/programs.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "state/session.h"
#include "state/settings.h"
#include "ui/dialog.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;
using letters::FormArgs;
using letters::HtmlLetterArgs;

// Two word wraps decide the list: the one at 90 columns gives the number of entries, the one at
// 200 gives their texts. A change to either width moves the expected entries, so the cases cover
// no text, trailing blanks, an empty line in the middle and one line longer than 90.
TEST(TemplateListTest, EntriesFollowTheWordWrap) {
    // 9 + 60 + 1 + 50 characters. At 90 columns the text breaks at its blank into 69 and 50
    // characters, so two entries are counted. At 200 columns it stays one line, which leaves the
    // second entry empty.
    const std::string longLine = "Lang.txt," + std::string(60, 'x') + " " + std::string(50, 'y');  // 120 characters
    struct Case {
        std::string text;
        std::vector<std::string> entries;
    } cases[] = {
        {"", {}},
        {"A.txt\r\nB.txt  \r\n", {"A.txt", "B.txt"}},
        {"A.txt\r\n\r\nB.txt", {"A.txt", "", "B.txt"}},
        {longLine, {longLine, ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(letters::listEntries(c.text), c.entries) << c.text;
}

// Splitting and defaulting are checked together because the number of fields decides which
// defaults stay: a field that is missing keeps its default, a field that is there but empty
// replaces it.
TEST(TemplateListTest, FieldsAndTheirDefaults) {
    using V = std::vector<std::string>;
    // The blank after the comma stays in the field. An image name written that way is therefore
    // looked for with its leading blank, which ImagesAndTheirConversion relies on.
    EXPECT_EQ(letters::listFields("a.txt, b.jpg"), (V{"a.txt", " b.jpg"}));
    // The trailing comma opens no third field, so the font and what follows it are missing rather
    // than empty.
    EXPECT_EQ(letters::listFields("a.txt,b.jpg,"), (V{"a.txt", "b.jpg"}));
    // An empty field between two commas keeps its place; otherwise "x" would move from the font to
    // the image.
    EXPECT_EQ(letters::listFields("a.txt,,x"), (V{"a.txt", "", "x"}));
    // Eleven values still give nine fields. Only the number is fixed here, not what the ninth one
    // holds.
    EXPECT_EQ(letters::listFields("1,2,3,4,5,6,7,8,9,10,11").size(), 9u);

    // Two fields are left after the trailing comma, so just the two paths come from the line and
    // the rest shows the defaults.
    letters::TemplateLine t = letters::templateLine(letters::listFields("a.txt,b.jpg,"), "F\\");
    EXPECT_EQ(t.templatePath, "F\\a.txt");
    EXPECT_EQ(t.imagePath, "F\\b.jpg");
    EXPECT_EQ(t.font, "\"Consolas\", monospace");
    EXPECT_EQ(t.size, "12pt");
    EXPECT_EQ(t.margins, "1cm 1cm 1cm 2cm");
    EXPECT_EQ(t.lineHeight, "0.49cm");
    EXPECT_EQ(t.mailTo, "Adresse von Hand eingeben");
    EXPECT_EQ(t.subject, "Formular für Sterbefall");
    t = letters::templateLine(letters::listFields("a.txt,,Arial,10pt,1cm,0,Notiz,x@y.de,Betreff"), "A\\");
    // Field 2 is there but empty, so the path is the folder alone. The empty path belongs to a
    // line that has no field 2.
    EXPECT_EQ(t.imagePath, "A\\");
    EXPECT_EQ(t.lineHeight, "0");
    EXPECT_EQ(t.note, "Notiz");
    EXPECT_EQ(t.subject, "Betreff");
}

// The cases set three sources against each other: the case's address, the notes and the typed
// text. Found addresses keep their capitals and are only trimmed, while typed text is lower-cased.
// A keyword matches as a part of its list, which is how the single letter "e" counts as one.
TEST(TemplateListTest, MailAddressSources) {
    // Blanks on both sides and capitals inside show that the keyword route trims the address but
    // does not lower-case it.
    const std::string mail = "  Kunde@Example.de ";
    struct Case {
        std::string field, notes, result;
    } cases[] = {
        {"E-Mail", "", "Kunde@Example.de"},
        {" email ", "", "Kunde@Example.de"},
        {"notizfeld", "Anruf\r\nE-Mail: Tochter@Web.de \r\nweiter", "Tochter@Web.de"},
        {"Notiz", "Anruf\r\nemail: Ende@Web.de", "Ende@Web.de"},
        {"notiz", "keine Adresse", ""},
        {"e", "email: Notiz@Web.de\r\n", "Notiz@Web.de"},  // in both lists: the notes win
        {"Adresse von Hand eingeben", "", "adresse von hand eingeben"},
        {"Info@Firma.DE", "", "info@firma.de"},
        {"", "email: x@y.de", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(letters::templateMailAddress(c.field, mail, c.notes), c.result) << c.field;
}

// Base of the chooser tests: it adds an owner dialog to the letter writer fixture, over whose
// drawing area the pick list opens.
class PickListTest : public testing::LetterWriterTest {
protected:
    void SetUp() override {
        LetterWriterTest::SetUp();
        // The size is fixed so that the list's share of the owner's area can be computed. The
        // dialog itself is not modal: once the list is closed, topModal() gives nullptr.
        owner_ = AKDIALOG({.parent = nullptr, .pos = {0, 0}, .size = {800, 560}});
        owner_->create();
    }
    void TearDown() override {
        // Taken down in the reverse order of SetUp: the window first, then the object, and the
        // base fixture last.
        owner_->destroy();
        owner_.reset();
        LetterWriterTest::TearDown();
    }
    // The list box of the open pick list. It reads topModal() without a test for nullptr, so call
    // it only from a scripted step that runs while the list window is up.
    static gui::ListBox* list() {
        for (auto& c : gui::topModal()->drawingArea().childList())
            if (auto* l = dynamic_cast<gui::ListBox*>(c.get())) return l;
        // Reached when the top modal window holds no list box.
        return nullptr;
    }
    // Shared ownership, because the first-generation tests also hand the dialog out as an object
    // value in a context variable.
    std::shared_ptr<AKDialog> owner_;
};

// The call does not return until the list is closed, so each case queues its input first. Index
// and text are checked as a pair, because Esc and the close box both give 0 and differ in the text
// alone.
TEST_F(PickListTest, WaysToChooseAndToLeave) {
    const std::vector<std::string> entries = {"Erste.txt", "Zweite.txt", "Dritte.txt"};
    struct Case {
        // Queues the input; it takes effect once the list window is running.
        std::function<void()> input;
        int result;
        std::string text;
    } cases[] = {
        {[] { gui::script::key(gk::Enter); }, 1, "Erste.txt"},
        {[] { gui::script::key(gk::fn(10)); }, 1, "Erste.txt"},
        {[] { gui::script::run([] {
             // The mark has to move before the click is posted, since a click chooses the marked
             // entry and the first one is marked at the start.
             list()->markItem(3);
             gui::postEvent(gui::ev::LbClick, {}, {}, list());
         }); }, 3, "Dritte.txt"},
        {[] { gui::script::key(gk::Esc); }, 0, ""},
        {[] { gui::script::close(); }, 0, "vorher"},
    };
    for (const auto& c : cases) {
        c.input();
        // A text set beforehand tells Esc, which empties it, from the close box, which leaves
        // "vorher" in place.
        Value text("vorher");
        EXPECT_EQ(LISTBOXFENSTER(entries, owner_.get(), text, 0.9), c.result);
        EXPECT_EQ(text.strOr(), c.text);
        // The list must be gone from the modal windows whichever way it was left, or the next
        // round would start beneath it.
        EXPECT_EQ(gui::topModal(), nullptr);
    }
}

// The window's size can be read only while it is open, so a scripted step copies size, title and
// items out before Esc ends the call.
TEST_F(PickListTest, SizeFollowsTheOwner) {
    // The drawing area is the measure, not the 800 by 560 given to the dialog.
    const gui::Size area = owner_->drawingArea().currentSize();
    // 0.9 is used as given; 0 stands for the default factor of 0.6.
    for (double factor : {0.9, 0.0}) {
        gui::Size seen;
        std::string title;
        std::vector<std::string> items;
        gui::script::run([&] {
            seen = gui::topModal()->currentSize();
            title = gui::topModal()->title;
            // Items count from 1, like the index that LISTBOXFENSTER returns.
            for (int i = 1; i <= list()->numItems(); ++i) items.push_back(list()->itemText(i));
        });
        // Queued after the reading step; the other way round the window would be closed before it
        // is looked at.
        gui::script::key(gk::Esc);
        Value text;
        EXPECT_EQ(LISTBOXFENSTER({"Ä.txt", "B"}, owner_.get(), text, factor), 0);
        // The product is cut to a whole number, not rounded. For an area 800 wide the factor 0.9
        // gives 720 and the factor 0 gives 480.
        EXPECT_EQ(seen.w, int(area.w * (factor == 0 ? 0.6 : factor)));
        // The height is four fifths of the area with either factor; the factor acts on the width
        // only.
        EXPECT_EQ(seen.h, int(area.h * 0.8));
        EXPECT_EQ(title, "Wählen Sie eine Formularart aus !    -    (Edit mit ALT-Taste)");
        EXPECT_EQ(items, (std::vector<std::string>{"Ä.txt", "B"}));
    }
}

// The chooser over the case form's folder, its writers recorded.
class ChooserTest : public PickListTest {
protected:
    // Sets up the data directory with one template folder, F, and replaces the writers by
    // recorders, so that a test sees which route was taken and with what values. Nothing is
    // printed or written by a real writer unless a test puts one back.
    void SetUp() override {
        PickListTest::SetUp();
        // The chooser builds its file names from this directory; xotr() is the same place seen
        // from the test.
        vars::setPublic("cDatver", Value("C:\\XOTR\\"));
        std::filesystem::create_directories(xotr() / "F");
        // The recorders answer true, so a false result of the chooser means that no writer was
        // reached.
        writers_.form = [this](const FormArgs& a) { forms.push_back(a); return true; };
        writers_.letter = [this](const HtmlLetterArgs& a) { letters.push_back(a); return true; };
        writers_.odt = [this](const FormArgs& a) { odts.push_back(a); return true; };
        // Counts the mail-merge export and answers what the test chose, so that a failing export
        // can be played through.
        writers_.exportRecord = [this] { ++exports; return exportWorks; };
        // The field behind the "email" keywords. Its blanks let a test see that the address
        // arrives trimmed.
        setCase("ANSP_KTOI", Value(" kunde@example.de "));
    }
    void TearDown() override {
        // Several tests set the program name to choose an edition, so it is released here for the
        // tests that follow.
        settings().cProgName.release();
        PickListTest::TearDown();
    }
    // Writes the list file of folder F. This overload hides the list() of PickListTest inside the
    // class and its children, so code that needs the list box must name PickListTest::list() or
    // search for it.
    void list(const std::string& text) { writeBytes("F\\InditextF.txt", text); }
    // Chooses the first entry (Enter) with the modifiers held.
    bool choose(int modifiers = 0) {
        // The modifiers are set by a step that runs inside the open list, ahead of Enter. They are
        // set on every call, also to 0, so that a key held in an earlier call does not last into
        // this one.
        gui::script::run([modifiers] { term::input().setScriptedModifiers(modifiers); });
        gui::script::key(gk::Enter);
        return INDITEXT_2(owner_.get(), "F\\", writers_);
    }
    // Tells whether some started program had the text in one of its arguments. Case is ignored
    // because the chooser may spell a list file "inditextF.txt" where the test writes
    // "InditextF.txt".
    bool started(const std::string& arg) const {
        return std::any_of(starts.begin(), starts.end(), [&](const auto& argv) {
            return std::any_of(argv.begin(), argv.end(),
                               [&](const std::string& s) { return lower(s).find(lower(arg)) != std::string::npos; });
        });
    }
    // Handed to each chooser call. A test may replace single members when it needs to look at the
    // context during the call.
    letters::ChooserWriters writers_;
    // What the form and the ODT writer were given, in the order of the calls. A test with several
    // rounds clears them itself.
    std::vector<FormArgs> forms, odts;
    std::vector<HtmlLetterArgs> letters;
    int exports = 0;
    bool exportWorks = true;
};

// The modifier as the plain number that choose() passes on; 0 means no key held.
int shiftBit() { return int(term::Modifier::Shift); }
int altBit() { return int(term::Modifier::Alt); }

// Leaving the list must cost nothing: no writer, no program start, and no trace in the caller's
// variables.
TEST_F(ChooserTest, EscChoosesNothing) {
    list("Brief.txt\r\n");
    gui::script::key(gk::Esc);
    // A public variable of the same name as one the chooser declares for its call. It must show
    // its old value again afterwards.
    vars::setPublic("cFormName", Value("alt"));
    EXPECT_FALSE(INDITEXT_2(owner_.get(), "F\\", writers_));
    EXPECT_TRUE(forms.empty() && letters.empty() && odts.empty());
    EXPECT_TRUE(starts.empty());
    EXPECT_EQ(vars::get("cFormName").strOr(), "alt");  // the chooser's own, gone with it
}

// The whole path of a text template: the line is taken apart, the image converted, the keyword
// replaced by the case's address, the placeholder filled and the form writer called. Field 9 is
// missing, so the subject is the default one.
TEST_F(ChooserTest, TextTemplateToTheFormWriter) {
    list("Urkunde.txt,Bild.jpg,Arial,10pt,2cm,0,Urkunde,E-Mail\r\n");
    // The blank after the placeholder belongs to the syntax; the edit route warns when it is
    // missing.
    writeBytes("F\\Urkunde.txt", "Name: $(1->NAME) ");
    writeBytes("F\\Bild.jpg", "jpg");
    // The office suite leaves the PNG beside its source.
    onStart = [this](const std::vector<std::string>& argv) {
        // Plays the office suite, but only for the start that asks for a PNG. Without this file
        // the chooser would hand on the JPG.
        if (std::find(argv.begin(), argv.end(), "png") != argv.end()) writeBytes("F\\Bild.PNG", "png");
    };
    EXPECT_TRUE(choose());
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].image.strOr(), "F\\Bild.PNG");
    EXPECT_EQ(forms[0].templateName.strOr(), "F\\Urkunde.txt");
    EXPECT_EQ(forms[0].mailTo.strOr(), "kunde@example.de");
    EXPECT_EQ(forms[0].note.strOr(), "Urkunde");
    EXPECT_EQ(forms[0].subject.strOr(), "Formular für Sterbefall");
    // No placeholder may be left in the text: the chooser fills the template before it calls the
    // writer.
    EXPECT_EQ(forms[0].text.strOr().find("$("), std::string::npos);
    EXPECT_TRUE(started("--convert-to"));
    EXPECT_NE(std::find(shown.begin(), shown.end(), "F\\Bild.jpg wird in eine PNG_Datei umgewandelt."), shown.end());
}

// Follows field 2 to the image the writer gets. A name with "original" in it, in either case, goes
// on unconverted. A conversion that leaves no PNG falls back to the source. A file that is not
// found gives an empty image, and the form is still written.
TEST_F(ChooserTest, ImagesAndTheirConversion) {
    struct Case {
        std::string image;   // file under F\ ("" none)
        std::string field;   // field 2
        bool pngAppears;
        std::string handedOn;
        // Whether a conversion was started, which says nothing about its success: Blatt2.docx is
        // started and yields no PNG.
        bool converted;
    } cases[] = {
        {"ORIGINAL.JPG", "ORIGINAL.JPG", false, "F\\ORIGINAL.JPG", false},
        {"Scan_original.pdf", "Scan_original.pdf", false, "F\\Scan_original.pdf", false},
        {"Blatt.docx", "Blatt.docx", true, "F\\Blatt.PNG", true},
        {"Blatt2.docx", "Blatt2.docx", false, "F\\Blatt2.docx", true},
        {"Bild.jpg", " Bild.jpg", false, "", false},
        {"", "Fehlt.jpg", false, "", false},
    };
    writeBytes("F\\T.txt", "Text");
    for (const auto& c : cases) {
        // Both records are emptied for each round, as the checks below look at the first form and
        // at every start.
        forms.clear();
        starts.clear();
        if (!c.image.empty()) writeBytes("F\\" + c.image, "img");
        onStart = [&](const std::vector<std::string>& argv) {
            // The PNG takes the stem up to the first dot, so Blatt.docx gives Blatt.PNG. The
            // second document has a stem of its own because the first one's PNG stays in the
            // folder and would be taken for it.
            if (c.pngAppears && std::find(argv.begin(), argv.end(), "png") != argv.end())
                writeBytes("F\\" + c.image.substr(0, c.image.find('.')) + ".PNG", "png");
        };
        // The trailing comma adds no field, so the line has just a template and an image, and all
        // else is default.
        list("T.txt," + c.field + ",\r\n");
        EXPECT_TRUE(choose());
        ASSERT_EQ(forms.size(), 1u) << c.field;
        EXPECT_EQ(forms[0].image.strOr(), c.handedOn) << c.field;
        EXPECT_EQ(started("--convert-to"), c.converted) << c.field;
    }
}

// Shift changes two things at once: the letter writer is called in place of the form writer, and
// the image is dropped although the file is there.
TEST_F(ChooserTest, ShiftWritesALetterWithoutImage) {
    list("Brief.txt,Bild.png,Arial,12pt,1cm,0\r\n");
    writeBytes("F\\Brief.txt", "Sehr geehrte Damen und Herren");
    writeBytes("F\\Bild.png", "png");
    EXPECT_TRUE(choose(shiftBit()));
    EXPECT_TRUE(forms.empty());
    ASSERT_EQ(letters.size(), 1u);
    EXPECT_EQ(letters[0].background.strOr(), "");
    EXPECT_EQ(letters[0].text.strOr(), "Sehr geehrte Damen und Herren");
    EXPECT_EQ(letters[0].source, letters::LetterSource::Markup);  // its values went in escaped
}

// An ODT template is not filled by the chooser: the case's record is exported and the ODT writer
// gets the name. The same line with Alt must stop earlier and do neither.
TEST_F(ChooserTest, OdtRouteAndEditRoute) {
    list("Vertrag.odt,Bild.jpg,,,,,Vertrag\r\n");
    writeBytes("F\\Bild.jpg", "jpg");
    // A failed export is reported but does not stop the route, so the writer is still expected to
    // be called and its answer returned.
    exportWorks = false;
    EXPECT_TRUE(choose());
    EXPECT_EQ(exports, 1);
    ASSERT_EQ(odts.size(), 1u);
    EXPECT_EQ(odts[0].templateName.strOr(), "F\\Vertrag.odt");
    EXPECT_EQ(odts[0].note.strOr(), "Vertrag");
    // A single blank, unlike the empty text of the form routes.
    EXPECT_EQ(odts[0].reserved.strOr(), " ");
    // No mail address is passed on this route, not even the default one.
    EXPECT_TRUE(odts[0].mailTo.isNil());
    // The JPG of field 2 exists and would be converted on the text route; here it is left alone.
    EXPECT_FALSE(started("--convert-to"));
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Daten-Export hat nicht geklappt!"), shown.end());

    odts.clear();
    exports = 0;
    // The edit route gives false even though both programs were started, so a caller cannot tell
    // it from an empty choice.
    EXPECT_FALSE(choose(altBit()));
    EXPECT_EQ(exports, 0);
    EXPECT_TRUE(odts.empty());
    EXPECT_TRUE(started("InditextF.txt"));
    EXPECT_TRUE(started("Vertrag.odt"));

    // A text template edited: the missing blank after a placeholder is said.
    starts.clear();
    list("Brief.txt\r\n");
    // The line break follows the placeholder at once, where a blank is required; that is what
    // brings up the message.
    writeBytes("F\\Brief.txt", "Name $(1->NAME)\r\nweiter");
    EXPECT_FALSE(choose(altBit()));
    EXPECT_TRUE(started("Brief.txt"));
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Nach den Variablen unbedingt einen Leerschritt einbauen!"), shown.end());
    EXPECT_TRUE(forms.empty());
}

// Edition, first placeholder, line height and Shift decide together. In QVRX.EXE the quoted
// placeholder with its numbers takes the fill-in route even with line height 0 and Shift held. In
// the other edition the same template takes it with 0.49cm, but not with 0. Three header numbers
// in QVRX.EXE leave the choice of the writer to Shift.
TEST_F(ChooserTest, SubstitutionRoutes) {
    struct Case {
        std::string edition;
        std::string templ;
        std::string lineHeight;
        int modifiers;
        std::string fill;   // cAusfuell as the builder saw it
        bool letter;
    } cases[] = {
        {"QVRX.EXE", "$('',10,12) Text", "0", shiftBit(), "HTML", false},
        {"QVRX.EXE", "$(1->NAME,1200,455,16) Text", "0.49cm", shiftBit(), "PDF", true},
        {"ANDERS.EXE", "$('',10,12) Text", "0.49cm", 0, "HTML", false},
        {"ANDERS.EXE", "$('',10,12) Text", "0", 0, "PDF", false},
        {"ANDERS.EXE", "$(1->NAME) Text", "0.5cm", 0, "PDF", false},
    };
    for (const auto& c : cases) {
        forms.clear();
        letters.clear();
        settings().cProgName.set(c.edition);
        // Field 2 stays empty, so that no image takes part in these routes.
        list("T.txt,,Arial,12pt,1cm," + c.lineHeight + "\r\n");
        writeBytes("F\\T.txt", c.templ);
        std::string fill;
        // The writers are replaced to read cAusfuell during the call. The variable is the
        // chooser's own, and after the return there is nothing left to read.
        writers_.form = [&](const FormArgs& a) { fill = vars::get("cAusfuell").strOr(); forms.push_back(a); return true; };
        writers_.letter = [&](const HtmlLetterArgs& a) { fill = vars::get("cAusfuell").strOr(); letters.push_back(a); return true; };
        EXPECT_TRUE(choose(c.modifiers));
        // "HTML" marks the fill-in route, "PDF" the others; the two counts below then fix which
        // writer was reached.
        EXPECT_EQ(fill, c.fill) << c.edition << c.templ;
        EXPECT_EQ(letters.size(), c.letter ? 1u : 0u) << c.edition << c.templ;
        EXPECT_EQ(forms.size(), c.letter ? 0u : 1u) << c.edition << c.templ;
    }
}

// The long line adds an empty second entry to the list. Choosing that entry must end like choosing
// nothing, while the first entry carries the whole line into the context.
TEST_F(ChooserTest, EmptyEntryAndContext) {
    // 120 characters before the line break: two lines at 90 columns, one at 200.
    list("Lang.txt," + std::string(60, 'x') + " " + std::string(50, 'y') + "\r\n");
    writeBytes("F\\Lang.txt", "Text");
    std::string formName, letter, today;
    gui::script::run([&] {
        // The list box is searched for by hand, since list() without an argument is hidden in this
        // fixture.
        for (auto& c : gui::topModal()->drawingArea().childList())
            if (auto* l = dynamic_cast<gui::ListBox*>(c.get())) {
                // The second entry, the empty one, is marked before the click that chooses it.
                l->markItem(2);
                gui::postEvent(gui::ev::LbClick, {}, {}, l);
            }
    });
    EXPECT_FALSE(INDITEXT_2(owner_.get(), "F\\", writers_));
    EXPECT_TRUE(forms.empty());

    // Reads the context while the writer runs: the chosen line and the folder letter exist only
    // during the call.
    writers_.form = [&](const FormArgs& a) {
        formName = vars::get("cFormName").strOr();
        letter = vars::get("cFAVp").strOr();
        forms.push_back(a);
        return true;
    };
    EXPECT_TRUE(choose());
    // cFormName holds the complete line, not just its first field, so only the beginning is
    // compared.
    EXPECT_EQ(formName.substr(0, 9), "Lang.txt,");
    EXPECT_EQ(letter, "F");
}

// The direct print chooses among the same routes without a list. Its line height is fixed at
// 0.49cm, so the quoted placeholder takes the fill-in route in both editions, and Shift leads to
// the letter only where that route does not apply.
TEST_F(ChooserTest, DirectPrintRoutes) {
    struct Case {
        std::string edition;
        std::string templ;
        int modifiers;
        std::string fill;
        bool letter;
    } cases[] = {
        {"QVRX.EXE", "$('',10,12) Text", shiftBit(), "HTML", false},
        {"QVRX.EXE", "$(1->NAME) Text", 0, "PDF", false},
        {"QVRX.EXE", "$(1->NAME,1200,455,16) Text", shiftBit(), "PDF", true},
        {"ANDERS.EXE", "$('',10,12) Text", 0, "HTML", false},
        {"ANDERS.EXE", "$(1->NAME) Text", shiftBit(), "PDF", true},
    };
    std::filesystem::create_directories(xotr() / "V");
    for (const auto& c : cases) {
        forms.clear();
        letters.clear();
        settings().cProgName.set(c.edition);
        // No window opens here, so the modifiers are set directly and not by a scripted step.
        term::input().setScriptedModifiers(c.modifiers);
        writeBytes("V\\VersDruck.txt", c.templ);
        std::string fill, office;
        writers_.form = [&](const FormArgs& a) {
            fill = vars::get("cAusfuell").strOr();
            office = vars::get("cFAVp").strOr();
            forms.push_back(a);
            return true;
        };
        writers_.letter = [&](const HtmlLetterArgs& a) { fill = vars::get("cAusfuell").strOr(); letters.push_back(a); return true; };
        EXPECT_TRUE(DIREKTDRUCK_2("VersDruck.txt", "VollmachtForm.png", "Vers-Anschreiben", "V\\", writers_));
        EXPECT_EQ(fill, c.fill) << c.edition << c.templ;
        // These have to stop the test when they fail, as the lines below take the first element.
        ASSERT_EQ(letters.size(), c.letter ? 1u : 0u) << c.edition << c.templ;
        ASSERT_EQ(forms.size(), c.letter ? 0u : 1u) << c.edition << c.templ;
        if (c.letter) {
            EXPECT_EQ(letters[0].background.strOr(), "V\\VollmachtForm.png");  // handed on although missing
            // The checks after this point read a form, and the letter cases have none.
            continue;
        }
        const FormArgs& a = forms[0];
        // Despite its name the local holds cFAVp, the letter of the folder "V\".
        EXPECT_EQ(office, "V");
        EXPECT_EQ(a.image.strOr(), "V\\VollmachtForm.png");
        EXPECT_EQ(a.templateName.strOr(), "V\\VersDruck.txt");
        // No margins at all, unlike the default of a template line, which is 1cm 1cm 1cm 2cm.
        EXPECT_EQ(a.margins.strOr(), "0cm 0cm 0cm 0cm");
        EXPECT_EQ(a.lineHeight.strOr(), "0.49cm");
        EXPECT_EQ(a.note.strOr(), "Vers-Anschreiben");
        // The default keeps its capitals here, whereas a template line's address goes through
        // templateMailAddress and comes out in lower case.
        EXPECT_EQ(a.mailTo.strOr(), "Adresse von Hand eingeben");
        EXPECT_EQ(a.subject.strOr(), "Formular für Sterbefall");
    }
}

// A name is refused for how it is written or for where it leads once links are followed. The check
// must come before the choice of the route, so each line is tried plain, with Alt and with Shift,
// and has to end with one message and nothing else.
TEST_F(ChooserTest, NamesThatWouldLeaveTheFolderAreRefused) {
    // A sound template, so that in the lines beginning with it the image is what gets refused.
    writeBytes("F\\T.txt", "Text");
    // The targets really exist, so the false result cannot come from a file that was not found.
    writeBytes("Geheim.txt", "geheim");
    writeBytes("Bild.jpg", "jpg");
    // Files outside the data directory, and links in the template folder that lead to them.
    const std::filesystem::path outside = xotr().parent_path() / "outside";
    std::filesystem::create_directories(outside);
    std::ofstream(outside / "secret.txt", std::ios::binary) << "$(1->NAME) geheim";
    std::ofstream(outside / "x.png", std::ios::binary) << "png";
    // The name Link.txt is harmless as text. It can be refused only by resolving the link and
    // comparing the real place with the data directory.
    std::filesystem::create_symlink(outside / "secret.txt", xotr() / "F" / "Link.txt");
    std::filesystem::create_symlink(outside / "x.png", xotr() / "F" / "LinkBild.png");
    struct Case {
        // The line, and the name that the message must show. When template and image are both bad,
        // the template is the one named.
        std::string line, name;
    } cases[] = {
        {"..\\Geheim.txt,,,,,0", "..\\Geheim.txt"},
        {"..\\Geheim.odt", "..\\Geheim.odt"},
        {"Sub/T.txt", "Sub/T.txt"},
        {"C:T.txt", "C:T.txt"},
        {"T.txt,..\\Bild.jpg", "..\\Bild.jpg"},
        {"T.txt,C:\\XOTR\\Bild.jpg", "C:\\XOTR\\Bild.jpg"},
        {"..\\..\\outside\\secret.txt,..\\..\\x.png", "..\\..\\outside\\secret.txt"},
        {"Link.txt,,,,,0", "Link.txt"},
        {"T.txt,LinkBild.png", "LinkBild.png"},
        {(outside / "secret.txt").string(), (outside / "secret.txt").string()},
        {std::string("T.txt") + '\0' + "x", std::string("T.txt") + '\0' + "x"},
    };
    for (const auto& c : cases) {
        // Alt would open the template and Shift would hand it to the letter writer; neither may
        // happen for a refused name.
        for (int modifiers : {0, altBit(), shiftBit()}) {
            // Only the messages are emptied. The starts and the writers' records are left as they
            // are, because they must stay empty through all rounds.
            shown.clear();
            list(c.line + "\r\n");
            EXPECT_FALSE(choose(modifiers)) << c.line;
            // The complete list of messages is compared, so a second message would fail as well.
            EXPECT_EQ(shown, std::vector<std::string>{"Der Formularname \"" + c.name +
                                                      "\" ist als Ordner- und Dateiname nicht zulässig!\r\n"
                                                      "Bitte die Vorlagenliste berichtigen."})
                << c.line;
            // Nothing read, converted, exported, opened or written.
            EXPECT_TRUE(starts.empty()) << c.line << modifiers;
            EXPECT_TRUE(forms.empty() && letters.empty() && odts.empty()) << c.line;
            EXPECT_EQ(exports, 0);
        }
    }
}

// The direct print gets its names from its caller and not from a list line, but has to apply the
// same rule to both template and image.
TEST_F(ChooserTest, DirectPrintRefusesNamesThatWouldLeaveTheFolder) {
    std::filesystem::create_directories(xotr() / "V");
    writeBytes("V\\VersDruck.txt", "Text");
    writeBytes("Geheim.txt", "geheim");
    std::ofstream(xotr().parent_path() / "draussen.txt", std::ios::binary) << "geheim";
    std::filesystem::create_symlink(xotr().parent_path() / "draussen.txt", xotr() / "V" / "Link.txt");
    struct Case {
        std::string templ, image, name;
    } cases[] = {
        {"..\\Geheim.txt", "VollmachtForm.png", "..\\Geheim.txt"},
        {"VersDruck.txt", "..\\..\\Bild.png", "..\\..\\Bild.png"},
        {"C:Geheim.txt", "VollmachtForm.png", "C:Geheim.txt"},
        {"Link.txt", "VollmachtForm.png", "Link.txt"},
    };
    // In the second case the template is sound and exists, so the image alone causes the refusal.
    for (const auto& c : cases) {
        shown.clear();
        EXPECT_FALSE(DIREKTDRUCK_2(c.templ, c.image, "Vers-Anschreiben", "V\\", writers_)) << c.templ << c.image;
        ASSERT_EQ(shown.size(), 1u);
        // 18 characters stand before the name, the opening quote included, and the closing quote
        // makes 19. For "Link.txt" the first 27 characters are compared.
        EXPECT_EQ(shown[0].substr(0, 19 + c.name.size()), "Der Formularname \"" + c.name + "\"");
        EXPECT_TRUE(forms.empty() && letters.empty() && starts.empty());
    }
}

TEST_F(ChooserTest, CaseValuesReachTheWritersAsText) {
    // The running-text route of each generation writes the case's values escaped into the
    // document text; the template's own markup stays.
    setCase("NAME", Value("Meier <Sohn> & Co"));
    writeBytes("F\\T.txt", "<b>An</b> $(1->NAME) ");
    list("T.txt,,,,,0\r\n");
    // The template's own tags stay while the value is escaped. The blank after the placeholder
    // stays too.
    const std::string want = "<b>An</b> Meier &lt;Sohn&gt; &amp; Co ";
    struct Case {
        std::string edition;
        int modifiers;
    } cases[] = {{"ANDERS.EXE", 0}, {"ANDERS.EXE", shiftBit()}, {"QVRX.EXE", 0}};
    // The two editions fill the same template by different routines, and all three rounds must
    // give the same text.
    for (const auto& c : cases) {
        forms.clear();
        letters.clear();
        settings().cProgName.set(c.edition);
        EXPECT_TRUE(choose(c.modifiers));
        // Shift leads to the letter, otherwise it is the form. An empty record gives a NIL value,
        // so that the comparison fails rather than the access.
        const Value text = c.modifiers ? (letters.empty() ? Value() : letters[0].text)
                                       : (forms.empty() ? Value() : forms[0].text);
        EXPECT_EQ(text.strOr(), want) << c.edition << c.modifiers;
    }
}

// The first-generation choosers, their writers recorded.
class FirstGenerationTest : public ChooserTest {
protected:
    // Adds recorders for the first-generation writers. They fill the same vectors as the other
    // writers, so the checks read alike.
    void SetUp() override {
        ChooserTest::SetUp();
        old_.letter = [this](const HtmlLetterArgs& a) { letters.push_back(a); return true; };
        old_.form = [this](const FormArgs& a) { forms.push_back(a); return true; };
        // The dialog is published as oCB for these tests.
        vars::setPublic("oCB", Value(ObjectRef(owner_)));
    }
    void TearDown() override {
        // Released before the base fixture destroys the dialog, so that no variable still holds it
        // then.
        vars::release("oCB");
        ChooserTest::TearDown();
    }
    // Runs INDIFORM with everything prepared. `picks` is the number of Enter keys: two for the
    // group and its template, one when the call ends after the group. `answers` are the replies to
    // its questions, 6 for yes and 7 for no.
    bool indiform(std::initializer_list<int> answers = {}, int picks = 2, int modifiers = 0) {
        gui::script::run([modifiers] { term::input().setScriptedModifiers(modifiers); });
        for (int i = 0; i < picks; ++i) gui::script::key(gk::Enter);
        // The class name is needed because the parameter hides the function of the same name.
        LetterWriterTest::answers(answers);
        return INDIFORM(owner_.get(), old_);
    }
    letters::FirstGenerationWriters old_;
};

// This chooser reads "Inditext.txt" without a folder letter and writes a letter without Shift. It
// differs from the current one in the image: the field goes on as written, nothing is looked for
// or converted.
TEST_F(FirstGenerationTest, InditextLetter) {
    writeBytes("F\\Inditext.txt", "Brief.txt,Logo.png,Arial,11pt,2cm,0,Brief an Kunde,e-mail,Betreff\r\n");
    writeBytes("F\\Brief.txt", "Guten Tag");
    gui::script::key(gk::Enter);
    EXPECT_TRUE(INDITEXT(owner_.get(), "F\\", old_));
    ASSERT_EQ(letters.size(), 1u);
    EXPECT_EQ(letters[0].text.strOr(), "Guten Tag");
    EXPECT_EQ(letters[0].source, letters::LetterSource::Markup);
    EXPECT_EQ(letters[0].background.strOr(), "Logo.png");  // no folder, not looked for
    EXPECT_EQ(letters[0].font.strOr(), "Arial");
    EXPECT_EQ(letters[0].note.strOr(), "Brief an Kunde");
    EXPECT_TRUE(starts.empty());

    // Without field 2 the writer gets no image; Alt opens list and template in the editor.
    letters.clear();
    // One field only. The writer must then get NIL for the image, not an empty text.
    writeBytes("F\\Inditext.txt", "Vertrag.odt\r\n");
    gui::script::run([] { term::input().setScriptedModifiers(int(term::Modifier::Alt)); });
    gui::script::key(gk::Enter);
    EXPECT_FALSE(INDITEXT(owner_.get(), "F\\", old_));
    EXPECT_TRUE(letters.empty());
    EXPECT_TRUE(started("inditext.txt"));
    EXPECT_TRUE(started("Vertrag.odt"));
    // The modifiers stay as last set, so Alt has to be released before the line is chosen for
    // writing.
    gui::script::run([] { term::input().setScriptedModifiers(0); });
    gui::script::key(gk::Enter);
    // No ODT route here: the template is treated as text and ends at the letter writer.
    EXPECT_TRUE(INDITEXT(owner_.get(), "F\\", old_));
    ASSERT_EQ(letters.size(), 1u);
    EXPECT_TRUE(letters[0].background.isNil());
}

// The rule of the current chooser applied to the first generation, with and without Alt. The image
// is refused as well, although this chooser does not look for the file itself.
TEST_F(FirstGenerationTest, InditextRefusesNamesThatWouldLeaveTheFolder) {
    writeBytes("Geheim.txt", "geheim");
    // Used only by the sound line at the end, which shows that the refusals do not stop proper
    // work.
    setCase("NAME", Value("Meier <Sohn> & Co"));
    // A link in the folder that leads out of the data directory.
    std::ofstream(xotr().parent_path() / "draussen.txt", std::ios::binary) << "geheim";
    std::filesystem::create_symlink(xotr().parent_path() / "draussen.txt", xotr() / "F" / "Link.txt");
    for (const std::string line : {"..\\Geheim.txt", "Brief.txt,..\\..\\Logo.png", "C:Geheim.txt", "Link.txt,,,,,0"}) {
        for (int modifiers : {0, altBit()}) {
            shown.clear();
            writeBytes("F\\Inditext.txt", line + "\r\n");
            gui::script::run([modifiers] { term::input().setScriptedModifiers(modifiers); });
            gui::script::key(gk::Enter);
            EXPECT_FALSE(INDITEXT(owner_.get(), "F\\", old_)) << line;
            ASSERT_EQ(shown.size(), 1u) << line;
            EXPECT_NE(shown[0].find("ist als Ordner- und Dateiname nicht zulässig!"), std::string::npos) << line;
            EXPECT_TRUE(letters.empty() && starts.empty()) << line;
        }
    }
    // A sound line: the case's value reaches the letter as text.
    gui::script::run([] { term::input().setScriptedModifiers(0); });
    writeBytes("F\\Inditext.txt", "Brief.txt,,,,,0\r\n");
    writeBytes("F\\Brief.txt", "An $(1->NAME) ");
    gui::script::key(gk::Enter);
    EXPECT_TRUE(INDITEXT(owner_.get(), "F\\", old_));
    ASSERT_EQ(letters.size(), 1u);
    EXPECT_EQ(letters[0].text.strOr(), "An Meier &lt;Sohn&gt; &amp; Co ");
}

// The group is sound in all three cases, so the refusal comes from the template line: a template
// leaving the group's folder, an image leaving it, and an image that is a link to the outside.
TEST_F(FirstGenerationTest, IndiformRefusesTemplateNamesThatWouldLeaveTheFolder) {
    std::filesystem::create_directories(xotr() / "Indiform" / "Urkunden");
    writeBytes("Indiform\\Indiform.txt", "Urkunden\r\n");
    writeBytes("Geheim.txt", "geheim");
    std::ofstream(xotr().parent_path() / "draussen.png", std::ios::binary) << "png";
    std::filesystem::create_symlink(xotr().parent_path() / "draussen.png", xotr() / "Indiform" / "Urkunden" / "Link.png");
    // No Sterbe.txt exists, but the messages expected are those of the refused image, so the names
    // are checked before the template is read.
    for (const char* line : {"..\\..\\Geheim.txt,,,,,0", "Sterbe.txt,..\\Blatt.png,,,,0", "Sterbe.txt,Link.png,,,,0"}) {
        shown.clear();
        writeBytes("Indiform\\Urkunden\\Urkunden.txt", std::string(line) + "\r\n");
        EXPECT_FALSE(indiform()) << line;
        ASSERT_EQ(shown.size(), 1u) << line;
        EXPECT_NE(shown[0].find("ist als Ordner- und Dateiname nicht zulässig!"), std::string::npos) << line;
        EXPECT_TRUE(forms.empty() && starts.empty()) << line;
    }
}

// The group's name serves twice: as the folder under Indiform and as the name of the list file in
// it. "Urkunden" therefore leads to Indiform\Urkunden\Urkunden.txt.
TEST_F(FirstGenerationTest, IndiformGroups) {
    std::filesystem::create_directories(xotr() / "Indiform" / "Urkunden");
    writeBytes("Indiform\\Urkunden\\Urkunden.txt", "Sterbe.txt,Blatt.png,,,,0\r\n");
    writeBytes("Indiform\\Urkunden\\Sterbe.txt", "Sterbeurkunde");
    writeBytes("Indiform\\Indiform.txt", "Urkunden\r\n");
    EXPECT_TRUE(indiform());
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].text.strOr(), "Sterbeurkunde");
    // The folder is put before the field, but the file is not looked for: no Blatt.png is written
    // in this test.
    EXPECT_EQ(forms[0].image.strOr(), "Indiform\\Urkunden\\Blatt.png");
    EXPECT_EQ(forms[0].reserved.strOr(), "Urkunden");         // the group
    // This generation passes the whole list line where the later choosers pass the template's
    // path.
    EXPECT_EQ(forms[0].templateName.strOr(), "Sterbe.txt,Blatt.png,,,,0");  // the chosen entry

    // A group given with ".txt": the list has that name in the group's folder.
    forms.clear();
    // The ending is cut off for the folder only, so this entry leads to the same list file as the
    // one without it.
    writeBytes("Indiform\\Indiform.txt", "Urkunden.txt\r\n");
    writeBytes("Indiform\\Urkunden\\Geburt.txt", "Geburt");
    writeBytes("Indiform\\Urkunden\\Urkunden.txt", "Geburt.txt,,,,,0\r\n");
    EXPECT_TRUE(indiform());
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].text.strOr(), "Geburt");
}

// The call has to end at the group in every case here, so a single Enter is queued.
TEST_F(FirstGenerationTest, IndiformMissingAndRefusedGroups) {
    std::filesystem::create_directories(xotr() / "Indiform");
    writeBytes("Indiform\\Indiform.txt", "Neu\r\n");
    // No to the offer: the folder stays missing, and the message names the list file that was
    // looked for.
    EXPECT_FALSE(indiform({7}, 1));
    EXPECT_FALSE(std::filesystem::exists(xotr() / "Indiform" / "Neu"));
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Datei C:\\XOTR\\Indiform\\Neu\\Neu.txt existiert nicht!"),
              shown.end());

    // Yes makes the folder; No to "filled" ends the call.
    EXPECT_FALSE(indiform({6, 7}, 1));
    EXPECT_TRUE(std::filesystem::is_directory(xotr() / "Indiform" / "Neu"));

    // Going up, a drive and a separator. Such a group must be refused without the offer to make
    // its folder; hence no answers are prepared and one message is expected.
    for (const char* bad : {"..\\..\\Fremd", "C:Fremd", "a/b"}) {
        shown.clear();
        writeBytes("Indiform\\Indiform.txt", std::string(bad) + "\r\n");
        EXPECT_FALSE(indiform({}, 1)) << bad;
        EXPECT_EQ(shown.size(), 1u) << bad;
        EXPECT_TRUE(forms.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(xotr() / "Fremd"));
}

// The choosers' list files lie in the shared data directory, where another user can put a pipe at
// their names: the current chooser says its list cannot be read, the first generation's read as
// empty lists; nothing waits and nothing is written.
TEST_F(FirstGenerationTest, PipesAsListFilesNeverHoldTheChooser) {
    struct Case {
        // Written with forward slashes because it is joined to the real directory, not to the
        // program's data path.
        const char* list;
        // The current chooser reports the unreadable list and opens no window, so no key is queued
        // for it. The two others open an empty list, in which Enter chooses nothing.
        std::function<bool()> chooseFrom;
        const char* said;  // nullptr: nothing in particular
    } cases[] = {
        {"F/InditextF.txt", [this] { return INDITEXT_2(owner_.get(), "F\\", writers_); },
         "Die Datei C:\\XOTR\\F\\InditextF.txt kann nicht gelesen werden!"},
        {"F/Inditext.txt",
         [this] {
             gui::script::key(gk::Enter);
             return INDITEXT(owner_.get(), "F\\", old_);
         },
         nullptr},
        {"Indiform/Indiform.txt", [this] { return indiform({}, 1); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        const std::filesystem::path pipe = xotr() / c.list;
        std::filesystem::create_directories(pipe.parent_path());
        std::error_code ec;
        // A regular file of that name would make mkfifo fail; an error for a name that does not
        // exist is ignored.
        std::filesystem::remove(pipe, ec);
        // Opening a pipe for reading normally blocks until somebody opens it for writing, and here
        // nobody does. A chooser that opened its list plainly would hang.
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        shown.clear();
        forms.clear();
        letters.clear();
        odts.clear();
        // Starts as true, so that a call which never came to its result fails the check below.
        bool chosen = true;
        EXPECT_TRUE(os::finishesWithoutWaiting([&] { chosen = c.chooseFrom(); }, {pipe}));
        // Drops keys that no window has taken, which would otherwise choose something in the next
        // round.
        gui::script::clear();
        EXPECT_FALSE(chosen);
        EXPECT_TRUE(forms.empty() && letters.empty() && odts.empty());
        if (c.said) EXPECT_NE(std::find(shown.begin(), shown.end(), c.said), shown.end());
        std::filesystem::remove(pipe, ec);
    }
}

// The earlier and the oldest copy of the chooser, their writers recorded with what they saw of
// the context.
using Chooser = bool (*)(gui::Part*, const std::string&, const letters::ChooserWriters&);

// Adds what the two older copies read besides the case: the letterhead lines and address records
// with mail addresses. The recorders also note the context as the writer saw it.
class EarlierChooserTest : public ChooserTest {
protected:
    struct Seen {
        // Texts of the context variables at the time of the call. They are copied because the
        // variables are gone when the chooser returns.
        std::string fill, xyz, cma, office, phone, today;
    };
    void SetUp() override {
        ChooserTest::SetUp();
        // An edition without the QVRX rules is the starting point; the tests that need them set
        // the name themselves.
        settings().cProgName.set("ANDERS.EXE");
        // The office is the text after the first blank, so "Musterstadt" is expected in cBuero.
        session().cBU5.set("12345 Musterstadt");
        session().cBU6.set("Telefon 0123 / 456");
        // Work area 5 holds the address records in which a short field 8 is looked up by its key.
        table::Table* vers = table::areas().table(5);
        for (const auto& [key, mail] : {std::pair{"FH001", "friedhof@essen.de"}, std::pair{"KK123", "post@aok.de"}}) {
            vers->seek(Value(key), false);
            vers->put("EMAIL", Value(mail));
            vers->commit();
        }
        // Copied into each of the three recorders below, since it is a local that ends with SetUp.
        auto look = [this] {
            // A number in xyz is noted as "0", whatever its value. A cMA that is not declared is
            // noted as "-", which keeps it apart from one declared without a value.
            seen.push_back({vars::get("cAusfuell").strOr(), vars::get("xyz").isNumber() ? "0" : vars::get("xyz").strOr(),
                            vars::exists("cMA") ? vars::get("cMA").strOr() : "-", vars::get("cBuero").strOr(), vars::get("cRufnummer").strOr(),
                            vars::get("cHeute").strOr()});
        };
        writers_.form = [this, look](const FormArgs& a) { look(); forms.push_back(a); return true; };
        writers_.letter = [this, look](const HtmlLetterArgs& a) { look(); letters.push_back(a); return true; };
        writers_.odt = [this, look](const FormArgs& a) { look(); odts.push_back(a); return true; };
    }
    void TearDown() override {
        // Session values would outlive the test, so they are released like the program name in the
        // base class.
        session().cBU5.release();
        session().cBU6.release();
        ChooserTest::TearDown();
    }
    // The list file a copy reads: for "Vorlagen\" it is Inditext.txt with the oldest copy and
    // InditextV.txt with the earlier one.
    static std::string listFile(Chooser c, const std::string& folder = "F\\") {
        return folder + (c == &INDITEXT_01 ? "Inditext.txt" : "Inditext" + folder.substr(0, 1) + ".txt");
    }
    // Chooses the first entry of the list text with the modifiers held.
    bool chooseWith(Chooser c, const std::string& listText, int modifiers = 0, const std::string& folder = "F\\") {
        writeBytes(listFile(c, folder), listText);
        // All records are emptied here, so after the call they hold what this one call did and a
        // loop needs no clearing of its own.
        forms.clear();
        letters.clear();
        odts.clear();
        starts.clear();
        shown.clear();
        seen.clear();
        gui::script::run([modifiers] { term::input().setScriptedModifiers(modifiers); });
        gui::script::key(gk::Enter);
        return c(owner_.get(), folder, writers_);
    }
    // One element per writer call, in step with the form, letter or ODT record it belongs to.
    std::vector<Seen> seen;
};

// For loops over what both copies share; the expectations choose by the pointer where the copies
// differ.
constexpr Chooser kBothCopies[] = {&INDITEXT_1, &INDITEXT_01};
const char* nameOf(Chooser c) { return c == &INDITEXT_1 ? "INDITEXT_1" : "INDITEXT_01"; }

// The older copies count at the same 200 columns at which they cut, so they have no empty entries
// at the end. The current count at 90 is checked beside it to keep the two from being merged by
// mistake.
TEST(TemplateListTest, EarlierCopiesCutLinesAt200) {
    // 100 + 1 + 49 characters. At 90 columns the run of "a" is broken inside the word, giving two
    // lines, and with "Zwei.txt" three entries.
    const std::string line150 = std::string(100, 'a') + " " + std::string(49, 'b');
    // 150 + 1 + 99 characters. At 200 the line breaks at the blank into two entries. At 90 it
    // takes four lines, of 90, 60, 90 and 9 characters.
    const std::string line250 = std::string(150, 'a') + " " + std::string(99, 'b');
    struct Case {
        std::string text;
        std::vector<std::string> earlier;
        std::size_t current;  // entries of the current chooser's count at 90 columns
    } cases[] = {
        {line150 + "\r\nZwei.txt\r\n", {line150, "Zwei.txt"}, 3},
        {line250, {std::string(150, 'a'), std::string(99, 'b')}, 4},
        {"A.txt  \r\n\r\nB.txt", {"A.txt", "", "B.txt"}, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(letters::listEntries(c.text, 200, 200), c.earlier);
        EXPECT_EQ(letters::listEntries(c.text).size(), c.current);
    }
}

TEST_F(EarlierChooserTest, PickListOfTheFoldersListFile) {
    // 150 characters make one entry, 250 two; the earlier copy reads "Inditext" + folder letter,
    // the oldest "Inditext.txt".
    const std::string line150 = "T.txt," + std::string(94, 'a') + " " + std::string(49, 'b');
    // 6 + 144 + 1 + 99 characters, cut at the blank: the second entry is the run of "b" alone and
    // no longer begins with a template.
    const std::string line250 = "T.txt," + std::string(144, 'a') + " " + std::string(99, 'b');
    std::filesystem::create_directories(xotr() / "A");
    // Both list files lie in the folder with different contents, so the items shown tell which of
    // them was read.
    writeBytes("A\\InditextA.txt", line150 + "\r\n" + line250 + "\r\n");
    writeBytes("A\\Inditext.txt", "Alt.txt\r\n");
    for (Chooser c : kBothCopies) {
        std::vector<std::string> items;
        gui::script::run([&] {
            // Named with its class, as the list() that writes a file hides it here.
            gui::ListBox* l = PickListTest::list();
            for (int i = 1; i <= l->numItems(); ++i) items.push_back(l->itemText(i));
        });
        gui::script::key(gk::Esc);
        vars::setPublic("cFormName", Value("vorher"));
        EXPECT_FALSE(c(owner_.get(), "A\\", writers_)) << nameOf(c);
        EXPECT_EQ(vars::get("cFormName").strOr(), "vorher");  // the chooser's own, gone with it
        if (c == &INDITEXT_1)
            EXPECT_EQ(items, (std::vector<std::string>{line150, "T.txt," + std::string(144, 'a'), std::string(99, 'b')}));
        else
            EXPECT_EQ(items, std::vector<std::string>{"Alt.txt"});
    }
    EXPECT_TRUE(forms.empty() && letters.empty() && starts.empty());
}

// With only two fields the other settings must be the defaults in both copies. A PNG image needs
// no conversion and exists, so both hand it on alike.
TEST_F(EarlierChooserTest, DefaultsOfATwoFieldLineAndTheContext) {
    writeBytes("F\\Urkunde.txt", "Urkunde");
    writeBytes("F\\Blatt.png", "png");
    for (Chooser c : kBothCopies) {
        EXPECT_TRUE(chooseWith(c, "Urkunde.txt,Blatt.png\r\n")) << nameOf(c);
        ASSERT_EQ(forms.size(), 1u) << nameOf(c);
        const FormArgs& a = forms[0];
        EXPECT_EQ(a.image.strOr(), "F\\Blatt.png");
        EXPECT_EQ(a.font.strOr(), "\"Consolas\", monospace");
        EXPECT_EQ(a.size.strOr(), "12pt");
        EXPECT_EQ(a.margins.strOr(), "1cm 1cm 1cm 2cm");
        EXPECT_EQ(a.lineHeight.strOr(), "0.49cm");
        EXPECT_EQ(a.note.strOr(), "");
        EXPECT_EQ(a.reserved.strOr(), "");
        EXPECT_EQ(a.templateName.strOr(), "F\\Urkunde.txt");
        EXPECT_EQ(a.mailTo.strOr(), "Adresse von Hand eingeben");  // not lower-cased, no key
        EXPECT_EQ(a.subject.strOr(), "Formular für Sterbefall");
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].office, "Musterstadt");
        EXPECT_EQ(seen[0].phone, "Telefon 0123 / 456");
        EXPECT_EQ(seen[0].today, "12.03.2024");
        EXPECT_EQ(seen[0].fill, "PDF");
    }
}

// The town is taken from the letterhead first and then replaced only if the edition is QVRX and
// the system number has a rule. The oldest copy never replaces it.
TEST_F(EarlierChooserTest, OfficeRulesOnlyInTheEarlierCopyAndOnlyWhenOneHolds) {
    writeBytes("F\\T.txt", "Text");
    struct Case {
        const char* edition;
        const char* system;
        const char* earlier;  // the town the earlier copy gives; the oldest keeps the letterhead's
    } cases[] = {
        {"QVRX.EXE", "14", "Zadazavi"},
        {"QVRX.EXE", "3", "Musterstadt"},  // no rule holds: the letterhead's town stays
        {"ANDERS.EXE", "14", "Musterstadt"},
    };
    for (const auto& k : cases) {
        // Edition and system are set together, because neither alone brings in the table's town.
        settings().cProgName.set(k.edition);
        settings().cSystem.set(k.system);
        for (Chooser c : kBothCopies) {
            EXPECT_TRUE(chooseWith(c, "T.txt,,,,,0\r\n")) << nameOf(c);
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].office, c == &INDITEXT_1 ? k.earlier : "Musterstadt") << k.edition << k.system;
        }
    }
}

// The length decides first: fewer than six characters without "@" make a key. A longer text is
// tried as a field of the case record, by the earlier copy only. What matches nothing goes on as
// typed, capitals included.
TEST_F(EarlierChooserTest, MailAddressFromField8) {
    struct Case {
        std::string field8;
        std::string earlier, oldest, cma;
    } cases[] = {
        {"FH001", "friedhof@essen.de", "friedhof@essen.de", ""},
        {"KK", "post@aok.de", "post@aok.de", ""},  // the first key that begins with it
        {"XY9", "XY9", "XY9", ""},                 // not found: the key stays
        {"a@b.de", "a@b.de", "a@b.de", ""},
        {"ANSP_KTOI", " kunde@example.de", "ANSP_KTOI", "ANSP_KTOI"},  // a case field, its value unchanged
        {"Ansp_Ktoi", " kunde@example.de", "Ansp_Ktoi", "Ansp_Ktoi"},
        {"KEINFELD", "KEINFELD", "KEINFELD", ""},
        {"", "", "", ""},  // an empty field is no key
    };
    writeBytes("F\\T.txt", "Text");
    for (const auto& k : cases) {
        for (Chooser c : kBothCopies) {
            // "Betreff" follows field 8, so an empty field 8 still counts as given and replaces
            // the default address by an empty one.
            EXPECT_TRUE(chooseWith(c, "T.txt,,,,,0,," + k.field8 + ",Betreff\r\n")) << nameOf(c) << k.field8;
            ASSERT_EQ(forms.size(), 1u);
            // Only trailing blanks are cut for the comparison. The leading blank of the case field
            // is expected to stay, since these copies do not trim the value.
            EXPECT_EQ(rTrim(forms[0].mailTo.strOr()), c == &INDITEXT_1 ? k.earlier : k.oldest) << nameOf(c) << k.field8;
            EXPECT_EQ(seen[0].cma, c == &INDITEXT_1 ? k.cma : "-") << k.field8;  // the oldest has none
            EXPECT_EQ(forms[0].subject.strOr(), "Betreff");
        }
    }
}

// For the earlier copy the first placeholder and the edition count before the line height. The
// oldest copy looks at the line height alone, so the quoted placeholder gives it no "HTML" route.
// A line height that is no number, "abc", acts like 0.
TEST_F(EarlierChooserTest, RoutesByHeaderNumbersAndEdition) {
    // The filling routine shows in how often it evaluates a placeholder: VARIPOSITION_1 four
    // times, VARIFUNKERSATZ_1 five, the first generation's VARIERSATZ and VARIPOSITION once (their
    // type test gives the value).
    const std::string quoted = "$('',10,20) $(nZaehl++) x";
    const std::string plain = "$(1->NAME) $(nZaehl++) x";
    // With its three numbers this header keeps the QVRX edition out of the first-generation
    // branch: five evaluations, and Shift leads to the letter.
    const std::string three = "$(1->NAME,1200,455,16) $(nZaehl++) x";
    struct Case {
        Chooser chooser;
        std::string edition, templ, lineHeight;
        int modifiers;
        std::string fill;
        // Two routes can agree in fill and writer, so this number is what tells them apart.
        int evaluations;
        int writer;  // 9 or 11: the form writer with that many arguments; 7 the letter writer
    } cases[] = {
        {&INDITEXT_1, "QVRX.EXE", quoted, "0.49cm", shiftBit(), "HTML", 4, 9},
        {&INDITEXT_1, "QVRX.EXE", plain, "0", shiftBit(), "PDF", 1, 9},
        {&INDITEXT_1, "QVRX.EXE", plain, "0.5cm", 0, "PDF", 1, 9},
        {&INDITEXT_1, "QVRX.EXE", three, "0", shiftBit(), "PDF", 5, 7},
        {&INDITEXT_1, "ANDERS.EXE", quoted, "0.49cm", 0, "HTML", 4, 11},
        {&INDITEXT_1, "ANDERS.EXE", quoted, "0", 0, "PDF", 5, 11},
        {&INDITEXT_1, "ANDERS.EXE", "$('') $(nZaehl++) x", "0.49cm", 0, "PDF", 4, 11},
        {&INDITEXT_1, "ANDERS.EXE", plain, "0.5cm", shiftBit(), "PDF", 4, 7},
        {&INDITEXT_01, "QVRX.EXE", quoted, "0.49cm", shiftBit(), "PDF", 4, 7},
        {&INDITEXT_01, "QVRX.EXE", plain, "0", 0, "PDF", 5, 11},
        {&INDITEXT_01, "ANDERS.EXE", quoted, "abc", 0, "PDF", 5, 11},
    };
    // Covers all rounds and is set back before each; otherwise the counts would add up.
    testing::EvaluationCounter counter;
    for (const auto& c : cases) {
        const std::string what = std::string(nameOf(c.chooser)) + " " + c.edition + " " + c.templ + " " + c.lineHeight;
        settings().cProgName.set(c.edition);
        writeBytes("F\\T.txt", c.templ);
        counter.reset();
        // All nine fields are given, so a NIL address or subject at the writer comes from the
        // route and not from a missing field.
        EXPECT_TRUE(chooseWith(c.chooser, "T.txt,,Arial,12pt,1cm," + c.lineHeight + ",Notiz,x@y.de,Betreff\r\n",
                               c.modifiers)) << what;
        ASSERT_EQ(seen.size(), 1u) << what;
        EXPECT_EQ(seen[0].fill, c.fill) << what;
        EXPECT_EQ(counter.count(), c.evaluations) << what;
        ASSERT_EQ(letters.size(), c.writer == 7 ? 1u : 0u) << what;
        ASSERT_EQ(forms.size(), c.writer == 7 ? 0u : 1u) << what;
        if (c.writer == 7) {
            EXPECT_EQ(letters[0].note.strOr(), "Notiz");
            EXPECT_EQ(letters[0].text.strOr().find("$("), std::string::npos) << what;
            continue;
        }
        const FormArgs& a = forms[0];
        // The nine-argument call passes a blank as the eighth argument, the eleven-argument call
        // an empty text.
        EXPECT_EQ(a.reserved.strOr(), c.writer == 9 ? " " : "") << what;
        // The line names an address, but the nine-argument call ends before it.
        EXPECT_EQ(a.mailTo.isNil(), c.writer == 9) << what;
        EXPECT_EQ(a.subject.isNil(), c.writer == 9) << what;
        if (c.writer == 11) {
            EXPECT_EQ(a.subject.strOr(), "Betreff");
        }
        EXPECT_EQ(a.templateName.strOr(), "F\\T.txt");
    }
}

// Both copies give the letter writer the same text and layout. They differ in the image: the
// oldest hands it on as the line names it, Shift or not.
TEST_F(EarlierChooserTest, ShiftSendsTheTextToTheLetterWriter) {
    writeBytes("F\\Brief.txt", "Sehr geehrte Damen und Herren");
    writeBytes("F\\Kopf.png", "png");
    for (Chooser c : kBothCopies) {
        EXPECT_TRUE(chooseWith(c, "Brief.txt,Kopf.png,Arial,11pt,2cm,0,Brief\r\n", shiftBit())) << nameOf(c);
        EXPECT_TRUE(forms.empty());
        ASSERT_EQ(letters.size(), 1u) << nameOf(c);
        const HtmlLetterArgs& a = letters[0];
        EXPECT_EQ(a.text.strOr(), "Sehr geehrte Damen und Herren");
        // Shift drops the image in the earlier copy only.
        EXPECT_EQ(a.background.strOr(), c == &INDITEXT_1 ? "" : "F\\Kopf.png");
        EXPECT_EQ(a.font.strOr(), "Arial");
        EXPECT_EQ(a.size.strOr(), "11pt");
        EXPECT_EQ(a.margins.strOr(), "2cm");
        EXPECT_EQ(a.lineHeight.strOr(), "0");
        EXPECT_EQ(a.note.strOr(), "Brief");
    }
}

// The ending .ODT is a route of its own in the earlier copy and means nothing to the oldest, which
// fills the file like a text template.
TEST_F(EarlierChooserTest, OdtRouteInTheEarlierCopyOnly) {
    writeBytes("F\\Antrag.odt", "odt");
    writeBytes("F\\Bild.jpg", "jpg");
    // The real export is put back for this test, so that its file can be looked for on the disk.
    writers_.exportRecord = letters::ChooserWriters().exportRecord;  // the real mail-merge export
    const auto exported = xotr() / "_DB" / "FEx_BEST.DBF";
    // Shift is held on purpose: the ODT route comes before the choice between form and letter.
    EXPECT_TRUE(chooseWith(&INDITEXT_1, "Antrag.odt,Bild.jpg,Arial,,,0,Antrag,x@y.de,Betreff\r\n", shiftBit()));
    EXPECT_TRUE(std::filesystem::exists(exported));
    ASSERT_EQ(odts.size(), 1u);
    const FormArgs& a = odts[0];
    // The fallback "-" makes a NIL visible. These six arguments must be empty texts, even though
    // the line names a font and an image.
    for (const Value* v : {&a.text, &a.image, &a.font, &a.size, &a.margins, &a.lineHeight}) EXPECT_EQ(v->strOr("-"), "");
    EXPECT_EQ(a.note.strOr(), "Antrag");
    EXPECT_EQ(a.reserved.strOr(), " ");
    EXPECT_EQ(a.templateName.strOr(), "F\\Antrag.odt");
    EXPECT_TRUE(a.mailTo.isNil() && a.subject.isNil());
    EXPECT_TRUE(forms.empty() && letters.empty());
    EXPECT_TRUE(starts.empty());  // the image is not converted on this route

    // The oldest copy knows no ODT route: the template is filled as a text for the form writer.
    std::filesystem::remove(exported);
    EXPECT_TRUE(chooseWith(&INDITEXT_01, "Antrag.odt,Bild.png,Arial,,,0,Antrag\r\n"));
    EXPECT_FALSE(std::filesystem::exists(exported));
    EXPECT_TRUE(odts.empty());
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].templateName.strOr(), "F\\Antrag.odt");
}

// Both copies take a PNG that already lies beside the source and start nothing. The earlier one
// also converts JPG and ODT images and drops a missing image; the oldest hands these three on as
// named.
TEST_F(EarlierChooserTest, ImagesReusedExemptedAndConverted) {
    writeBytes("F\\T.txt", "Text");
    struct Case {
        Chooser chooser;
        std::string image;   // field 2, written under F\ unless it begins "Fehlt"
        std::string png;     // a PNG there before ("" none)
        // Also true in cases where no conversion is expected: if one were started after all, the
        // PNG would be handed on and the case would fail.
        bool pngAppears;     // the conversion leaves F\<stem>.PNG
        std::string handedOn;
        bool converted;
    } cases[] = {
        {&INDITEXT_1, "Bild.jpg", "Bild.PNG", false, "F\\Bild.PNG", false},
        {&INDITEXT_1, "Bild2.jpg", "", true, "F\\Bild2.PNG", true},
        {&INDITEXT_1, "Scan_ORIGINAL.jpg", "", true, "F\\Scan_ORIGINAL.jpg", false},
        {&INDITEXT_1, "original.pdf", "", true, "F\\original.pdf", false},
        {&INDITEXT_1, "Blatt.odt", "", true, "F\\Blatt.PNG", true},
        {&INDITEXT_1, "Blatt2.doc", "Blatt2.PNG", false, "F\\Blatt2.PNG", false},
        {&INDITEXT_1, "Fehlt.png", "", false, "", false},
        {&INDITEXT_01, "Bild3.jpg", "", true, "F\\Bild3.jpg", false},
        {&INDITEXT_01, "Blatt3.pdf", "Blatt3.PNG", false, "F\\Blatt3.PNG", false},
        {&INDITEXT_01, "Blatt4.pdf", "", true, "F\\Blatt4.PNG", true},
        {&INDITEXT_01, "ORIGINAL.PDF", "", true, "F\\ORIGINAL.PDF", false},
        {&INDITEXT_01, "Blatt5.odt", "", true, "F\\Blatt5.odt", false},
        {&INDITEXT_01, "Blatt6.doc", "", false, "F\\Blatt6.doc", true},
        {&INDITEXT_01, "Fehlt.png", "", false, "F\\Fehlt.png", false},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(nameOf(c.chooser)) + " " + c.image;
        // Names beginning with "Fehlt" are left out so that the image is really missing. The other
        // stems differ from case to case because the PNG files stay in the folder.
        if (!c.image.starts_with("Fehlt")) writeBytes("F\\" + c.image, "img");
        if (!c.png.empty()) writeBytes("F\\" + c.png, "png");
        onStart = [&](const std::vector<std::string>& argv) {
            if (c.pngAppears && std::find(argv.begin(), argv.end(), "png") != argv.end())
                writeBytes("F\\" + c.image.substr(0, c.image.find('.')) + ".PNG", "png");
        };
        EXPECT_TRUE(chooseWith(c.chooser, "T.txt," + c.image + "\r\n")) << what;
        ASSERT_EQ(forms.size(), 1u) << what;
        EXPECT_EQ(forms[0].image.strOr(), c.handedOn) << what;
        EXPECT_EQ(started("--convert-to"), c.converted) << what;
        const bool said = std::find(shown.begin(), shown.end(), "F\\" + c.image + " wird in eine PNG_Datei umgewandelt.") !=
                          shown.end();
        EXPECT_EQ(said, c.converted) << what;
        const bool failed = std::find(shown.begin(), shown.end(), "Umwandeln in PNG-Datei hat nicht geklappt!") != shown.end();
        // The failure is reported only after a start that left no PNG. The source is then handed
        // on, as with Blatt6.doc.
        EXPECT_EQ(failed, c.converted && !c.pngAppears) << what;
        // The start's answer is kept, not the argument text.
        EXPECT_EQ(seen[0].xyz, c.converted ? "0" : "") << what;
    }
}

// A folder of one letter would give both copies the same output directory, so this test needs a
// longer name: "Vorlagen\" becomes "V" in one copy and stays whole in the other.
TEST_F(EarlierChooserTest, ConversionWritesIntoTheFolderOfTheCopy) {
    // The earlier copy names the folder letter as the output folder, the oldest the folder itself.
    std::filesystem::create_directories(xotr() / "Vorlagen");
    writeBytes("Vorlagen\\T.txt", "Text");
    writeBytes("Vorlagen\\Blatt.pdf", "pdf");
    for (Chooser c : kBothCopies) {
        EXPECT_TRUE(chooseWith(c, "T.txt,Blatt.pdf\r\n", 0, "Vorlagen\\")) << nameOf(c);
        // The first copy's conversion leaves no PNG, since nothing plays the office suite here.
        // The second copy therefore has to start one as well.
        ASSERT_EQ(starts.size(), 1u) << nameOf(c);
        // The expected command comes from the same table of programs the chooser uses, so the test
        // depends on file and output folder, not on how the office suite is called.
        const std::vector<std::string> expected = os::commandFor(
            os::ProgramRole::OfficeToPng,
            {.file = "C:\\XOTR\\Vorlagen\\Blatt.pdf", .outdir = c == &INDITEXT_1 ? "C:\\XOTR\\V" : "C:\\XOTR\\Vorlagen"});
        EXPECT_EQ(starts[0], expected) << nameOf(c);
    }
}

// Alt opens the list first and the template second, and nothing else. Only the earlier copy gives
// an ODT template to the office suite; the oldest uses the text editor for both.
TEST_F(EarlierChooserTest, AltOpensTheEditorAndReturnsFalse) {
    writeBytes("F\\Brief.txt", "Name $(1->NAME)\r\nweiter");
    writeBytes("F\\Vertrag.odt", "odt");
    writeBytes("F\\InditextF.txt", "");
    writeBytes("F\\Inditext.txt", "");
    // The choosers spell the list file with a small "i" when they open it. The commands are
    // compared exactly here, so the test has to spell it the same way.
    const std::vector<std::string> editList = os::commandFor(os::ProgramRole::TextEditor, {.file = "C:\\XOTR\\F\\inditextF.txt"});
    const std::vector<std::string> editOldList = os::commandFor(os::ProgramRole::TextEditor, {.file = "C:\\XOTR\\F\\inditext.txt"});
    auto edit = [](const char* t) { return os::commandFor(os::ProgramRole::TextEditor, {.file = std::string("C:\\XOTR\\F\\") + t}); };
    auto office = [](const char* t) { return os::commandFor(os::ProgramRole::OfficeOpen, {.file = std::string("C:\\XOTR\\F\\") + t}); };
    const std::string lint = "Nach den Variablen unbedingt einen Leerschritt einbauen!";
    struct Case {
        Chooser chooser;
        const char* templ;
        std::vector<std::vector<std::string>> starts;
        bool linted;
    } cases[] = {
        {&INDITEXT_1, "Brief.txt", {editList, edit("Brief.txt")}, true},
        {&INDITEXT_1, "Vertrag.odt", {editList, office("Vertrag.odt")}, false},
        {&INDITEXT_01, "Brief.txt", {editOldList, edit("Brief.txt")}, true},
        {&INDITEXT_01, "Vertrag.odt", {editOldList, edit("Vertrag.odt")}, false},
    };
    // Counts any export over all cases; the check at the end expects none, the ODT templates
    // included.
    writers_.exportRecord = [this] { ++exports; return true; };
    for (const auto& c : cases) {
        const std::string what = std::string(nameOf(c.chooser)) + " " + c.templ;
        // The image named here does not exist and is a PDF, yet neither a conversion nor a message
        // about it may come up on the edit route.
        EXPECT_FALSE(chooseWith(c.chooser, std::string(c.templ) + ",Bild.pdf,,,,,,,\r\n", altBit())) << what;
        // Compares the whole list of starts, in order, so an additional program would fail too.
        EXPECT_EQ(starts, c.starts) << what;
        EXPECT_EQ(std::find(shown.begin(), shown.end(), lint) != shown.end(), c.linted) << what;
        EXPECT_TRUE(forms.empty() && letters.empty() && odts.empty()) << what;
    }
    EXPECT_EQ(exports, 0);
}

// The older copies share the check of the current chooser. Links are not tried again here, only
// names that are refused for how they are written.
TEST_F(EarlierChooserTest, NamesThatWouldLeaveTheFolderAreRefused) {
    writeBytes("F\\T.txt", "Text");
    writeBytes("Geheim.txt", "geheim");
    struct Case {
        std::string line, name;
    } cases[] = {
        {"..\\Geheim.txt,Bild.png", "..\\Geheim.txt"},
        {"Sub/T.txt", "Sub/T.txt"},
        {"C:T.txt", "C:T.txt"},
        {"T.txt,..\\..\\Bild.pdf", "..\\..\\Bild.pdf"},
    };
    for (const auto& c : cases) {
        for (Chooser ch : kBothCopies) {
            for (int modifiers : {0, altBit()}) {
                EXPECT_FALSE(chooseWith(ch, c.line + "\r\n", modifiers)) << nameOf(ch) << c.line;
                // chooseWith has emptied the messages, so the one expected is the only one of this
                // call.
                EXPECT_EQ(shown, std::vector<std::string>{"Der Formularname \"" + c.name +
                                                          "\" ist als Ordner- und Dateiname nicht zulässig!\r\n"
                                                          "Bitte die Vorlagenliste berichtigen."})
                    << nameOf(ch) << c.line;
                EXPECT_TRUE(starts.empty() && forms.empty() && letters.empty());
            }
        }
    }
    // A blank splits nothing: the programs get their arguments one by one.
    writeBytes("F\\Sterbe urkunde.txt", "Text");
    // A file name with a blank is allowed and must reach the writer in one piece.
    EXPECT_TRUE(chooseWith(&INDITEXT_1, "Sterbe urkunde.txt,,,,,0\r\n"));
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].templateName.strOr(), "F\\Sterbe urkunde.txt");
}

// Here the chooser does not get the recorders but calls the routine registry, so what counts is
// the arguments as they arrive by position.
TEST_F(EarlierChooserTest, WritersAndChoosersByName) {
    // The writers by their registered names: eleven arguments, nine on the ODT route, eight for
    // the letter (the eighth says the text is markup).
    std::vector<std::pair<std::string, std::vector<Value>>> calls;
    // Recorders take the place of the real writers under their names. `name` is copied into each
    // of them, while `calls` is shared and must outlive the registrations.
    for (const char* name : {"HTML_FORM_1", "HTML_BRIEF_1", "ODT_FORM_1"})
        routines::add(name, [&calls, name](Args& a) {
            calls.emplace_back(name, std::vector<Value>(a.values().begin(), a.values().end()));
            return Value(true);
        }, {0, 11, 'L'});
    const letters::ChooserWriters byName = letters::earlierWriters();
    writeBytes("F\\T.txt", "Text");
    writeBytes("F\\V.odt", "odt");
    struct Case {
        std::string line;
        int modifiers;
        std::string writer;
        // Trailing NIL arguments are not passed. On the ODT route address and subject are NIL, and
        // of eleven arguments nine remain.
        std::size_t arguments;
    } cases[] = {
        {"T.txt,,,,,0,Notiz,a@b.de,Betreff", 0, "HTML_FORM_1", 11},
        {"T.txt,,,,,0,Notiz", shiftBit(), "HTML_BRIEF_1", 8},
        {"V.odt,,,,,0,Notiz", 0, "ODT_FORM_1", 9},
    };
    for (const auto& c : cases) {
        calls.clear();
        writeBytes("F\\InditextF.txt", c.line + "\r\n");
        gui::script::run([&] { term::input().setScriptedModifiers(c.modifiers); });
        gui::script::key(gk::Enter);
        EXPECT_TRUE(INDITEXT_1(owner_.get(), "F\\", byName)) << c.line;
        ASSERT_EQ(calls.size(), 1u) << c.line;
        EXPECT_EQ(calls[0].first, c.writer);
        // Checked before the access by position in the next line.
        ASSERT_EQ(calls[0].second.size(), c.arguments);
        // The note is the seventh argument of all three writers, which makes it a good probe for
        // the order.
        EXPECT_EQ(calls[0].second[6].strOr(), "Notiz");
        if (c.writer == "HTML_BRIEF_1") {
            EXPECT_EQ(calls[0].second[7].strOr(), "HTML");
        }
    }
    // The choosers themselves are registered, and not on the pending list.
    term::input().setScriptedModifiers(0);
    for (const char* name : {"INDITEXT_1", "INDITEXT_01"}) {
        EXPECT_TRUE(routines::implemented(name));
        EXPECT_FALSE(routines::pending(name));
        // Queued before the call, as the chooser opens its list even without a dialog.
        gui::script::key(gk::Esc);
        // The fallback is true, so a missing answer would fail; the routine has to return a real
        // false.
        EXPECT_FALSE(routines::call(name, {Value(), Value("F\\")}).logicalOr(true)) << name;
    }
    registerLetterRoutines();  // the real writers again, where they are built
}

}  // namespace
}  // namespace qvrx
