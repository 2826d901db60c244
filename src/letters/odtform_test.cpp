// The ODT form writers: copies and versions, the PDF route, the compose window, both editions;
// the earlier writer ODT_FORM_1 where it differs.
#include "letters/odtform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/stat.h>

#include "data/data_testhelper.h"
#include "letters/letters_testhelper.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/script.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/os/lockmap.h"
#include "platform/os/nowait_testhelper.h"
#include "platform/os/programs.h"
#include "platform/term/input.h"
#include "state/settings.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;
using letters::FormArgs;

// Drives the ODT form writers with a faked clock, scripted box answers and recorded program
// starts. The base fixture collects the command lines in starts and the box texts in shown, and
// calls onStart with a command line when a program is started. The standard case is order 815 on
// 12.03.2024 with a template holding "VORLAGE", in the edition that asks whether to mail, so a run
// that gets that far needs an answer for that question as its last.
class OdtFormTest : public testing::LetterWriterTest {
protected:
    void SetUp() override {
        LetterWriterTest::SetUp();
        // Becomes the folder "000815", since the writer pads the order number to six digits.
        setCase("AUFTRNR", Value(815));
        fs::create_directories(xotr() / "F");
        writeBytes("F\\Antrag.ODT", "VORLAGE");
        os::setProgramFileName("BESTATT.EXE");
    }
    void TearDown() override {
        os::setProgramFileName("");
        LetterWriterTest::TearDown();
    }
    // The first letter of the image text, "F", names the folder whose Body.txt gives the mail
    // body. The apostrophe in the subject matters to the compose text, which sets its parts in
    // apostrophes.
    static FormArgs args(const std::string& templatePath = "F\\Antrag.ODT") {
        FormArgs a;
        a.image = Value("F\\Antrag.png");
        a.note = Value("Antrag");
        a.templateName = Value(templatePath);
        a.mailTo = Value("amt@stadt-essen.de");
        a.subject = Value("Antrag für O'Neill, Hans");
        return a;
    }
    // The last part is the form name: "F\Antrag.ODT" loses ".ODT" and then its first two
    // characters.
    fs::path folder() const { return xotr() / "Scans" / "Dokumente" / "000815" / "Antrag"; }
    std::string copyName(const std::string& date = "12.03.2024") const {
        return (folder() / ("Antrag_000815_" + date + ".odt")).string();
    }
    // Conversions write the PDF in the second they start.
    void convertFresh() {
        // Plays the converter: it acts on command lines with "--convert-to" alone and takes the
        // copy's path from their last argument. In a test that leaves this out, the conversion
        // starts but writes no PDF.
        onStart = [this](const std::vector<std::string>& argv) {
            if (std::find(argv.begin(), argv.end(), "--convert-to") == argv.end()) return;
            const fs::path copy = argv.back();
            const std::string pdf = "Scans\\Dokumente\\000815\\Antrag\\" + copy.stem().string() + ".pdf";
            writeBytes(pdf, "%PDF");
            // The PDF gets the time of the faked clock, not the real one, so that it counts as
            // fresh. At 23:59:59 the clock gives 8639900 hundredths, so s is 86399 and splits into
            // 23, 59 and 59.
            const std::int64_t s = clock::hundredthsOfDay() / 100;
            setWriteTime(pdf, clock::today(), int(s / 3600), int(s / 60 % 60), int(s % 60));
        };
    }
    // The only version of the form, of that date, as the user filled it in: its ODT and PDF
    // (names below the installation directory).
    std::pair<std::string, std::string> filledVersion(const std::string& date) {
        // Clears the versions of an earlier round; a newer one left there would be taken instead
        // of this one.
        fs::remove_all(xotr() / "Scans");
        fs::create_directories(folder());
        const std::string stem = "Scans\\Dokumente\\000815\\Antrag\\Antrag_000815_" + date;
        writeBytes(stem + ".odt", "AUSGEFÜLLT");
        writeBytes(stem + ".pdf", "%PDF ausgefüllt");
        return {stem + ".odt", stem + ".pdf"};
    }
    // The names in the form's folder, sorted.
    std::vector<std::string> folderNames() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The line break, the label from args, the faked day and the client of the base fixture's
    // case. A test that expects exactly this must start from an empty memo.
    const std::string noteText = "\r\nAntrag: 12.03.2024, Frau Dr. Erika Schmidt, Lindenweg 4, 45127 Essen";
};

