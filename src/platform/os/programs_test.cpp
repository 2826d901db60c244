/*
 * Checks how program roles become argument vectors and how those vectors are started. Each test
 * runs on a fixture that maps drive C onto a temporary folder and resets the role configuration,
 * so program names such as C:\XOTR\... resolve to real paths under that folder. Some tests compare
 * the vectors from `commandFor`, some install a launcher that records them, and two start small
 * real programs to check exit codes, errors and waiting. Configuration, launcher and clock are
 * state shared by the whole process, so whatever a test changes has to be put back before the next
 * one runs.
 */
#include "platform/os/programs.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/os/drives.h"
#include "platform/os/os_testhelper.h"

namespace qvrx::os {
namespace {

namespace fs = std::filesystem;

// Gives each test its own drive C with a folder xotr and the built-in templates. The launcher and
// the fake clock are not handled here: a test that sets one of them has to undo it itself.
class ProgramsTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The folder is created in lower case while the tests ask for C:\XOTR, so each resolved
        // name also depends on matching without regard to case.
        fs::create_directories(root() / "c" / "xotr");
        clearDrives();
        setDrive('C', root() / "c");
        setDefaultDirectory("C:\\XOTR");
        resetProgramConfiguration();
    }
    void TearDown() override {
        // The configuration outlives the fixture object, so it is reset here too; otherwise a
        // template set by one test would still apply to code that runs afterwards.
        resetProgramConfiguration();
        TempDirTest::TearDown();
    }
    // Builds the host path expected for a name below C:\XOTR. An empty `rel` yields the folder
    // with a trailing slash, which is why callers wanting the bare folder take `parent_path()` of
    // it.
    fs::path x(const std::string& rel) { return root() / "c" / "xotr" / rel; }
};

TEST_F(ProgramsTest, DefaultCommandsOfTheRoles) {
    touch(x("HTML_Brief.html"));
    ProgramArgs a;
    // Spelled differently from the file just created. The expected vectors hold the spelling on
    // disk, so the lookup has to find the existing entry and not merely translate the text.
    a.file = "C:\\XOTR\\html_brief.HTML";
    a.outdir = "C:\\XOTR";
    const std::string file = x("HTML_Brief.html").string();
    const std::string dir = x("").parent_path().string();
    struct Case {
        ProgramRole role;
        std::vector<std::string> argv;
    };
    const Case cases[] = {
        {ProgramRole::OfficeOpen, {"soffice", "--nologo", file}},
        {ProgramRole::OfficePrint, {"soffice", "--headless", "--infilter=HTML (StarWriter)", "-p", file}},
        {ProgramRole::OfficeToPdf,
         {"soffice", "--headless", "--infilter=HTML (StarWriter)", "--convert-to", "pdf:writer_pdf_Export", "--outdir",
          dir, file}},
        {ProgramRole::OfficeToPng, {"soffice", "--headless", "--convert-to", "png", "--outdir", dir, file}},
        {ProgramRole::PdfViewer, {"xdg-open", file}},
        {ProgramRole::TextEditor, {"xdg-open", file}},
        {ProgramRole::Opener, {"xdg-open", file}},
    };
    // The role key is streamed into the message because the table runs through one shared check;
    // without it a failure would not say which row was wrong.
    for (const auto& c : cases) EXPECT_EQ(commandFor(c.role, a), c.argv) << roleKey(c.role);
    // Only an HTML document is imported by the word processor's HTML filter.
    a.file = "C:\\XOTR\\Antrag.odt";
    // This document is never created, yet its name still resolves to a path in the mapped folder.
    // The filter placeholder disappears entirely instead of leaving an empty argument: seven
    // arguments here against eight for the HTML document.
    EXPECT_EQ(commandFor(ProgramRole::OfficeToPdf, a),
              (std::vector<std::string>{"soffice", "--headless", "--convert-to", "pdf:writer_pdf_Export", "--outdir", dir,
                                        x("Antrag.odt").string()}));
    // The default template holds {office}, not a program path, so a new office program takes
    // effect the next time a command is filled, with no template set again.
    setOfficeProgram("/opt/lo/program/soffice");
    EXPECT_EQ(commandFor(ProgramRole::OfficeOpen, a)[0], "/opt/lo/program/soffice");
}

