#include "platform/print/fonts.h"

#include <QFontDatabase>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qvrx::print
