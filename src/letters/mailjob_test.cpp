// Mail jobs: the address check, the white list, the job file.
#include "letters/mailjob.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "letters/letters_testhelper.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/expr/vars.h"
#include "platform/gui/msgbox.h"
#include "platform/os/drives.h"
#include "platform/os/file.h"
#include "platform/os/programs.h"

namespace qvrx {
namespace {

using letters::MailForm;

// Gives each test a set-up in which one mail goes through: an outbox folder, a white list that
// holds the address, an HTML and a PDF file, and a filled MailForm. The tests spoil one part of
// it, queue the user's replies with answers(), call letters::mailStep(form) and then compare the
// boxes in shown, the program calls in starts and the files on disk.
class MailJobTest : public testing::LetterWriterTest {
protected:
    void SetUp() override {
        LetterWriterTest::SetUp();
        std::filesystem::create_directories(xotr() / "Lopex" / "Ausgang");
        std::filesystem::create_directories(xotr() / "Scans" / "Dokumente" / "123456" / "Antrag");
        // The list spells the address "Amt@Stadt-Essen.de" while form.to is in lower case, so the
        // tests that mail to it pass only as long as the list is compared without regard to case.
        writeBytes("Lopex\\WhiteList.mad", "\r\nbuero@bestattungen-essen.de,\r\nAmt@Stadt-Essen.de,\r\n");
        form.to = "amt@stadt-essen.de";
        form.subject = "Antrag für 'Müller', Hans";
        form.body = "Sehr geehrte Damen und Herren,\r\nanbei der Antrag.";
        form.form = "Antrag";
        form.order = "123456";
        // Form, order and date also make up the file names below. job() and jobWritten() look for
        // the fixed name "Antrag_123456_12.03.2024.ausg", so a test that changed one of the three
        // would have to look for its job elsewhere.
        form.date = "12.03.2024";
        form.htmlFile = "C:\\XOTR\\Scans\\Dokumente\\123456\\Antrag\\Antrag_123456_12.03.2024.html";
        form.pdfFile = "C:\\XOTR\\Scans\\Dokumente\\123456\\Antrag\\Antrag_123456_12.03.2024.pdf";
        // The INPUT tag makes this a form with input fields, for which mailStep starts no
        // conversion. Tests of the conversion swap in a document without such a field.
        form.document = "<HTML><INPUT TYPE=TEXT></HTML>";
        writeBytes("Scans\\Dokumente\\123456\\Antrag\\Antrag_123456_12.03.2024.html", "<HTML>");
        writeBytes("Scans\\Dokumente\\123456\\Antrag\\Antrag_123456_12.03.2024.pdf", "%PDF");
    }
    // The job is one run of bytes: address, subject, body and PDF name, with "|||" between them
    // and nothing after the last. The tests compare it byte by byte.
    std::string job() const { return fileBytes("Lopex\\Ausgang\\Antrag_123456_12.03.2024.ausg"); }
    bool jobWritten() const { return std::filesystem::exists(xotr() / "Lopex" / "Ausgang" / "Antrag_123456_12.03.2024.ausg"); }
    std::string whiteList() const { return fileBytes("Lopex\\WhiteList.mad"); }
    MailForm form;
};

// The rows come in pairs around each limit: a local part of 1 character fails and 2 pass, 64 pass
// and 65 fail; "b.de" fails and "bb.de" passes. Dots are judged differently on the two sides:
// "a..b" before the @ is refused, while "beispiel..de" after it is accepted.
TEST_F(MailJobTest, AddressSyntax) {
    const std::string local64(64, 'a');
    struct Case {
        std::string address;
        bool ok;
    } cases[] = {
        {"Anna.Meier@Beispiel.DE", true},
        {"a@beispiel.de", false},
        {"ab@beispiel.de", true},
        {local64 + "@beispiel.de", true},
        {local64 + "b@beispiel.de", false},
        {"ab@b.de", false},
        {"ab@bb.de", true},
        {".ab@beispiel.de", false},
        {"ab.@beispiel.de", false},
        {"a..b@beispiel.de", false},
        {"ab@-beispiel.de", false},
        {"ab@beispiel.de-", false},
        {"ab@.beispiel.de", false},
        {"ab@beispiel.de.", false},
        {"ab@beispiel..de", true},
        {"ab@cd@beispiel.de", false},
        {"jürgen@beispiel.de", false},
        {"ab@beispielde", false},
        {"o'hara+post@beispiel.de", true},
        {"ab cd@beispiel.de", false},
        {"", false},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the streamed
    // address tells which row it was.
    for (const auto& c : cases) EXPECT_EQ(MAIL_SYNCHECK(c.address), c.ok) << c.address;
}

// "amt@stadt-essen.d" is the beginning of a listed address, so a plain text search in the list
// would find it. It must be refused, because only a whole entry counts.
TEST_F(MailJobTest, TheWhiteListListsWholeEntries) {
    EXPECT_TRUE(letters::whiteListed("amt@stadt-essen.de"));
    EXPECT_TRUE(letters::whiteListed("BUERO@Bestattungen-Essen.de"));
    EXPECT_FALSE(letters::whiteListed("xamt@stadt-essen.de"));
    EXPECT_FALSE(letters::whiteListed("amt@stadt-essen.d"));
    // Blanks around an entry are cut, empty lines give no entry, and the last entry counts
    // although no comma follows it.
    EXPECT_EQ(letters::whiteListEntries(" a@b.de ,\r\n\r\nc@d.de,\r\ne@f.de"),
              (std::vector<std::string>{"a@b.de", "c@d.de", "e@f.de"}));
}

// Each row is the file before and after adding one address. Trailing empty lines shrink to one
// line break, an entry without its comma gets one, and a missing list is started with an empty
// line. In the last row the address is already listed in capitals, so the answer is true and the
// file stays as it was.
TEST_F(MailJobTest, AddingKeepsEveryEntry) {
    struct Case {
        const char *before, *after;
    } cases[] = {
        {nullptr, "\r\nneu@beispiel.de,\r\n"},
        {"alt@beispiel.de,\r\n\r\n\r\n", "alt@beispiel.de,\r\nneu@beispiel.de,\r\n"},
        {"alt@beispiel.de", "\r\nalt@beispiel.de,\r\nneu@beispiel.de,\r\n"},
        {"alt@beispiel.de,\r\nohne@komma.de\r\n", "alt@beispiel.de,\r\nohne@komma.de,\r\nneu@beispiel.de,\r\n"},
        {"NEU@beispiel.de,\r\n", "NEU@beispiel.de,\r\n"},
    };
    for (const auto& c : cases) {
        // Removes the list of the set-up or of the previous row, so that a row with nullptr really
        // starts without a file.
        std::filesystem::remove(xotr() / "Lopex" / "WhiteList.mad");
        if (c.before) writeBytes("Lopex\\WhiteList.mad", c.before);
        EXPECT_TRUE(letters::addToWhiteList("neu@beispiel.de"));
        EXPECT_EQ(whiteList(), c.after) << (c.before ? c.before : "(keine Liste)");
    }
}

TEST_F(MailJobTest, AListInUseElsewhereIsNotWritten) {
    os::File other;
    std::error_code ec;
    // The exclusive handle plays the other workstation. It has to stay open until the refused
    // attempt has been checked, as the second attempt succeeds only after close().
    ASSERT_TRUE(other.open(xotr() / "Lopex" / "WhiteList.mad", os::Access::ReadWrite, os::Share::Exclusive,
                           os::Disposition::OpenExisting, ec));
    const std::string before = whiteList();
    EXPECT_FALSE(letters::addToWhiteList("neu@beispiel.de"));
    EXPECT_EQ(whiteList(), before);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("ist an einem anderen Arbeitsplatz in Arbeit!"), std::string::npos);
    other.close();
    EXPECT_TRUE(letters::addToWhiteList("neu@beispiel.de"));
    // Exactly one new entry follows the old text, so the refused attempt left nothing behind, not
    // even a partial line.
    EXPECT_EQ(whiteList(), before + "neu@beispiel.de,\r\n");
}

TEST_F(MailJobTest, AListedAddressGetsItsJob) {
    // The replies are used in the order of the boxes: 6 is Yes to the question whether to mail, 1
    // is OK for the notice that the job is in the outbox.
    answers({6, 1});
    EXPECT_TRUE(letters::mailStep(form));
    EXPECT_EQ(shown, (std::vector<std::string>{"Ggf. vorher ausfüllen und dann:\r\nmailen = Ja --- abbrechen = NEIN",
                                               "Mail an amt@stadt-essen.de ins Ausgangsverzeichnis gestellt."}));
    // Quote and comma stay as they are; the job is in code page 1252.
    EXPECT_EQ(job(), "amt@stadt-essen.de|||Antrag f\xFCr 'M\xFCller', Hans|||Sehr geehrte Damen und Herren,\r\n"
                     "anbei der Antrag.|||" + form.pdfFile);
    // A second mail of the form on the same day replaces the job.
    form.subject = "Antrag, zweite Fassung";
    answers({6, 1});
    EXPECT_TRUE(letters::mailStep(form));
    // The 45 characters are the address (18), the separator (3), the new subject (22) and two bars
    // of the next separator. That is enough to show that the new job overwrote the old one and was
    // not appended to it.
    EXPECT_EQ(job().substr(0, 45), "amt@stadt-essen.de|||Antrag, zweite Fassung||");
    EXPECT_TRUE(starts.empty());  // a form with input fields keeps its PDF
}

// Follows an address through the three ways it can stop a mail: empty, unlisted with the user
// declining to list it, and newly listed with the user declining the mail.
TEST_F(MailJobTest, WrongOrUnlistedAddresses) {
    form.to = "";
    EXPECT_FALSE(letters::mailStep(form));
    // The message begins with the address itself, which is empty here, hence the blank at the
    // start of the expected text.
    EXPECT_EQ(shown, std::vector<std::string>{" steht so nicht in der Whitelist.\r\nBitte zuerst korrigieren!"});

    // Not listed: the list is not extended when the user says No.
    shown.clear();
    form.to = "neu@beispiel.de";
    const std::string before = whiteList();
    answers({7});
    EXPECT_FALSE(letters::mailStep(form));
    // One box only: after No to the white list the question whether to mail is not asked.
    EXPECT_EQ(shown, std::vector<std::string>{"Whitelist ergänzen?\r\nspeichern = Ja --- abbrechen = NEIN"});
    EXPECT_EQ(whiteList(), before);

    // Yes adds it; declining the mail then writes no job.
    shown.clear();
    // Three boxes follow: Yes to extending the list, OK for the notice about it, No to mailing.
    // The address stays listed although the mail was declined.
    answers({6, 1, 7});
    EXPECT_FALSE(letters::mailStep(form));
    EXPECT_EQ(shown[1], "neu@beispiel.de wurde in die Whitelist geschrieben.");
    EXPECT_EQ(whiteList(), before + "neu@beispiel.de,\r\n");
    EXPECT_FALSE(jobWritten());
}

// Goes through the reasons for which a job is not written after the user has said Yes: a field
// that would shift the separators, a missing PDF, and an outbox that cannot be written to. Each
// has its own last message.
TEST_F(MailJobTest, UnsoundJobsAreRefused) {
    const char* const refused =
        "Adresse, Betreff, Text oder Anhang der Mail enthalten \"|||\" oder beginnen oder enden mit \"|\"!\r\n"
        "Die Mail wird nicht ins Ausgangsverzeichnis gestellt.";
    // A separator inside a field, or a "|" at a field's edge that would join the separator
    // beside it ("Antrag|" + "|||" reads as "Antrag" + "|||" + "|Text"): refused, no job.
    struct Case {
        // With the first row, a reader that splits the job at "|||" would find "Text" as the body
        // and the DBF path as the fourth part, where the PDF name belongs.
        std::string field, value;
    } cases[] = {
        {"body", "Text|||C:\\XOTR\\MWSTDAT.DBF"}, {"subject", "a|||b"}, {"subject", "Antrag|"},
        {"subject", "|Antrag"},                     {"body", "|C:\\XOTR\\MWSTDAT.DBF"}, {"body", "Text|"},
        {"to", "|amt@stadt-essen.de"},
    };
    // Each row changes one field of a fresh copy, so a value from an earlier row cannot be the
    // cause of a refusal.
    const letters::MailForm sound = form;
    for (const auto& c : cases) {
        form = sound;
        if (c.field == "body") form.body = c.value;
        else if (c.field == "subject") form.subject = c.value;
        else form.to = c.value;
        // The address gets past the white list first (listed, or added with Yes).
        if (!letters::whiteListed(form.to)) answers({6, 1});
        answers({6, 1});
        shown.clear();
        EXPECT_FALSE(letters::mailStep(form)) << c.value;
        ASSERT_FALSE(shown.empty()) << c.value;
        // Only the last box is compared, since the row with the unlisted address shows the white
        // list boxes before it.
        EXPECT_EQ(shown.back(), refused) << c.value;
        EXPECT_FALSE(jobWritten()) << c.value;
    }
    form = sound;
    // A "|" inside a field does not touch the separators: such a job is written.
    form.subject = "Antrag a|b";
    answers({6, 1});
    EXPECT_TRUE(letters::mailStep(form));
    // 18 characters of address, 3 of separator, 10 of subject, 3 of separator and 7 of body make
    // the 41.
    EXPECT_EQ(job().substr(0, 41), "amt@stadt-essen.de|||Antrag a|b|||Sehr ge");
    // The written job has to go, because the checks below use jobWritten() to show that no job
    // came about.
    std::filesystem::remove(os::resolvePath(letters::mailJobName(form)));

    // The PDF is missing (the conversion of a fillable form never came).
    form.subject = "Antrag";
    // The form has input fields, so no conversion is started that could bring the PDF back.
    std::filesystem::remove(xotr() / "Scans" / "Dokumente" / "123456" / "Antrag" / "Antrag_123456_12.03.2024.pdf");
    answers({6, 1});
    EXPECT_FALSE(letters::mailStep(form));
    EXPECT_EQ(shown.back(), "Die PDF-Datei " + form.pdfFile + " ist nicht da!\r\nDie Mail wird nicht ins Ausgangsverzeichnis gestellt.");
    EXPECT_FALSE(jobWritten());

    // No outbox: the job cannot be written, and that is what the user is told.
    writeBytes("Scans\\Dokumente\\123456\\Antrag\\Antrag_123456_12.03.2024.pdf", "%PDF");
    // The PDF was put back just before, which leaves the missing folder as the only obstacle.
    std::filesystem::remove_all(xotr() / "Lopex" / "Ausgang");
    answers({6, 1});
    EXPECT_FALSE(letters::mailStep(form));
    EXPECT_EQ(shown.back(), "Die Mail an amt@stadt-essen.de kann nicht ins Ausgangsverzeichnis gestellt werden!");
}

// Three rounds compare the write times of the PDF and its HTML document: the PDF is older, the
// document is gone, the PDF is newer. The first two start the converter once each, the third does
// not.
TEST_F(MailJobTest, AStalePdfOfATextFormIsMadeAgainFirst) {
    form.document = "<HTML><PRE>Text</PRE></HTML>";
    setWriteTime("Scans\\Dokumente\\123456\\Antrag\\Antrag_123456_12.03.2024.pdf", makeDate(2024, 3, 11), 9, 0, 0);
    // Stands in for the converter: when a program is started it writes a new PDF and dates it
    // today, 10:00:01. The hook stays set for the second round too.
    onStart = [this](const std::vector<std::string>&) {
        writeBytes("Scans\\Dokumente\\123456\\Antrag\\Antrag_123456_12.03.2024.pdf", "%PDF neu");
        setWriteTime("Scans\\Dokumente\\123456\\Antrag\\Antrag_123456_12.03.2024.pdf", clock::today(), 10, 0, 1);
    };
    answers({6, 1});
    EXPECT_TRUE(letters::mailStep(form));
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0], os::commandFor(os::ProgramRole::OfficeToPdf,
                                        {.file = form.htmlFile, .outdir = "C:\\XOTR\\Scans\\Dokumente\\123456\\Antrag"}));
    // The document is converted as it stands: what the user filled in stays in it.
    EXPECT_EQ(fileBytes("Scans\\Dokumente\\123456\\Antrag\\Antrag_123456_12.03.2024.html"), "<HTML>");
    EXPECT_TRUE(job().ends_with("|||" + form.pdfFile));
    // A document that is gone is written from the form text before the conversion.
    std::filesystem::remove(xotr() / "Scans" / "Dokumente" / "123456" / "Antrag" / "Antrag_123456_12.03.2024.html");
    // The first round left a fresh PDF, so it is dated back to 11 March 2024, and starts is
    // emptied to count this round alone.
    setWriteTime("Scans\\Dokumente\\123456\\Antrag\\Antrag_123456_12.03.2024.pdf", makeDate(2024, 3, 11), 9, 0, 0);
    starts.clear();
    answers({6, 1});
    EXPECT_TRUE(letters::mailStep(form));
    EXPECT_EQ(starts.size(), 1u);
    // The file now holds the form text and not the "<HTML>" of the set-up, which shows that it was
    // written anew.
    EXPECT_EQ(fileBytes("Scans\\Dokumente\\123456\\Antrag\\Antrag_123456_12.03.2024.html"), form.document);
    // A PDF newer than its document is taken as it is.
    setWriteTime("Scans\\Dokumente\\123456\\Antrag\\Antrag_123456_12.03.2024.html", clock::today(), 9, 0, 0);
    // The document now dates from 9:00:00 and the PDF from 10:00:01 of the same day, so the PDF
    // counts as current.
    starts.clear();
    answers({6, 1});
    EXPECT_TRUE(letters::mailStep(form));
    EXPECT_TRUE(starts.empty());
}

TEST_F(MailJobTest, TheBodyIsFilledFromTheTemplateFolder) {
    std::filesystem::create_directories(xotr() / "F");
    // The template is in code page 1252, where ü and ß are the single bytes FC and DF, and the
    // body comes back in the encoding of the source literals. The literal is split before "e"
    // because the escape would otherwise take that letter in as a further hex digit.
    writeBytes("F\\Body.txt", "Betreff: $(cBetreff) \r\nOrdner: $(cAuftrOrdner) \r\nGr\xFC\xDF" "e");
    EXPECT_EQ(letters::mailBody("F", "Antrag", "C:\\XOTR\\Scans\\Dokumente\\123456"),
              "Betreff: Antrag \r\nOrdner: C:\\XOTR\\Scans\\Dokumente\\123456 \r\nGrüße");
    // This test puts a Body.txt only into folder F. Asking for folder A gives an empty body and
    // not an error.
    EXPECT_EQ(letters::mailBody("A", "Antrag", ""), "");
}

}  // namespace
}  // namespace qvrx