// Sets 8639900 hundredths, 23:59:59 of the faked day. Files get their creation time from the real
// clock, and the writer overwrites today's copy only when the faked time is later, so a test that
// runs it twice on one day calls this in between.
void lateInTheDay() { clock::setFake(clock::today(), 23 * 360000 + 59 * 6000 + 59 * 100); }

TEST_F(OdtFormTest, TheTemplateIsCopiedAndOpened) {
    // Both spellings must give the form name "Antrag": the extension is searched in capitals.
    for (const char* path : {"F\\Antrag.ODT", "F\\Antrag.odt"}) {
        // Without this the second round would find today's copy and ask whether to overwrite it.
        fs::remove_all(xotr() / "Scans");
        starts.clear();
        // Answers are the result numbers of the message box, 7 for No and 6 for Yes.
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

// Two earlier versions: the writer must offer the newest, and No opens it as it is. That answer
// skips both the backup and the template copy, so the folder afterwards holds the same two names.
TEST_F(OdtFormTest, AnEarlierFilledCopySurvivesAnswerNo) {
    fs::create_directories(folder());
    writeBytes("Scans\\Dokumente\\000815\\Antrag\\Antrag_000815_01.03.2024.odt", "alt");
    setWriteTime("Scans\\Dokumente\\000815\\Antrag\\Antrag_000815_01.03.2024.odt", makeDate(2024, 3, 1), 9, 0, 0);
    writeBytes("Scans\\Dokumente\\000815\\Antrag\\Antrag_000815_05.03.2024.odt", "AUSGEFÜLLT");
    setWriteTime("Scans\\Dokumente\\000815\\Antrag\\Antrag_000815_05.03.2024.odt", makeDate(2024, 3, 5), 9, 0, 0);
    answers({7, 7});
    ASSERT_TRUE(ODT_FORM_2(args()));
    EXPECT_EQ(shown.front(), "Soll sie heute nochmal erzeugt werden?");
    EXPECT_EQ(fileBytes("Scans\\Dokumente\\000815\\Antrag\\Antrag_000815_05.03.2024.odt"), "AUSGEFÜLLT");
    EXPECT_EQ(fileBytes("Scans\\Dokumente\\000815\\Antrag\\Antrag_000815_01.03.2024.odt"), "alt");
    EXPECT_FALSE(fs::exists(copyName()));
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"Antrag_000815_01.03.2024.odt", "Antrag_000815_05.03.2024.odt"}));
    EXPECT_EQ(starts.back(), os::commandFor(os::ProgramRole::OfficeOpen, {.file = copyName("05.03.2024")}));
}

// Keeping to the earlier copy must leave no copy under the new date. If the 11th left one, the
// 12th would take that as the newest and the filled one would be passed over.
TEST_F(OdtFormTest, TwoAnswersNoOnTwoDaysKeepTheFilledCopy) {
    for (auto writer : {&ODT_FORM_2, &ODT_FORM_1}) {
        fs::remove_all(xotr() / "Scans");
        clock::setFake(makeDate(2024, 3, 10), 9 * 360000);
        answers({7});  // no mail
        ASSERT_TRUE(writer(args()));
        const std::string copy = "Scans\\Dokumente\\000815\\Antrag\\Antrag_000815_10.03.2024.odt";
        EXPECT_EQ(fileBytes(copy), "VORLAGE");
        writeBytes(copy, "AUSGEFÜLLT");
        setWriteTime(copy, makeDate(2024, 3, 10), 10, 0, 0);
        for (int d : {11, 12}) {
            clock::setFake(makeDate(2024, 3, d), 9 * 360000);
            starts.clear();
            shown.clear();
            answers({7, 7});  // keep to the earlier copy, no mail
            ASSERT_TRUE(writer(args())) << d;
            EXPECT_EQ(shown.front(), "Soll sie heute nochmal erzeugt werden?") << d;
            EXPECT_EQ(fileBytes(copy), "AUSGEFÜLLT") << d;
            EXPECT_EQ(starts.front(), os::commandFor(os::ProgramRole::OfficeOpen, {.file = copyName("10.03.2024")})) << d;
        }
        EXPECT_EQ(folderNames(), std::vector<std::string>{"Antrag_000815_10.03.2024.odt"});
    }
}

