// The template chooser: list files and their lines, the pick-list window, and the routes from
// the chosen line to the writer.
#include "letters/chooser.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "letters/letters_testhelper.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/gui/script.h"
#include "platform/term/input.h"
#include "state/settings.h"
#include "ui/dialog.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;
using letters::FormArgs;
using letters::HtmlLetterArgs;

TEST(TemplateListTest, EntriesFollowTheWordWrap) {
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

TEST(TemplateListTest, FieldsAndTheirDefaults) {
    using V = std::vector<std::string>;
    EXPECT_EQ(letters::listFields("a.txt, b.jpg"), (V{"a.txt", " b.jpg"}));
    EXPECT_EQ(letters::listFields("a.txt,b.jpg,"), (V{"a.txt", "b.jpg"}));
    EXPECT_EQ(letters::listFields("a.txt,,x"), (V{"a.txt", "", "x"}));
    EXPECT_EQ(letters::listFields("1,2,3,4,5,6,7,8,9,10,11").size(), 9u);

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
    EXPECT_EQ(t.imagePath, "A\\");
    EXPECT_EQ(t.lineHeight, "0");
    EXPECT_EQ(t.note, "Notiz");
    EXPECT_EQ(t.subject, "Betreff");
}

TEST(TemplateListTest, MailAddressSources) {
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

class PickListTest : public testing::LetterWriterTest {
protected:
    void SetUp() override {
        LetterWriterTest::SetUp();
        owner_ = AKDIALOG({.parent = nullptr, .pos = {0, 0}, .size = {800, 560}});
        owner_->create();
    }
    void TearDown() override {
        owner_->destroy();
        owner_.reset();
        LetterWriterTest::TearDown();
    }
    static gui::ListBox* list() {
        for (auto& c : gui::topModal()->drawingArea().childList())
            if (auto* l = dynamic_cast<gui::ListBox*>(c.get())) return l;
        return nullptr;
    }
    std::shared_ptr<AKDialog> owner_;
};

TEST_F(PickListTest, WaysToChooseAndToLeave) {
    const std::vector<std::string> entries = {"Erste.txt", "Zweite.txt", "Dritte.txt"};
    struct Case {
        std::function<void()> input;
        int result;
        std::string text;
    } cases[] = {
        {[] { gui::script::key(gk::Enter); }, 1, "Erste.txt"},
        {[] { gui::script::key(gk::fn(10)); }, 1, "Erste.txt"},
        {[] { gui::script::run([] {
             list()->markItem(3);
             gui::postEvent(gui::ev::LbClick, {}, {}, list());
         }); }, 3, "Dritte.txt"},
        {[] { gui::script::key(gk::Esc); }, 0, ""},
        {[] { gui::script::close(); }, 0, "vorher"},
    };
    for (const auto& c : cases) {
        c.input();
        Value text("vorher");
        EXPECT_EQ(LISTBOXFENSTER(entries, owner_.get(), text, 0.9), c.result);
        EXPECT_EQ(text.strOr(), c.text);
        EXPECT_EQ(gui::topModal(), nullptr);
    }
}

TEST_F(PickListTest, SizeFollowsTheOwner) {
    const gui::Size area = owner_->drawingArea().currentSize();
    for (double factor : {0.9, 0.0}) {
        gui::Size seen;
        std::string title;
        std::vector<std::string> items;
        gui::script::run([&] {
            seen = gui::topModal()->currentSize();
            title = gui::topModal()->title;
            for (int i = 1; i <= list()->numItems(); ++i) items.push_back(list()->itemText(i));
        });
        gui::script::key(gk::Esc);
        Value text;
        EXPECT_EQ(LISTBOXFENSTER({"Ä.txt", "B"}, owner_.get(), text, factor), 0);
        EXPECT_EQ(seen.w, int(area.w * (factor == 0 ? 0.6 : factor)));
        EXPECT_EQ(seen.h, int(area.h * 0.8));
        EXPECT_EQ(title, "Wählen Sie eine Formularart aus !    -    (Edit mit ALT-Taste)");
        EXPECT_EQ(items, (std::vector<std::string>{"Ä.txt", "B"}));
    }
}

// The chooser over the case form's folder, its writers recorded.
class ChooserTest : public PickListTest {
protected:
    void SetUp() override {
        PickListTest::SetUp();
        vars::setPublic("cDatver", Value("C:\\XOTR\\"));
        std::filesystem::create_directories(xotr() / "F");
        writers_.form = [this](const FormArgs& a) { forms.push_back(a); return true; };
        writers_.letter = [this](const HtmlLetterArgs& a) { letters.push_back(a); return true; };
        writers_.odt = [this](const FormArgs& a) { odts.push_back(a); return true; };
        writers_.exportRecord = [this] { ++exports; return exportWorks; };
        setCase("ANSP_KTOI", Value(" kunde@example.de "));
    }
    void TearDown() override {
        settings().cProgName.release();
        PickListTest::TearDown();
    }
    void list(const std::string& text) { writeBytes("F\\InditextF.txt", text); }
    // Chooses the first entry (Enter) with the modifiers held.
    bool choose(int modifiers = 0) {
        gui::script::run([modifiers] { term::input().setScriptedModifiers(modifiers); });
        gui::script::key(gk::Enter);
        return INDITEXT_2(owner_.get(), "F\\", writers_);
    }
    bool started(const std::string& arg) const {
        return std::any_of(starts.begin(), starts.end(), [&](const auto& argv) {
            return std::any_of(argv.begin(), argv.end(),
                               [&](const std::string& s) { return lower(s).find(lower(arg)) != std::string::npos; });
        });
    }
    letters::ChooserWriters writers_;
    std::vector<FormArgs> forms, odts;
    std::vector<HtmlLetterArgs> letters;
    int exports = 0;
    bool exportWorks = true;
};

int shiftBit() { return int(term::Modifier::Shift); }
int altBit() { return int(term::Modifier::Alt); }

TEST_F(ChooserTest, EscChoosesNothing) {
    list("Brief.txt\r\n");
    gui::script::key(gk::Esc);
    vars::setPublic("cFormName", Value("alt"));
    EXPECT_FALSE(INDITEXT_2(owner_.get(), "F\\", writers_));
    EXPECT_TRUE(forms.empty() && letters.empty() && odts.empty());
    EXPECT_TRUE(starts.empty());
    EXPECT_EQ(vars::get("cFormName").strOr(), "alt");  // the chooser's own, gone with it
}

TEST_F(ChooserTest, TextTemplateToTheFormWriter) {
    list("Urkunde.txt,Bild.jpg,Arial,10pt,2cm,0,Urkunde,E-Mail\r\n");
    writeBytes("F\\Urkunde.txt", "Name: $(1->NAME) ");
    writeBytes("F\\Bild.jpg", "jpg");
    // The office suite leaves the PNG beside its source.
    onStart = [this](const std::vector<std::string>& argv) {
        if (std::find(argv.begin(), argv.end(), "png") != argv.end()) writeBytes("F\\Bild.PNG", "png");
    };
    EXPECT_TRUE(choose());
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].image.strOr(), "F\\Bild.PNG");
    EXPECT_EQ(forms[0].templateName.strOr(), "F\\Urkunde.txt");
    EXPECT_EQ(forms[0].mailTo.strOr(), "kunde@example.de");
    EXPECT_EQ(forms[0].note.strOr(), "Urkunde");
    EXPECT_EQ(forms[0].subject.strOr(), "Formular für Sterbefall");
    EXPECT_EQ(forms[0].text.strOr().find("$("), std::string::npos);
    EXPECT_TRUE(started("--convert-to"));
    EXPECT_NE(std::find(shown.begin(), shown.end(), "F\\Bild.jpg wird in eine PNG_Datei umgewandelt."), shown.end());
}