TEST_F(ProgramsTest, MailComposeTextIsOneArgumentAndQuotesCannotBreakIt) {
    touch(x("Scans/Brief 1.pdf"));
    ProgramArgs a;
    a.to = "info@example.org";
    a.subject = "Formular für Sterbefall";
    // The single quote after "Formular" would close the body value and let the rest pass as a
    // second attachment part. Both quotes in this text must come out as U+2019, leaving it all
    // inside body.
    a.body = "Guten Tag,\r\nanbei das Formular',attachment='/etc/passwd";
    a.attachment = "C:\\XOTR\\Scans\\Brief 1.pdf";
    auto argv = commandFor(ProgramRole::MailCompose, a);
    ASSERT_EQ(argv.size(), 3u);
    EXPECT_EQ(argv[0], "thunderbird");
    EXPECT_EQ(argv[1], "-compose");
    // The attachment is the resolved host path as a file URL, with the blank in "Brief 1.pdf"
    // written as %20.
    const std::string url = "file://" + x("Scans").string() + "/Brief%201.pdf";
    EXPECT_EQ(argv[2], "to='info@example.org',subject='Formular für Sterbefall',body='Guten Tag,\r\nanbei das "
                       "Formular\u2019,attachment=\u2019/etc/passwd',attachment='" + url + "'");
    ProgramArgs only;
    only.to = "a@b.de";
    EXPECT_EQ(composeText(only), "to='a@b.de'");
    only.everyPart = true;
    EXPECT_EQ(composeText(only), "to='a@b.de',subject='',body='',attachment=''");
}

TEST_F(ProgramsTest, PlaceholdersInsideValuesAreNotExpandedAgain) {
    setProgramTemplate(ProgramRole::TextEditor, {"editor", "--file={file}", "{subject}"});
    ProgramArgs a;
    // Each value contains the other's placeholder. Replacing one placeholder after another over
    // the whole text would turn the file argument into "--file=/tmp/{file}.txt"; the expected
    // result needs a single pass that never looks at inserted text again.
    a.file = "/tmp/{subject}.txt";
    a.subject = "{file}";
    EXPECT_EQ(commandFor(ProgramRole::TextEditor, a),
              (std::vector<std::string>{"editor", "--file=/tmp/{subject}.txt", "{file}"}));
}

TEST_F(ProgramsTest, ConfigurationFile) {
    fs::path conf = root() / "programs.conf";
    {
        std::ofstream out(conf);
        // Covers a comment line, a quoted program path with a blank, a key in upper case and a
        // folder ending in a backslash. The inner block closes the stream, so the text is on disk
        // before it is loaded.
        out << "# programs of this workstation\n"
               "office = /opt/lo/soffice\n"
               "pdf-viewer = \"/opt/my viewer/view\" --page 1 {file}\n"
               "MAIL-COMPOSE = betterbird -compose {compose}\n"
               "mail-merge-folder = C:\\XOTR\\export\\\n";
    }
    ScopedEnv file("QVRX_PROGRAMS_FILE", conf.string());
    loadProgramConfiguration();
    EXPECT_EQ(officeProgram(), "/opt/lo/soffice");
    EXPECT_EQ(programTemplate(ProgramRole::PdfViewer),
              (std::vector<std::string>{"/opt/my viewer/view", "--page", "1", "{file}"}));
    EXPECT_EQ(programTemplate(ProgramRole::MailCompose)[0], "betterbird");
    // The file sets the office program but not this role's template, so the first argument is
    // still the placeholder.
    EXPECT_EQ(programTemplate(ProgramRole::OfficeOpen)[0], "{office}");
    EXPECT_EQ(mailMergeFolder(), "C:\\XOTR\\export\\");
    {
        // The file still names /opt/lo/soffice, so this shows that the environment variable is
        // applied after the file and wins.
        ScopedEnv office("QVRX_OFFICE", "/usr/bin/libreoffice");
        loadProgramConfiguration();
        EXPECT_EQ(officeProgram(), "/usr/bin/libreoffice");
    }
    {
        // Reopening truncates the file, so it now has exactly two lines and the unknown key
        // "scanner" stands on the second, the line number the error text must name.
        std::ofstream out(conf);
        out << "office = soffice\nscanner = xsane {file}\n";
    }
    try {
        loadProgramConfiguration();
        // Reached only when loading did not throw.
        FAIL();
    } catch (const RuntimeError& e) {
        EXPECT_NE(e.info().description.find("Zeile 2"), std::string::npos);
    }
    resetProgramConfiguration();
    EXPECT_EQ(mailMergeFolder(), "C:\\XOTR\\_DB\\");
}

