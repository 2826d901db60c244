// The order control on the usual desktops: the status and the dates in sight without scrolling,
// every field of the editor from 1024x768 on, the statement's header whole in its pane, and the
// panes below the editor clear of it.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QTextDocument>

#include "case/form.h"
#include "data/catalogue.h"
#include "data/install.h"
#include "masterdata/browsedialog.h"
#include "masterdata/routines.h"
#include "orders/ordercontrol.h"
#include "orders/routines.h"
#include "output/output_testhelper.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/browse.h"
#include "platform/gui/controls.h"
#include "platform/gui/essential.h"
#include "platform/gui/script.h"
#include "platform/gui/textfit.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "state/session.h"
#include "state/settings.h"
#include "ui/helpers.h"

namespace qvrx {
namespace {

namespace gk = term::gkey;
namespace script = gui::script;

class OrderControlLayoutTest : public testing::OutputTest {
protected:
    void SetUp() override {
        gui::ensureApplication();
        OutputTest::SetUp();
        data::createInstallation();
        registerMasterdataRoutines();
        registerOrderRoutines();
        registerCaseRoutines();
        initSession();
        session().cPCNr.set(Value("3"));
        for (const auto& [name, value] : std::vector<std::pair<const char*, const char*>>{
                 {"b_g", "BETRAGEU"}, {"b_b_g", "BEZ_BETREU"}, {"p_b_g", "POL_BETREU"}, {"w_g", "EUR"}})
            vars::setPublic(name, Value(value));
        settings().nAufSperre.set(0);
        script::clear();
        auto& wa = table::areas();
        wa.select(1);
        ASSERT_TRUE(wa.use("C:\\XOTR\\best", {.mode = table::OpenMode::Shared}));
        wa.table()->appendBlank();
        wa.table()->put("AUFTRNR", Value(4711.0));
        wa.table()->put("NAME", Value("Kaiser"));
        wa.table()->put("VORNAME", Value("Karl"));
        wa.table()->put("STATUSTEXT", Value("Rechnung an die Kasse"));
        wa.table()->commit();
        wa.table()->unlockAll();
        // An order of a dozen lines and two letters: a statement longer than its pane.
        wa.select(3);
        ASSERT_TRUE(wa.use("C:\\XOTR\\auftr", {.mode = table::OpenMode::Exclusive}));
        for (int i = 1; i <= 12; ++i) {
            wa.table()->appendBlank();
            wa.table()->put("AUFTRNR", Value(4711.0));
            wa.table()->put("RN", Value(" "));
            wa.table()->put("ZEILE", Value(str(i, 2)));
            wa.table()->put("ZUGR_Z_ST", Value(std::to_string(1000 + i)));
            wa.table()->put("BEZEICH", Value("Leistung " + std::to_string(i)));
            wa.table()->put("BETRAGEU", Value(10.0 * i));
        }
        indexed(3, "auftr", "xaufauf");
        wa.select(2);
        ASSERT_TRUE(wa.use("C:\\XOTR\\vv", {.mode = table::OpenMode::Exclusive}));
        for (const char* bb : {" 1", " 2"}) {
            wa.table()->appendBlank();
            wa.table()->put("AUFTRNR", Value(4711.0));
            wa.table()->put("BB", Value(bb));
            wa.table()->put("NAME1", Value("AOK Rheinland"));
            wa.table()->put("POL_BETREU", Value(100.0));
        }
        indexed(2, "vv", "xvvauf");
        wa.select(1);
        wa.table()->goTop();
    }
    static void indexed(int n, const char* table, const char* index) {
        auto& wa = table::areas();
        wa.select(n);
        wa.table()->createIndex(table::resolveTableName(std::string("C:\\XOTR\\") + index, ".ntx"),
                                table::Expr(data::findIndex(index)->key));
        wa.close(n);
        ASSERT_TRUE(wa.use(std::string("C:\\XOTR\\") + table, {.indexes = {std::string("C:\\XOTR\\") + index}}));
    }
    void TearDown() override {
        script::clear();
        for (auto& c : gui::desktop().childList()) c->destroy();
        table::areas().closeAll();
        settings().nAufSperre.release();
        unbindSession();
        OutputTest::TearDown();
    }
};

gui::RecordEditor* editorIn(gui::Part& p) {
    if (auto* e = dynamic_cast<gui::RecordEditor*>(&p)) return e;
    for (auto& c : p.childList())
        if (auto* e = editorIn(*c)) return e;
    return nullptr;
}

// The rectangle of a part in its window's pixels, top-left origin.
QRect inWindow(gui::Part& p) {
    QWidget* w = p.widget();
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

TEST_F(OrderControlLayoutTest, StatusAndDatesInSightOnTheUsualDesktops) {
    const std::vector<std::string> wanted = {"STATUSTEXT", "RECH_DAT",  "ABR_DATUM", "ERINN_DAT",
                                             "MAHN1_DAT",  "MAHN2_DAT", "MAHN3_DAT"};
    for (gui::Size d : {gui::Size{800, 600}, gui::Size{1024, 768}, gui::Size{1280, 1024}}) {
        SCOPED_TRACE(std::to_string(d.w) + "x" + std::to_string(d.h));
        gui::desktop().overrideSize(d);
        script::run([&] {
            gui::Dialog* dlg = gui::topModal();
            ASSERT_NE(dlg, nullptr);
            EXPECT_EQ(dlg->title, "Kontroll-Übersicht für einzelnen Auftrag");
            gui::RecordEditor* editor = editorIn(*dlg);
            ASSERT_NE(editor, nullptr);
            // The dialog names the status and the six dates, and they are in sight whole.
            std::vector<std::string> named;
            for (gui::Sle* f : editor->editControls())
                if (f->essential) named.push_back(upper(f->cargo.at(1).str()));
            EXPECT_EQ(named, wanted);
            EXPECT_EQ(gui::hiddenEssentialsOfOpenDialogs(), "");
            if (d.w >= 1024) {
                // Every field asked about: none lies in the scrolled-away part of the pane.
                for (gui::Sle* f : editor->editControls()) f->essential = true;
                EXPECT_EQ(gui::hiddenEssentialsOfOpenDialogs(), "");
            }
            // The statement's header (the columns of the sum now and of the last print) whole in
            // the statement's pane, without scrolling sideways.
            gui::Part* statement = partVariable("oMle");
            ASSERT_NE(statement, nullptr);
            auto* edit = qobject_cast<QPlainTextEdit*>(statement->widget());
            ASSERT_NE(edit, nullptr);
            const QFontMetrics fm(edit->font());
            const int margins = 2 * int(edit->document()->documentMargin());
            for (const std::string& line : {std::string(52, ' ') + "Rechnung JETZT: | ->letzter Druck hatte",
                                            std::string(72, ' ') + "eine andere Summe: <-"})
                EXPECT_LE(fm.horizontalAdvance(QString::fromStdString(line)) + margins, edit->viewport()->width()) << line;
            // The statement and the note lie below the editor, inside the window, side by side.
            const QRect ed = inWindow(*editor), st = inWindow(*statement);
            gui::Part* note = partVariable("oMle1");
            ASSERT_NE(note, nullptr);
            const QRect nt = inWindow(*note);
            const QRect win = statement->widget()->window()->rect();
            EXPECT_GE(st.top(), ed.bottom());
            EXPECT_GE(nt.top(), ed.bottom());
            EXPECT_GT(nt.left(), st.right());
            EXPECT_TRUE(win.contains(st)) << st.right() << " " << st.bottom();
            EXPECT_TRUE(win.contains(nt)) << nt.right() << " " << nt.bottom();
            // The note keeps room for a few words a line.
            EXPECT_GE(nt.width(), 120);
            EXPECT_EQ(gui::textFaultsOfOpenDialogs(), "");
        });
        script::key(gk::Esc);
        EXPECT_TRUE(AUFTRKONTROLLE(nullptr));
        table::areas().select(1);
    }
}

}  // namespace
}  // namespace qvrx