// Overwriting takes three steps in order: the question, the backup of the old contents, then the
// template copy. The second run shows it by the contents of both files.
TEST_F(OdtFormTest, TodaysCopyOverwrittenAfterYesIsKeptBesideIt) {
    answers({7});
    ASSERT_TRUE(ODT_FORM_2(args()));
    writeBytes("Scans\\Dokumente\\000815\\Antrag\\Antrag_000815_12.03.2024.odt", "AUSGEFÜLLT");
    lateInTheDay();
    answers({6, 7});
    ASSERT_TRUE(ODT_FORM_2(args()));
    EXPECT_EQ(fileBytes("Scans\\Dokumente\\000815\\Antrag\\Antrag_000815_12.03.2024.odt"), "VORLAGE");
    // The copy's full name, then date and time of the faked clock with points in the time, then
    // ".bak"; the time is the one lateInTheDay sets.
    const std::string backup = "Antrag_000815_12.03.2024.odt.12.03.2024_23.59.59.bak";
    EXPECT_EQ(folderNames(), (std::vector<std::string>{"Antrag_000815_12.03.2024.odt", backup}));
    EXPECT_EQ(fileBytes("Scans\\Dokumente\\000815\\Antrag\\" + backup), "AUSGEFÜLLT");
}

TEST_F(OdtFormTest, TodaysCopyIsOverwrittenOnlyAfterItsCreationTime) {
    answers({7});
    ASSERT_TRUE(ODT_FORM_2(args()));
    const auto entries = os::listDirectory(copyName());
    ASSERT_EQ(entries.size(), 1u);
    // An empty creation time sorts before any time of day, so the writer would ask instead of
    // ending.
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

    // A PDF of an earlier second, which no conversion refreshes. Today's copy now stands: the
    // clock goes past its creation (a real time of day) so that it may be written over.
    lateInTheDay();
    // From here on a conversion leaves the PDF of the first run, set back to nine o'clock, as it
    // is.
    onStart = {};
    setWriteTime("Scans\\Dokumente\\000815\\Antrag\\Antrag_000815_12.03.2024.pdf", clock::today(), 9, 0, 0);
    starts.clear();
    shown.clear();
    answers({6, 7});
    ASSERT_TRUE(ODT_FORM_2(args()));
    EXPECT_EQ(shown[1], "Achtung: Die PDF-DAtei ist vermutlich von einem früheren Fall!");
    EXPECT_EQ(starts.size(), 1u);
}

// Yes to the mail converts the copy even without Ctrl, which makes the conversion the second
// start. Then the client gets address, subject, body and attachment as one text.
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
    // commandFor takes the plain apostrophe and writes "’" in its place, since a plain one would
    // end the quoted part too soon.
    EXPECT_NE(text.find("subject='Antrag für O’Neill, Hans'"), std::string::npos) << text;
    EXPECT_NE(text.find("body='Guten Tag,\r\nanbei ’das’ Formular, bitte.'"), std::string::npos) << text;
    EXPECT_NE(text.find("Antrag_000815_12.03.2024.pdf"), std::string::npos) << text;
    EXPECT_EQ(memo(), noteText);
}

// The edition name decides twice: with "QVRX" in it the mail is left out, and then "QVRX.EXE" is
// needed for the note. Rows two and three show that a name in the settings goes before the
// program's file name.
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
        // The memo is compared as a whole, so the note of the row before must go.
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

// The earlier writer by name, as the earlier choosers call it, with the eleven arguments.
bool earlierByName(const FormArgs& a) {
    // The arguments go by position, so their order is fixed: image is second, note seventh, then
    // template, address and subject from ninth to eleventh. The routine table gives back a general
    // value, which is turned into a bool.
    return routines::call("ODT_FORM_1", {a.text, a.image, a.font, a.size, a.margins, a.lineHeight, a.note, a.reserved,
                                         a.templateName, a.mailTo, a.subject})
        .logical();
}

