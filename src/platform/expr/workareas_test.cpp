// Expression text against the real work areas: bare names in the selected area, aliased fields,
// filters with private variables and the work-area functions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/core/error.h"
#include "platform/expr/expr.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;
using table::Table;

// Every test starts with two exclusively opened tables: BEST in area 1 with one record, and AUFTR
// in area 3 with four records, standing on the first. Area 1 is selected, so bare names resolve to
// BEST's fields unless an alias says otherwise.
class WorkAreaExprTest : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override {
        expr::install();
        vars::releaseAll();
        // The process id keeps test processes running at the same time out of each other's files;
        // a directory left under the same id is emptied first.
        dir = fs::temp_directory_path() / ("qvrx_expr_wa_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        table::sets::setDeletedHidden(false);
        // area 1: cases, area 3: order lines
        Table::create(dir / "best.dbf", {{"AUFTRNR", 'N', 6, 0}, {"NAME", 'C', 10, 0}, {"BETRAG", 'N', 10, 2},
                                         {"BETRAGEU", 'N', 10, 2}});
        Table::create(dir / "auftr.dbf", {{"AUFTRNR", 'N', 6, 0}, {"KENNZ", 'C', 2, 0}, {"ZEILE", 'C', 3, 0}});
        auto best = Table::open(dir / "best.dbf", table::OpenMode::Exclusive);
        best->appendBlank();
        best->put("AUFTRNR", Value(250001));
        best->put("NAME", Value("Adler"));
        best->put("BETRAGEU", Value(12.5));
        auto auftr = Table::open(dir / "auftr.dbf", table::OpenMode::Exclusive);
        for (int i = 1; i <= 4; ++i) {
            auftr->appendBlank();
            // Records 1 to 3 carry 250001 and record 4 carries 250002, which gives the filter test
            // its counts of 3 and 1.
            auftr->put("AUFTRNR", Value(i <= 3 ? 250001 : 250002));
            auftr->put("KENNZ", Value(i == 2 ? "gh" : "A1"));
            auftr->put("ZEILE", Value("00" + std::to_string(i)));
        }
        auftr->goTop();
        // A table goes into the area selected at that moment, so each select must come before its
        // attach. The move hands the table over; best and auftr can't be used afterwards.
        table::areas().select(1);
        table::areas().attach(std::move(best), "BEST");
        table::areas().select(3);
        table::areas().attach(std::move(auftr), "AUFTR");
        table::areas().select(1);
    }
    void TearDown() override {
        // The tables are closed before their directory is deleted.
        table::areas().closeAll();
        table::areas().select(1);
        vars::releaseAll();
        fs::remove_all(dir);
    }
};

TEST_F(WorkAreaExprTest, NamesAndAliases) {
    EXPECT_EQ(expr::evaluate("name").str(), "Adler     ");
    EXPECT_EQ(expr::evaluate("3->kennz + auftr->zeile").str(), "A1001");
    EXPECT_EQ(expr::evaluate("('AUFTR')->zeile").str(), "001");
    EXPECT_EQ(expr::evaluate("Str(1->auftrnr,6,0)").str(), "250001");
    // Each RecNo() answers for its own area: 1 in AUFTR plus 1 in BEST gives 2.
    EXPECT_EQ(expr::evaluate("auftr->(RecNo()) + RecNo()").num(), 2);
    EXPECT_EQ(expr::evaluate("Select()").num(), 1);
    EXPECT_EQ(expr::evaluate("Select('auftr')").num(), 3);
    EXPECT_EQ(expr::evaluate("Alias() + '/' + Alias(3)").str(), "BEST/AUFTR");
    EXPECT_EQ(expr::evaluate("auftr->(FieldName(2))").str(), "KENNZ");
    EXPECT_EQ(expr::evaluate("auftr->(Alias() + Str(Select(), 2))").str(), "AUFTR 3");
    EXPECT_EQ(table::areas().selected(), 1);
    // a currency pair names the field to read and write
    vars::setPublic("b_g", Value("betrageu"));
    // The macro puts the text betrageu in place of &b_g, so the same variable serves for reading
    // and for assigning: 12.5 * 2 stores 25 in the field.
    EXPECT_DOUBLE_EQ(expr::evaluate("&b_g").num(), 12.5);
    expr::evaluate("&b_g := &b_g * 2");
    EXPECT_DOUBLE_EQ(table::areas().table(1)->get("BETRAGEU").num(), 25);
    expr::evaluate("1->name := 'Zweig'");
    EXPECT_EQ(table::areas().table(1)->get("NAME").str(), "Zweig     ");
    // outside any area a name is a memory variable
    table::areas().select(9);
    // Area 9 holds no table, so no field can hide the variable.
    vars::declarePrivate("name", Value("var"));
    EXPECT_EQ(expr::evaluate("name").str(), "var");
    EXPECT_EQ(expr::type("RecNo()"), "N");
    EXPECT_EQ(expr::evaluate("RecNo()").num(), 0);
    table::areas().select(1);
    EXPECT_EQ(expr::type("9->name"), "U");
}

TEST_F(WorkAreaExprTest, FilterTextSeesTheCallersPrivates) {
    PrivateScope s;
    s.declare("cAuf", Value("250001"));
    Table* auftr = table::areas().table(3);
    // Area 1 stays selected, and BEST has an AUFTRNR of its own, 250001. The count shows that the
    // name means the filtered table's field: read from BEST, this filter would pass all four
    // records and the next one none.
    auftr->setFilter(table::Expr("auftrnr == Val( cAuf )"));
    int n = 0;
    for (auftr->goTop(); !auftr->eof(); auftr->skip()) ++n;
    EXPECT_EQ(n, 3);
    s.declare("nAuf2", Value(250002));
    auftr->setFilter(table::Expr("auftrnr == nAuf2"));
    n = 0;
    for (auftr->goTop(); !auftr->eof(); auftr->skip()) ++n;
    EXPECT_EQ(n, 1);
    // the record-change text of the browse: a routine called with aliased fields
    std::string seen;
    routines::add("T_KONTRRECH2", [&](Args& a) {
        seen = a[0].str();
        return Value(true);
    });
    // The number fills all six places, so the routine receives it without leading blanks.
    EXPECT_TRUE(expr::evaluate("t_KontrRech2(Str(1->auftrnr,6,0))").logical());
    EXPECT_EQ(seen, "250001");
    auftr->clearFilter();
}

TEST_F(WorkAreaExprTest, UnknownAliasIsARunTimeError) {
    try {
        expr::evaluate("xyz->name");
        FAIL();
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.info().genCode, gen::NoAlias);
        // The error carries the alias in upper case, however the text spelled it.
        EXPECT_EQ(e.info().operation, "XYZ");
    }
}

}  // namespace
}  // namespace qvrx
