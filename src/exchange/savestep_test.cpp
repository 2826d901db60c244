// A tracked save nested in a write step that has already written asks nothing while another
// workstation holds its transfer table: it waits a bounded while, then the step is given up with an
// error naming the file, and everything the step wrote is taken back.
#include <gtest/gtest.h>

#include "exchange/exchange_testhelper.h"
#include "exchange/trackedsave.h"
#include "platform/core/error.h"
#include "platform/table/workareas.h"
#include "platform/table/writestep.h"

namespace qvrx {
namespace {

class SaveInStepTest : public testing::ExchangeTest {};

TEST_F(SaveInStepTest, ASaveNestedInAWrittenStepWaitsABoundedWhileThenTheStepIsTakenBackWhole) {
    const std::uint32_t kase = addRecord("best", {{"AUFTRNR", Value(123456)}, {"NAME", Value("Meier")}});
    const std::uint32_t letter = addRecord("vv", {{"AUFTRNR", Value(123456)}, {"BB", Value("01")}});
    // A save of the letter first, so that its transfer table stands; then another handle (as
    // another workstation would) holds it open.
    use(2, "vv");
    saveLikeForm(2, letter, {{"BB", Value("01")}}, "V");
    auto holder = table::Table::open(table::resolveTableName("C:\\XOTR\\tvv", ".dbf"), table::OpenMode::Shared);
    ASSERT_TRUE(holder);
    notices.clear();

    std::string error;
    try {
        auto step = exchange::beginDataStep("Auftrag 123456 löschen");
        table::Table& cases = use(1, "best");
        ASSERT_TRUE(cases.lock(kase));
        cases.goTo(kase);
        cases.put("NAME", Value(std::string("Neu")));
        cases.commit();
        exchange::TrackedSave save("vv", use(2, "vv").structure());
        const bool held = save.hold(123456, [&] {
            notices.push_back("gefragt");
            return notices.size() < 3;  // a clerk who gives up after three questions
        });
        ADD_FAILURE() << "the save went on inside the step (held: " << held << ")";
    } catch (const std::exception& e) {
        error = e.what();
    }
    // No question inside the step; the error names the file held; the step's write is taken back.
    EXPECT_TRUE(notices.empty());
    EXPECT_NE(error.find("tvv"), std::string::npos) << error;
    EXPECT_NE(error.find("zurückgenommen"), std::string::npos) << error;
    table::areas().closeAll();
    EXPECT_EQ(fieldOf("C:\\XOTR\\best", kase, "NAME").str().substr(0, 5), "Meier");
    // The case is free again for another workstation.
    auto other = table::Table::open(table::resolveTableName("C:\\XOTR\\best", ".dbf"), table::OpenMode::Shared);
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->lock(kase));
}

}  // namespace
}  // namespace qvrx