TEST_F(ChooserTest, ImagesAndTheirConversion) {
    struct Case {
        std::string image;   // file under F\ ("" none)
        std::string field;   // field 2
        bool pngAppears;
        std::string handedOn;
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
        forms.clear();
        starts.clear();
        if (!c.image.empty()) writeBytes("F\\" + c.image, "img");
        onStart = [&](const std::vector<std::string>& argv) {
            if (c.pngAppears && std::find(argv.begin(), argv.end(), "png") != argv.end())
                writeBytes("F\\" + c.image.substr(0, c.image.find('.')) + ".PNG", "png");
        };
        list("T.txt," + c.field + ",\r\n");
        EXPECT_TRUE(choose());
        ASSERT_EQ(forms.size(), 1u) << c.field;
        EXPECT_EQ(forms[0].image.strOr(), c.handedOn) << c.field;
        EXPECT_EQ(started("--convert-to"), c.converted) << c.field;
    }
}

TEST_F(ChooserTest, ShiftWritesALetterWithoutImage) {
    list("Brief.txt,Bild.png,Arial,12pt,1cm,0\r\n");
    writeBytes("F\\Brief.txt", "Sehr geehrte Damen und Herren");
    writeBytes("F\\Bild.png", "png");
    EXPECT_TRUE(choose(shiftBit()));
    EXPECT_TRUE(forms.empty());
    ASSERT_EQ(letters.size(), 1u);
    EXPECT_EQ(letters[0].background.strOr(), "");
    EXPECT_EQ(letters[0].text.strOr(), "Sehr geehrte Damen und Herren");
}

