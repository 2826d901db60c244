/*
 * Keeps a popup menu as a plain list of items and fills a QMenu from it each time it is shown.
 * Item numbers are 1-based places in that list; popup() returns the chosen one and also posts it
 * as an event. Scripted runs take the number from the answer queue instead of showing a menu.
 */
#include "platform/gui/menu.h"

#include <QMenu>

#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/gui/script.h"

namespace qvrx::gui {

namespace {
// create() shows a part that is marked visible; a menu must wait for popup(), so the flag is
// cleared first.
PartArgs hidden(PartArgs a) {
    a.visible = false;
    return a;
}
}  // namespace

PopupMenu::PopupMenu(PartArgs args, std::string t) : Part(hidden(std::move(args))), title(std::move(t)) {}

QWidget* PopupMenu::makeWidget(QWidget*) {
    auto* m = new QMenu();
    m->setTitle(QString::fromUtf8(title.c_str()));
    return m;
}

int PopupMenu::addItem(const std::string& caption) {
    // Separators take a number too: adding "A", "" and "B" returns 1, 2 and 3. They start
    // disabled, and enableItem() leaves them so.
    items_.push_back({caption, !caption.empty()});
    return int(items_.size());
}

void PopupMenu::enableItem(int i, bool on) {
    if (i >= 1 && i <= int(items_.size()) && !items_[size_t(i - 1)].caption.empty()) items_[size_t(i - 1)].enabled = on;
}

bool PopupMenu::isItemEnabled(int i) const { return i >= 1 && i <= int(items_.size()) && items_[size_t(i - 1)].enabled; }

std::string PopupMenu::itemCaption(int i) const {
    return i >= 1 && i <= int(items_.size()) ? items_[size_t(i - 1)].caption : std::string();
}

int PopupMenu::popup(Part* at, Point pos) {
    int chosen = 0;
    if (!term::input().interactive()) {
        chosen = std::stoi(script::takeAnswer(script::AnswerKind::Popup));
        if (!isItemEnabled(chosen)) chosen = 0;
    } else {
        if (!isCreated()) create();
        auto* m = static_cast<QMenu*>(widget());
        m->clear();
        // Holds separators as well, so that index i here is item i + 1.
        std::vector<QAction*> actions;
        for (const auto& it : items_) {
            QAction* a = it.caption.empty() ? m->addSeparator() : m->addAction(accessText(it.caption));
            a->setEnabled(it.enabled);
            actions.push_back(a);
        }
        QPoint global(pos.x, 0);
        // Flips the y axis: in a part 100 high, y = 30 from the bottom is 70 from the top.
        if (at && at->widget()) global = at->widget()->mapToGlobal(QPoint(pos.x, at->widget()->height() - pos.y));
        // Gives null when the menu is dismissed; that matches no entry, and chosen stays 0.
        QAction* a = m->exec(global);
        for (size_t i = 0; i < actions.size(); ++i)
            if (actions[i] == a) chosen = int(i) + 1;
    }
    if (chosen > 0) postEvent(ev::ItemSelected, Value(chosen), {}, this);
    return chosen;
}

TabPage::TabPage(PartArgs args, std::string c) : Part(std::move(args)), caption(std::move(c)) {}

void TabPage::toFront() {
    if (widget()) widget()->raise();
}

}  // namespace qvrx::gui
