// The mail-merge export of the current record and the page size of a form image.
#include "letters/mergeexport.h"

#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "letters/letters_testhelper.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/expr/expr.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/os/programs.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx {
namespace {

// Keeps the program configuration from passing between tests: some of them set another mail-merge
// folder, and that setting outlives the test object. It is therefore reset before and after each
// test. The exports run against the case table in area 1 or against a small table that makeSource
// puts into area 2, and are read back from disk with record().
class MergeExportTest : public testing::LettersTest {
protected:
    void SetUp() override {
        LettersTest::SetUp();
        os::resetProgramConfiguration();
    }
    void TearDown() override {
        os::resetProgramConfiguration();
        LettersTest::TearDown();
    }

    // Holds only for the default folder. After os::setMailMergeFolder the export has to be looked
    // for elsewhere.
    std::filesystem::path exportPath(const std::string& name) { return xotr() / "_DB" / ("FEx_" + name + ".DBF"); }
    std::filesystem::path structurePath(const std::string& name) { return xotr() / ("FExSTRU_" + name + ".DBF"); }

    // A source table "quelle" of every field type in area 2.
    void makeSource(double nr, double betrag, const table::Structure& extra = {}) {
        table::Structure s = {{"NAME", 'C', 10, 0},   {"DAT", 'D', 8, 0}, {"NR", 'N', 6, 0},
                              {"BETRAG", 'N', 10, 2}, {"OK", 'L', 1, 0},  {"MEMO", 'M', 10, 0}};
        s.insert(s.end(), extra.begin(), extra.end());
        table::areas().select(2);
        // Tests call makeSource more than once. The table of the earlier call must be closed
        // before quelle.dbf can be created afresh.
        table::areas().close();
        table::Table::create(xotr() / "quelle.dbf", s);
        ASSERT_TRUE(table::areas().use("C:\\XOTR\\quelle"));
        table::Table* t = table::areas().table(2);
        ASSERT_TRUE(t->appendBlank());
        t->put("NAME", Value("Meier"));
        t->put("DAT", Value(makeDate(2024, 3, 8)));
        t->put("NR", Value(nr));
        t->put("BETRAG", Value(betrag));
        t->put("OK", Value(true));
        t->put("MEMO", Value("Notiz"));
        t->commit();
        // Area 1 is selected again, so FEXPORT(Value(2)) has to find its source by number and not
        // by the selection.
        table::areas().select(1);
    }

    // Copies the first record out and closes the table again. A handle left open would make the
    // next export fail, because the old file could not be replaced.
    static std::vector<std::pair<std::string, Value>> record(const std::filesystem::path& p, std::uint32_t* count = nullptr) {
        auto t = table::Table::open(p, table::OpenMode::Shared);
        std::vector<std::pair<std::string, Value>> out;
        if (count) *count = t->lastRec();
        t->goTop();
        for (int i = 1; i <= t->fieldCount(); ++i) out.emplace_back(t->field(i).name, t->get(i));
        t->close();
        return out;
    }
    static Value fieldOf(const std::vector<std::pair<std::string, Value>>& r, const std::string& name) {
        for (const auto& [n, v] : r)
            if (n == name) return v;
        return Value();
    }
};

// Exports the selected area without arguments, so both the area and the name BEST come from the
// defaults.
TEST_F(MergeExportTest, ExportOfTheCase) {
    setCase("NAME", Value(""));
    setCase("BEERD_DAT", Value(Date{}));
    table::areas().select(3);
    table::areas().select(1);
    EXPECT_TRUE(FEXPORT());
    EXPECT_EQ(table::areas().selected(), 1);
    const auto r = record(exportPath("BEST"));
    // The star is padded to the field width: 1 + 27 is the 28 of NAME, as "Hans" + 24 is the 28 of
    // VORNAME. The empty date fills 10 places.
    EXPECT_EQ(fieldOf(r, "NAME").str(), "*" + std::string(27, ' '));
    EXPECT_EQ(fieldOf(r, "BEERD_DAT").str(), "*         ");
    EXPECT_EQ(fieldOf(r, "GEB_DATUM").str(), "03.05.1940");
    EXPECT_EQ(fieldOf(r, "AUFTRNR").str(), "123456");
    EXPECT_EQ(fieldOf(r, "VORNAME").str(), "Hans" + std::string(24, ' '));
    EXPECT_TRUE(std::filesystem::exists(structurePath("BEST")));

    // The office suite's side: another DBF reader sees the same fields and texts.
    const char* script = R"(
import sys, dbf
t = dbf.Table(sys.argv[1])
t.open(dbf.READ_ONLY)
s = dict(f.split(' ', 1) for f in t.structure())
print(len(t), t.field_names[0], s['auftrnr'], s['beerd_dat'], s['notiz'])
r = t[0]
print(repr(r['name'].strip()), repr(r['auftrnr']), repr(r['geb_datum']), repr(r['beerd_dat'].strip()))
)";
    std::string out;
    // Reads the export with a reader that shares no code with the table layer. It needs
    // /usr/bin/python3 with the dbf module. The expected line shows one record, the date field as
    // text of 10 and NOTIZ still as a memo field.
    ASSERT_EQ(testing::runProgram({"/usr/bin/python3", "-c", script, exportPath("BEST").string()}, &out), 0) << out;
    EXPECT_EQ(out, "1 auftrnr C(6) C(10) M\n'*' '123456' '03.05.1940' '*'\n");
}