TEST_F(ChooserTest, OdtRouteAndEditRoute) {
    list("Vertrag.odt,Bild.jpg,,,,,Vertrag\r\n");
    writeBytes("F\\Bild.jpg", "jpg");
    exportWorks = false;
    EXPECT_TRUE(choose());
    EXPECT_EQ(exports, 1);
    ASSERT_EQ(odts.size(), 1u);
    EXPECT_EQ(odts[0].templateName.strOr(), "F\\Vertrag.odt");
    EXPECT_EQ(odts[0].note.strOr(), "Vertrag");
    EXPECT_EQ(odts[0].reserved.strOr(), " ");
    EXPECT_TRUE(odts[0].mailTo.isNil());
    EXPECT_FALSE(started("--convert-to"));
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Daten-Export hat nicht geklappt!"), shown.end());

    odts.clear();
    exports = 0;
    EXPECT_FALSE(choose(altBit()));
    EXPECT_EQ(exports, 0);
    EXPECT_TRUE(odts.empty());
    EXPECT_TRUE(started("InditextF.txt"));
    EXPECT_TRUE(started("Vertrag.odt"));

    // A text template edited: the missing blank after a placeholder is said.
    starts.clear();
    list("Brief.txt\r\n");
    writeBytes("F\\Brief.txt", "Name $(1->NAME)\r\nweiter");
    EXPECT_FALSE(choose(altBit()));
    EXPECT_TRUE(started("Brief.txt"));
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Nach den Variablen unbedingt einen Leerschritt einbauen!"), shown.end());
    EXPECT_TRUE(forms.empty());
}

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
        list("T.txt,,Arial,12pt,1cm," + c.lineHeight + "\r\n");
        writeBytes("F\\T.txt", c.templ);
        std::string fill;
        writers_.form = [&](const FormArgs& a) { fill = vars::get("cAusfuell").strOr(); forms.push_back(a); return true; };
        writers_.letter = [&](const HtmlLetterArgs& a) { fill = vars::get("cAusfuell").strOr(); letters.push_back(a); return true; };
        EXPECT_TRUE(choose(c.modifiers));
        EXPECT_EQ(fill, c.fill) << c.edition << c.templ;
        EXPECT_EQ(letters.size(), c.letter ? 1u : 0u) << c.edition << c.templ;
        EXPECT_EQ(forms.size(), c.letter ? 0u : 1u) << c.edition << c.templ;
    }
}