// The clock just before midnight: every copy made in the test lies earlier in the day.
// The template copied is the data directory's file that was checked, opened once and copied from
// that open file: on one drive and with the data on another drive (where the installation
// directory may hold a file of the same name), whatever lies at the name or is put there between
// the check and the copy. A refused template is said and nothing is copied, without waiting.
TEST_F(OdtFormTest, WritersCopyOnlyTheCheckedTemplateOfTheDataDirectory) {
    std::ofstream(driveC() / "geheim.odt", std::ios::binary) << "GEHEIM";
    // The first three stand at the template's name before the call; the last two are put there by
    // the hook, after the check and before the opening.
    enum class Put { Template, LinkOut, Pipe, LinkAtOpen, PipeAtOpen };
    struct Case {
        const char* what;
        Put put;
        bool copied;
    } cases[] = {
        {"the template", Put::Template, true},
        {"a link leading out", Put::LinkOut, false},
        {"a pipe", Put::Pipe, false},
        {"a link put in between check and copy", Put::LinkAtOpen, false},
        {"a pipe put in between check and copy", Put::PipeAtOpen, false},
    };
    for (const bool otherDrive : {false, true}) {
        const fs::path data = otherDrive ? driveC() / "netz" / "XOTR" : xotr();
        if (otherDrive) {
            fs::create_directories(data / "F");
            os::setDrive('T', driveC() / "netz");
            // The writer builds source and target from cDatver, so this moves the template and the
            // case folder to T: together.
            vars::setPublic("cDatver", Value("T:\\XOTR\\"));
        }
        const std::string dataDir = otherDrive ? "T:\\XOTR\\" : "C:\\XOTR\\";
        const fs::path named = data / "F" / "Antrag.ODT";
        for (const auto& c : cases) {
            for (auto writer : {&ODT_FORM_2, &earlierByName}) {
                SCOPED_TRACE(std::string(c.what) + (otherDrive ? ", data on T:" : ", data on C:"));
                fs::remove_all(data / "Scans");
                // Removes the entry itself, not what a link leads to. With a link left over,
                // writing the template below would change "geheim.odt", and a leftover pipe would
                // make it wait for a reader.
                fs::remove(named);
                // The installation directory's file of the same name is never the one copied.
                if (otherDrive) std::ofstream(xotr() / "F" / "Antrag.ODT", std::ios::binary) << "INSTALLATION";
                // Each possible source has its own contents, so the bytes of the copy tell where
                // they came from: "DATEN" is the one right answer.
                std::ofstream(named, std::ios::binary) << "DATEN";
                if (c.put == Put::LinkOut) {
                    fs::remove(named);
                    fs::create_symlink(driveC() / "geheim.odt", named);
                }
                if (c.put == Put::Pipe) {
                    fs::remove(named);
                    // Opening a pipe for reading waits for someone to write to it, and nobody does
                    // here, so a plain open would hang.
                    ASSERT_EQ(::mkfifo(named.c_str(), 0600), 0);
                }
                // Called with the checked path just before the file is opened; the swap happens in
                // that gap. The lambda refers to locals of this round, so it is taken out again
                // right after the call.
                os::setInsideOpenHook([&](const fs::path& checked) {
                    if (c.put != Put::LinkAtOpen && c.put != Put::PipeAtOpen) return;
                    fs::remove(checked);
                    if (c.put == Put::LinkAtOpen) fs::create_symlink(driveC() / "geheim.odt", checked);
                    else ::mkfifo(checked.c_str(), 0600);
                });
                starts.clear();
                shown.clear();
                answers({7});  // no mail
                const bool made = writer(args("F\\Antrag.ODT"));
                os::setInsideOpenHook({});
                const fs::path copy = data / "Scans" / "Dokumente" / "000815" / "Antrag" / "Antrag_000815_12.03.2024.odt";
                EXPECT_EQ(made, c.copied);
                if (c.copied) {
                    std::ifstream in(copy, std::ios::binary);
                    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "DATEN");
                    continue;
                }
                EXPECT_FALSE(fs::exists(copy));
                EXPECT_TRUE(starts.empty());
                ASSERT_FALSE(shown.empty());
                EXPECT_EQ(shown.front(), "Die Vorlage " + dataDir + "F\\Antrag.ODT kann nicht nach " + dataDir +
                                             "Scans\\Dokumente\\000815\\Antrag\\Antrag_000815_12.03.2024.odt kopiert werden!");
                fs::remove(named);
            }
        }
    }
    EXPECT_EQ(memo(), "");
}

