/*
 * Builds one test order in two independent forms. A fixed line list feeds both a calculation of
 * the expected sums and a writer that puts the same lines into the case, line and letter tables.
 * Line numbers and texts are derived from the position in that list on both sides, so a text found
 * in a routine's output can be matched to its expected group. Changing the list changes records
 * and figures together.
 */
#include "billing/ordersums_testhelper.h"

#include <string>

#include "data/install.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/core/value.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx::testing {

const std::vector<OrderSumsLine>& orderSumsLines() {
    static const std::vector<OrderSumsLine> lines = {
        {" ", "1", 1000.00}, {"0", "1", 20.00},  {"1", "2", 30.00},  {"2", "1", 200.00},
        {"A", "2", 300.00},  {"3", "2", 150.00}, {"B", "1", 40.00},  {" ", "1", -50.00},
        {" ", "1", 7000.00, true},               {"A", "2", -25.00},
    };
    return lines;
}

std::string orderSumsText(int n) { return "Posten " + strZero(double(n), 2, 0); }

// With the present lines, i = 1000 + 20 + 30 - 50 = 1000, ii = 200, iii = 300 - 25 = 275 and
// outside = 150. So total() is 1625, which ownGroup 1170 plus otherGroups 455 must also give, and
// balance() is 1625 - 2000 = -375.
OrderSumsFigures orderSumsFigures() {
    OrderSumsFigures f;
    int n = 0;
    for (const OrderSumsLine& l : orderSumsLines()) {
        const std::string text = orderSumsText(++n);
        const std::string rn = l.rn;
        double* section = nullptr;
        if (rn == " " || rn == "0" || rn == "1") section = &f.i;
        else if (rn == "2") section = &f.ii;
        else if (rn == "A") section = &f.iii;
        else if (rn == "3") section = &f.outside;
        // Cleared after the code is matched, so a deleted line ends up like the unmatched "B":
        // texts 07 and 09 go to otherTexts and add to no sum. Text 06 (outside) goes there too,
        // but its 150 still counts.
        if (l.deleted) section = nullptr;
        (section && section != &f.outside ? f.invoiceTexts : f.otherTexts).push_back(text);
        if (!section) continue;
        *section += l.euro;
        (std::string(l.kennz) == "1" ? f.ownGroup : f.otherGroups) += l.euro;
    }
    f.paid = kOrderSumsPaid;
    return f;
}

namespace {

// Opens an existing table for exclusive use; the writers below only append, so rows already there
// stay.
std::unique_ptr<table::Table> open(const std::string& name) {
    return table::Table::open(table::resolveTableName("C:\\XOTR\\" + name, ".dbf"), table::OpenMode::Exclusive);
}

}  // namespace

void writeOrderSums(const std::string& prefix) {
    {
        auto t = open(prefix + "best");
        t->appendBlank();
        t->put("AUFTRNR", Value(kOrderSumsOrder));
        t->put("ANREDE", Value("Herrn"));
        t->put("VORNAME", Value("Paul"));
        t->put("NAME", Value("Brandt"));
        t->put("ANSP_ANR", Value("Frau"));
        t->put("ANSP_VNAME", Value("Hanna"));
        t->put("ANSP_NAME", Value("Brandt"));
        t->put("ANSP_STR", Value("Gartenweg 2"));
        t->put("ANSP_ORT", Value("45127 Essen"));
        t->close();
    }
    {
        auto t = open(prefix + "auftr");
        int zeile = 0;
        for (const OrderSumsLine& l : orderSumsLines()) {
            t->appendBlank();
            t->put("AUFTRNR", Value(kOrderSumsOrder));
            t->put("RN", Value(l.rn));
            t->put("KENNZ", Value(l.kennz));
            t->put("ZEILE", Value(str(double(++zeile), 2)));
            t->put("ZUGR_Z_ST", Value(std::string(l.rn) == "3" ? "5000" : "1000"));
            t->put("BEZEICH", Value(orderSumsText(zeile)));
            if (std::string(l.rn) == "3") t->put("BEZEICHF1", Value(orderSumsText(zeile)));
            t->put("MWST_SCHL", Value("3"));
            t->put("BETRAGEU", Value(l.euro));
            // Derived from the euro amount and rounded per line: 20.00 gives 39.1166, stored as
            // 39.12.
            t->put("BETRAG", Value(roundHalfAway(l.euro * 1.95583, 2)));
            // Marked last, once the record holds its values, so a routine that fails to skip
            // deleted records would visibly add 7000.
            if (l.deleted) t->deleteRecord();
        }
        t->close();
    }
    {
        auto t = open(prefix + "vv");
        t->appendBlank();
        t->put("AUFTRNR", Value(kOrderSumsOrder));
        t->put("BB", Value("01"));
        t->put("NAME1", Value("AOK"));
        t->put("ABRNAME", Value("AOK Rheinland"));
        t->put("VERSKZ", Value("AOK"));
        t->put("BEZ_BETREU", Value(kOrderSumsPaid));
        t->put("BEZ_BETRAG", Value(roundHalfAway(kOrderSumsPaid * 1.95583, 2)));
        t->close();
    }
    // Runs after the three tables are closed, since each was held exclusively while being written.
    data::createCatalogueIndexes();
}

}  // namespace qvrx::testing
