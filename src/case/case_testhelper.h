// The case form's test fixture: a head office on temporary drives, work area 1 with the cases,
// the form opened as BEST4P opens it, boxes recorded.
#pragma once

#include <gtest/gtest.h>

#include "case/form.h"

#include <filesystem>

#include "data/opener.h"
#include "data/schema.h"
#include "exchange/exchange_testhelper.h"
#include "exchange/tfiles.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/gui/app.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/os/lockmap.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "platform/term/keyboard.h"
#include "platform/term/input.h"
#include "state/session.h"
#include "state/settings.h"

namespace qvrx::casetest {

using caseform::Layout;

constexpr const char* kTitle = "Bestattungs-Aufnahme/Pflege-Maske -- Tavo Morvellink Zuzezizavo";

class CaseFormTest : public testing::ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        gui::ensureApplication();
        term::input().setInteractive(false);
        term::input().clear();
        gui::script::clear();
        gui::desktop().overrideSize({800, 600});
        os::setDefaultDirectory("C:\\XOTR\\");
        initSession();
        session().cPCNr.set(Value("3"));
        EUROV();
        table::areas().closeAll();
        previousBox_ = caseform::setEntryBox([this](const std::string& t) { boxes.push_back(t); });
        previousHook_ = routines::setNotAvailableHook([this](const std::string& t) { boxes.push_back(t); });
    }
    void TearDown() override {
        caseform::setEntryBox(previousBox_);
        routines::setNotAvailableHook(previousHook_);
        for (auto& c : gui::desktop().childList()) c->destroy();
        term::input().clear();
        gui::script::clear();
        table::areas().closeAll();
        unbindSession();
        unbindSettings();
        ExchangeTest::TearDown();
    }

    // Work area 1 with the cases (or the pre-need contracts) and their order-number index.
    table::Table& openCases(const std::string& name = "best", const std::string& index = "xauftrnr") {
        auto& wa = table::areas();
        wa.select(1);
        table::UseOptions o;
        o.mode = table::OpenMode::Shared;
        o.indexes = {"C:\\XOTR\\" + index};
        EXPECT_TRUE(wa.use("C:\\XOTR\\" + name, o));
        return *wa.table(1);
    }
    // The cases, letters and lines emptied with their order-number indexes (every area closed).
    void emptyCaseTables() {
        for (const auto& [name, index] : {std::pair{"best", "xauftrnr"}, {"vv", "xvvauf"}, {"auftr", "xaufauf"}}) {
            table::areas().select(1);
            table::UseOptions o;
            o.mode = table::OpenMode::Exclusive;
            o.indexes = {std::string("C:\\XOTR\\") + index};
            ASSERT_TRUE(table::areas().use(std::string("C:\\XOTR\\") + name, o));
            table::areas().table(1)->zap();
            table::areas().close(1);
        }
    }
    // Work area `area` with table `name` and one index, shared; area 1 selected again.
    table::Table& openArea(int area, const std::string& name, const std::string& index) {
        auto& wa = table::areas();
        wa.select(area);
        table::UseOptions o;
        o.mode = table::OpenMode::Shared;
        o.indexes = {"C:\\XOTR\\" + index};
        EXPECT_TRUE(wa.use("C:\\XOTR\\" + name, o));
        table::Table& t = *wa.table(area);
        wa.select(1);
        return t;
    }
    std::uint32_t addCase(double number, const std::vector<std::pair<std::string, Value>>& fields = {}) {
        table::Table& t = *table::areas().table(1);
        t.appendBlank();
        t.put("AUFTRNR", Value(number));
        for (const auto& [f, v] : fields) t.put(f, v);
        t.commit();
        t.unlockAll();
        return t.recNo();
    }
    // The transfer tables of the cases, letters and lines, made empty where they are missing (so
    // that another workstation can take one alone).
    static void makeTransferTables() {
        for (const auto& [tfile, tracked] : {std::pair{"tvv", "vv"}, {"tauftr", "auftr"}, {"tbest", "best"}}) {
            const auto path = table::resolveTableName(std::string("C:\\XOTR\\") + tfile, ".dbf");
            if (!std::filesystem::exists(path))
                table::Table::create(path, exchange::transferStructureOf(data::tableStructure(tracked)));
        }
    }
    // True when another process can lock the record (nobody here holds it).
    bool lockFree(const std::string& table, std::uint32_t rec) {
        testing::OtherProcess other(os::resolvePath("C:\\XOTR\\" + table + ".dbf"), os::lockmap::recordByte(rec));
        return other.locked();
    }
    Value stored(const std::string& table, std::uint32_t rec, const std::string& field) {
        return fieldOf("C:\\XOTR\\" + table, rec, field);
    }
    std::string settingsField(const std::string& field) {
        auto t = table::Table::open(os::resolvePath("C:\\XOTR\\MWSTDAT.DBF"), table::OpenMode::Shared);
        t->goTop();
        return t->get(field).strOr();
    }

    // The form opened and the case entered, as BEST4P does before its loop.
    struct Open {
        std::unique_ptr<PrivateScope> scope = std::make_unique<PrivateScope>();
        std::unique_ptr<CaseForm> form;
    };
    Open openForm() {
        Open o;
        const gui::Size d = gui::desktop().currentSize();
        o.form = std::make_unique<CaseForm>(Layout(d.w, d.h));
        caseform::open(*o.form, kTitle, *o.scope);
        caseform::enterCase(*o.form);
        return o;
    }
    gui::Sle& entry(CaseForm& f, const std::string& field) {
        auto* s = dynamic_cast<gui::Sle*>(GUIOBJEKT(f.aEditControls, field));
        EXPECT_NE(s, nullptr) << field;
        return *s;
    }
    // An entry's text written into the form's record, as a store of the form writes it.
    void writeBack(CaseForm& f, gui::Sle& s) {
        caseform::ShownStore store(f);
        s.getData();
    }
    // The field gets the focus and loses it again, with what the user typed.
    void leave(CaseForm& f, const std::string& field, const std::string& typed) {
        gui::Sle& s = entry(f, field);
        gui::setFocus(&s);
        gui::drainEvents();
        s.setData(typed);
        gui::setFocus(f.oDlg.get());
        gui::drainEvents();
    }

    // Another workstation saves a field of a case.
    void otherWorkstationSaves(std::uint32_t rec, const std::string& field, const Value& value) {
        auto other = table::Table::open(os::resolvePath("C:\\XOTR\\best.dbf"), table::OpenMode::Shared);
        other->goTo(rec);
        ASSERT_TRUE(other->lock(rec));
        other->put(field, value);
        other->commit();
        other->unlockAll();
        other->close();
    }
    // Undeleted records of a table with an order number, counted by record number.
    static int liveRows(table::Table& t, double number) {
        int n = 0;
        for (std::uint32_t r = 1; r <= t.lastRec(); ++r) {
            t.goTo(r);
            n += !t.deleted() && t.get("AUFTRNR").num() == number;
        }
        return n;
    }

    std::vector<std::string> boxes;

private:
    caseform::EntryBox previousBox_;
    routines::NotAvailableHook previousHook_;
};

}  // namespace qvrx::casetest