// Today's copy is made only as a regular file inside the case's folder: a link at its name (to a
// table of the data directory, to a file outside, dangling) or a pipe there is replaced by the
// copy, after the question where a file seems to be there, and nothing is read through it into a
// backup; a case or form folder that is a link gets nothing, and the user is told. No table of
// the data directory and nothing outside changes.
TEST_F(OdtFormTest, TheCopyIsMadeOnlyAsARegularFileInsideTheCaseFolder) {
    // mkdtemp replaces the six X in place, so the text must be writable; the new directory lies
    // apart from the mapped drives and serves as the outside.
    std::string pattern = (fs::temp_directory_path() / "qvrx-draussen-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path outside = pattern;
    const fs::path secret = outside / "geheim.odt";
    const fs::path nowhere = outside / "nirgends.odt";
    const fs::path table = xotr() / "BEST.DBF";
    // LinkInside to Pipe stand at the name of today's copy, the three folder kinds one or two
    // levels above it.
    enum class Plant { LinkInside, LinkOutside, Dangling, Pipe, CaseFolderInside, CaseFolderOutside, FormFolderOutside };
    struct Case {
        const char* what;
        Plant plant;
        std::vector<int> answers;  // overwrite?, mail?
        bool made;
    } cases[] = {
        {"a link to a table", Plant::LinkInside, {6, 7}, true},
        {"a link outside", Plant::LinkOutside, {6, 7}, true},
        {"a dangling link", Plant::Dangling, {7}, true},
        {"a pipe", Plant::Pipe, {7}, true},
        {"the case folder a link to the data directory", Plant::CaseFolderInside, {}, false},
        {"the case folder a link outside", Plant::CaseFolderOutside, {}, false},
        {"the form folder a link outside", Plant::FormFolderOutside, {}, false},
    };
    const fs::path caseFolder = xotr() / "Scans" / "Dokumente" / "000815";
    // Reads by real path, since fileBytes takes names below the installation directory. A missing
    // file reads as empty text.
    const auto bytesAt = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const auto& c : cases) {
        for (auto writer : {&ODT_FORM_2, &earlierByName}) {
            SCOPED_TRACE(c.what);
            // remove_all deletes the planted links and does not follow them, so a case folder
            // linked to the data directory does not take that directory along.
            fs::remove_all(xotr() / "Scans");
            fs::remove_all(outside);
            fs::create_directories(outside / "ordner");
            std::ofstream(secret, std::ios::binary) << "GEHEIM";
            std::ofstream(table, std::ios::binary) << "TABELLE";
            const fs::path copy = copyName();
            switch (c.plant) {
                case Plant::LinkInside: fs::create_directories(folder()); fs::create_symlink(table, copy); break;
                case Plant::LinkOutside: fs::create_directories(folder()); fs::create_symlink(secret, copy); break;
                case Plant::Dangling: fs::create_directories(folder()); fs::create_symlink(nowhere, copy); break;
                case Plant::Pipe: fs::create_directories(folder()); ASSERT_EQ(::mkfifo(copy.c_str(), 0600), 0); break;
                case Plant::CaseFolderInside:
                    fs::create_directories(caseFolder.parent_path());
                    // Following this link, the form folder would become "Antrag" in the data
                    // directory itself, which is looked for below.
                    fs::create_directory_symlink(xotr(), caseFolder);
                    break;
                case Plant::CaseFolderOutside:
                    fs::create_directories(caseFolder.parent_path());
                    fs::create_directory_symlink(outside / "ordner", caseFolder);
                    break;
                case Plant::FormFolderOutside:
                    fs::create_directories(caseFolder);
                    fs::create_directory_symlink(outside / "ordner", folder());
                    break;
            }
            // A link to a file counts as today's copy, and the time comparison must pass before
            // the question can come.
            lateInTheDay();
            starts.clear();
            shown.clear();
            // The dangling link and the pipe do not count as a file, so those rows have no answer
            // for overwriting; the folder rows stop before any question.
            for (const int answer : c.answers) gui::script::answerMessageBox(answer);
            bool made = false;
            // A pipe would block a plain open, so the call must be seen to end; made is set from
            // inside.
            EXPECT_TRUE(os::finishesWithoutWaiting([&] { made = writer(args()); }, {copy}));
            EXPECT_EQ(made, c.made);
            // Nothing outside and no table of the data directory changed.
            EXPECT_EQ(bytesAt(table), "TABELLE");
            EXPECT_EQ(bytesAt(secret), "GEHEIM");
            EXPECT_FALSE(fs::exists(nowhere));
            EXPECT_TRUE(fs::is_empty(outside / "ordner"));
            EXPECT_FALSE(fs::exists(xotr() / "Antrag"));
            // symlink_status looks at the entry itself; status would follow a link and report the
            // file behind it as regular.
            if (c.made) {
                // The program's own copy where it belongs, and nothing beside it.
                EXPECT_EQ(fs::symlink_status(copy).type(), fs::file_type::regular);
                EXPECT_EQ(bytesAt(copy), "VORLAGE");
                // No ".bak" either: the contents behind a link are not kept as a backup of the
                // copy.
                EXPECT_EQ(folderNames(), std::vector<std::string>{copy.filename().string()});
            } else {
                ASSERT_FALSE(shown.empty());
                EXPECT_EQ(shown.front(), "Der Ordner C:\\XOTR\\Scans\\Dokumente\\000815\\Antrag kann nicht erzeugt werden!");
                EXPECT_TRUE(starts.empty());
            }
        }
    }
    fs::remove_all(outside);
}

