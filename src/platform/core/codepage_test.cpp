#include "platform/core/codepage.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/core/storable.h"
#include "platform/core/utf8.h"

namespace qvrx::cp {
namespace {

TEST(CodePageTest, GermanLettersIn850And1252) {
    struct Case {
        const char* utf8;
        int cp850;
        int cp1252;
    } cases[] = {
        {"ä", 0x84, 0xE4}, {"ö", 0x94, 0xF6}, {"ü", 0x81, 0xFC}, {"Ä", 0x8E, 0xC4},
        {"Ö", 0x99, 0xD6}, {"Ü", 0x9A, 0xDC}, {"ß", 0xE1, 0xDF}, {"é", 0x82, 0xE9},
        {"€", -1, 0x80},   {"†", -1, 0x86},   {"─", 0xC4, -1},   {"§", 0xF5, 0xA7},
    };
    for (const auto& c : cases) {
        std::size_t pos = 0;
        const char32_t u = utf8::next(c.utf8, pos);
        EXPECT_EQ(fromUnicode(u, CodePage::Cp850), c.cp850) << c.utf8;
        EXPECT_EQ(fromUnicode(u, CodePage::Cp1252), c.cp1252) << c.utf8;
        if (c.cp850 >= 0) {
            EXPECT_EQ(toUnicode(static_cast<unsigned char>(c.cp850), CodePage::Cp850), u);
        }
        if (c.cp1252 >= 0) {
            EXPECT_EQ(toUnicode(static_cast<unsigned char>(c.cp1252), CodePage::Cp1252), u);
        }
    }
}

TEST(CodePageTest, EveryByteRoundTrips) {
    for (CodePage cp : {CodePage::Cp850, CodePage::Cp1252}) {
        std::string all;
        for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
        const std::string u = toUtf8(all, cp);
        EXPECT_TRUE(utf8::valid(u));
        EXPECT_EQ(utf8::length(u), 256u);
        EXPECT_EQ(fromUtf8(u, cp), all);
    }
}

// The conversion copies ASCII runs whole and writes the other bytes from a table of their
// UTF-8 forms: every byte value, alone and placed before, inside and after ASCII runs of every
// length around the eight-byte steps, must give what converting byte by byte gives.
TEST(CodePageTest, EveryByteInEveryPlaceConvertsAsByItself) {
    const auto byByte = [](std::string_view bytes, CodePage cp) {
        std::string out;
        for (char ch : bytes) utf8::append(out, toUnicode(static_cast<unsigned char>(ch), cp));
        return out;
    };
    for (CodePage cp : {CodePage::Cp850, CodePage::Cp1252}) {
        EXPECT_EQ(toUtf8("", cp), "");
        for (int b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            for (std::size_t before : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u}) {
                for (std::size_t after : {0u, 1u, 8u, 13u}) {
                    std::string text(before, 'a');
                    for (std::size_t i = 0; i < before; ++i) text[i] = static_cast<char>('A' + i % 26);
                    text += c;
                    text.append(after, ' ');
                    EXPECT_EQ(toUtf8(text, cp), byByte(text, cp)) << "byte " << b << " after " << before;
                }
            }
        }
        // Several upper-half bytes, mixed with ASCII and control codes, in one text.
        std::string mixed;
        for (int b = 255; b >= 0; --b) {
            mixed += static_cast<char>(b);
            if (b % 3 == 0) mixed += "xy";
        }
        EXPECT_EQ(toUtf8(mixed, cp), byByte(mixed, cp));
        const std::string ascii = "Mustermann, Erika          4711";
        EXPECT_EQ(toUtf8(ascii, cp), ascii);
    }
}

TEST(CodePageTest, TextsBetweenCodePages) {
    const std::string s = "Müller, Straße 5 – † 12.03.";
    EXPECT_EQ(utf8ToCp850(s), "M\x81ller, Stra\xE1" "e 5 ? ? 12.03.");
    EXPECT_EQ(utf8ToCp1252(s), "M\xFCller, Stra\xDF" "e 5 \x96 \x86 12.03.");
    EXPECT_EQ(cp850ToUtf8("M\x81ller"), "Müller");
    EXPECT_EQ(cp1252ToUtf8("\x86 1.1.2020"), "† 1.1.2020");
    EXPECT_TRUE(representable("Grüße", CodePage::Cp850));
    EXPECT_FALSE(representable("€", CodePage::Cp850));
    // Undecodable input becomes "?" and never stops the conversion.
    EXPECT_EQ(utf8ToCp850("a\xFF" "b"), "a?b");
    EXPECT_EQ(utf8ToCp850("\xF0\x9F\x98\x80!"), "?!");
    // ESC and other control codes pass unchanged.
    EXPECT_EQ(utf8ToCp850("\x1B" "E"), "\x1B" "E");
}

// The one check of what the tables can hold, and the words it refuses with: the umlauts, ß and
// the other letters of the table's code page pass; the euro sign, typographic quotes, dashes and
// the ellipsis are refused by name with their usual stand-in, other foreign characters by name
// alone, invisible ones by their number. What passes is exactly what survives a write to a table
// and a read back unchanged.
TEST(CodePageTest, WhatTheTablesCanHoldAndTheRefusalThatNamesTheRest) {
    struct Case {
        const char* typed;
        bool storable;
        const char* refusal;  // "" where the character passes
    } cases[] = {
        {"a", true, ""},
        {"ä", true, ""},
        {"Ö", true, ""},
        {"ß", true, ""},
        {"é", true, ""},
        {"§", true, ""},
        {"°", true, ""},
        {"µ", true, ""},
        {"€", false, "Das Zeichen \"€\" kann hier nicht gespeichert werden - bitte \"EUR\" schreiben."},
        {"“", false, "Das Zeichen \"“\" kann hier nicht gespeichert werden - bitte \"\"\" schreiben."},
        {"”", false, "Das Zeichen \"”\" kann hier nicht gespeichert werden - bitte \"\"\" schreiben."},
        {"„", false, "Das Zeichen \"„\" kann hier nicht gespeichert werden - bitte \"\"\" schreiben."},
        {"’", false, "Das Zeichen \"’\" kann hier nicht gespeichert werden - bitte \"'\" schreiben."},
        {"–", false, "Das Zeichen \"–\" kann hier nicht gespeichert werden - bitte \"-\" schreiben."},
        {"—", false, "Das Zeichen \"—\" kann hier nicht gespeichert werden - bitte \"-\" schreiben."},
        {"…", false, "Das Zeichen \"…\" kann hier nicht gespeichert werden - bitte \"...\" schreiben."},
        {"Ł", false, "Das Zeichen \"Ł\" kann hier nicht gespeichert werden."},
        {"✝", false, "Das Zeichen \"✝\" kann hier nicht gespeichert werden."},
        {"\xE2\x80\x8B", false, "Ein unsichtbares Zeichen (U+200B) kann hier nicht gespeichert werden."},
        {"\xC2\x85", false, "Ein unsichtbares Zeichen (U+0085) kann hier nicht gespeichert werden."},
    };
    for (const Case& c : cases) {
        std::size_t pos = 0;
        const char32_t ch = utf8::next(c.typed, pos);
        EXPECT_EQ(storableInTables(ch), c.storable) << c.typed;
        // What passes survives the table's code page unchanged; what is refused would not.
        EXPECT_EQ(cp850ToUtf8(utf8ToCp850(c.typed)) == c.typed, c.storable) << c.typed;
        const std::string text = std::string("1.070,00 ") + c.typed + " Anzahlung";
        if (c.storable) {
            EXPECT_FALSE(firstUnstorable(text)) << c.typed;
        } else {
            ASSERT_TRUE(firstUnstorable(text)) << c.typed;
            EXPECT_EQ(*firstUnstorable(text), ch) << c.typed;
            EXPECT_EQ(unstorableRefusal(ch), c.refusal);
        }
    }
    // The first of several is named; a damaged byte counts as a character the tables lack.
    EXPECT_EQ(firstUnstorable("Müller – 5 €"), char32_t(0x2013));
    EXPECT_EQ(firstUnstorable(std::string("ab\xFF")), utf8::kRawByteBase + 0x7F);
    EXPECT_FALSE(firstUnstorable(""));
}

// A field whose text no table keeps (a search, a pane that is only printed) refuses the same
// characters in words that do not speak of storing, with the same stand-in and the same naming of
// an invisible character.
TEST(CodePageTest, AFieldThatIsNotStoredRefusesInWordsOfItsOwn) {
    struct Case {
        char32_t c;
        const char* stored;
        const char* notStored;
    } cases[] = {
        {0x20AC, "Das Zeichen \"€\" kann hier nicht gespeichert werden - bitte \"EUR\" schreiben.",
         "Das Zeichen \"€\" kann in diesem Feld nicht verwendet werden - bitte \"EUR\" schreiben."},
        {0x201E, "Das Zeichen \"„\" kann hier nicht gespeichert werden - bitte \"\"\" schreiben.",
         "Das Zeichen \"„\" kann in diesem Feld nicht verwendet werden - bitte \"\"\" schreiben."},
        {0x2026, "Das Zeichen \"…\" kann hier nicht gespeichert werden - bitte \"...\" schreiben.",
         "Das Zeichen \"…\" kann in diesem Feld nicht verwendet werden - bitte \"...\" schreiben."},
        {0x0141, "Das Zeichen \"Ł\" kann hier nicht gespeichert werden.",
         "Das Zeichen \"Ł\" kann in diesem Feld nicht verwendet werden."},
        {0x200B, "Ein unsichtbares Zeichen (U+200B) kann hier nicht gespeichert werden.",
         "Ein unsichtbares Zeichen (U+200B) kann in diesem Feld nicht verwendet werden."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unstorableRefusal(c.c), c.stored);
        EXPECT_EQ(unusableRefusal(c.c), c.notStored);
    }
}

// Text carried into a code page that lacks some of its characters keeps its meaning: each such
// character becomes its stand-in (readable in the target), every one is reported once, and "?"
// stands only where there is no stand-in, reported as well. Both directions: a 1252 template into
// the 850 tables, the 850 tables' box drawing into a 1252 file.
TEST(CodePageTest, StandInsKeepTheMeaningAndAreReported) {
    struct Case {
        const char* text;
        CodePage target;
        const char* fitted;
        std::vector<Replacement> replaced;
    };
    const Case cases[] = {
        {"Gebühren in € trägt der Absender.", CodePage::Cp850, "Gebühren in EUR trägt der Absender.", {{0x20AC, "EUR"}}},
        {"2,00 € und 3,00 € ab", CodePage::Cp850, "2,00 EUR und 3,00 EUR ab", {{0x20AC, "EUR"}}},
        {"„Danke“ und ‚so‘", CodePage::Cp850, "\"Danke\" und 'so'", {{0x201E, "\""}, {0x201C, "\""}, {0x201A, "'"}, {0x2018, "'"}}},
        {"9–12 Uhr — bitte", CodePage::Cp850, "9-12 Uhr - bitte", {{0x2013, "-"}, {0x2014, "-"}}},
        {"und so weiter…", CodePage::Cp850, "und so weiter...", {{0x2026, "..."}}},
        {"Œuvre • Šimon ™", CodePage::Cp850, "OEuvre * Simon (TM)", {{0x0152, "OE"}, {0x2022, "*"}, {0x0160, "S"}, {0x2122, "(TM)"}}},
        {"Łódź", CodePage::Cp850, "?ód?", {{0x0141, "?"}, {0x017A, "?"}}},
        {"Müller, Größe 42 ß", CodePage::Cp850, "Müller, Größe 42 ß", {}},
        {"┌──┐\n│ab│\n└──┘", CodePage::Cp1252, "+--+\n|ab|\n+--+", {{0x250C, "+"}, {0x2500, "-"}, {0x2510, "+"}, {0x2502, "|"}, {0x2514, "+"}, {0x2518, "+"}}},
        {"╔══╗ ║x║ ╚══╝ ░▓█ ■", CodePage::Cp1252, "+==+ |x| +==+ ### *",
         {{0x2554, "+"}, {0x2550, "="}, {0x2557, "+"}, {0x2551, "|"}, {0x255A, "+"}, {0x255D, "+"}, {0x2591, "#"}, {0x2593, "#"}, {0x2588, "#"}, {0x25A0, "*"}}},
        {"5 € – „gut“…", CodePage::Cp1252, "5 € – „gut“…", {}},
        {"Yıldız, Ağa, Şeker, İnci, ş", CodePage::Cp1252, "Yildiz, Aga, Seker, Inci, s",
         {{0x0131, "i"}, {0x011F, "g"}, {0x015E, "S"}, {0x0130, "I"}, {0x015F, "s"}}},
        {"Yıldız, Ağa, ş", CodePage::Cp850, "Yıldız, Aga, s", {{0x011F, "g"}, {0x015F, "s"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const FittedText f = fitted(c.text, c.target);
        EXPECT_EQ(f.text, c.fitted);
        EXPECT_EQ(f.replaced, c.replaced);
        // What is written reads back as the fitted text: no further "?" on the way.
        EXPECT_TRUE(representable(f.text, c.target));
        EXPECT_EQ(toUtf8(fromUtf8WithStandIns(c.text, c.target), c.target), c.fitted);
        EXPECT_EQ(standInNotice("Die Textvorlage X", f.replaced).empty(), c.replaced.empty());
    }
    EXPECT_EQ(standInNotice("Die Textvorlage C:\\XOTR\\ERINNER.txt", {{0x20AC, "EUR"}, {0x2026, "..."}}),
              "Die Textvorlage C:\\XOTR\\ERINNER.txt enthält Zeichen, die hier nicht gespeichert werden können. "
              "Gespeichert und gedruckt wird \"€\" als \"EUR\", \"…\" als \"...\".");
    EXPECT_EQ(standInNotice("Die Datei", {{0x200B, "?"}}),
              "Die Datei enthält Zeichen, die hier nicht gespeichert werden können. Gespeichert und gedruckt wird "
              "das unsichtbare Zeichen U+200B als \"?\".");
}

TEST(Utf8Test, CountsCharactersAndKeepsBadBytes) {
    EXPECT_EQ(utf8::length("Straße"), 6u);
    EXPECT_EQ(utf8::length("a\xFF" "b"), 3u);
    EXPECT_EQ(utf8::sub("Müller", 1, 3), "üll");
    EXPECT_EQ(utf8::sub("Müller", 4), "er");
    EXPECT_EQ(utf8::sub("Müller", 10), "");
    std::string out;
    std::string_view bad = "\xC3(";  // truncated sequence
    for (std::size_t pos = 0; pos < bad.size();) utf8::append(out, utf8::next(bad, pos));
    EXPECT_EQ(out, bad);
    EXPECT_FALSE(utf8::valid(bad));
    EXPECT_FALSE(utf8::valid("\xED\xA0\x80"));  // encoded surrogate
    EXPECT_FALSE(utf8::valid("\xC0\xAF"));      // overlong
}

}  // namespace
}  // namespace qvrx::cp
