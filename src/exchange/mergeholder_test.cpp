// While a merge holds the office's log, a routine refused at another workstation is told that the
// merge ("Abgleich mit den anderen Geschäftsstellen") holds the data and at which workstation; once
// the merge is over, nothing names it and a step begins.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/alonestep.h"
#include "data/opener.h"
#include "exchange/merge.h"
#include "exchange/offices_testhelper.h"
#include "exchange/startup.h"
#include "platform/core/value.h"
#include "platform/expr/vars.h"
#include "platform/table/workareas.h"

namespace qvrx {
namespace {

class MergeHolderTest : public testing::OfficesTest {};

TEST_F(MergeHolderTest, ARefusalDuringAMergeNamesItAndItsWorkstation) {
    setClock(0);
    actAs(0);
    caseSave(0, "VORNAME", "Berg");
    distribute();
    actAs(2);
    ASSERT_EQ(startupExchange("O"), "L");
    vars::setPublic("cPCName", Value("PC-DU1"));
    exchange::StartupServices saved = exchange::startupServices();
    exchange::startupServices().checkRun = [] {};
    exchange::startupServices().reloadSettings = [] {};
    const std::string folder = openerPath("");
    std::vector<std::string> told;
    std::string holder;
    int triples = 0;
    // The routine of the other workstation tries its step while the merge is under way.
    exchange::afterMergedTriple = [&](const std::string&) {
        if (triples++ > 0) return;
        holder = data::aloneStepHolder(folder);
        auto step = data::beginAloneStepOrTell(folder, "Löschen Termine", [&](const std::string& t) { told.push_back(t); });
        EXPECT_EQ(step, nullptr);
    };
    startupMerge("L");
    exchange::afterMergedTriple = nullptr;
    exchange::startupServices() = saved;
    table::areas().closeAll();
    ASSERT_GT(triples, 0);
    EXPECT_EQ(holder, "\"Abgleich mit den anderen Geschäftsstellen\" an Arbeitsplatz PC-DU1");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("\"Abgleich mit den anderen Geschäftsstellen\" an Arbeitsplatz PC-DU1"), std::string::npos)
        << told[0];
    EXPECT_NE(told[0].find("Es wurde nichts geändert."), std::string::npos) << told[0];
    EXPECT_EQ(told[0].find("Zurücknehmen"), std::string::npos) << told[0];
    // The merge done, its note names nothing and the routine's step begins.
    EXPECT_EQ(data::aloneStepHolder(folder), "");
    told.clear();
    auto step = data::beginAloneStepOrTell(folder, "Löschen Termine", [&](const std::string& t) { told.push_back(t); });
    EXPECT_NE(step, nullptr);
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(fieldAt(2, "best", 0, "VORNAME"), "Berg");
}

}  // namespace
}  // namespace qvrx