// The first row ends at the question about today's copy; the second goes on with the earlier one.
// In neither may the PDF, the copy or the list of names change.
TEST_F(OdtFormTest, EarlierWriterKeepsWhatTheUserFilledIn) {
    struct Case {
        const char* date;  // of the copy the user filled in
        bool result;
        std::vector<int> answers;
    } cases[] = {
        // today's copy, not overwritten: the writer ends, nothing changes
        {"12.03.2024", false, {7}},
        // an earlier day's copy kept (and no mail): it opens as the user filled it in
        {"05.03.2024", true, {7, 7}},
    };
    for (const auto& c : cases) {
        const auto [odt, pdf] = filledVersion(c.date);
        lateInTheDay();
        starts.clear();
        shown.clear();
        for (int r : c.answers) gui::script::answerMessageBox(r);
        EXPECT_EQ(ODT_FORM_1(args()), c.result) << c.date;
        EXPECT_EQ(shown.front(),
                  c.result ? "Soll sie heute nochmal erzeugt werden?" : "Soll sie überschrieben werden?");
        EXPECT_EQ(fileBytes(pdf), "%PDF ausgefüllt") << c.date;
        // The filled copy stays as it is, and nothing is made beside it.
        EXPECT_EQ(fileBytes(odt), "AUSGEFÜLLT") << c.date;
        EXPECT_EQ(folderNames().size(), 2u) << c.date;
        if (c.result) {
            EXPECT_FALSE(fs::exists(copyName())) << c.date;
            EXPECT_EQ(starts.back(), os::commandFor(os::ProgramRole::OfficeOpen, {.file = copyName(c.date)}));
        } else {
            EXPECT_TRUE(starts.empty());
        }
    }
}

// Ctrl chooses between the word processor and the PDF, and Alt matters only together with it: then
// the older viewer is tried first, if one is set up, and the usual one when that does not start.
// The last row, where both fail, gets the message as well.
TEST_F(OdtFormTest, BothWritersChooseTheViewerByCtrlAndAlt) {
    const int ctrl = int(term::Modifier::Ctrl), alt = int(term::Modifier::Alt);
    const std::string copy = copyName();
    const std::string pdf = (folder() / "Antrag_000815_12.03.2024.pdf").string();
    const auto converter = os::commandFor(os::ProgramRole::OfficeToPdf, {.file = copy, .outdir = folder().string()});
    const auto usual = os::commandFor(os::ProgramRole::PdfViewer, {.file = pdf});
    // What olderTemplate gives once "{file}" is filled in; a template without words leaves the
    // role not set up.
    const std::vector<std::string> older{"altbetrachter", pdf};
    const std::vector<std::string> olderTemplate{"altbetrachter", "{file}"}, noTemplate;
    struct Case {
        const char* what;
        int modifiers;
        bool olderThere, olderFails, usualFails;
        std::vector<std::vector<std::string>> starts;
        std::vector<std::string> shown;  // before the mail question
    } cases[] = {
        {"ohne Taste", 0, true, false, false, {os::commandFor(os::ProgramRole::OfficeOpen, {.file = copy})}, {}},
        {"Alt allein", alt, true, false, false, {os::commandFor(os::ProgramRole::OfficeOpen, {.file = copy})}, {}},
        {"Strg", ctrl, true, false, false, {converter, usual}, {}},
        {"Strg+Alt", ctrl | alt, true, false, false, {converter, older}, {}},
        {"Strg+Alt ohne älteren Betrachter", ctrl | alt, false, false, false, {converter, usual}, {}},
        {"Strg+Alt, älterer startet nicht", ctrl | alt, true, true, false, {converter, older, usual}, {}},
        {"kein Betrachter", ctrl | alt, true, true, true, {converter, older, usual},
         {"Der Adobe Reader DC ist nicht ordentlich installiert!"}},
    };
    for (const auto write : {&ODT_FORM_1, &ODT_FORM_2}) {
        for (const auto& c : cases) {
            fs::remove_all(xotr() / "Scans");
            os::setProgramTemplate(os::ProgramRole::OlderPdfViewer, c.olderThere ? olderTemplate : noTemplate);
            term::input().setScriptedModifiers(c.modifiers);
            convertFresh();
            auto fresh = onStart;
            onStart = [&](const std::vector<std::string>& argv) {
                fresh(argv);
                // Assigned at each start, so a refusal holds for that one start and the next is
                // judged anew. With the older viewer refusing, the sequence is converter, older,
                // usual.
                refuseStarts = (argv == older && c.olderFails) || (argv == usual && c.usualFails);
            };
            starts.clear();
            shown.clear();
            answers({7});
            ASSERT_TRUE(write(args())) << c.what;
            // The hook refers to c and fresh by reference, so it must not outlive the round.
            onStart = {};
            EXPECT_EQ(starts, c.starts) << c.what;
            std::vector<std::string> expected = c.shown;
            expected.push_back("Ggf. vorher ausfüllen und dann:\r\nmailen = Ja --- abbrechen = NEIN");
            EXPECT_EQ(shown, expected) << c.what;
        }
    }
}