TEST_F(MergeExportTest, TypesAndValues) {
    // Zero and a fraction: NR must come out as "*", and 12.5 as "12.50", aligned left and filled
    // up with blanks.
    makeSource(0, 12.5);
    EXPECT_TRUE(FEXPORT(Value(2)));
    auto t = table::Table::open(exportPath("QUELLE"), table::OpenMode::Shared);
    // Only D and N change their type. The date grows from 8 to 10, BETRAG drops its two decimals,
    // and the logical and memo fields stay as they are.
    const table::Structure want = {{"NAME", 'C', 10, 0},  {"DAT", 'C', 10, 0}, {"NR", 'C', 6, 0},
                                   {"BETRAG", 'C', 10, 0}, {"OK", 'L', 1, 0},  {"MEMO", 'M', 10, 0}};
    EXPECT_EQ(t->structure(), want);
    t->close();
    auto r = record(exportPath("QUELLE"));
    EXPECT_EQ(fieldOf(r, "NAME").str(), "Meier     ");
    EXPECT_EQ(fieldOf(r, "DAT").str(), "08.03.2024");
    EXPECT_EQ(fieldOf(r, "NR").str(), "*     ");
    EXPECT_EQ(fieldOf(r, "BETRAG").str(), "12.50     ");
    // The source holds true and "Notiz", yet the export shows false and an empty memo, because
    // values of these two types are not carried over.
    EXPECT_EQ(fieldOf(r, "OK").isLogical() && !fieldOf(r, "OK").logical(), true);
    EXPECT_EQ(fieldOf(r, "MEMO").str(), "");

    // Whole numbers take the other path and are aligned right: 123 in 6 places, 12 with its two
    // decimals in 10. The count of 1 shows that the second export replaced the first one and added
    // no record to it.
    makeSource(123, 12);
    std::uint32_t count = 0;
    EXPECT_TRUE(FEXPORT(Value(2)));
    r = record(exportPath("QUELLE"), &count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(fieldOf(r, "NR").str(), "   123");
    EXPECT_EQ(fieldOf(r, "BETRAG").str(), "     12.00");
}

TEST_F(MergeExportTest, StructureFileReusedAndRebuiltWhenTheSourceChanges) {
    makeSource(1, 1);
    ASSERT_TRUE(FEXPORT(Value(2), Value("Q")));
    // The file is dated back by an hour, so that making it again would show in its write time even
    // if both exports ran within the same tick of the clock.
    const auto old = std::filesystem::last_write_time(structurePath("Q")) - std::chrono::hours(1);
    std::filesystem::last_write_time(structurePath("Q"), old);
    // Other values but the same structure: the structure file must keep its old date, while the
    // export carries the new number.
    makeSource(2, 2);
    ASSERT_TRUE(FEXPORT(Value(2), Value("Q")));
    EXPECT_EQ(std::filesystem::last_write_time(structurePath("Q")), old);
    EXPECT_EQ(fieldOf(record(exportPath("Q")), "NR").str(), "     2");

    // A field more in the source: the structure file is made again and the field is exported.
    makeSource(3, 3, {{"NEU", 'C', 5, 0}});
    // The value is put into the open table after makeSource has committed its record, and FEXPORT
    // reads it from that same open table.
    table::areas().table(2)->put("NEU", Value("neu"));
    ASSERT_TRUE(FEXPORT(Value(2), Value("Q")));
    EXPECT_NE(std::filesystem::last_write_time(structurePath("Q")), old);
    EXPECT_EQ(fieldOf(record(exportPath("Q")), "NEU").str(), "neu  ");
}

TEST_F(MergeExportTest, FailureAnswersFalseAndLeavesNoHalfWrittenExport) {
    // The mail-merge folder cannot be made: a file stands in its place.
    std::ofstream(xotr() / "blockiert") << "x";
    // The folder does not count as a directory and cannot be created either, since a file already
    // has its name. FEXPORT gives up before it writes a work file.
    os::setMailMergeFolder("C:\\XOTR\\blockiert\\");
    EXPECT_FALSE(FEXPORT());
    // The same failure seen from an expression: the call yields a logical false there too, and no
    // error.
    EXPECT_FALSE(expr::evaluate("FEXPORT()").logical());
    EXPECT_EQ(table::areas().selected(), 1);

    // The export is held open (the office suite reads it): the last export stays whole.
    os::resetProgramConfiguration();
    // A good export comes first, so that there is a last version whose survival can be checked.
    ASSERT_TRUE(FEXPORT());
    {
        auto held = table::Table::open(exportPath("BEST"), table::OpenMode::Shared);
        setCase("NAME", Value("Neu"));
        // The open handle keeps the old export from being erased. FEXPORT stops at that point,
        // with the new record complete only under its work name.
        EXPECT_FALSE(FEXPORT());
    }
    // The block above has ended and released the file. It still says "Müller" although the case
    // already says "Neu".
    EXPECT_EQ(rTrim(fieldOf(record(exportPath("BEST")), "NAME").str()), "Müller");
    // Work files carry a "~" in their name, so a single one in the folder would mean that the
    // clean-up after the failure did not happen.
    for (const auto& e : std::filesystem::directory_iterator(xotr() / "_DB"))
        EXPECT_EQ(e.path().filename().string().find('~'), std::string::npos) << e.path();
}

TEST_F(MergeExportTest, ConfiguredMailMergeFolder) {
    // The folder is given without a closing backslash and is not created by the test, so FEXPORT
    // has to add the separator and make the directory.
    os::setMailMergeFolder("C:\\XOTR\\serienbrief");
    EXPECT_TRUE(FEXPORT());
    EXPECT_TRUE(std::filesystem::exists(xotr() / "serienbrief" / "FEx_BEST.DBF"));
    EXPECT_FALSE(std::filesystem::exists(exportPath("BEST")));
}

TEST_F(MergeExportTest, FormSize) {
    std::filesystem::create_directories(xotr() / "F");
    auto png = [&](const char* name, int w, int h) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::white);
        // The format is given as "PNG" and not taken from the name, so bild.jpg holds valid PNG
        // data. It lies on its side, yet the upright size is expected, because the ending alone
        // rules it out before it is measured.
        ASSERT_TRUE(img.save(QString::fromStdString((xotr() / "F" / name).string()), "PNG"));
    };
    png("hoch.png", 210, 297);
    png("quer.PNG", 297, 210);
    png("quadrat.png", 100, 100);
    png("bild.jpg", 297, 210);
    // Has the right ending but no image data, which covers the case where the file opens and
    // cannot be decoded.
    std::ofstream(xotr() / "F" / "kaputt.png") << "kein Bild";
    struct {
        const char* name;
        const char* w;
        const char* h;
    } cases[] = {{"F/hoch.png", "21cm", "29.7cm"},    {"F/quer.PNG", "29.7cm", "21cm"},
                 {"F/quadrat.png", "29.7cm", "29.7cm"}, {"F/bild.jpg", "21cm", "29.7cm"},
                 {"F/fehlt.png", "21cm", "29.7cm"},   {"F/kaputt.png", "21cm", "29.7cm"}};
    for (const auto& c : cases) {
        const Value v = FORMSIZE(Value(c.name));
        ASSERT_TRUE(v.isArray()) << c.name;
        // Elements of the array count from 1: the width comes first, then the height.
        EXPECT_EQ(v.at(1).str(), c.w) << c.name;
        EXPECT_EQ(v.at(2).str(), c.h) << c.name;
    }
    EXPECT_EQ(expr::evaluate("FORMSIZE('F/quer.PNG')[1]").str(), "29.7cm");
    EXPECT_FALSE(routines::pending("FORMSIZE"));
}

}  // namespace
}  // namespace qvrx
