// Controls placed on a dialog's drawing area: statics (text, raised box, group box, bitmap,
// drawing by presentation space), entry fields, buttons, lists, check and radio buttons.
#pragma once

#include <QImage>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gui/part.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QListWidget;
class QComboBox;
class QCheckBox;
class QRadioButton;
class QScrollBar;

namespace qvrx::gui {

// Static types.
namespace stype {
inline constexpr int Text = 1;
inline constexpr int GroupBox = 2;
inline constexpr int Bitmap = 4;
inline constexpr int RaisedBox = 12;
}  // namespace stype

// Alignment options of statics and entry fields (added together).
namespace opt {
inline constexpr int Left = 0;
inline constexpr int HCenter = 1;
inline constexpr int Right = 2;
inline constexpr int VCenter = 4;
// A label's text wraps at word ends onto as many lines as the label's height holds.
inline constexpr int WordBreak = 0x2000;
}  // namespace opt

// A raster picture (BMP, GIF, JPG, PNG). Metafiles are not supported: load() refuses them.
class Bitmap {
public:
    bool load(const std::string& path);
    bool isNull() const { return !image_ || image_->isNull(); }
    int width() const { return image_ ? image_->width() : 0; }
    int height() const { return image_ ? image_->height() : 0; }
    std::shared_ptr<const QImage> image() const { return image_; }

private:
    std::shared_ptr<const QImage> image_;
};

// Drawing commands kept for a static and replayed, in order, whenever it is painted.
// Coordinates count from the bottom left of the static; both corners of a box belong to it. Any
// thread may fill it between lockPS() and unlockPS(); the painting happens on the GUI thread.
class PresSpace {
public:
    struct Command {
        enum Kind { Box, Picture, Clip, NoClip } kind = Box;
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        long long color = 0;
        std::shared_ptr<const QImage> image;
        int sx = 0, sy = 0, sw = 0, sh = 0;  // source rectangle (bottom-left origin); sw 0: all
    };
    // Attribute 1 of the area attributes: the colour of following boxes.
    void setAreaColor(long long code) { areaColor_ = code; }
    // A filled box without outline from {x1, y1} to {x2, y2}.
    void box(int x1, int y1, int x2, int y2);
    // Draws (part of) a picture stretched into the target box, without smoothing: shrinking
    // drops rows and columns.
    void drawBitmap(const Bitmap& bmp, int x1, int y1, int x2, int y2, int sx = 0, int sy = 0, int sw = 0, int sh = 0);
    // Drawing outside the box is cut off until clearClip().
    void setClip(int x1, int y1, int x2, int y2);
    void clearClip();
    void clear() { commands_.clear(); }
    const std::vector<Command>& commands() const { return commands_; }

private:
    long long areaColor_ = 0;
    std::vector<Command> commands_;
};

class Static : public Part {
public:
    explicit Static(PartArgs args, int type = stype::Text, std::string caption = {}, int options = opt::Left);
    int type;
    int options;
    const std::string& caption() const { return caption_; }
    void setCaption(const std::string& c);
    // Loads a BMP, GIF, JPG or PNG picture; false for anything else (metafiles included).
    bool setBitmap(const std::string& path);
    QSize bitmapSize() const { return image_.size(); }

    PresSpace& lockPS();
    // Ends drawing; the static is repainted on the GUI thread.
    void unlockPS();
    // For the widget: the retained drawing, the picture.
    std::vector<PresSpace::Command> snapshot();
    const QImage& image() const { return image_; }
    bool takeOwnUpdate();

protected:
    QWidget* makeWidget(QWidget* parentWidget) override;
    std::vector<std::string> classChain() const override { return {"GuiStatic", "GuiPart"}; }
    std::vector<std::string> memberNames() const override;

private:
    std::string caption_;
    QImage image_;
    std::mutex psMutex_;
    PresSpace ps_;
    bool ownUpdate_ = false;
};

class GroupBox : public Part {
public:
    explicit GroupBox(PartArgs args, std::string caption = {});
    std::string caption;

protected:
    QWidget* makeWidget(QWidget* parentWidget) override;
    std::vector<std::string> classChain() const override { return {"GuiGroupBox", "GuiStatic", "GuiPart"}; }
};

// Single-line entry field.
class Sle : public Part {
public:
    explicit Sle(PartArgs args);
    // A get/set block: called without argument it gives the value shown, with one it stores it.
    Value dataLink;
    int bufferLength = 0;  // 0: no limit
    int options = opt::Left;
    // A field whose text no table keeps (a search): a character the tables cannot hold is still
    // refused, but the message does not speak of storing.
    bool notStored = false;

    bool changed() const;
    void setChanged(bool c);
    bool editable() const { return editable_; }
    void setEditable(bool e);

