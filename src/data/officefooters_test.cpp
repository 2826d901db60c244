// The office footers: the rule by the order number's third and fourth digits, the head office as
// the default, the table of a new installation.
#include "data/officefooters.h"

#include <gtest/gtest.h>

#include "data/data_testhelper.h"
#include "data/install.h"
#include "platform/table/table.h"

namespace qvrx::data {
namespace {

TEST(OfficeFooterTest, ThirdAndFourthDigitChooseTheOffice) {
    struct Case {
        double order;
        const char* town;
    };
    // 103401 and 103501 lie on either side of the first two-digit key, "35". Numbers shorter than
    // six digits check the right alignment: 1001 gives "10", which no key begins, while 12 and 0
    // give only blanks.
    const Case cases[] = {
        {102001, "Darar"},        {103401, "Zuzezizavo"},   {103501, "Zidudodo"}, {103901, "Zidudodo"},
        {104001, "Zidudodo"},     {105001, "Vadiriruzezov"}, {106999, "Vadiriruzezov"},
        {107001, "Zuzezizavo"},   {4711, "Zidudodo"},       {1001, "Zuzezizavo"}, {12, "Zuzezizavo"},
        {0, "Zuzezizavo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        EXPECT_NE(officeFooter(defaultOfficeFooters(), c.order).address.find(c.town), std::string::npos);
    }
    const OfficeFooter head = headOffice(defaultOfficeFooters());
    EXPECT_EQ(head.telephone, "Telefon (02861) 90170");
    EXPECT_EQ(head.chequeTown, "46325 Zuzezizavo");
    // Without rows there is neither a rule nor a head office, so the result is a footer with empty
    // fields.
    EXPECT_TRUE(officeFooter({}, 102001).address.empty());
}

class OfficeFooterTableTest : public testing::DriveCTest {};

TEST_F(OfficeFooterTableTest, NewInstallationHasTheRowsAndTheTableIsRead) {
    EXPECT_FALSE(officeFooterTableExists("C:\\XOTR\\"));
    // Before the installation the table is missing, so these rows are the built-in ones.
    EXPECT_EQ(readOfficeFooters("C:\\XOTR\\").size(), defaultOfficeFooters().size());
    createInstallation();
    ASSERT_TRUE(officeFooterTableExists("C:\\XOTR\\"));
    const auto rows = readOfficeFooters("C:\\XOTR\\");
    ASSERT_EQ(rows.size(), defaultOfficeFooters().size());
    EXPECT_EQ(rows[0].key, "2");
    EXPECT_EQ(rows.back().key, "");
    EXPECT_EQ(rows.back().chequeStreet, "Am Ruhehain 7");
    // An office moves: the letters follow the table.
    {
        auto t = table::Table::open(xotr() / "versfuss.dbf", table::OpenMode::Exclusive);
        // Record 1 carries key "2", the rule that order number 102001 meets below.
        t->goTo(1);
        t->put("ADRESSE", Value("41000 Darar, Neuer Markt 1"));
        // The exclusive use has to end before readOfficeFooters() opens the same table shared.
        t->close();
    }
    // The rows are read again, since a list read earlier is a copy and would still hold the old
    // address.
    EXPECT_EQ(officeFooter(readOfficeFooters("C:\\XOTR\\"), 102001).address, "41000 Darar, Neuer Markt 1");
}

}  // namespace
}  // namespace qvrx::data