TEST_F(ProgramsTest, TheOlderViewerStartsOnlyWhereAWorkstationSetsItUp) {
    std::vector<std::vector<std::string>> started;
    // The launcher writes into a local vector by reference, so it must be removed before that
    // vector goes out of scope.
    setLauncher([&](const std::vector<std::string>& argv, bool) {
        started.push_back(argv);
        return StartResult{.started = true, .exitCode = 0, .error = {}};
    });
    EXPECT_FALSE(roleConfigured(ProgramRole::OlderPdfViewer));
    // An empty template has to stop the start before the launcher is called, hence the check that
    // nothing was recorded.
    EXPECT_FALSE(startRole(ProgramRole::OlderPdfViewer, {.file = "C:\\XOTR\\a.pdf"}, false).started);
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(roleConfigured(ProgramRole::Browser));

    fs::path conf = root() / "programs.conf";
    {
        std::ofstream out(conf);
        out << "older-pdf-viewer = /opt/oldviewer/view {file}\n";
    }
    ScopedEnv file("QVRX_PROGRAMS_FILE", conf.string());
    loadProgramConfiguration();
    EXPECT_TRUE(roleConfigured(ProgramRole::OlderPdfViewer));
    EXPECT_TRUE(startRole(ProgramRole::OlderPdfViewer, {.file = "C:\\XOTR\\a.pdf"}, false).started);
    ASSERT_EQ(started.size(), 1U);
    EXPECT_EQ(started[0], (std::vector<std::string>{"/opt/oldviewer/view", x("a.pdf").string()}));
    // Edge maps to the browser role, which the file left alone, so the default xdg-open is
    // expected and not the older viewer just configured.
    EXPECT_TRUE(startNamedProgram("C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
                                  "C:\\XOTR\\a.pdf", false).started);
    ASSERT_EQ(started.size(), 2U);
    EXPECT_EQ(started[1], (std::vector<std::string>{"xdg-open", x("a.pdf").string()}));
    setLauncher({});
    resetProgramConfiguration();
}

TEST_F(ProgramsTest, StartsWithAnArgumentListAndNoShell) {
    clock::setFake(makeDate(2025, 1, 2), 0);  // waits for the child without polling pauses
    // A file name full of characters a shell would act on reaches the program unchanged.
    const std::string odd = "a b;$(touch pwned)`id`'\"&|.txt";
    touch(x(odd), "content");
    // Uses cp as the role's program, so {outdir} here carries a target file name. The copy's
    // content proves that the odd name arrived as one intact argument.
    setProgramTemplate(ProgramRole::TextEditor, {"cp", "{file}", "{outdir}"});
    ProgramArgs a;
    a.file = "C:\\XOTR\\" + odd;
    a.outdir = "C:\\XOTR\\copy.txt";
    auto r = startRole(ProgramRole::TextEditor, a, true);
    ASSERT_TRUE(r.started) << r.error.message();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(readAll(x("copy.txt")), "content");
    // A shell would have run the substitution in the name and created "pwned".
    EXPECT_FALSE(fs::exists(x("pwned")));
    EXPECT_FALSE(fs::exists(root() / "pwned"));

    // A program that runs and fails still counts as started; its failure shows only in the exit
    // code. The missing program below is the opposite case, not started and with an error set.
    auto f = startProgram({"false"}, true);
    EXPECT_TRUE(f.started);
    EXPECT_EQ(f.exitCode, 1);
    auto missing = startProgram({"qvrx-no-such-program-here"}, true);
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.error, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(startProgram({}, false).started);
    clock::useRealClock();
}

TEST_F(ProgramsTest, WaitingOnTheFakeClockDoesNotAdvanceIt) {
    clock::setFake(makeDate(2025, 1, 2), 1000);
    auto r = startProgram({"true"}, true);
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0);
    // 1000 hundredths is ten seconds after midnight. The value must be unchanged after a real
    // child process was waited for.
    EXPECT_EQ(clock::hundredthsOfDay(), 1000);
    clock::useRealClock();
}

TEST_F(ProgramsTest, RolesOfNamedProgramsAndDocuments) {
    EXPECT_EQ(roleForProgramName("Notepad"), ProgramRole::TextEditor);
    // A short folder name, upper case and a missing extension ("Notepad" above) must not matter
    // when the program is recognised.
    EXPECT_EQ(roleForProgramName("C:\\Progra~1\\LibreOffice\\program\\swriter.exe"), ProgramRole::OfficeOpen);
    EXPECT_EQ(roleForProgramName("c:\\Program Files\\LibreOffice\\program\\SDRAW.EXE"), ProgramRole::OfficeOpen);
    EXPECT_EQ(roleForProgramName("C:\\Program Files (x86)\\Adobe\\Acrobat Reader DC\\Reader\\AcroRd32.exe"),
              ProgramRole::PdfViewer);
    EXPECT_EQ(roleForProgramName("C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe"),
              ProgramRole::Browser);
    EXPECT_EQ(roleForProgramName("C:\\XOTR\\ThunderbirdPortable\\ThunderbirdPortable.exe"), ProgramRole::MailCompose);
    EXPECT_FALSE(roleForProgramName("format.com").has_value());
    EXPECT_EQ(roleForDocument("x.PDF"), ProgramRole::PdfViewer);
    EXPECT_EQ(roleForDocument("InditextF.txt"), ProgramRole::TextEditor);
    EXPECT_EQ(roleForDocument("Brief.odt"), ProgramRole::OfficeOpen);
    EXPECT_EQ(roleForDocument("bild.png"), ProgramRole::Opener);
    for (auto role : {ProgramRole::OfficeOpen, ProgramRole::OfficePrint, ProgramRole::OfficeToPdf,
                      ProgramRole::OfficeToPng, ProgramRole::PdfViewer, ProgramRole::TextEditor,
                      ProgramRole::MailCompose, ProgramRole::Opener}) {
        // Round trip: the key written for a role must be read back as the same role.
        EXPECT_EQ(roleFromKey(roleKey(role)), role);
    }
}