TEST_F(OdtFormTest, EarlierWriterShowsNoStaleOrMissingPdf) {
    term::input().setScriptedModifiers(int(term::Modifier::Ctrl));
    const std::string pdf = "Scans\\Dokumente\\000815\\Antrag\\Antrag_000815_12.03.2024.pdf";
    // First with a PDF written the day before, then with none. No hook writes one here, so the
    // converter starts in both rounds and yields nothing.
    for (const bool earlierPdf : {true, false}) {
        fs::remove_all(xotr() / "Scans");
        if (earlierPdf) {
            fs::create_directories(folder());
            writeBytes(pdf, "%PDF von gestern");
            setWriteTime(pdf, makeDate(2024, 3, 11), 10, 0, 0);
        }
        starts.clear();
        shown.clear();
        answers({7});
        ASSERT_TRUE(ODT_FORM_1(args())) << earlierPdf;
        EXPECT_EQ(shown.front(), "Achtung: Die PDF-DAtei ist vermutlich von einem früheren Fall!") << earlierPdf;
        ASSERT_EQ(starts.size(), 1u) << earlierPdf;  // the converter, no viewer
        EXPECT_NE(std::find(starts[0].begin(), starts[0].end(), "--convert-to"), starts[0].end());
    }
}

TEST_F(OdtFormTest, EarlierWriterComposesEveryPartOfTheMail) {
    // The inline value holds an apostrophe, which separates the two generations of the
    // replacement: the earlier one leaves X in its place, the current one fills in "O'Neil".
    writeBytes("F\\Body.txt", "Guten Tag, $({||\"O'Neil\"},1) x");
    const std::string attachment = "C:\\XOTR\\Scans\\Dokumente\\000815\\Antrag\\Antrag_000815_12.03.2024.pdf";
    using Writer = bool (*)(const FormArgs&);
    struct Case {
        const char* what;
        Writer writer;
        const char* folderText;
        const char* body;     // the mail body
        // body is what the writer passes on, with the plain apostrophe; written is a piece of the
        // final text, where it has become "’". For the rows without a body the piece shows whether
        // "body=''" stands there or the part is left out.
        const char* written;  // as it stands in the compose text
    } cases[] = {
        {"ohne Ordner", ODT_FORM_1, "", "", "Hans',body='',attachment='"},
        // the earlier replacement takes no inline value holding an apostrophe
        {"Body.txt", ODT_FORM_1, "F\\Antrag.png", "Guten Tag, X X X X X x", "body='Guten Tag, X X X X X x'"},
        {"Body.txt, heutiger Schreiber", ODT_FORM_2, "F\\Antrag.png", "Guten Tag, O'Neil x",
         "body='Guten Tag, O’Neil x'"},
        {"ohne Ordner, heutiger Schreiber", ODT_FORM_2, "", "", "Hans',attachment='"},
    };
    for (const auto& c : cases) {
        fs::remove_all(xotr() / "Scans");
        setCase("NOTIZ", Value(""));
        convertFresh();
        starts.clear();
        answers({6});
        FormArgs a = args();
        a.image = Value(c.folderText);
        ASSERT_TRUE(c.writer(a)) << c.what;
        ASSERT_EQ(starts.size(), 3u) << c.what;  // the word processor, the conversion, the client
        const auto& mail = starts[2];
        ASSERT_EQ(mail.size(), 3u) << c.what;  // the client, "-compose" and one text
        EXPECT_EQ(mail[1], "-compose");
        const std::string& text = mail[2];
        EXPECT_NE(text.find(c.written), std::string::npos) << c.what << ": " << text;
        EXPECT_EQ(text.rfind("to='amt@stadt-essen.de',subject='Antrag für O’Neill, Hans',", 0), 0u) << text;
        EXPECT_EQ(text.find("'Neill"), std::string::npos) << text;
        EXPECT_EQ(mail, os::commandFor(os::ProgramRole::MailCompose,
                                       {.to = "amt@stadt-essen.de",
                                        .subject = "Antrag für O'Neill, Hans",
                                        .body = c.body,
                                        .attachment = attachment,
                                        .everyPart = c.writer == ODT_FORM_1}))
            << c.what;
        EXPECT_EQ(memo(), noteText) << c.what;
    }
}

