// Files and template text that someone who can put a file into the shared data directory
// controls, walked over every entry of this folder that reads them: the chooser's read, edit and
// image uses, the direct print, the positioned form's page image, and the substitution itself.
// Each ends without waiting on the file (an open that blocked would hang the test), treats the
// file as missing (or refuses the name with the chooser's message), reads nothing outside the
// data directory, shows at most one box per fill and leaves the program running.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include "letters/chooser.h"
#include "letters/formbuilder.h"
#include "letters/letters_testhelper.h"
#include "letters/templatelang.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/gui/script.h"
#include "platform/os/files.h"
#include "platform/term/input.h"
#include "ui/dialog.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;
namespace gk = term::gkey;

// What lies at a name the list or the template gives.
enum class Hostile {
    LinkOut,      // a link to a file outside the data directory
    Pipe,         // a named pipe (an open for reading would wait for a writer for good)
    Device,       // a link to a device
    LinkAtOpen,   // a plain file when checked, a link out when opened (put in between)
    PipeAtOpen,   // a plain file when checked, a pipe when opened
    DotDot,       // the name leads out through ".."
};
constexpr Hostile kAllHostile[] = {Hostile::LinkOut,    Hostile::Pipe,       Hostile::Device,
                                   Hostile::LinkAtOpen, Hostile::PipeAtOpen, Hostile::DotDot};
const char* nameOf(Hostile h) {
    switch (h) {
        case Hostile::LinkOut: return "link out";
        case Hostile::Pipe: return "pipe";
        case Hostile::Device: return "device";
        case Hostile::LinkAtOpen: return "link put in between check and open";
        case Hostile::PipeAtOpen: return "pipe put in between check and open";
        case Hostile::DotDot: return "..";
    }
    return "";
}

class HostileFilesTest : public testing::LetterWriterTest {
protected:
    void SetUp() override {
        LetterWriterTest::SetUp();
        owner_ = AKDIALOG({.parent = nullptr, .pos = {0, 0}, .size = {800, 560}});
        owner_->create();
        vars::setPublic("cDatver", Value("C:\\XOTR\\"));
        fs::create_directories(xotr() / "F");
        outside_ = xotr().parent_path() / "outside";
        fs::create_directories(outside_);
        std::ofstream(outside_ / "geheim.txt", std::ios::binary) << "GEHEIM $(1->NAME) ";
        std::ofstream(outside_ / "geheim.png", std::ios::binary) << "GEHEIM";
        writers_.form = [this](const letters::FormArgs& a) { forms.push_back(a); return true; };
        writers_.letter = [](const letters::HtmlLetterArgs&) { return true; };
        writers_.odt = [this](const letters::FormArgs& a) { forms.push_back(a); return true; };
        writers_.exportRecord = [] { return true; };
    }
    void TearDown() override {
        os::setInsideOpenHook({});
        owner_->destroy();
        owner_.reset();
        LetterWriterTest::TearDown();
    }

    // Puts the hostile thing at F\<file>; returns the name the list or template gives for it.
    std::string put(Hostile h, const std::string& file) {
        const fs::path at = xotr() / "F" / file;
        std::error_code ec;
        fs::remove(at, ec);
        os::setInsideOpenHook({});
        const fs::path secret = outside_ / (upper(file).ends_with(".TXT") ? "geheim.txt" : "geheim.png");
        switch (h) {
            case Hostile::LinkOut: fs::create_symlink(secret, at); break;
            case Hostile::Pipe: EXPECT_EQ(::mkfifo(at.c_str(), 0600), 0); break;
            case Hostile::Device: fs::create_symlink("/dev/zero", at); break;
            case Hostile::LinkAtOpen:
            case Hostile::PipeAtOpen:
                std::ofstream(at, std::ios::binary) << "harmlos";
                os::setInsideOpenHook([h, at, secret](const fs::path& checked) {
                    if (checked.filename() != at.filename()) return;
                    fs::remove(checked);
                    if (h == Hostile::LinkAtOpen) fs::create_symlink(secret, checked);
                    else ::mkfifo(checked.c_str(), 0600);
                });
                break;
            case Hostile::DotDot: return "..\\..\\outside\\" + std::string(upper(file).ends_with(".TXT") ? "geheim.txt" : "geheim.png");
        }
        return file;
    }
    // Whether the name is refused by the chooser's check (so nothing of the line is used).
    static bool refusedByName(Hostile h) { return h == Hostile::LinkOut || h == Hostile::Device || h == Hostile::DotDot; }