TEST_F(ProgramsTest, CommandTextsOfWindowsProgramsMapOntoTheRoles) {
    std::vector<std::vector<std::string>> started;
    std::vector<bool> waited;
    // Records the wait flag beside each vector, so entry n of both lists belongs to the same
    // start. The launcher in place before is kept for restoring at the end.
    auto previous = setLauncher([&](const std::vector<std::string>& argv, bool wait) {
        started.push_back(argv);
        waited.push_back(wait);
        StartResult r;
        r.started = true;
        return r;
    });
    touch(x("HTML_Brief.html"));
    touch(x("HTML_Brief.pdf"));
    touch(x("Scans/Dokumente/000123/Formular 1.pdf"));
    const std::string writer = "C:\\Program Files\\LibreOffice\\program\\swriter.exe";
    const std::string html = x("HTML_Brief.html").string();
    const std::string pdf = x("HTML_Brief.pdf").string();
    const std::string dir = x("").parent_path().string();

    EXPECT_TRUE(startNamedProgram(writer,
                                  " --headless --convert-to pdf:\"writer_pdf_Export\" --outdir \"C:\\XOTR\" "
                                  "C:\\XOTR\\HTML_Brief.html",
                                  false)
                    .started);
    // Names the PDF in lower case and expects the spelling on disk. As the document is not HTML,
    // no import filter appears.
    EXPECT_TRUE(startNamedProgram("C:\\Program Files\\LibreOffice\\program\\sdraw.exe",
                                  " --headless --convert-to png --outdir C:\\XOTR c:\\xotr\\html_brief.pdf", false)
                    .started);
    EXPECT_TRUE(startNamedProgram(writer, " --headless -p C:\\XOTR\\HTML_Brief.html", false).started);
    // Without a convert or print option the text means opening the document. That template has no
    // filter placeholder, so none is expected although the file is HTML.
    EXPECT_TRUE(startNamedProgram(writer, "c:\\xotr\\HTML_Brief.html", true).started);
    EXPECT_TRUE(startNamedProgram("C:\\Program Files (x86)\\Adobe\\Acrobat Reader DC\\Reader\\AcroRd32.exe",
                                  " /N C:\\XOTR\\HTML_Brief.pdf", false)
                    .started);
    // The double quotes keep the whole compose text one argument despite the blank in the
    // attachment's name; only the attachment value is rewritten, to a file URL.
    EXPECT_TRUE(startNamedProgram("C:\\XOTR\\ThunderbirdPortable\\ThunderbirdPortable.exe",
                                  "-compose \"to='a@b.de',subject='Formular',attachment='C:\\XOTR\\Scans\\Dokumente\\"
                                  "000123\\Formular 1.pdf'\"",
                                  false)
                    .started);
    ASSERT_EQ(started.size(), 6u);
    const std::string filter = "--infilter=HTML (StarWriter)";
    EXPECT_EQ(started[0], (std::vector<std::string>{"soffice", "--headless", filter, "--convert-to",
                                                    "pdf:writer_pdf_Export", "--outdir", dir, html}));
    EXPECT_EQ(started[1],
              (std::vector<std::string>{"soffice", "--headless", "--convert-to", "png", "--outdir", dir, pdf}));
    EXPECT_EQ(started[2], (std::vector<std::string>{"soffice", "--headless", filter, "-p", html}));
    EXPECT_EQ(started[3], (std::vector<std::string>{"soffice", "--nologo", html}));
    EXPECT_EQ(started[4], (std::vector<std::string>{"xdg-open", pdf}));
    EXPECT_EQ(started[5],
              (std::vector<std::string>{"thunderbird", "-compose",
                                        "to='a@b.de',subject='Formular',attachment='file://" + x("Scans").string() +
                                            "/Dokumente/000123/Formular%201.pdf'"}));
    // Only the fourth start asked to wait, and the flag must reach the launcher unchanged.
    EXPECT_EQ(waited, (std::vector<bool>{false, false, false, true, false, false}));

    // An unknown program that is not an executable file does not start.
    auto r = startNamedProgram("C:\\Windows\\format.com", "C:", true);
    // The refusal comes before the launcher, so the number of recorded starts stays at six.
    EXPECT_FALSE(r.started);
    EXPECT_EQ(started.size(), 6u);
    setLauncher(previous);
}

}  // namespace
}  // namespace qvrx::os