// The form name is the template path without ".odt" and its first two characters, so
// "F\..\..\Antrag.odt" gives "..\..\Antrag", which would lead out of the case folder. The earlier
// writer reports such names, and names with a blank, with the message of a folder that cannot be
// made.
TEST_F(OdtFormTest, EarlierWriterRefusesFormNamesThatCannotBeAFolder) {
    struct Case {
        const char *templatePath, *folder;
    } cases[] = {
        {"F\\Antrag Neu.odt", "Antrag Neu"},
        {"F\\..\\..\\Antrag.odt", "..\\..\\Antrag"},
        {"F\\C:Antrag.odt", "C:Antrag"},
        {"F\\Akten/Antrag.odt", "Akten/Antrag"},
    };
    for (const auto& c : cases) {
        shown.clear();
        starts.clear();
        EXPECT_FALSE(ODT_FORM_1(args(c.templatePath))) << c.templatePath;
        EXPECT_EQ(shown, std::vector<std::string>{"Der Ordner C:\\XOTR\\Scans\\Dokumente\\000815\\" +
                                                  std::string(c.folder) + " kann nicht erzeugt werden!"})
            << c.templatePath;
        EXPECT_TRUE(starts.empty()) << c.templatePath;
    }
    // The names are refused before a folder is made, so not even the upper folders exist.
    EXPECT_FALSE(fs::exists(xotr() / "Scans"));
    EXPECT_FALSE(fs::exists(xotr() / "Antrag"));
    EXPECT_EQ(memo(), "");
    // The current writer makes a folder with a blank in its name.
    writeBytes("F\\Antrag Neu.odt", "VORLAGE");
    // Only the earlier kind has blankNameIsFolderFailure set; here the same name passes, and the
    // one answer is for the mail.
    answers({7});
    EXPECT_TRUE(ODT_FORM_2(args("F\\Antrag Neu.odt")));
    EXPECT_TRUE(fs::is_directory(xotr() / "Scans" / "Dokumente" / "000815" / "Antrag Neu"));
}

// A held file stops the writer at two places: the ODT before any question, the PDF after it, when
// the date of the PDF is settled. Both come before the backup and the template copy, so the files
// on disk stay as they were.
TEST_F(OdtFormTest, EarlierWriterStopsOnAFileHeldOpenByAnotherProcess) {
    struct Case {
        const char* what;
        const char* date;  // of the files there
        bool odtHeld;
        std::vector<int> answers;
        std::string message;
    } cases[] = {
        {"ODT offen", "12.03.2024", true, {},
         "Es ist bereits ein C:\\XOTR\\Scans\\Dokumente\\000815\\Antrag\\Antrag_000815_12.03.2024.odt offen!"},
        {"PDF offen, heute überschreiben", "12.03.2024", false, {6}, "Es ist bereits eine Datei "},
        {"PDF offen, früheren Tag behalten", "05.03.2024", false, {7}, "Es ist bereits eine Datei "},
    };
    for (const auto& c : cases) {
        // The third row holds the PDF of the earlier day: No keeps to that day's copy, and its PDF
        // is the one tested.
        const auto [odt, pdf] = filledVersion(c.date);
        testing::OtherProcess other(os::resolvePath("C:\\XOTR\\" + (c.odtHeld ? odt : pdf)),
                                    os::lockmap::kOpenByte);
        ASSERT_TRUE(other.locked()) << c.what;
        lateInTheDay();
        starts.clear();
        shown.clear();
        for (int r : c.answers) gui::script::answerMessageBox(r);
        EXPECT_FALSE(ODT_FORM_1(args())) << c.what;
        ASSERT_FALSE(shown.empty()) << c.what;
        EXPECT_EQ(shown.back().rfind(c.message, 0), 0u) << c.what << ": " << shown.back();
        EXPECT_EQ(fileBytes(odt), "AUSGEFÜLLT") << c.what;
        EXPECT_EQ(fileBytes(pdf), "%PDF ausgefüllt") << c.what;
        // Two entries, the ODT and the PDF: neither a backup nor a copy for today was made.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 2) << c.what;
        EXPECT_TRUE(starts.empty()) << c.what;
        EXPECT_EQ(memo(), "") << c.what;
    }
}

}  // namespace
}  // namespace qvrx
