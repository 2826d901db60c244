// Popup (context) menu and tab page.
#pragma once

#include <string>
#include <vector>

#include "platform/gui/part.h"

class QMenu;

namespace qvrx::gui {

// A popup menu: items with "~" access letters and separators. Choosing an item posts the
// item-selected event (mp1 = 1-based item number) to the menu; handleEvent calls the
// itemSelected slot, which the application may rebind before each popup.
class PopupMenu : public Part {
public:
    explicit PopupMenu(PartArgs args, std::string title = {});
    std::string title;
    // Appends an item (an empty caption appends a separator); returns the number of items.
    int addItem(const std::string& caption);
    int numItems() const { return int(items_.size()); }
    void enableItem(int index1, bool on = true);
    bool isItemEnabled(int index1) const;
    std::string itemCaption(int index1) const;
    // Shows the menu at a position of a part (bottom-left origin). Interactive runs wait for the
    // choice; scripted runs take the next popup answer (script::answerPopup). Returns the item
    // chosen, 0 when the menu was left without a choice.
    int popup(Part* at, Point pos);

protected:
    QWidget* makeWidget(QWidget* parentWidget) override;
    std::vector<std::string> classChain() const override { return {"GuiMenu", "GuiPart"}; }

private:
    struct Item {
        std::string caption;
        bool enabled = true;
    };
    std::vector<Item> items_;
};

// A tab page: raised to the front by toFront(); handing it the tab-activate event calls its
// slot.
class TabPage : public Part {
public:
    explicit TabPage(PartArgs args, std::string caption = {});
    std::string caption;
    void toFront();

protected:
    std::vector<std::string> classChain() const override { return {"GuiTabPage", "GuiPart"}; }
};

}  // namespace qvrx::gui
