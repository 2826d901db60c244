// The ODT form writer: copies and versions, the PDF route, the compose window, both editions.
#include "letters/odtform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "letters/letters_testhelper.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/expr/vars.h"
#include "platform/os/files.h"
#include "platform/os/programs.h"
#include "platform/term/input.h"
#include "state/settings.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;
using letters::FormArgs;

class OdtFormTest : public testing::LetterWriterTest {
protected:
    void SetUp() override {
        LetterWriterTest::SetUp();
        setCase("AUFTRNR", Value(815));
        fs::create_directories(xotr() / "F");
        writeBytes("F\\Antrag.ODT", "VORLAGE");
        os::setProgramFileName("BESTATT.EXE");
    }
    void TearDown() override {
        os::setProgramFileName("");
        LetterWriterTest::TearDown();
    }
    static FormArgs args(const std::string& templatePath = "F\\Antrag.ODT") {
        FormArgs a;
        a.image = Value("F\\Antrag.png");
        a.note = Value("Antrag");
        a.templateName = Value(templatePath);
        a.mailTo = Value("amt@stadt-essen.de");
        a.subject = Value("Antrag für O'Neill, Hans");
        return a;
    }
    fs::path folder() const { return xotr() / "Scans" / "Dokumente" / "000815" / "Antrag"; }
    std::string copyName(const std::string& date = "12.03.2024") const {
        return (folder() / ("Antrag_000815_" + date + ".odt")).string();
    }
    // Conversions write the PDF in the second they start.
    void convertFresh() {
        onStart = [this](const std::vector<std::string>& argv) {
            if (std::find(argv.begin(), argv.end(), "--convert-to") == argv.end()) return;
            const fs::path copy = argv.back();
            const std::string pdf = "Scans\\Dokumente\\000815\\Antrag\\" + copy.stem().string() + ".pdf";
            writeBytes(pdf, "%PDF");
            const std::int64_t s = clock::hundredthsOfDay() / 100;
            setWriteTime(pdf, clock::today(), int(s / 3600), int(s / 60 % 60), int(s % 60));
        };
    }
    const std::string noteText = "\r\nAntrag: 12.03.2024, Frau Dr. Erika Schmidt, Lindenweg 4, 45127 Essen";
};

TEST_F(OdtFormTest, TheTemplateIsCopiedAndOpened) {
    for (const char* path : {"F\\Antrag.ODT", "F\\Antrag.odt"}) {
        fs::remove_all(xotr() / "Scans");
        starts.clear();
        answers({7});  // no mail
        ASSERT_TRUE(ODT_FORM_2(args(path))) << path;
        EXPECT_EQ(fileBytes("Scans\\Dokumente\\000815\\Antrag\\Antrag_000815_12.03.2024.odt"), "VORLAGE");
        EXPECT_EQ(starts, std::vector<std::vector<std::string>>{
                              os::commandFor(os::ProgramRole::OfficeOpen, {.file = copyName()})});
        EXPECT_EQ(shown, std::vector<std::string>{"Ggf. vorher ausfüllen und dann:\r\nmailen = Ja --- abbrechen = NEIN"});
        shown.clear();
    }
    EXPECT_EQ(memo(), "");  // the mail was declined: no note
}

TEST_F(OdtFormTest, AnEarlierFilledCopySurvivesAnswerNo) {
    fs::create_directories(folder());
    writeBytes("Scans\\Dokumente\\000815\\Antrag\\Antrag_000815_01.03.2024.odt", "alt");
    setWriteTime("Scans\\Dokumente\\000815\\Antrag\\Antrag_000815_01.03.2024.odt", makeDate(2024, 3, 1), 9, 0, 0);
    writeBytes("Scans\\Dokumente\\000815\\Antrag\\Antrag_000815_05.03.2024.odt", "AUSGEFÜLLT");
    setWriteTime("Scans\\Dokumente\\000815\\Antrag\\Antrag_000815_05.03.2024.odt", makeDate(2024, 3, 5), 9, 0, 0);
    answers({7, 7});
    ASSERT_TRUE(ODT_FORM_2(args()));
    EXPECT_EQ(shown.front(), "Soll sie heute nochmal erzeugt werden?");
    EXPECT_EQ(fileBytes("Scans\\Dokumente\\000815\\Antrag\\Antrag_000815_05.03.2024.odt"), "VORLAGE");
    EXPECT_EQ(fileBytes("Scans\\Dokumente\\000815\\Antrag\\Antrag_000815_05.03.2024.odt.bak"), "AUSGEFÜLLT");
    EXPECT_EQ(fileBytes("Scans\\Dokumente\\000815\\Antrag\\Antrag_000815_01.03.2024.odt"), "alt");
    EXPECT_FALSE(fs::exists(copyName()));
    EXPECT_EQ(starts.back(), os::commandFor(os::ProgramRole::OfficeOpen, {.file = copyName("05.03.2024")}));
}

