// The fixture of the dunning dialog's tests: order 4711 (one invoice line of 250.00 EUR, nothing
// paid, its case "Muster"), the reminder and first dunning templates, the letter writer's programs
// recorded instead of started, and every box shown kept.
#pragma once

#include "orders/dunningdialog.h"

#include <gtest/gtest.h>

#include "platform/gui/essential.h"
#include "platform/gui/textfit.h"

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextCursor>
#include <QFontInfo>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "data/catalogue.h"
#include "data/install.h"
#include "data/opener.h"
#include "data/schema.h"
#include "orders/dunningblocks.h"
#include "orders/dunningletters.h"
#include "masterdata/routines.h"
#include "orders/routines.h"
#include "output/output_testhelper.h"
#include "platform/core/clock.h"
#include "platform/core/amount.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/gui/qtkeys_testhelper.h"
#include "platform/gui/script.h"
#include "platform/os/drives.h"
#include "platform/os/programs.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/boxlog.h"
#include "platform/term/input.h"
#include "state/session.h"
#include "state/settings.h"

namespace qvrx::testing {

namespace gk = term::gkey;
namespace script = gui::script;

// Gives each test one open case, order 4711, in work area 1, with the tables vv and auftr in areas
// 2 and 3, and lets it drive the dialog without a user. A test may put letters into the table with
// store(), queue clicks with preview(), and then read the outcome from the dialog's fields, the
// letter table, the recorded print or the lists started_ and boxes_. Area 19 is opened by store()
// if nothing stands there yet, and stored() needs it open. The launcher and the box watcher write
// into the fixture object, so TearDown takes both out before that object ends.
class DunningDialogTest : public OutputTest {
protected:
    void SetUp() override {
        gui::ensureApplication();
        OutputTest::SetUp();
        gui::desktop().overrideSize({800, 600});
        data::createInstallation();
        registerMasterdataRoutines();
        registerOrderRoutines();
        initSession();
        // These public variables hold field names, not amounts: b_g names BETRAGEU, which the
        // invoice line below fills with 250.0, and r_b_1 names RECHBTR1EU, which the case gets.
        for (const auto& [name, value] :
             std::vector<std::pair<const char*, const char*>>{{"b_g", "BETRAGEU"}, {"b_b_g", "BEZ_BETREU"},
                                                              {"p_b_g", "POL_BETREU"}, {"r_b_1", "RECHBTR1EU"},
                                                              {"r_b_2", "RECHBTR2EU"}, {"r_b_1h", "RECHBETR1"},
                                                              {"r_b_2h", "RECHBETR2"}, {"w_g", "EUR"}})
            vars::setPublic(name, Value(value));
        script::clear();
        // The letter writer's programs are recorded, not started.
        os::resetProgramConfiguration();
        settings().cTextProg.set("soffice");
        // Reporting the start as successful lets the calling code go on as if the program were
        // running. The lambda holds this, so it must not outlive the fixture.
        os::setLauncher([this](const std::vector<std::string>& argv, bool) {
            started_.push_back(argv);
            return os::StartResult{.started = true};
        });
        term::setBoxWatcher([this](const term::ShownBox& b) { boxes_.push_back(b.text); });
        auto& wa = table::areas();
        // Each table is opened twice: first exclusively, to build its index from the catalogue's
        // key, then again with that index attached. A failed ASSERT_TRUE ends SetUp at once, so
        // the later areas stay closed.
        for (const auto& [n, name, index] : std::vector<std::tuple<int, const char*, const char*>>{
                 {2, "vv", "xvvauf"}, {3, "auftr", "xaufauf"}}) {
            wa.select(n);
            ASSERT_TRUE(wa.use(std::string("C:\\XOTR\\") + name, {.mode = table::OpenMode::Exclusive}));
            wa.table()->createIndex(table::resolveTableName(std::string("C:\\XOTR\\") + index, ".ntx"),
                                    table::Expr(data::findIndex(index)->key));
            if (n == 3) {
                // One invoice line of 250 EUR, nothing paid.
                wa.table()->appendBlank();
                wa.table()->put("AUFTRNR", Value(4711));
                wa.table()->put("RN", Value(" "));
                wa.table()->put("ZEILE", Value(" 1"));
                wa.table()->put("ZUGR_Z_ST", Value("1000"));
                wa.table()->put("BEZEICH", Value("Sarg Eiche"));
                wa.table()->put("BETRAGEU", Value(250.0));
            }
            wa.close(n);
            ASSERT_TRUE(wa.use(std::string("C:\\XOTR\\") + name, {.indexes = {std::string("C:\\XOTR\\") + index}}));
        }
        // The case's record must stay the current one in area 1, because MAHNUNGSPEICHERN and
        // MAHNUNGLESEN take the order number from there.
        wa.select(1);
        ASSERT_TRUE(wa.use("C:\\XOTR\\best", {.mode = table::OpenMode::Shared}));
        wa.table()->appendBlank();
        // The invoice total of 250.0 matches the single invoice line in auftr, and it goes into
        // both total fields, RECHBETR1 and RECHBTR1EU.
        for (const auto& [field, value] : std::vector<std::pair<const char*, Value>>{
                 {"AUFTRNR", Value(4711)}, {"ANREDE", Value("Frau")}, {"VORNAME", Value("Erna")},
                 {"NAME", Value("Muster")}, {"ANSP_ANR", Value("Herr")}, {"ANSP_NAME", Value("Muster")},
                 {"RECHBETR1", Value(250.0)}, {"RECHBTR1EU", Value(250.0)}})
            wa.table()->put(field, value);
        wa.table()->commit();
        // The templates are written byte for byte: f6 is the single-byte ö of Windows-1252, and
        // its escape ends before the "h", which is no hex digit. One template carries $Betrag and
        // the other $Tabelle, so both placeholders are covered.
        writeTemplate("ERINNER.txt", "Wir bitten um Zahlung in H\xf6he von\r\n$Betrag\r\nbis zum 01.01.2099.\r\n");
        writeTemplate("MAHNUNG1.txt", "Leider ist noch offen in H\xf6he von\r\n$Tabelle\r\nZahlen Sie bis 02.02.2099.\r\n");
    }
    void TearDown() override {
        // Pending script steps go first and the windows next, while the tables, the session and
        // the launcher they may use are still there. The base class is taken down last, in the
        // reverse of SetUp.
        script::clear();
        for (auto& c : gui::desktop().childList()) c->destroy();
        table::areas().closeAll();
        term::setBoxWatcher({});
        os::setLauncher({});
        os::resetProgramConfiguration();
        settings().cTextProg.release();
        unbindSession();
        OutputTest::TearDown();
    }
    static void writeTemplate(const char* name, std::string_view bytes) {
        // Binary mode keeps the CR LF pairs as given, without translating line ends on Windows.
        std::ofstream(os::resolvePath(std::string("C:\\XOTR\\") + name), std::ios::binary) << bytes;
    }
    static std::string fileText(const std::string& name) {
        // A file that cannot be opened gives an empty string, just as an empty file does, so a
        // test that expects no text does not prove that the file exists.
        std::ifstream in(os::resolvePath("C:\\XOTR\\" + name), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static std::string shown(const std::string& name) {
        // A name that is not found and a part of another type end the same way, since dynamic_cast
        // of a null pointer is null: the test is marked as failed but runs on with an empty text.
        gui::Part* p = script::find(name);
        if (auto* m = dynamic_cast<gui::Mle*>(p)) return m->editBuffer();
        if (auto* s = dynamic_cast<gui::Sle*>(p)) return s->editBuffer();
        ADD_FAILURE() << "no field " << name;
        return {};
    }
    // The stored letters of the order: kind and blocks.
    static std::vector<std::pair<std::string, ArrayData>> stored() {
        std::vector<std::pair<std::string, ArrayData>> out;
        // Walks the whole table without comparing order numbers, so letters of another order would
        // be listed too. Afterwards the table stands at its end.
        table::Table& t = *table::areas().table(19);
        for (t.goTop(); !t.eof(); t.skip(1)) {
            ArrayData blocks;
            // The ten blocks are read by position, fields 3 to 12, so a change to the table's
            // field order has to be followed here.
            for (int i = 3; i <= 12; ++i) blocks.push_back(Value(t.get(i).strOr()));
            out.emplace_back(t.get("MAHN_ART").strOr(), blocks);
        }
        return out;
    }
    static void store(const char* kind, const std::vector<std::string>& blocks) {
        // The area selected before is kept and selected again, so that opening the table does not
        // move the caller to area 19.
        const int selected = table::areas().select(19);
        if (!table::areas().table(19)) DBAUFMACHEN("Mahnung", "xMahnung", "S");
        table::areas().select(selected);
        ArrayData a;
        for (const auto& b : blocks) a.push_back(Value(b));
        // MAHNUNGSPEICHERN takes the last element for the kind number and does not store it, so a
        // 1 does for any kind. Two blocks make three elements, of which TXT_BLK01 and TXT_BLK02
        // are written; on an overwrite the other block fields keep their old text.
        a.push_back(Value(1));
        MAHNUNGSPEICHERN(Value::array(a), kind);
    }
    // Queues a click on the "Vorschau" button of the kind's row.
    static void preview(std::size_t kind) {
        // The kind is captured by value because the step can run after preview() has returned. The
        // buttons are looked up only inside the step, when the dialog is the top modal window.
        script::run([kind] {
            std::vector<gui::Part*> previews;
            for (auto& c : gui::topModal()->drawingArea().childList())
                if (auto* b = dynamic_cast<gui::PushButton*>(c.get()); b && b->caption.strOr() == "Vorschau")
                    previews.push_back(b);
            // A failed assertion leaves the lambda before the index is used. Kinds count from 1 to
            // 3, so kind 2 clicks previews[1], the second button in child order.
            ASSERT_EQ(previews.size(), 3u);
            gui::postEvent(gui::ev::Activate, {}, {}, previews[kind - 1]);
        });
    }
    // The texts of the printed letters, each without trailing blanks.
    std::vector<std::string> printedTexts() const {
        std::vector<std::string> out;
        for (const auto& op : recorded(print::RecordedOp::Kind::Text)) out.push_back(rTrim(op.text));
        return out;
    }
    // The size of the dialog's labels.
    static double labelPointsOf(gui::Part& area) {
        double points = 0;
        // Only direct children are looked at and the last label wins; an area without labels gives
        // 0.
        for (const auto& c : area.childList())
            if (dynamic_cast<gui::Static*>(c.get())) points = gui::shownPoints(*c);
        return points;
    }
    // One entry per program start, in order, each with the full argument list.
    std::vector<std::vector<std::string>> started_;
    // The text of each box shown, in order, without its title.
    std::vector<std::string> boxes_;
};

}  // namespace qvrx::testing