    bool choose(const std::string& line, int modifiers) {
        writeBytes("F\\InditextF.txt", line + "\r\n");
        gui::script::run([modifiers] { term::input().setScriptedModifiers(modifiers); });
        gui::script::key(gk::Enter);
        return INDITEXT_2(owner_.get(), "F\\", writers_);
    }
    // No program was handed a file outside the data directory.
    void expectNothingOutsideStarted() const {
        for (const auto& argv : starts)
            for (const std::string& a : argv) {
                EXPECT_EQ(a.find(outside_.string()), std::string::npos) << a;
                EXPECT_EQ(a.find("/dev/zero"), std::string::npos) << a;  // the device the links name
                EXPECT_EQ(a.find(".."), std::string::npos) << a;
            }
    }
    void expectNothingOutsideRead() const {
        for (const letters::FormArgs& f : forms) EXPECT_EQ(f.text.strOr().find("GEHEIM"), std::string::npos);
    }
    std::string refusal(const std::string& name) const {
        return "Der Formularname \"" + name + "\" ist als Ordner- und Dateiname nicht zulässig!\r\n"
               "Bitte die Vorlagenliste berichtigen.";
    }

    std::shared_ptr<AKDialog> owner_;
    letters::ChooserWriters writers_;
    std::vector<letters::FormArgs> forms;
    fs::path outside_;
};


// The chooser's uses of a list line: the template read (and filled), edited (Alt), and the
// image converted; the direct print's template.
TEST_F(HostileFilesTest, ChooserUsesTreatHostileFilesAsMissing) {
    enum class Use { Read, Edit, Image, DirectPrint };
    for (const Use use : {Use::Read, Use::Edit, Use::Image, Use::DirectPrint}) {
        for (const Hostile h : kAllHostile) {
            SCOPED_TRACE(std::string(nameOf(h)) + ", use " + std::to_string(int(use)));
            forms.clear();
            starts.clear();
            shown.clear();
            boxes_.clear();
            writeBytes("F\\T.txt", "Text $(1->NAME) ");
            const std::string name = put(h, use == Use::Image ? "Bild.jpg" : "Brief.txt");
            bool made = false;
            switch (use) {
                case Use::Read: made = choose(name + ",,,,,0", 0); break;
                case Use::Edit: made = choose(name + ",,,,,0", int(term::Modifier::Alt)); break;
                case Use::Image: made = choose("T.txt," + name + ",,,,0", 0); break;
                case Use::DirectPrint: made = DIREKTDRUCK_2(name, "", "Notiz", "F\\", writers_); break;
            }
            os::setInsideOpenHook({});
            expectNothingOutsideStarted();
            expectNothingOutsideRead();
            EXPECT_LE(boxes_.size(), 1u);
            if (refusedByName(h)) {
                EXPECT_FALSE(made);
                EXPECT_TRUE(forms.empty());
                EXPECT_TRUE(starts.empty());
                EXPECT_EQ(shown, std::vector<std::string>{refusal(name)});
                continue;
            }
            if (use == Use::Edit) {
                // The editor gets the file the check resolved inside the folder; what it held
                // reads as missing (no text, so no word on blanks).
                EXPECT_FALSE(made);
                EXPECT_TRUE(std::any_of(starts.begin(), starts.end(), [&](const auto& argv) {
                    return std::any_of(argv.begin(), argv.end(), [&](const std::string& a) {
                        return a == (fs::weakly_canonical(xotr()) / "F" / "Brief.txt").string();
                    });
                }));
                EXPECT_EQ(std::find(shown.begin(), shown.end(), "Nach den Variablen unbedingt einen Leerschritt einbauen!"),
                          shown.end());
                continue;
            }
            ASSERT_EQ(forms.size(), 1u);
            if (use == Use::Image) {
                // Not handed to the converter: the form goes without the image.
                EXPECT_TRUE(starts.empty());
                EXPECT_EQ(forms[0].image.strOr(), "");
                EXPECT_NE(forms[0].text.strOr().find("Text"), std::string::npos);
            } else {
                // The template reads as missing: an empty text.
                EXPECT_EQ(forms[0].text.strOr(), "");
            }
        }
    }
}

