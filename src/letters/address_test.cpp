// The letter address block and the salutation word.
#include "letters/address.h"

#include <gtest/gtest.h>

#include "letters/letters_testhelper.h"
#include "letters/templatelang.h"
#include "platform/table/workareas.h"

namespace qvrx {
namespace {

using testing::LettersTest;
using AddressTest = LettersTest;

TEST_F(AddressTest, Anrede) {
    struct Case {
        Value anr, rest, acc;
        const char* want;
    } cases[] = {
        {Value("Herr      "), {}, {}, "Herrn      "},
        {Value("Herr Prof."), {}, {}, "Herrn Prof."},
        {Value("Herrn Dr. "), {}, {}, "Herrn Dr. "},
        {Value("Herr Prof."), Value(true), Value(false), "Herr Prof."},
        {Value("Herr Prof."), Value(0), {}, "Herrn "},
        {Value("Herr"), {}, {}, "Herrn Herr"},
        {Value("Frau Dr.  "), {}, {}, "Frau Dr.  "},
        {Value("Frau Dr.  "), Value(false), {}, "Frau "},
        {Value("Frau"), {}, {}, "Frau"},
        {Value("Frau"), Value(0), Value(1), ""},
        {Value("Familie "), {}, Value(false), "Familie "},
        {{}, {}, {}, "Frau Dr.  "},  // the client's salutation as stored
    };
    for (const auto& c : cases) EXPECT_EQ(ANREDE(c.anr, c.rest, c.acc), c.want) << c.anr.strOr("(Feld)");
}

TEST_F(AddressTest, ClientAndSpouse) {
    EXPECT_EQ(BRIEFADRESSE(Value(1), Value("A")), "Frau Dr.\r\nErika Schmidt\r\nLindenweg 4\r\n45127 Essen\r\n");
    EXPECT_EQ(BRIEFADRESSE(Value(2), Value("A")), "Frau Dr. Erika Schmidt, Lindenweg 4, 45127 Essen");
    EXPECT_EQ(BRIEFADRESSE(Value(3), Value(" A ")), "Frau Dr. Erika Schmidt Lindenweg 4 45127 Essen");
    EXPECT_EQ(BRIEFADRESSE(Value(4), Value("A")), "");
    setCase("ANSP_ANR", Value("Herr"));
    EXPECT_EQ(BRIEFADRESSE(Value(1), Value("A")).substr(0, 7), "Herrn\r\n");
    EXPECT_EQ(BRIEFADRESSE(Value(2), Value("A")).substr(0, 11), "Herr Erika ");
    setCase("ANSP_ANR", Value("Herr Prof."));
    EXPECT_EQ(BRIEFADRESSE(Value(1), Value("A")).substr(0, 13), "Herrn Prof.\r\n");

    // The spouse: the block's salutation follows the deceased's, the lines the stored one.
    EXPECT_EQ(BRIEFADRESSE(Value(1), Value("E")), "Frau\r\nAnna Müller\r\nHauptstr. 1\r\n45128 Essen\r\n");
    EXPECT_EQ(BRIEFADRESSE(Value(2), Value("E")), "Frau Anna Müller, Hauptstr. 1, 45128 Essen");
    setCase("ANREDE", Value("Frau"));
    EXPECT_EQ(BRIEFADRESSE(Value(1), Value("E")).substr(0, 7), "Herrn\r\n");
}

TEST_F(AddressTest, DirectoryRecords) {
    table::Table* vers = table::areas().table(5);
    EXPECT_EQ(BRIEFADRESSE(), "Friedhofsverwaltung\r\nEssen-Mitte\r\nAm Friedhof 1\r\n45127 Essen\r\n");
    EXPECT_EQ(BRIEFADRESSE(Value(2), Value("KK123")), "AOK Rheinland , Postfach 9, 40213 Düsseldorf");
    EXPECT_EQ(vers->get(std::string_view("VERSKZ")).str(), "KK123");
    EXPECT_EQ(BRIEFADRESSE(Value(3), Value("KK1")), "AOK Rheinland  Postfach 9 40213 Düsseldorf");
    // "a" is a key, not the client
    EXPECT_EQ(BRIEFADRESSE(Value(1), Value("a")), "a");
    // six characters and more search the name lines, or the first name line with the place
    EXPECT_EQ(BRIEFADRESSE(Value(1), Value("Rheinland")), "AOK Rheinland\r\n\r\nPostfach 9\r\n40213 Düsseldorf\r\n");
    EXPECT_EQ(BRIEFADRESSE(Value(2), Value("Essen-Mitte")), "Friedhofsverwaltung Essen-Mitte, Am Friedhof 1, 45127 Essen");
    EXPECT_EQ(BRIEFADRESSE(Value(2), Value("Rheinland 40213")), "AOK Rheinland , Postfach 9, 40213 Düsseldorf");
    EXPECT_EQ(BRIEFADRESSE(Value(2), Value("rheinland")), "rheinland");
    EXPECT_TRUE(vers->eof());
    EXPECT_EQ(BRIEFADRESSE(Value(4), Value("KK123")), "");
    // Without the record FH001 the default gives its key back.
    ASSERT_TRUE(vers->seek(Value("FH001"), false));
    vers->put(std::string_view("VERSKZ"), Value("FH002"));
    vers->commit();
    EXPECT_EQ(BRIEFADRESSE(), "FH001");
    // From a template, as the writers' notes use it.
    EXPECT_EQ(VARIERSATZ("$BRIEFADRESSE(2,'A') "), "Frau Dr. Erika Schmidt, Lindenweg 4, 45127 Essen ");
}

// A work area a template names that lies beyond every area, however large the figure, is refused
// with the argument error (a figure past int's range once overflowed the conversion).
TEST_F(AddressTest, AWorkAreaBeyondEveryAreaIsRefused) {
    for (double area : {0.0, -1.0, 301.0, 1.88889e14, -1e300, 1e300}) {
        SCOPED_TRACE(area);
        EXPECT_THROW(BRIEFADRESSE(Value(1), Value("KK123"), Value(area)), RuntimeError);
    }
    EXPECT_EQ(BRIEFADRESSE(Value(2), Value("KK123"), Value(5.0)), "AOK Rheinland , Postfach 9, 40213 Düsseldorf");
}

}  // namespace
}  // namespace qvrx