TEST_F(OdtFormTest, TodaysCopyIsOverwrittenOnlyAfterItsCreationTime) {
    answers({7});
    ASSERT_TRUE(ODT_FORM_2(args()));
    const auto entries = os::listDirectory(copyName());
    ASSERT_EQ(entries.size(), 1u);
    if (entries[0].createTime.empty()) GTEST_SKIP() << "the file system records no creation time";
    // At midnight the copy made today lies ahead: the writer ends without asking.
    clock::setFake(clock::today(), 0);
    shown.clear();
    EXPECT_FALSE(ODT_FORM_2(args()));
    EXPECT_TRUE(shown.empty());
}

TEST_F(OdtFormTest, WithCtrlThePdfIsShownWhenFresh) {
    term::input().setScriptedModifiers(int(term::Modifier::Ctrl));
    convertFresh();
    answers({7});
    ASSERT_TRUE(ODT_FORM_2(args()));
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0], os::commandFor(os::ProgramRole::OfficeToPdf, {.file = copyName(), .outdir = folder().string()}));
    EXPECT_EQ(starts[1], os::commandFor(os::ProgramRole::PdfViewer, {.file = (folder() / "Antrag_000815_12.03.2024.pdf").string()}));

    // A PDF of an earlier second, which no conversion refreshes.
    onStart = {};
    setWriteTime("Scans\\Dokumente\\000815\\Antrag\\Antrag_000815_12.03.2024.pdf", clock::today(), 9, 0, 0);
    starts.clear();
    shown.clear();
    answers({6, 7});
    ASSERT_TRUE(ODT_FORM_2(args()));
    EXPECT_EQ(shown[1], "Achtung: Die PDF-DAtei ist vermutlich von einem früheren Fall!");
    EXPECT_EQ(starts.size(), 1u);
}

TEST_F(OdtFormTest, TheComposeWindowGetsOneArgument) {
    convertFresh();
    answers({6});
    std::filesystem::create_directories(xotr() / "F");
    writeBytes("F\\Body.txt", "Guten Tag,\r\nanbei 'das' Formular, bitte.");
    ASSERT_TRUE(ODT_FORM_2(args()));
    const auto compose = os::commandFor(os::ProgramRole::MailCompose,
                                        {.to = "amt@stadt-essen.de",
                                         .subject = "Antrag für O'Neill, Hans",
                                         .body = "Guten Tag,\r\nanbei 'das' Formular, bitte.",
                                         .attachment = "C:\\XOTR\\Scans\\Dokumente\\000815\\Antrag\\Antrag_000815_12.03.2024.pdf"});
    ASSERT_EQ(starts.size(), 3u);  // the word processor, the conversion for the mail, the client
    EXPECT_EQ(starts[2], compose);
    const std::string& text = starts[2].back();
    EXPECT_NE(text.find("subject='Antrag für O’Neill, Hans'"), std::string::npos) << text;
    EXPECT_NE(text.find("body='Guten Tag,\r\nanbei ’das’ Formular, bitte.'"), std::string::npos) << text;
    EXPECT_NE(text.find("Antrag_000815_12.03.2024.pdf"), std::string::npos) << text;
    EXPECT_EQ(memo(), noteText);
}

TEST_F(OdtFormTest, TheEditionSwitch) {
    struct Case {
        const char *programFile, *setting;
        bool asks, noted;
    } cases[] = {
        {"QVRX.EXE", "", false, true},         // by the program's file name
        {"BESTATT.EXE", "QVRX.EXE", false, true},  // by the settings
        {"QVRX.EXE", "BESTATT.EXE", true, false},
        {"BESTATT.EXE", "qvrx", false, false},    // "QVRX" without ".EXE": no mail, no note
    };
    for (const auto& c : cases) {
        fs::remove_all(xotr() / "Scans");
        setCase("NOTIZ", Value(""));
        os::setProgramFileName(c.programFile);
        settings().cProgName.set(c.setting);
        shown.clear();
        if (c.asks) answers({7});
        ASSERT_TRUE(ODT_FORM_2(args())) << c.programFile << " " << c.setting;
        EXPECT_EQ(shown.empty(), !c.asks) << c.programFile << " " << c.setting;
        EXPECT_EQ(memo(), c.noted ? noteText : "") << c.programFile << " " << c.setting;
    }
    settings().cProgName.release();
}

}  // namespace
}  // namespace qvrx