TEST_F(ChooserTest, EmptyEntryAndContext) {
    list("Lang.txt," + std::string(60, 'x') + " " + std::string(50, 'y') + "\r\n");
    writeBytes("F\\Lang.txt", "Text");
    std::string formName, letter, today;
    gui::script::run([&] {
        for (auto& c : gui::topModal()->drawingArea().childList())
            if (auto* l = dynamic_cast<gui::ListBox*>(c.get())) {
                l->markItem(2);
                gui::postEvent(gui::ev::LbClick, {}, {}, l);
            }
    });
    EXPECT_FALSE(INDITEXT_2(owner_.get(), "F\\", writers_));
    EXPECT_TRUE(forms.empty());

    writers_.form = [&](const FormArgs& a) {
        formName = vars::get("cFormName").strOr();
        letter = vars::get("cFAVp").strOr();
        forms.push_back(a);
        return true;
    };
    EXPECT_TRUE(choose());
    EXPECT_EQ(formName.substr(0, 9), "Lang.txt,");
    EXPECT_EQ(letter, "F");
}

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
        ASSERT_EQ(letters.size(), c.letter ? 1u : 0u) << c.edition << c.templ;
        ASSERT_EQ(forms.size(), c.letter ? 0u : 1u) << c.edition << c.templ;
        if (c.letter) {
            EXPECT_EQ(letters[0].background.strOr(), "V\\VollmachtForm.png");  // handed on although missing
            continue;
        }
        const FormArgs& a = forms[0];
        EXPECT_EQ(office, "V");
        EXPECT_EQ(a.image.strOr(), "V\\VollmachtForm.png");
        EXPECT_EQ(a.templateName.strOr(), "V\\VersDruck.txt");
        EXPECT_EQ(a.margins.strOr(), "0cm 0cm 0cm 0cm");
        EXPECT_EQ(a.lineHeight.strOr(), "0.49cm");
        EXPECT_EQ(a.note.strOr(), "Vers-Anschreiben");
        EXPECT_EQ(a.mailTo.strOr(), "Adresse von Hand eingeben");
        EXPECT_EQ(a.subject.strOr(), "Formular für Sterbefall");
    }
}

// The first-generation choosers, their writers recorded.
class FirstGenerationTest : public ChooserTest {
protected:
    void SetUp() override {
        ChooserTest::SetUp();
        old_.letter = [this](const HtmlLetterArgs& a) { letters.push_back(a); return true; };
        old_.form = [this](const FormArgs& a) { forms.push_back(a); return true; };
        vars::setPublic("oCB", Value(ObjectRef(owner_)));
    }
    void TearDown() override {
        vars::release("oCB");
        ChooserTest::TearDown();
    }
    bool indiform(std::initializer_list<int> answers = {}, int picks = 2, int modifiers = 0) {
        gui::script::run([modifiers] { term::input().setScriptedModifiers(modifiers); });
        for (int i = 0; i < picks; ++i) gui::script::key(gk::Enter);
        LetterWriterTest::answers(answers);
        return INDIFORM(owner_.get(), old_);
    }
    letters::FirstGenerationWriters old_;
};

