// Fixture of the exchange tests: two installations (a head office on drive T: and a branch on
// drive C:), recorded user interface, writer call sequences.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/data_testhelper.h"
#include "exchange/ui.h"
#include "platform/core/value.h"
#include "platform/table/table.h"

namespace qvrx::testing {

class ExchangeTest : public DriveCTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Works as the head office (network data directory T:\XOTR\, system "1") or as the branch
    // (local C:\XOTR\, system "3").
    void actAsHeadOffice();
    void actAsBranch();

    // Opens a table of the current data directory into an area (shared, no index).
    table::Table& use(int area, const std::string& name);
    // A record appended to a table of the current data directory with field values.
    std::uint32_t addRecord(const std::string& table, const std::vector<std::pair<std::string, Value>>& fields);
    // The case form's save: lock, write the fields, commit, TRCKNG(area...), unlock. The snapshot
    // is taken before the write, as the form takes it when the case is entered.
    void saveLikeForm(int area, std::uint32_t rec, const std::vector<std::pair<std::string, Value>>& fields,
                      const std::string& kind = "B");
    // Records of a table file as arrays (no work area involved).
    std::vector<std::vector<Value>> records(const std::string& path);
    std::uint32_t recordCount(const std::string& path);
    Value fieldOf(const std::string& path, std::uint32_t rec, const std::string& field);

    std::vector<std::string> notices;
    std::vector<std::string> alerts;
    std::vector<std::string> lines;
    std::vector<int> alertAnswers;  // consumed from the front; 0 when empty
    int waits = 0;
    std::unique_ptr<exchange::ExchangeUiScope> ui;
};

// The whole-case transfer of the case in area 1 with only "Rechnung" answered "j"; closes all.
void sendOrderLinesWhole();
// The branch's start-up merge of a set fetched from the head office (T:\XOTR\), its own transfer
// tables added to it, as the exchange does.
void fetchAndMerge();
// A conflict log's decisions after its heading (where and when each was decided left out), and
// one of them without its two user fields (each office names only its own users).
std::vector<std::string> conflictLines(const std::string& path);
// The texts an intake passed over and logged beside the decisions (their table "*"), in order.
std::vector<std::string> passedOverLines(const std::string& path);
std::string withoutUsers(const std::string& line);

}  // namespace qvrx::testing
