// Shared fixture of the dialog tests: a temporary drive C:, an 800 x 600 desktop, scripted
// input, the program-wide variables the dialogs read.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "data/data_testhelper.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/gui/script.h"
#include "platform/os/drives.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"

namespace qvrx::testing {

// Dialog tests derive from this to get an empty input queue, a cleared script and known public
// variables before each test, so nothing scripted by one test reaches the next.
class UiTest : public DriveCTest {
protected:
    void SetUp() override {
        // The base comes first, since the directories and tables below are laid out on the drive
        // it provides.
        DriveCTest::SetUp();
        gui::ensureApplication();
        term::input().setInteractive(false);
        term::input().clear();
        gui::script::clear();
        gui::desktop().overrideSize({800, 600});
        // Created before it is made the default directory, so that the directory exists by then.
        std::filesystem::create_directories(xotr());
        os::setDefaultDirectory("C:\\XOTR\\");
        vars::setPublic("cDatver", Value("C:\\XOTR\\"));
        vars::setPublic("CRLF", Value("\r\n"));
        vars::setPublic("cBFont", Value("8.Arial"));
        vars::setPublic("nFeldBGFarbe", Value(3));
        vars::setPublic("oFocSle", Value());
    }
    void TearDown() override {
        // Windows go before the input and script are cleared, and the base's teardown comes last.
        for (auto& c : gui::desktop().childList()) c->destroy();
        term::input().clear();
        gui::script::clear();
        DriveCTest::TearDown();
    }
    static gui::PartArgs at(gui::Part* parent, gui::Point pos, gui::Size size) {
        gui::PartArgs a;
        a.parent = parent;
        a.pos = pos;
        a.size = size;
        return a;
    }
    // A table "faelle" with order number, first name and surname, n records, opened in area 1.
    std::filesystem::path makeCases(int n, bool open = true) {
        const auto path = xotr() / "faelle.dbf";
        table::Table::create(path, {{"AUFTRNR", 'N', 6, 0}, {"VORNAME", 'C', 15, 0}, {"NAME", 'C', 20, 0}});
        {
            auto t = table::Table::open(path, table::OpenMode::Exclusive);
            for (int i = 1; i <= n; ++i) {
                t->appendBlank();
                t->put("AUFTRNR", Value(1000 + i));
                t->put("VORNAME", Value("Vor" + std::to_string(i)));
                t->put("NAME", Value("Name" + std::to_string(i)));
            }
            // The exclusive opening has to end before the work area opens the same file.
            t->close();
        }
        if (open) {
            // use() opens into the selected area, hence the select first.
            table::areas().select(1);
            EXPECT_TRUE(table::areas().use("C:\\XOTR\\faelle"));
        }
        return path;
    }
    // The statics of a dialog's drawing area, in creation order.
    static std::vector<gui::Static*> statics(gui::Dialog& d) {
        // Only direct children are looked at, and derived classes such as ProgressBar count as
        // statics too. The pointers own nothing and last only as long as the dialog keeps its
        // parts.
        std::vector<gui::Static*> out;
        for (auto& c : d.drawingArea().childList())
            if (auto* s = dynamic_cast<gui::Static*>(c.get())) out.push_back(s);
        return out;
    }
    // The same search for a part type of the caller's choice; no match gives an empty vector.
    template <class T>
    static std::vector<T*> partsOf(gui::Dialog& d) {
        std::vector<T*> out;
        for (auto& c : d.drawingArea().childList())
            if (auto* s = dynamic_cast<T*>(c.get())) out.push_back(s);
        return out;
    }
};

}  // namespace qvrx::testing