    // Shows a text; without argument the value of the data link.
    void setData(const std::string& text);
    void setData();
    // The edit buffer, also stored through the data link.
    std::string getData();
    std::string editBuffer() const;
    // Marked range {start, end}, 1-based, the marked characters being start .. end-1.
    std::pair<int, int> queryMarked() const;
    void setMarked(std::pair<int, int> range);
    void setFirstChar(int n);
    void clear();
    // Copies the marked text to the clipboard.
    void copyMarked();
    bool focusable() const override { return true; }
    QLineEdit* lineEdit() const;

protected:
    QWidget* makeWidget(QWidget* parentWidget) override;
    std::vector<std::string> classChain() const override { return {"GuiSle", "GuiPart"}; }
    std::vector<std::string> memberNames() const override;

private:
    std::string pending_;  // text set before create()
    bool editable_ = true;
    bool changed_ = false;
};

// Multi-line entry field.
class Mle : public Part {
public:
    explicit Mle(PartArgs args);
    Value dataLink;
    bool wordWrap = true;
    bool horizScroll = false;
    // The field holds text of the office's own (a template's), of any length: a text taller than
    // the field scrolls, and its vertical scroll bar shows that it goes on below. The readability
    // check counts such a field in sight when its text fits or its scroll bar is shown.
    bool officeText = false;
    // A field whose text no table keeps (a pane that is only printed): a character the tables
    // cannot hold is still refused, but the message does not speak of storing.
    bool notStored = false;
    bool editable() const { return editable_; }
    void setEditable(bool e);
    bool changed() const;
    void setData(const std::string& text);
    void setData();
    std::string getData();
    std::string editBuffer() const;
    bool focusable() const override { return true; }
    void keyboard(int key) override;

protected:
    QWidget* makeWidget(QWidget* parentWidget) override;
    std::vector<std::string> classChain() const override { return {"GuiMle", "GuiPart"}; }
    std::vector<std::string> memberNames() const override;

private:
    QPlainTextEdit* edit() const;
    std::string pending_;
    bool editable_ = true;
};

class PushButton : public Part {
public:
    // caption: a text with "~" before the access letter, or the number of a picture.
    explicit PushButton(PartArgs args, Value caption = {});
    Value caption;
    bool isDefault = false;
    // Runs the activate slot at once ("activate that button"). An activation that arrives while
    // the button's own action still runs (a nested loop takes a queued one, Qt reports a click
    // meanwhile) is dropped: one press, one run. Once the action has ended, the next press runs it
    // again.
    void activate();
    // Whether the button's action is running.
    bool activating() const { return activating_; }
    void handleEvent(int code, const Value& mp1, const Value& mp2) override;
    // The caption as shown, without "~".
    std::string plainCaption() const;
    // A caption wider than the button wraps at word ends onto further lines (the button's
    // height must hold them); the caption itself stays one text.
    bool wrapCaption = false;
    // The caption as the button shows it: with "~", broken into lines where it wraps.
    std::string shownCaption() const;
    bool focusable() const override { return true; }

protected:
    QWidget* makeWidget(QWidget* parentWidget) override;
    void layoutChildren() override;
    std::vector<std::string> classChain() const override { return {"GuiPushButton", "GuiPart"}; }
    std::vector<std::string> memberNames() const override;

private:
    void runAction(const Value& mp1, const Value& mp2);
    bool activating_ = false;
};

class ListBox : public Part {
public:
    explicit ListBox(PartArgs args);
    int addItem(const std::string& text);  // returns the new number of items
    void clearItems();
    int numItems() const;
    std::string itemText(int index1) const;
    // Marks an item (1-based); 0 removes the mark.
    void markItem(int index1);
    int markedIndex() const;  // 0 when none
    std::string markedText() const;
    bool focusable() const override { return true; }
    void handleEvent(int code, const Value& mp1, const Value& mp2) override;

protected:
    QWidget* makeWidget(QWidget* parentWidget) override;
    std::vector<std::string> classChain() const override { return {"GuiListBox", "GuiPart"}; }
    std::vector<std::string> memberNames() const override;

private:
    QListWidget* list() const;
    std::vector<std::string> items_;
    int marked_ = 0;
    bool quiet_ = false;
};

class ComboBox : public Part {
public:
    explicit ComboBox(PartArgs args);
    int addItem(const std::string& text);
    int numItems() const { return int(items_.size()); }
    void markItem(int index1);
    int markedIndex() const;
    std::string markedText() const;
    bool focusable() const override { return true; }

protected:
    QWidget* makeWidget(QWidget* parentWidget) override;
    std::vector<std::string> classChain() const override { return {"GuiComboBox", "GuiPart"}; }

private:
    QComboBox* combo() const;
    std::vector<std::string> items_;
    int marked_ = 0;
    bool quiet_ = false;
};

// Check box and radio button: the activate slot is called with the new state in mp1.
class CheckBox : public Part {
public:
    explicit CheckBox(PartArgs args, std::string caption = {}, bool selected = false);
    std::string caption;
    bool selected() const;
    void setSelected(bool s);
    bool focusable() const override { return true; }

protected:
    QWidget* makeWidget(QWidget* parentWidget) override;
    std::vector<std::string> classChain() const override { return {"GuiCheckBox", "GuiPart"}; }
    bool selected_ = false;
    bool quiet_ = false;
};

// Radio buttons with the same parent form one group.
class RadioButton : public CheckBox {
public:
    using CheckBox::CheckBox;

protected:
    QWidget* makeWidget(QWidget* parentWidget) override;
    std::vector<std::string> classChain() const override { return {"GuiRadioButton", "GuiPart"}; }
};

class ScrollBar : public Part {
public:
    explicit ScrollBar(PartArgs args, bool vertical = true);
    void setRange(int min, int max);
    void setValue(int v);
    int value() const;

protected:
    QWidget* makeWidget(QWidget* parentWidget) override;
    std::vector<std::string> classChain() const override { return {"GuiScrollBar", "GuiPart"}; }

private:
    bool vertical_;
    int min_ = 0, max_ = 100, value_ = 0;
};

// Converts "~" access markers to Qt's "&" (a literal "&" is doubled).
QString accessText(const std::string& caption);

}  // namespace qvrx::gui
