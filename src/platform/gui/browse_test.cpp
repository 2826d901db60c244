// The browse: its rows, cells and columns, and a list taken down with its window.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QTableWidget>

#include "platform/gui/app.h"
#include "platform/gui/browse.h"
#include "platform/gui/browse_testhelper.h"
#include "platform/gui/textfit.h"
#include "platform/table/table.h"
#include "platform/term/input.h"

namespace qvrx::gui {
namespace {

class BrowseTest : public testing::ArticleTableFixture {};

// A list taken down with its window leaves no event addressed to it: the event queue names a part by
// its address, and a part made later at the same address would take such an event as its own (a
// picker opened after another one jumped to the row the first one stood on).
TEST_F(BrowseTest, ADestroyedListLeavesNoEventBehind) {
    for (std::uint32_t row : {1u, 2u, 3u}) {
        auto dlg = make<Dialog>(PartArgs{nullptr, nullptr, {0, 0}, {600, 400}});
        dlg->create();
        auto browse = make<Browse>(PartArgs{&dlg->drawingArea()}, t.get(), Docking{Dock::Top, 100});
        browse->fieldDef({.name = "ART_LEI", .width = 6});
        browse->fieldDef({.name = "BEZEICH", .width = 20});
        browse->display();
        dlg->show();
        setFocus(browse.get());
        t->goTo(row);
        while (eventPending()) dispatch(nextEvent());
        dlg->destroy();
        const Object* gone = browse.get();
        EXPECT_FALSE(term::input().peekIf([gone](const term::Event& e) { return e.target == gone; }).has_value())
            << "row " << row;
        term::input().clear();
    }
}

// A cell shows one line: a text wider than the list has room for ends in "…" and offers itself
// whole as the cell's tooltip, instead of wrapping onto a second line the row cuts in half; a
// text that fits has no tooltip. The record editor's label column takes the longest heading and
// shows whole rows only.
TEST_F(BrowseTest, CellsKeepOneLineAndTheEditorShowsWholeRows) {
    t->goTop();
    t->put("BEZEICH", Value("Friedhofsverwaltung!"));
    t->commit();
    t->unlockAll();
    auto dlg = make<Dialog>(PartArgs{nullptr, nullptr, {10, 38}, {200, 400}});
    dlg->create();
    auto browse = make<Browse>(PartArgs{&dlg->drawingArea()}, t.get(), Docking{Dock::Top, 40});
    browse->fieldDef({"ART_LEI", {}, 6, "Nr."});
    browse->fieldDef({"BEZEICH", {}, 8, "Bez."});
    browse->fieldDef({"PREIS", {}, 8, "Preis"});
    browse->display();
    auto* grid = static_cast<QTableWidget*>(browse->widget());
    EXPECT_FALSE(grid->wordWrap());
    ASSERT_NE(grid->item(0, 1), nullptr);
    ASSERT_LT(grid->columnWidth(1), QFontMetrics(grid->font()).horizontalAdvance("Friedhofsverwaltung!"));
    EXPECT_EQ(grid->item(0, 1)->toolTip().toStdString(), "Friedhofsverwaltung!");
    EXPECT_TRUE(grid->item(1, 1)->toolTip().isEmpty());

    auto wide = make<Dialog>(PartArgs{nullptr, nullptr, {10, 38}, {400, 400}});
    wide->create();
    auto editor = make<RecordEditor>(PartArgs{&wide->drawingArea()}, t.get(), Docking{Dock::Bottom, 60});
    const std::string heading = "Auf-Leistung (Zeile1)(bzw. Rg-Leist. Zeile2)";
    for (int i = 0; i < 12; ++i) editor->fieldDef({"BEZEICH", {}, 20, i == 0 ? heading : "Feld " + std::to_string(i)});
    editor->display();
    // The long heading wraps onto a second line of a taller row; every text reads.
    for (const TextFinding& f : checkTexts(*wide)) ADD_FAILURE() << f.describe();
    // The scrolling field area ends on a row's edge: no row is cut in half at the bottom.
    const int shown = editor->scrollArea().currentSize().h;
    int whole = 6;
    for (Sle* f : editor->editControls())
        if (whole + f->currentSize().h + 4 <= shown) whole += f->currentSize().h + 4;
    EXPECT_LE(shown - whole, 40);
}

// A blank row (a batch's or a work copy's row waiting to be filled) shows blank cells, not
// "0.00"; amounts stand right-aligned; a text wider than its column's design takes the room
// the columns right of it do not need instead of being shortened.
TEST_F(BrowseTest, BlankRowsAmountsAndColumnRoom) {
    ASSERT_TRUE(t->appendBlank());
    t->commit();
    t->unlockAll();
    t->goTop();
    t->put("BEZEICH", Value("Eichensarg mit Zubehör"));
    t->commit();
    t->unlockAll();
    auto dlg = make<Dialog>(testing::at(nullptr, {0, 0}, {600, 300}));
    dlg->create();
    auto b = make<Browse>(testing::at(&dlg->drawingArea(), {0, 0}, {600, 300}), t.get());
    b->fieldDef({.name = "ART_LEI", .width = 6, .heading = "Nr"});
    b->fieldDef({.name = "BEZEICH", .width = 4, .heading = "Text"});
    b->fieldDef({.name = "PREIS", .width = 30, .heading = "Preis"});
    b->display();
    ASSERT_EQ(b->rowCount(), 4);
    auto* g = static_cast<QTableWidget*>(b->widget());
    // The blank fourth row: nothing in any cell.
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(b->cellText(4, c), "") << c;
    // A record's amount: its text, right-aligned; its text column left-aligned.
    EXPECT_EQ(b->cellText(2, 3), "50.00");
    EXPECT_TRUE(g->item(1, 2)->textAlignment() & Qt::AlignRight);
    EXPECT_FALSE(g->item(1, 1)->textAlignment() & Qt::AlignRight);
    // The long text fits its column whole.
    const QFontMetrics fm = g->fontMetrics();
    EXPECT_GE(g->columnWidth(1), fm.horizontalAdvance(QString::fromUtf8("Eichensarg mit Zubehör")));
}

}  // namespace
}  // namespace qvrx::gui
