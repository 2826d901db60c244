// GUI entry fields that edit like the console's GET fields, their display fields, and the get
// controller that runs a window's fields like a text-mode entry screen.
//
//   GuiGet            single-line entry field with a hidden console Get doing the editing;
//                     pre-/post-validation blocks, undo, data link written under the dialog
//                     record lock, its own key table, mouse marking, clipboard, context menu
//   GuiDispData       single-line field that only displays (never in the focus ring)
//   GuiDispStatic     static text that only displays
//   PqoGuiMle         multi-line field that belongs to the get list
//   GuiGetController  collects a window's controls into a focus ring and a get list, replaces
//                     and restores their handlers, moves the focus with the keys of an entry
//                     screen, validates, reads the window modally
//
// No dialog of the program builds these yet; they are a ready component of the framework.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/value.h"
#include "platform/gui/controls.h"
#include "platform/gui/menu.h"
#include "platform/term/get.h"

namespace qvrx {

class GuiGetController;

class GuiGet : public gui::Sle {
public:
    // Runs the field's init: tab stop on, lIgnoreKillFocus false.
    explicit GuiGet(gui::PartArgs args);

    std::shared_ptr<term::Get> Get;  // the hidden Get (after create)
    Value original;
    Value vorigerWert;
    Value value;
    bool lIgnoreKillFocus = false;
    // Called with the field; the verdict is the result (true when it is no logical).
    std::function<Value(GuiGet&)> preBlock;
    std::function<Value(GuiGet&)> postBlock;
    GuiGetController* controller = nullptr;

    void create() override;
    void setData(std::optional<Value> v = std::nullopt);
    Value getData(bool commit = true);
    GuiGet& undo();
    GuiGet& setEditBuffer(std::optional<std::string> text);
    bool clear();
    GuiGet& home();
    GuiGet& setInputFocus();
    GuiGet& killInputFocus();
    bool preValidate();
    bool postValidate();
    bool badDate();
    const std::string& picture() const { return Picture; }
    // Assigning a text stores it (and resets the hidden Get); anything else changes nothing.
    const std::string& picture(const Value& p);
    bool setChanged();

    // Keys and mouse.
    void keyboard(int key) override;
    void lbUp();
    void rbDown();
    void rbUp(gui::Point pos = {});
    GuiGet& cutMarked();
    bool pasteMarked();
    bool deleteMarked();
    GuiGet& itemSelected(int item);

    // The shared context menu ("GuiGet Popup") and its item states for a field.
    static gui::PopupMenu& contextMenu();
    static void enableMenuItems(GuiGet& field);

    void handleEvent(int code, const Value& mp1, const Value& mp2) override;

protected:
    std::vector<std::string> classChain() const override { return {"GuiGet", "GuiSle", "GuiPart"}; }
    std::vector<std::string> memberNames() const override;

private:
    std::string Picture;
    std::string formatted() const;   // value through the picture
    std::string getBuffer() const;   // the hidden Get's buffer, "" without focus
    int getPos() const;              // 1-based cursor
    void setGetPos(int pos1);
    void caretMarks();
    void handOver();
    bool toController(int key);
};

class GuiDispData : public gui::Sle {
public:
    explicit GuiDispData(gui::PartArgs args) : gui::Sle(std::move(args)) {}
    // The controller that collected the field (empty before and after).
    GuiGetController* dispData = nullptr;

protected:
    std::vector<std::string> classChain() const override { return {"GuiDispData", "GuiSle", "GuiPart"}; }
    std::vector<std::string> memberNames() const override;
};

class GuiDispStatic : public gui::Static {
public:
    explicit GuiDispStatic(gui::PartArgs args) : gui::Static(std::move(args)) {}
    GuiGetController* staticData = nullptr;

protected:
    std::vector<std::string> classChain() const override { return {"GuiDispStatic", "GuiStatic", "GuiPart"}; }
    std::vector<std::string> memberNames() const override;
};

class PqoGuiMle : public gui::Mle {
public:
    explicit PqoGuiMle(gui::PartArgs args) : gui::Mle(std::move(args)) {}
    GuiGetController* controller = nullptr;
    Value lIgnoreKillFocus;

protected:
    std::vector<std::string> classChain() const override { return {"pqoGuiMle", "GuiMle", "GuiPart"}; }
    std::vector<std::string> memberNames() const override;
};

class GuiGetController {
public:
    explicit GuiGetController(gui::Part* window);  // init
    ~GuiGetController();

    struct Saved {
        gui::SlotKind slot;
        gui::Part* part;
        gui::Slot handler;
    };
    std::vector<Saved> aCallback;
    gui::Part* oWindow = nullptr;
    std::vector<gui::Part*> aControls;
    int nCurrent = 1;
    bool lChangePos = false;
    int nStartPos = 2;
    gui::Part* thisGui = nullptr;
    gui::Part* lastGui = nullptr;
    bool readExit = false;
    std::vector<gui::Part*> aGetList;
    std::vector<gui::Part*> aDispList;
    std::vector<gui::Part*> aStaticList;
    bool doPostValidate = true;
    std::optional<int> exitState;
    bool setHome = false;

    GuiGetController& create(gui::Part* window = nullptr);
    GuiGetController& destroy();
    GuiGetController& collect(gui::Part* part);
    GuiGetController& addEditControl(gui::Part* p);
    GuiGetController& addDispControl(gui::Part* p);
    GuiGetController& addStaticControl(gui::Part* p);
    GuiGetController& addFocusControl(gui::Part* p);
    GuiGetController& saveCallBack(gui::Part* p, gui::SlotKind slot, gui::Slot handler);
    gui::Slot getCallback(gui::Part* p, gui::SlotKind slot) const;
    GuiGetController& restCallBack();

    GuiGetController& setInputFocus();
    GuiGetController& setDisplayFocus();
    GuiGetController& killDisplayFocus();
    GuiGetController& close(bool flag = false);
    gui::Part* activate();
    gui::Part* getActive(gui::Part* p = nullptr);
    std::vector<gui::Part*> getList() const { return aGetList; }
    GuiGetController& setData();
    GuiGetController& getData();
    gui::Part* WINDOW() const { return oWindow; }
    gui::Part* currGui() const { return thisGui; }

    // Reading.
    GuiGetController& read(int start = 1, bool modal = true);
    GuiGetController& killRead();
    GuiGetController& clearEventLoop();
    GuiGetController& setExitState(int s) {
        exitState = s;
        return *this;
    }
    bool keyboard(int key, const Value& mp2 = {}, gui::Part* from = nullptr);
    gui::Part* first();
    gui::Part* last();
    gui::Part* up();
    gui::Part* down();
    bool preValidate(gui::Part* p = nullptr);
    bool postValidate(gui::Part* p = nullptr);

private:
    int ringPos(gui::Part* p) const;  // 1-based, 0 when not in the ring
    bool isVisibleAt(int pos) const;
    bool attached_ = false;
};

}  // namespace qvrx
