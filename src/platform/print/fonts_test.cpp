#include "platform/print/fonts.h"

#include <QByteArray>

#include <QFontDatabase>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <thread>

#include <string>
#include <vector>

#include "platform/print/qtfont.h"

namespace qvrx::print {
namespace {

struct ParseCase {
    const char* compound;
    double points;
    const char* face;
    bool bold;
    bool italic;
};

TEST(FontNames, CompoundNamesGiveSizeFaceAndStyle) {
    const ParseCase cases[] = {
        {"12.Courier New", 12, "Courier New", false, false},
        {"12.Courier New Fett", 12, "Courier New", true, false},
        {"12.COURIER NEW Fett", 12, "COURIER NEW", true, false},
        {"14.COURIER NEW Fett", 14, "COURIER NEW", true, false},
        {" 8.Arial", 8, "Arial", false, false},
        {"10.Times New Roman Kursiv", 10, "Times New Roman", false, true},
        {"10.Arial Fett Kursiv", 10, "Arial", true, true},
        {"9.Arial bold italic", 9, "Arial", true, true},
        {"Arial", 12, "Arial", false, false},
        {"", 12, "Courier New", false, false},
        {"11.", 11, "Courier New", false, false},
        {"0.Arial", 12, "Arial", false, false},
        {"12.Fett", 12, "Fett", false, false},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.compound);
        const FontSpec f = parseFontName(c.compound);
        EXPECT_DOUBLE_EQ(f.points, c.points);
        EXPECT_EQ(f.face, c.face);
        EXPECT_EQ(f.bold, c.bold);
        EXPECT_EQ(f.italic, c.italic);
    }
}

TEST(FontNames, CompoundNameRoundTrips) {
    EXPECT_EQ(parseFontName("12.Courier New Fett").compoundName(), "12.Courier New Fett");
    EXPECT_EQ(parseFontName("10.Arial Kursiv Fett").compoundName(), "10.Arial Fett Kursiv");
    EXPECT_EQ(parseFontName("8.Times New Roman").compoundName(), "8.Times New Roman");
}

TEST(FontSubstitutes, MissingFacesGetMetricCompatibleOnes) {
    EXPECT_EQ(substituteFor("Courier New"), "Liberation Mono");
    EXPECT_EQ(substituteFor("COURIER NEW"), "Liberation Mono");
    EXPECT_EQ(substituteFor("Courier"), "Liberation Mono");
    EXPECT_EQ(substituteFor("Arial"), "Liberation Sans");
    EXPECT_EQ(substituteFor("Times New Roman"), "Liberation Serif");
    EXPECT_EQ(substituteFor("Wingdings"), "");
}

TEST(FontSubstitutes, ResolvedFamilyIsInstalled) {
    // The office faces are used where installed, else their Liberation stand-ins.
    const auto installedOr = [](const char* face, const char* substitute) {
        return QFontDatabase::families().contains(QString::fromUtf8(face), Qt::CaseInsensitive)
                   ? std::string(face)
                   : std::string(substitute);
    };
    EXPECT_EQ(resolvedFamily("Courier New"), installedOr("Courier New", "Liberation Mono"));
    EXPECT_EQ(resolvedFamily("arial"), installedOr("Arial", "Liberation Sans"));
    EXPECT_EQ(resolvedFamily("Times New Roman"), installedOr("Times New Roman", "Liberation Serif"));
    // An installed face is used as it is, in its installed spelling.
    EXPECT_EQ(resolvedFamily("dejavu sans"), "DejaVu Sans");
    // An unknown face falls back to the sans face.
    EXPECT_EQ(resolvedFamily("No Such Face"), "Liberation Sans");
}

TEST(FontMeasure, FixedPitchAdvanceIsSixTenthsOfTheEm) {
    // Courier New and its substitute advance 0.6 em per character: at 12 pt that is 7.2 pt,
    // 2.54 mm.
    const FontSpec courier = parseFontName("12.Courier New");
    EXPECT_NEAR(textAdvance(courier, "A"), 25.4, 0.05);
    EXPECT_NEAR(textAdvance(courier, "ABCDEFGHIJ"), 254.0, 0.2);
    EXPECT_NEAR(textAdvance(courier, "Ärger über Öl"), 13 * 25.4, 0.3);  // characters, not bytes
    EXPECT_NEAR(textAdvance(parseFontName("12.Courier New Fett"), "ABCDEFGHIJ"), 254.0, 0.2);
    EXPECT_NEAR(textAdvance(parseFontName("24.Courier New"), "ABCDEFGHIJ"), 508.0, 0.4);
    EXPECT_EQ(textAdvance(courier, ""), 0);
}

TEST(FontMeasure, ProportionalFacesDiffer) {
    const FontSpec arial = parseFontName("12.Arial");
    EXPECT_LT(textAdvance(arial, "iiii"), textAdvance(arial, "WWWW"));
    // Bold is wider than regular in a proportional face.
    EXPECT_GT(textAdvance(parseFontName("12.Arial Fett"), "Bestattungen"), textAdvance(arial, "Bestattungen"));
}

TEST(FontMeasure, MetricsScaleWithSize) {
    const FontMetrics m12 = fontMetrics(parseFontName("12.Courier New"));
    const FontMetrics m24 = fontMetrics(parseFontName("24.Courier New"));
    EXPECT_NEAR(m12.averageCharWidth, 25.4, 0.1);
    EXPECT_GT(m12.ascent, 30);  // about 0.83 em of 42.3
    EXPECT_GT(m12.descent, 5);
    EXPECT_NEAR(m12.height, m12.ascent + m12.descent, 1e-9);
    EXPECT_NEAR(m24.height, 2 * m12.height, 0.5);
}

// Texts are measured from advances kept per font and character where the font allows it: the
// result must be the advance of the text shaped as a whole, for every face and style, for texts
// whose neighbours could matter (kerning pairs, ligature candidates) and for texts with
// characters that are not kept (measured as a whole).
TEST(FontMeasure, KeptAdvancesAddUpToTheShapedText) {
    std::string latin1;
    for (char32_t c = 0x20; c <= 0xff; ++c) {
        if (c == 0x7f) c = 0xa0;
        if (c == 0xad) continue;  // the soft hyphen is measured with its neighbours
        if (c < 0x80) {
            latin1 += char(c);
        } else {
            latin1 += char(0xc0 | (c >> 6));
            latin1 += char(0x80 | (c & 0x3f));
        }
    }
    const std::vector<std::string> texts = {
        latin1,  "fi ffl AV To Wa Yo LT", "Größe der Übersicht, Straße 12", "1.234,56 EUR  ",
        "  ",    "Summe \u00ad",         "Preis 12,50 \u20ac",                 "Cafe\u0301 (e + accent)",
        "\xff\xfe broken",
    };
    const char* fonts[] = {"12.Courier New",  "12.Courier New Fett", "10.Courier New Kursiv", "10.Arial",
                           "12.Arial Fett Kursiv", "12.Times New Roman", "11.DejaVu Sans",      "9.No Such Face"};
    for (const char* name : fonts) {
        const FontSpec font = parseFontName(name);
        for (const std::string& text : texts) {
            SCOPED_TRACE(std::string(name) + ": " + text);
            // Twice: the first call fills the kept advances, the second adds them up.
            EXPECT_EQ(textAdvance(font, text), detail::shapedAdvance(font, text));
            EXPECT_EQ(textAdvance(font, text), detail::shapedAdvance(font, text));
        }
    }
}

// Texts measured in fonts taken in turn (more fonts than a thread keeps at hand), each text
// bringing characters not measured before, on two threads: every text measures as the shaped
// text, whichever font came before it.
TEST(FontMeasure, TextsInFontsTakenInTurnMeasureAsTheirShapedText) {
    const std::vector<std::string> texts = {"abc", "abcdef", "ABC Größe", "abc", "Übersicht 1.234,56", "xyz \xff",
                                            "Z", "Wilhelm ÄÖÜ", "abc"};
    const char* fonts[] = {"12.Courier New", "10.Arial", "12.Times New Roman", "12.Arial Fett", "11.DejaVu Sans",
                           "9.Courier New Fett"};
    const auto measureAll = [&] {
        std::vector<double> widths;
        for (const std::string& text : texts)
            for (const char* name : fonts) widths.push_back(textAdvance(parseFontName(name), text));
        return widths;
    };
    std::vector<double> onOther;
    std::thread other([&] { onOther = measureAll(); });
    other.join();  // the shaped texts are measured here only, on this thread
    const std::vector<double> here = measureAll();
    std::size_t i = 0;
    for (const std::string& text : texts) {
        for (const char* name : fonts) {
            SCOPED_TRACE(std::string(name) + ": " + text);
            const double shaped = detail::shapedAdvance(parseFontName(name), text);
            EXPECT_EQ(here[i], shaped);
            EXPECT_EQ(onOther[i], shaped);
            ++i;
        }
    }
}

// Fonts measured one after another each keep their own metrics and advances, also after more
// fonts than are kept have pushed the first out.
TEST(FontMeasure, EachFontKeepsItsOwnMeasurements) {
    const FontSpec courier = parseFontName("12.Courier New");
    const double courierWidth = textAdvance(courier, "Wilhelm");
    const double courierHeight = fontMetrics(courier).height;
    for (int points = 4; points <= 60; ++points) {
        const FontSpec f = parseFontName(std::to_string(points) + ".Arial");
        SCOPED_TRACE(points);
        EXPECT_EQ(textAdvance(f, "Wilhelm"), detail::shapedAdvance(f, "Wilhelm"));
        EXPECT_NE(textAdvance(f, "Wilhelm"), courierWidth);
    }
    EXPECT_LT(fontMetrics(parseFontName("10.Courier New")).height, courierHeight);
    EXPECT_GT(textAdvance(parseFontName("14.Courier New"), "Wilhelm"), courierWidth);
    EXPECT_EQ(textAdvance(courier, "Wilhelm"), courierWidth);
    EXPECT_EQ(fontMetrics(courier).height, courierHeight);
    EXPECT_EQ(textAdvance(courier, "Wilhelm"), detail::shapedAdvance(courier, "Wilhelm"));
}

// A font whose tables shape Latin text in context (ligatures, contextual forms, a required
// feature) is never measured character by character; kerning, marks and other scripts' features
// do not stand in the way.
TEST(FontMeasure, LayoutTablesThatShapeInContextAreRecognised) {
    // A table with one script and one default language system holding the given features.
    const auto table = [](const char* script, std::vector<const char*> features, bool required = false) {
        QByteArray t;
        auto u16 = [&t](int v) { t.append(char((v >> 8) & 0xff)).append(char(v & 0xff)); };
        const int scriptList = 10;
        const int featureList = scriptList + 2 + 6 + 4 + 6 + 2 * int(features.size());
        u16(1); u16(0);                // version
        u16(scriptList); u16(featureList); u16(0);
        u16(1); t.append(script, 4); u16(8);           // script list: one record
        u16(4); u16(0);                                // script: default language system at +4
        u16(0); u16(required ? 0 : 0xFFFF); u16(int(features.size()));
        for (std::size_t i = 0; i < features.size(); ++i) u16(int(i));
        u16(int(features.size()));
        for (const char* f : features) { t.append(f, 4); u16(0); }
        return t;
    };
    struct Case {
        QByteArray table;
        bool contextFree;
    };
    const Case cases[] = {
        {QByteArray(), true},
        {table("latn", {"kern", "mark", "mkmk", "subs", "sups"}), true},
        {table("hebr", {"ccmp", "dlig"}), true},
        {table("latn", {"kern", "liga"}), false},
        {table("DFLT", {"ccmp"}), false},
        {table("dflt", {"calt"}), false},
        {table("latn", {"kern"}, true), false},
        {table("latn", {"liga"}).left(30), false},
        {QByteArray("GSUB"), false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(detail::layoutTableIsContextFree(cases[i].table), cases[i].contextFree);
    }
}

}  // namespace
}  // namespace qvrx::print