TEST_F(FirstGenerationTest, InditextLetter) {
    writeBytes("F\\Inditext.txt", "Brief.txt,Logo.png,Arial,11pt,2cm,0,Brief an Kunde,e-mail,Betreff\r\n");
    writeBytes("F\\Brief.txt", "Guten Tag");
    gui::script::key(gk::Enter);
    EXPECT_TRUE(INDITEXT(owner_.get(), "F\\", old_));
    ASSERT_EQ(letters.size(), 1u);
    EXPECT_EQ(letters[0].text.strOr(), "Guten Tag");
    EXPECT_EQ(letters[0].background.strOr(), "Logo.png");  // no folder, not looked for
    EXPECT_EQ(letters[0].font.strOr(), "Arial");
    EXPECT_EQ(letters[0].note.strOr(), "Brief an Kunde");
    EXPECT_TRUE(starts.empty());

    // Without field 2 the writer gets no image; Alt opens list and template in the editor.
    letters.clear();
    writeBytes("F\\Inditext.txt", "Vertrag.odt\r\n");
    gui::script::run([] { term::input().setScriptedModifiers(int(term::Modifier::Alt)); });
    gui::script::key(gk::Enter);
    EXPECT_FALSE(INDITEXT(owner_.get(), "F\\", old_));
    EXPECT_TRUE(letters.empty());
    EXPECT_TRUE(started("inditext.txt"));
    EXPECT_TRUE(started("Vertrag.odt"));
    gui::script::run([] { term::input().setScriptedModifiers(0); });
    gui::script::key(gk::Enter);
    EXPECT_TRUE(INDITEXT(owner_.get(), "F\\", old_));
    ASSERT_EQ(letters.size(), 1u);
    EXPECT_TRUE(letters[0].background.isNil());
}

TEST_F(FirstGenerationTest, IndiformGroups) {
    std::filesystem::create_directories(xotr() / "Indiform" / "Urkunden");
    writeBytes("Indiform\\Urkunden\\Urkunden.txt", "Sterbe.txt,Blatt.png,,,,0\r\n");
    writeBytes("Indiform\\Urkunden\\Sterbe.txt", "Sterbeurkunde");
    writeBytes("Indiform\\Indiform.txt", "Urkunden\r\n");
    EXPECT_TRUE(indiform());
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].text.strOr(), "Sterbeurkunde");
    EXPECT_EQ(forms[0].image.strOr(), "Indiform\\Urkunden\\Blatt.png");
    EXPECT_EQ(forms[0].reserved.strOr(), "Urkunden");         // the group
    EXPECT_EQ(forms[0].templateName.strOr(), "Sterbe.txt,Blatt.png,,,,0");  // the chosen entry

    // A group given with ".txt": the list has that name in the group's folder.
    forms.clear();
    writeBytes("Indiform\\Indiform.txt", "Urkunden.txt\r\n");
    writeBytes("Indiform\\Urkunden\\Geburt.txt", "Geburt");
    writeBytes("Indiform\\Urkunden\\Urkunden.txt", "Geburt.txt,,,,,0\r\n");
    EXPECT_TRUE(indiform());
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0].text.strOr(), "Geburt");
}

TEST_F(FirstGenerationTest, IndiformMissingAndRefusedGroups) {
    std::filesystem::create_directories(xotr() / "Indiform");
    writeBytes("Indiform\\Indiform.txt", "Neu\r\n");
    EXPECT_FALSE(indiform({7}, 1));
    EXPECT_FALSE(std::filesystem::exists(xotr() / "Indiform" / "Neu"));
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Datei C:\\XOTR\\Indiform\\Neu\\Neu.txt existiert nicht!"),
              shown.end());

    // Yes makes the folder; No to "filled" ends the call.
    EXPECT_FALSE(indiform({6, 7}, 1));
    EXPECT_TRUE(std::filesystem::is_directory(xotr() / "Indiform" / "Neu"));

    for (const char* bad : {"..\\..\\Fremd", "C:Fremd", "a/b"}) {
        shown.clear();
        writeBytes("Indiform\\Indiform.txt", std::string(bad) + "\r\n");
        EXPECT_FALSE(indiform({}, 1)) << bad;
        EXPECT_EQ(shown.size(), 1u) << bad;
        EXPECT_TRUE(forms.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(xotr() / "Fremd"));
}

}  // namespace
}  // namespace qvrx
