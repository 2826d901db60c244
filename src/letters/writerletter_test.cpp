// The word-processor letters of the case form.
#include "letters/writerletter.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "letters/letters_testhelper.h"
#include "platform/core/text.h"
#include "platform/os/drives.h"
#include "platform/os/programs.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "state/settings.h"

namespace qvrx {
namespace {

// Fixture with a letter file, one body file and a client in work area 1. The tests compare bytes,
// so umlauts appear as code page 1252 escapes.
class WriterLetterTest : public testing::LetterWriterTest {
protected:
    void SetUp() override {
        LetterWriterTest::SetUp();
        // Longer than the short letters of these tests, so the filling shows in the file size.
        writeBytes("WriterBrief.html", std::string(3000, ' '));
        // The blanks around the sentence are there to be lost: the expected letter has the body
        // without them.
        writeBytes("Guthaben.txt", "  Ihr Guthaben \xFC" "berweisen wir.  ");  // code page 1252 "ü"
        setCase("ANSP_ANR", Value("Herr"));
    }
    // The case form's call: the client's fields as stored, first name and surname joined.
    bool press(const std::string& body) {
        // The fields go in with their padding, which makes the salutation equal to the stored one
        // and selects the client's form of the letter.
        table::Table& t = *table::areas().table(1);
        return WRITERBRIEF(t.get("ANSP_ANR"), Value(rTrim(t.get("ANSP_VNAME").str()) + " " + t.get("ANSP_NAME").str()),
                           t.get("ANSP_STR"), t.get("ANSP_ORT"), Value(body));
    }
    std::string letter() const { return fileBytes("WriterBrief.html"); }
    // The text of the PRE block without the filling blanks.
    std::string text() const {
        // Skips the five characters of the tag itself. The right trim removes just the filling,
        // because the letter ends in a closing tag.
        const std::string l = letter();
        const auto from = l.find("<PRE>") + 5;
        return rTrim(l.substr(from));
    }
};

TEST_F(WriterLetterTest, TheLetterToTheClient) {
    ASSERT_TRUE(press("Guthaben.txt"));
    const std::string head =
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\">\r\n<HTML>\r\n<HEAD>\r\n"
        "\t<META HTTP-EQUIV=\"CONTENT-TYPE\" CONTENT=\"text/html; charset=windows-1252\">\r\n"
        "\t<TITLE>Guthaben.txt</TITLE>\r\n\t<META NAME=\"GENERATOR\" CONTENT=\"QVRX.EXE\">\r\n"
        "\t<META NAME=\"CHANGEDBY\" CONTENT=\"Zuzezizavo\">\r\n\t<STYLE TYPE=\"text/css\">\r\n\t<!--\r\n"
        "\t\t@page { margin: 6cm 2cm 2cm 2.5cm }\r\n\t\tP { margin-bottom: 0.21cm }\r\n"
        "\t\tPRE { font-family: \"Times New Roman\", serif; font-size: 11pt; }\r\n\t-->\r\n\t</STYLE>\r\n"
        "</HEAD>\r\n<BODY LANG=\"de-DE\">\r\n<PRE>";
    // The name, street and town lines keep their field padding: "Lindenweg 4" has 11 characters
    // and 17 blanks follow, which makes 28. Five blank lines show as six line breaks, since the
    // line before them ends with one too.
    const std::string body = "Herrn\r\nErika Schmidt" + std::string(21, ' ') + "\r\nLindenweg 4" + std::string(17, ' ') +
                             "\r\n\r\n45127 Essen" + std::string(17, ' ') + "\r\n\r\n\r\n\r\n\r\n\r\n" +
                             std::string(130, ' ') + "Zuzezizavo, 12.03.2024\r\n\r\n\r\n\r\n\r\n\r\n" +
                             "Betr. Sterbefall: 123456\r\nHerr Hans M\xFCller\r\n\r\n\r\n"
                             "Sehr geehrter Herr Schmidt,\r\n\r\nIhr Guthaben \xFC" "berweisen wir.\r\n\r\n\r\n\r\n"
                             "Beerdigungsinstitut\r\nTavo Morvellink e.K.</PRE></BODY></HTML>";
    EXPECT_EQ(letter().substr(0, head.size()), head);
    EXPECT_EQ(text(), body);
    EXPECT_EQ(letter().size(), 3000u);  // filled to the file's length
    // Exactly one start, with the command of the office role for the letter file.
    EXPECT_EQ(starts, std::vector<std::vector<std::string>>{
                          os::commandFor(os::ProgramRole::OfficeOpen, {.file = "c:\\xotr\\WriterBrief.html"})});
    // The entry begins with its own line break, and the padding seen in the letter is gone here.
    EXPECT_EQ(memo(), "\r\nAZA: 12.03.2024, Herr, Erika Schmidt, Lindenweg 4, 45127 Essen.");
    EXPECT_TRUE(shown.empty());
}

// "ErinnTF.txt" is not there: the letter has an empty body, without a box.
TEST_F(WriterLetterTest, AddressLineAndGreetingBySalutation) {
    // The salutation is stored in ten characters: "Frau" reaches the address line with six blanks,
    // while "Herr" is replaced by the unpadded "Herrn".
    struct Case {
        const char *anrede, *first, *greeting;
    } cases[] = {
        {"Herr", "Herrn", "Sehr geehrter Herr Schmidt,"},
        {"Frau", "Frau      ", "Sehr geehrte Frau Schmidt,"},
        {"Familie", "Familie   ", "Sehr geehrte Familie Schmidt,"},
        {"Herr Dr.", "Herr Dr.  ", "Sehr geehrter Herr Dr. Schmidt,"},
    };
    for (const auto& c : cases) {
        setCase("ANSP_ANR", Value(c.anrede));
        ASSERT_TRUE(press("ErinnTF.txt"));
        EXPECT_TRUE(text().starts_with(std::string(c.first) + "\r\n")) << c.anrede;
        // Six line breaks follow the greeting: its own, one for the blank line, one for the empty
        // body and three for the blank lines before the signature.
        EXPECT_NE(text().find("\r\n\r\n\r\n" + std::string(c.greeting) + "\r\n\r\n\r\n\r\n\r\n\r\nBeerdigungsinstitut"),
                  std::string::npos)
            << c.anrede << "\n" << text();
    }
}

TEST_F(WriterLetterTest, ALetterToSomeoneElseNamesTheClient) {
    // "Firma" differs from the client's "Herr", so the client is named in a block of its own and
    // the greeting is the general one. The body file does not exist here, so the body is empty.
    ASSERT_TRUE(WRITERBRIEF(Value("Firma"), Value("Blumen Krause"), Value("Markt 1"), Value("45127 Essen"),
                            Value("ErinnA-Kto.txt")));
    // The greeting line carries two carriage returns of its own in front of the normal line break.
    EXPECT_NE(text().find("Herr Hans M\xFCller\r\nAuftraggeber:\tHerr Erika Schmidt\r\n\tLindenweg 4, 45127 Essen\r\n\r\n"
                          "Sehr geehrte Damen und Herren,\r\r\r\n\r\n\r\n"),
              std::string::npos)
        << text();
    // These values are passed without padding and appear that way.
    EXPECT_TRUE(text().starts_with("Firma\r\nBlumen Krause\r\nMarkt 1\r\n\r\n45127 Essen\r\n"));
    EXPECT_EQ(memo(), "\r\naKto-Erinn: 12.03.2024, Firma, Blumen Krause, Markt 1, 45127 Essen.");
}

TEST_F(WriterLetterTest, NotesOncePerDayAndOnlyForTheKnownLetters) {
    ASSERT_TRUE(press("ErinnTF.txt"));
    // The same letter on the same day gives the same note, which is not added a second time.
    ASSERT_TRUE(press("ErinnTF.txt"));
    EXPECT_EQ(memo(), "\r\nGH-Mittlg: 12.03.2024, Herr, Erika Schmidt, Lindenweg 4, 45127 Essen.");
    // A body file of no known letter is still written and opened; just the memo stays as it was.
    ASSERT_TRUE(press("Sonstiges.txt"));
    EXPECT_EQ(memo(), "\r\nGH-Mittlg: 12.03.2024, Herr, Erika Schmidt, Lindenweg 4, 45127 Essen.");
    EXPECT_NE(letter().find("<TITLE>Sonstiges.txt</TITLE>"), std::string::npos);
    // Each of the three calls started the word processor, the repeated one included.
    EXPECT_EQ(starts.size(), 3u);
}

TEST_F(WriterLetterTest, LongBodiesAreWrittenWhole) {
    std::string body;
    // 400 lines of 24 to 26 bytes, 10294 bytes with the last word, well beyond the 3000 of the
    // letter file.
    for (int i = 0; i < 400; ++i) body += "Zeile " + std::to_string(i) + " der Mitteilung\r\n";
    body += "Ende";
    ASSERT_GT(body.size(), 3000u);
    writeBytes("Guthaben.txt", body);
    ASSERT_TRUE(press("Guthaben.txt"));
    EXPECT_NE(letter().find("Zeile 399 der Mitteilung\r\nEnde\r\n\r\n\r\n\r\nBeerdigungsinstitut\r\n"
                            "Tavo Morvellink e.K.</PRE></BODY></HTML>"),
              std::string::npos);
    // Checked on the untrimmed file: a letter longer than the old file gets no filling.
    EXPECT_TRUE(letter().ends_with("</HTML>"));
    // The next, shorter letter keeps the file's length and leaves nothing of the longer one.
    const std::size_t longer = letter().size();
    writeBytes("Guthaben.txt", "Kurz.");
    ASSERT_TRUE(press("Guthaben.txt"));
    // The length to fill to is now that of the long letter, not the 3000 bytes of the start.
    EXPECT_EQ(letter().size(), longer);
    // The blank behind the number keeps "Zeile 10" and its like from being meant; any rest of the
    // long body would still hold this line.
    EXPECT_EQ(letter().find("Zeile 1 "), std::string::npos);
}

TEST_F(WriterLetterTest, AMissingOrOpenLetterFileStopsEverything) {
    // Resolved to the real path first, since the standard library does not know the program's
    // drive letters.
    std::filesystem::remove(os::resolvePath("C:\\XOTR\\WriterBrief.html"));
    EXPECT_FALSE(press("Guthaben.txt"));
    EXPECT_EQ(shown, std::vector<std::string>{"Die Briefdatei C:\\XOTR\\WriterBrief.html fehlt!\r\n"
                                              "Bitte die Datei von der Installation holen, dann nochmal versuchen!"});
    // The missing file is not created by the failed call.
    EXPECT_FALSE(std::filesystem::exists(os::resolvePath("C:\\XOTR\\WriterBrief.html")));

    writeBytes("WriterBrief.html", "offen");
    // A lock file beside the document, in the form LibreOffice writes, makes the letter count as
    // open.
    writeBytes(".~lock.WriterBrief.html#", ",anna,EMPFANG,12.03.2024 09:00,file:///home/anna;");
    EXPECT_FALSE(press("Guthaben.txt"));
    // The box of the first attempt is still in the list, so the last one is compared.
    EXPECT_EQ(shown.back(), "Es ist bereits ein WriterBrief offen!\r\nBitte zuerst schließen, dann nochmal versuchen!");
    // The five bytes are unchanged, so the refusal came before the write.
    EXPECT_EQ(letter(), "offen");
    // Holds for both refused attempts together: no program was started and no note made.
    EXPECT_TRUE(starts.empty());
    EXPECT_EQ(memo(), "");
}

TEST_F(WriterLetterTest, AWordProcessorThatDoesNotStartIsSaid) {
    // Names a program that is not installed, so the failure comes in the last step, after writing
    // and noting.
    settings().cTextProg.set("Writer.exe");
    EXPECT_FALSE(press("Guthaben.txt"));
    EXPECT_EQ(shown, std::vector<std::string>{"Das Textprogramm C:\\xotr\\Writer.exe ist nicht ordentlich installiert"});
    // The letter is there and noted: the user can open it by hand.
    EXPECT_NE(text().find("Ihr Guthaben"), std::string::npos);
    EXPECT_NE(memo().find("AZA: 12.03.2024"), std::string::npos);
}

}  // namespace
}  // namespace qvrx
