// Shared fixture of the survey tests: the output tests' recorded printer and spooled port on a
// temporary drive C:, an 800 x 600 desktop with scripted input, the variables the dialogs read,
// and a small case table "best" (or "vbest") in work area 1.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/output_testhelper.h"
#include "platform/core/dates.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/gui/script.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/boxlog.h"
#include "platform/term/input.h"

namespace qvrx::testing {

// One case of the test table.
struct SurveyCase {
    int auftrnr = 0;
    std::string sonst1;
    Date gestorben{};
    std::string name = "Name";
    std::string sonst2;
    std::string sonst3;
};

class SurveyTest : public OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        gui::ensureApplication();
        gui::script::clear();
        gui::desktop().overrideSize({800, 600});
        vars::setPublic("nFeldBGFarbe", Value(3));
        vars::setPublic("oFocSle", Value());
        table::sets::setDeletedHidden(true);
        prevWatcher_ = term::setBoxWatcher([this](const term::ShownBox& b) { boxes_.push_back(b.text); });
    }
    void TearDown() override {
        for (auto& c : gui::desktop().childList()) c->destroy();
        gui::script::clear();
        table::areas().closeAll();
        term::setBoxWatcher(prevWatcher_);
        OutputTest::TearDown();
    }

    // Creates the table with the cases and opens it in work area 1 (selected), on its first
    // record.
    table::Table& openCases(const std::vector<SurveyCase>& cases, const std::string& name = "best") {
        const auto path = root_ / "C" / "XOTR" / (name + ".dbf");
        table::Table::create(path, {{"AUFTRNR", 'N', 6, 0},
                                    {"NAME", 'C', 20, 0},
                                    {"GESTORBEN", 'D', 8, 0},
                                    {"SONST1", 'C', 28, 0},
                                    {"SONST2", 'C', 28, 0},
                                    {"SONST3", 'C', 28, 0}});
        {
            auto t = table::Table::open(path, table::OpenMode::Exclusive);
            for (const SurveyCase& c : cases) {
                t->appendBlank();
                t->put("AUFTRNR", Value(c.auftrnr));
                t->put("NAME", Value(c.name));
                t->put("GESTORBEN", Value(c.gestorben));
                t->put("SONST1", Value(c.sonst1));
                t->put("SONST2", Value(c.sonst2));
                t->put("SONST3", Value(c.sonst3));
            }
            t->close();
        }
        table::areas().select(1);
        EXPECT_TRUE(table::areas().use("C:\\XOTR\\" + name));
        table::areas().table()->goTop();
        return *table::areas().table();
    }
    static std::string field(const char* name) { return table::areas().table(1)->get(name).strOr(); }
    // Texts of the message boxes shown so far.
    std::vector<std::string> boxes_;
    term::BoxWatcher prevWatcher_;

    // The topmost application-modal dialog's control of that cargo.
    template <class T = gui::Part>
    static T* control(const std::string& name) {
        return dynamic_cast<T*>(gui::script::find(name));
    }
};

}  // namespace qvrx::testing