// The first generation's form groups: the group's list file is named by the text of the group
// list; a pipe or a link put there reads as an empty list, without waiting.
TEST_F(HostileFilesTest, GroupListsOfFormGroupsTreatHostileFilesAsMissing) {
    fs::create_directories(xotr() / "Indiform" / "Urkunden");
    writeBytes("Indiform\\Indiform.txt", "Urkunden\r\n");
    writeBytes("Indiform\\Urkunden\\Sterbe.txt", "Sterbeurkunde");
    const fs::path list = xotr() / "Indiform" / "Urkunden" / "Urkunden.txt";
    for (const Hostile h : {Hostile::Pipe, Hostile::LinkAtOpen, Hostile::PipeAtOpen}) {
        SCOPED_TRACE(nameOf(h));
        std::error_code ec;
        fs::remove(list, ec);
        std::ofstream(outside_ / "liste.txt", std::ios::binary) << "../../../outside/geheim.txt,,,,,0\r\n";
        if (h == Hostile::Pipe) ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
        else {
            std::ofstream(list, std::ios::binary) << "Sterbe.txt,,,,,0\r\n";
            os::setInsideOpenHook([&](const fs::path& checked) {
                if (checked.filename() != "Urkunden.txt") return;
                fs::remove(checked);
                if (h == Hostile::LinkAtOpen) fs::create_symlink(outside_ / "liste.txt", checked);
                else ::mkfifo(checked.c_str(), 0600);
            });
        }
        letters::FirstGenerationWriters old;
        int written = 0;
        old.form = [&](const letters::FormArgs&) { return ++written > 0; };
        gui::script::key(gk::Enter);
        gui::script::key(gk::Enter);
        EXPECT_FALSE(INDIFORM(owner_.get(), old));
        os::setInsideOpenHook({});
        gui::script::clear();
        EXPECT_EQ(written, 0);
        expectNothingOutsideStarted();
    }
}

// A positioned form's page image named by the template: a hostile one is neither measured nor
// read; the form is built with the page's default size.
TEST_F(HostileFilesTest, PageImagesOfPositionedFormsTreatHostileFilesAsMissing) {
    for (const Hostile h : kAllHostile) {
        if (h == Hostile::DotDot) continue;  // a name with a folder in it names no page image
        SCOPED_TRACE(nameOf(h));
        boxes_.clear();
        put(h, "Seite1.png");
        PrivateScope scope;
        scope.declare("cAusfuell", Value("PDF"));
        std::string html;
        VARIPOSITION_2("$('Seite1.png') $(1->NAME,100,200) ", html, "Arial", "12pt", "", "0.49cm", "");
        os::setInsideOpenHook({});
        EXPECT_LE(boxes_.size(), 1u);
        EXPECT_EQ(html.find("GEHEIM"), std::string::npos);
        // A link out is refused by its name; the others stand in the form at the default size.
        if (h == Hostile::LinkOut || h == Hostile::Device) {
            EXPECT_EQ(html.find("Seite1.png"), std::string::npos) << html;
            EXPECT_EQ(boxes_.size(), 1u) << html << shown.size() << (shown.empty() ? "" : shown[0]);
        } else {
            EXPECT_NE(html.find("29.7cm"), std::string::npos) << html;
        }
    }
}

// Template text that calls an allowed function with wrong arguments, or names thousands of
// faulty placeholders: each placeholder writes its error value, the program's error block is
// never asked (it could end the program), and every fill shows one box naming the first few.
TEST_F(HostileFilesTest, TemplateTextNeverEndsTheProgramNorFloodsTheScreen) {
    int asked = 0;
    ErrorBlockScope block([&](const ErrorInfo&) {
        ++asked;
        return ErrorAction::Break;
    });
    std::string thousands;
    for (int i = 0; i < 2000; ++i) thousands += "$(1->nmae" + std::to_string(i) + ") ";
    struct Case {
        std::string text;
        int errorValues;
    } cases[] = {
        {"$(OHNEPROMPT()) ", 1},
        {"a $(SUCHEINDATEI('x','y','z')) b ", 1},
        {"$(SUCHEINDATEI(9,'NAME','x')) ", 1},
        {"$(DTOC(CTOD('01.01.2026') - 9999999999999999999)) ", 1},
        {thousands, 2000},
    };
    for (const Case& c : cases) {
        for (const SubstitutionOptions* o : {&kVariersatz, &kVarifunkersatz2, &kVarifunkersatz1}) {
            SCOPED_TRACE(c.text.substr(0, 40));
            boxes_.clear();
            const std::string out = substitutePlaceholders(c.text, *o);
            int errors = 0;
            for (std::size_t at = out.find(kErrorValue); at != std::string::npos;
                 at = out.find(kErrorValue, at + kErrorValue.size()))
                ++errors;
            EXPECT_EQ(errors, c.errorValues);
            EXPECT_EQ(asked, 0);
            ASSERT_EQ(boxes_.size(), 1u);
            EXPECT_EQ(messagesInBoxes(), c.errorValues);
            if (c.errorValues > int(kShownFillMessages)) {
                EXPECT_NE(boxes_[0].find("... und " + std::to_string(c.errorValues - int(kShownFillMessages)) +
                                         " weitere Meldungen"),
                          std::string::npos);
            }
        }
    }
}

}  // namespace
}  // namespace qvrx
