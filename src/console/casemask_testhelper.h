// Fixture of the case maintenance tests: the maintenance fixture with F3 and F9 bound as the
// start-up binds them, recorders in place of the survey page (RADIO) and the case form (BEST4P),
// which live in folders above this one, the exchange's notices recorded, and helpers to add cases,
// to read them back and to type one pass of each screen of the case mask.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/console_testhelper.h"
#include "exchange/ui.h"
#include "platform/core/value.h"

namespace qvrx::consoletest {

class CaseFixture : public MaintenanceFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // A case (or a pre-need contract) appended through the tables' own opener, so that every index
    // follows. Returns its record number.
    std::uint32_t addCase(bool preneed, double number, const std::vector<std::pair<const char*, Value>>& fields = {});
    // A letter (area 2) or an order line (area 3) of an order, appended the same way.
    static void addRow(bool preneed, int area, double number, const std::vector<std::pair<const char*, Value>>& fields);
    // A field of a record, deleted or not, and the record's mark of deletion.
    Value caseField(bool preneed, std::uint32_t rec, const char* field);
    bool caseDeleted(bool preneed, std::uint32_t rec);
    // Records in the transfer table of cases (tbest) or contracts (tvbest).
    std::uint32_t tracked(bool preneed);

    // One pass of the first screen: the surname (when given) typed in the first read, blank
    // hospital code, the fields of the second read passed over, codes "e", "oa", "w", "o", the third
    // read left with PgDn, then the answer at the question.
    static void firstScreen(const std::string& answer, const std::string& surname = {});
    // One pass of the second screen: spouse and client left with PgDn, the note question kept at
    // "n", then the answer.
    static void secondScreen(const std::string& answer);

    struct FormCall {
        std::string title;
        std::string alias;  // of work area 1
    };
    std::vector<FormCall> formCalls;
    int surveyCalls = 0;
    std::vector<std::string> notices;  // of the change tracking

private:
    std::unique_ptr<exchange::ExchangeUiScope> ui_;
};

}  // namespace qvrx::consoletest
