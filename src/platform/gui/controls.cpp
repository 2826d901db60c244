#include "platform/gui/controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOption>
#include <QValidator>

#include <filesystem>

#include "platform/core/numbers.h"
#include "platform/core/storable.h"
#include "platform/gui/app.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/storableinput.h"
#include "platform/gui/textfit.h"

namespace qvrx::gui {

namespace {

QString qs(const std::string& s) { return QString::fromUtf8(s.c_str(), int(s.size())); }
std::string ss(const QString& s) { return s.toUtf8().toStdString(); }

// The text a value shows in an entry field.
std::string displayText(const Value& v) {
    if (v.isString()) return v.str();
    if (v.isNumber()) {
        double d = v.num();
        const int dec = v.numInfo().decimals;
        char buf[64];
        if (dec > 0) std::snprintf(buf, sizeof buf, "%.*f", dec, d);
        else if (d == double((long long)d)) std::snprintf(buf, sizeof buf, "%lld", (long long)d);
        else std::snprintf(buf, sizeof buf, "%g", d);
        return buf;
    }
    if (v.isLogical()) return v.logical() ? "T" : "F";
    return {};
}

Qt::Alignment alignmentOf(int options) {
    Qt::Alignment a = (options & opt::Right) ? Qt::AlignRight : (options & opt::HCenter) ? Qt::AlignHCenter : Qt::AlignLeft;
    a |= (options & opt::VCenter) ? Qt::AlignVCenter : Qt::AlignTop;
    return a;
}

template <class T>
T* partOfId(int id) {
    auto p = Part::byId(id);
    return p ? dynamic_cast<T*>(p.get()) : nullptr;
}

// ---- characters the tables cannot hold --------------------------------------------------------
//
// Whatever is typed or pasted into an entry field ends up in a table (or a text file of the
// table's code page); a character that cannot be stored there is refused where it comes in, by
// the one check of the code page (cp::storableInTables), and named in a box, while the field keeps
// what it held. The box comes up as soon as the key or the paste has been handled, ahead of
// whatever is queued, however the text came in: a key the program hands to the field, Qt's own
// paste (Ctrl+V, the field's menu, the middle button), a text dropped on it. A field whose text
// no table keeps (notStored: a search, a pane that is only printed) refuses the same characters,
// since what it searches or prints is code page 850 too, but says so without speaking of storing.

}  // namespace

void refuseUnstorable(char32_t c, bool notStored) {
    term::Event e;
    e.code = term::ev::Call;
    e.call = [c, notStored] { msgBox(notStored ? cp::unusableRefusal(c) : cp::unstorableRefusal(c), "Ungültige Eingabe"); };
    term::input().postFront(std::move(e));
}

namespace {

// The first character the tables cannot hold that `now` has beyond those `before` had: a text
// the field was given with such a character (a file's text) stays editable, only a new one is
// refused.
std::optional<char32_t> newUnstorable(const std::string& before, const std::string& now) {
    if (!cp::firstUnstorable(now)) return std::nullopt;
    std::u32string had;
    for (char32_t c : QString::fromUtf8(before.c_str(), int(before.size())).toStdU32String())
        if (!cp::storableInTables(c)) had.push_back(c);
    for (char32_t c : QString::fromUtf8(now.c_str(), int(now.size())).toStdU32String()) {
        if (cp::storableInTables(c)) continue;
        const auto at = had.find(c);
        if (at == std::u32string::npos) return c;
        had.erase(at, 1);
    }
    return std::nullopt;
}

// A single-line field's edits: one that brings in such a character is undone by the field itself.
// What the field held before is followed through its text changes (the validator sees the text
// after the edit); a text the program sets is the program's and passes.
class StorableTextValidator : public QValidator {
public:
    StorableTextValidator(QLineEdit* edit, int partId) : QValidator(edit), held_(edit->text()), partId_(partId) {
        QObject::connect(edit, &QLineEdit::textChanged, this, [this](const QString& t) { held_ = t; });
    }
    // Set while the program puts a text into the field.
    bool programText = false;
    State validate(QString& input, int&) const override {
        if (programText) return Acceptable;
        const auto c = newUnstorable(ss(held_), ss(input));
        if (!c) return Acceptable;
        // The field's flag as it stands now: a dialog may mark its field after creating it.
        const auto* sle = partOfId<Sle>(partId_);
        refuseUnstorable(*c, sle && sle->notStored);
        return Invalid;
    }

private:
    QString held_;
    int partId_;
};

// A multi-line field: a key's text or an inserted text (paste, drop) with such a character is not
// taken.
class EntryTextEdit : public QPlainTextEdit {
public:
    EntryTextEdit(QWidget* parent, int partId) : QPlainTextEdit(parent), partId_(partId) {}

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (!isReadOnly()) {
            if (const auto c = cp::firstUnstorable(ss(e->text()))) {
                refuse(*c);
                e->accept();
                return;
            }
        }
        QPlainTextEdit::keyPressEvent(e);
    }
    void insertFromMimeData(const QMimeData* source) override {
        if (!isReadOnly() && source && source->hasText()) {
            if (const auto c = cp::firstUnstorable(ss(source->text()))) {
                refuse(*c);
                return;
            }
        }
        QPlainTextEdit::insertFromMimeData(source);
    }

private:
    // Refused in the words of the field as it stands now (stored or not).
    void refuse(char32_t c) const {
        const auto* mle = partOfId<Mle>(partId_);
        refuseUnstorable(c, mle && mle->notStored);
    }
    int partId_;
};

class StaticWidget : public QWidget {
public:
    StaticWidget(QWidget* parent, int partId) : QWidget(parent), partId_(partId) {}

protected:
    void paintEvent(QPaintEvent*) override {
        auto* s = partOfId<Static>(partId_);
        if (!s) return;
        QPainter p(this);
        if (s->type == stype::RaisedBox) {
            p.fillRect(rect(), palette().color(QPalette::Button));
            p.setPen(palette().color(QPalette::Light));
            p.drawLine(0, 0, width() - 1, 0);
            p.drawLine(0, 0, 0, height() - 1);
            p.setPen(palette().color(QPalette::Dark));
            p.drawLine(0, height() - 1, width() - 1, height() - 1);
            p.drawLine(width() - 1, 0, width() - 1, height() - 1);
        }
        if (!s->image().isNull()) p.drawImage(rect(), s->image());
        if (!s->caption().empty()) {
            p.setPen(palette().color(QPalette::WindowText));
            // "~" before a letter marks the access key: drawn underlined, as on buttons.
            int flags = int(alignmentOf(s->options)) | Qt::TextShowMnemonic;
            QString text = accessText(s->caption());
            if (s->options & opt::WordBreak) {
                flags |= Qt::TextWordWrap;
            } else if (!text.contains('\n') && fontMetrics().horizontalAdvance(QString(text).remove('&')) > width()) {
                // A text the label cannot hold (a font the user made larger) ends in "…"; its
                // tooltip holds it whole.
                text = fontMetrics().elidedText(text, Qt::ElideRight, width(), Qt::TextShowMnemonic);
            }
            p.drawText(rect(), flags, text);
        }
        const int H = height();
        auto toQt = [H](int x1, int y1, int x2, int y2) {
            const int l = std::min(x1, x2), r = std::max(x1, x2), b = std::min(y1, y2), t = std::max(y1, y2);
            return QRect(l, H - 1 - t, r - l + 1, t - b + 1);
        };
        for (const auto& c : s->snapshot()) {
            switch (c.kind) {
                case PresSpace::Command::Box:
                    if (auto col = drawingColorOf(c.color)) p.fillRect(toQt(c.x1, c.y1, c.x2, c.y2), *col);
                    break;
                case PresSpace::Command::Picture: {
                    if (!c.image || c.image->isNull()) break;
                    QRect src = c.image->rect();
                    if (c.sw > 0 && c.sh > 0)
                        src = QRect(c.sx, c.image->height() - c.sy - c.sh, c.sw, c.sh);
                    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
                    p.drawImage(toQt(c.x1, c.y1, c.x2, c.y2), *c.image, src);
                    break;
                }
                case PresSpace::Command::Clip: p.setClipRect(toQt(c.x1, c.y1, c.x2, c.y2)); break;
                case PresSpace::Command::NoClip: p.setClipping(false); break;
            }
        }
        // A repaint the window system asked for runs the paint slot through the queue.
        if (!s->takeOwnUpdate() && s->slot(SlotKind::Paint)) postEvent(ev::Paint, {}, {}, s);
    }

private:
    int partId_;
};

}  // namespace

QString accessText(const std::string& caption) {
    QString out;
    for (QChar c : qs(caption)) {
        if (c == '&') out += "&&";
        else if (c == '~') out += '&';
        else out += c;
    }
    return out;
}

// ------------------------------------------------------------------------------------------
// Static

Static::Static(PartArgs args, int t, std::string caption, int options)
    : Part(std::move(args)), type(t), options(options), caption_(std::move(caption)) {}

std::vector<std::string> Static::memberNames() const {
    return {"type", "caption", "options", "setCaption", "lockPS", "unlockPS", "staticData"};
}

QWidget* Static::makeWidget(QWidget* parentWidget) { return new StaticWidget(parentWidget, id()); }

void Static::setCaption(const std::string& c) {
    caption_ = c;
    if (!widget()) return;
    widget()->update();
    fitText(*this);
}

namespace {
bool isRasterFile(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (auto& ch : ext) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return ext == ".bmp" || ext == ".gif" || ext == ".jpg" || ext == ".jpeg" || ext == ".png";
}
}  // namespace

bool Bitmap::load(const std::string& path) {
    if (!isRasterFile(path)) return false;
    auto img = std::make_shared<QImage>();
    if (!img->load(qs(path))) return false;
    image_ = std::move(img);
    return true;
}

void PresSpace::box(int x1, int y1, int x2, int y2) {
    Command c;
    c.kind = Command::Box;
    c.x1 = x1, c.y1 = y1, c.x2 = x2, c.y2 = y2;
    c.color = areaColor_;
    commands_.push_back(std::move(c));
}

void PresSpace::drawBitmap(const Bitmap& bmp, int x1, int y1, int x2, int y2, int sx, int sy, int sw, int sh) {
    if (bmp.isNull()) return;
    Command c;
    c.kind = Command::Picture;
    c.x1 = x1, c.y1 = y1, c.x2 = x2, c.y2 = y2;
    c.image = bmp.image();
    c.sx = sx, c.sy = sy, c.sw = sw, c.sh = sh;
    commands_.push_back(std::move(c));
}

void PresSpace::setClip(int x1, int y1, int x2, int y2) {
    Command c;
    c.kind = Command::Clip;
    c.x1 = x1, c.y1 = y1, c.x2 = x2, c.y2 = y2;
    commands_.push_back(std::move(c));
}

void PresSpace::clearClip() {
    Command c;
    c.kind = Command::NoClip;
    commands_.push_back(std::move(c));
}

bool Static::setBitmap(const std::string& path) {
    Bitmap b;
    if (!b.load(path)) return false;
    image_ = *b.image();
    if (widget()) widget()->update();
    return true;
}

PresSpace& Static::lockPS() {
    psMutex_.lock();
    return ps_;
}

void Static::unlockPS() {
    ownUpdate_ = true;
    psMutex_.unlock();
    if (QWidget* w = widget()) QMetaObject::invokeMethod(w, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

std::vector<PresSpace::Command> Static::snapshot() {
    std::lock_guard lock(psMutex_);
    return ps_.commands();
}

bool Static::takeOwnUpdate() {
    std::lock_guard lock(psMutex_);
    bool r = ownUpdate_;
    ownUpdate_ = false;
    return r;
}

// ------------------------------------------------------------------------------------------
// GroupBox

GroupBox::GroupBox(PartArgs args, std::string c) : Part(std::move(args)), caption(std::move(c)) {}

QWidget* GroupBox::makeWidget(QWidget* parentWidget) { return new QGroupBox(accessText(caption), parentWidget); }

// ------------------------------------------------------------------------------------------
// Sle

Sle::Sle(PartArgs args) : Part(std::move(args)) {}

std::vector<std::string> Sle::memberNames() const {
    return {"dataLink", "changed", "editable", "tabStop", "bufferLength", "setData", "getData",
            "editBuffer", "queryMarked", "setMarked", "setFirstChar", "clear", "copyMarked"};
}

QLineEdit* Sle::lineEdit() const { return static_cast<QLineEdit*>(widget()); }

QWidget* Sle::makeWidget(QWidget* parentWidget) {
    auto* e = new QLineEdit(parentWidget);
    e->setFrame(true);
    if (bufferLength > 0) e->setMaxLength(bufferLength);
    e->setReadOnly(!editable_);
    e->setAlignment(alignmentOf(options | opt::VCenter));
    e->setText(qs(pending_));
    e->setValidator(new StorableTextValidator(e, id()));
    const int pid = id();
    QObject::connect(e, &QLineEdit::textEdited, e, [pid](const QString&) {
        if (auto* s = partOfId<Sle>(pid)) s->setChanged(true);
    });
    return e;
}

bool Sle::changed() const { return changed_; }
void Sle::setChanged(bool c) { changed_ = c; }

void Sle::setEditable(bool e) {
    editable_ = e;
    if (lineEdit()) lineEdit()->setReadOnly(!e);
}

void Sle::setData(const std::string& text) {
    pending_ = text;
    if (lineEdit()) {
        if (bufferLength > 0) lineEdit()->setMaxLength(std::max(bufferLength, int(qs(text).size())));
        auto* validator = lineEdit()->findChild<StorableTextValidator*>(QString(), Qt::FindDirectChildrenOnly);
        if (validator) validator->programText = true;
        lineEdit()->setText(qs(text));
        if (validator) validator->programText = false;
    }
    changed_ = false;
}

void Sle::setData() {
    if (dataLink.isBlock()) setData(displayText(dataLink.eval()));
}

std::string Sle::getData() {
    std::string text = editBuffer();
    if (dataLink.isBlock()) {
        Value arg(text);
        dataLink.eval(std::span<Value>(&arg, 1));
    }
    return text;
}

std::string Sle::editBuffer() const { return lineEdit() ? ss(lineEdit()->text()) : pending_; }

std::pair<int, int> Sle::queryMarked() const {
    if (!lineEdit()) return {1, 1};
    const QLineEdit* e = lineEdit();
    if (!e->hasSelectedText()) return {e->cursorPosition() + 1, e->cursorPosition() + 1};
    const int s = e->selectionStart();
    const int len = int(e->selectedText().size());
    // The caret stands at the end where the user marked towards it.
    if (e->cursorPosition() == s) return {s + len + 1, s + 1};
    return {s + 1, s + len + 1};
}

void Sle::setMarked(std::pair<int, int> r) {
    if (!lineEdit()) return;
    const int a = std::max(1, r.first) - 1, b = std::max(1, r.second) - 1;
    lineEdit()->setSelection(a, b - a);
}

void Sle::setFirstChar(int n) {
    if (lineEdit()) lineEdit()->setCursorPosition(std::max(0, n - 1));
}

void Sle::clear() { setData(std::string()); }

void Sle::copyMarked() {
    if (lineEdit() && lineEdit()->hasSelectedText()) lineEdit()->copy();
}

// ------------------------------------------------------------------------------------------
// Mle

Mle::Mle(PartArgs args) : Part(std::move(args)) {}

std::vector<std::string> Mle::memberNames() const {
    return {"dataLink", "changed", "editable", "wordWrap", "horizScroll", "setData", "getData", "editBuffer"};
}

QPlainTextEdit* Mle::edit() const { return static_cast<QPlainTextEdit*>(widget()); }

namespace {

// The stored texts break their lines with CR LF; the edit control with LF alone. The field hands
// its text back with CR LF, so a note that only passed through the field is stored unchanged.
QString editText(const std::string& text) {
    std::string lf;
    lf.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
    return qs(lf);
}

std::string storedText(const QString& text) {
    std::string out;
    for (char c : ss(text)) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace

QWidget* Mle::makeWidget(QWidget* parentWidget) {
    auto* e = new EntryTextEdit(parentWidget, id());
    e->setLineWrapMode(wordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    e->setHorizontalScrollBarPolicy(horizScroll ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    if (officeText) e->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    e->setReadOnly(!editable_);
    e->setPlainText(editText(pending_));
    e->document()->setModified(false);
    return e;
}

void Mle::setEditable(bool e) {
    editable_ = e;
    if (edit()) edit()->setReadOnly(!e);
}

bool Mle::changed() const { return edit() && edit()->document()->isModified(); }

void Mle::setData(const std::string& text) {
    pending_ = text;
    if (edit()) {
        edit()->setPlainText(editText(text));
        edit()->document()->setModified(false);
    }
}

void Mle::setData() {
    if (dataLink.isBlock()) setData(displayText(dataLink.eval()));
}

std::string Mle::getData() {
    std::string text = editBuffer();
    if (dataLink.isBlock()) {
        Value arg(text);
        dataLink.eval(std::span<Value>(&arg, 1));
    }
    return text;
}

std::string Mle::editBuffer() const { return edit() ? storedText(edit()->toPlainText()) : pending_; }

void Mle::keyboard(int key) {
    // Tab moves on; Enter makes a new line in a multi-line field.
    Part::keyboard(key);
}

// ------------------------------------------------------------------------------------------
// PushButton

PushButton::PushButton(PartArgs args, Value c) : Part(std::move(args)), caption(std::move(c)) {}

std::vector<std::string> PushButton::memberNames() const { return {"caption", "activate", "default", "tabStop"}; }

std::string PushButton::plainCaption() const {
    if (!caption.isString()) return {};
    std::string r;
    for (char c : caption.str())
        if (c != '~') r += c;
    return r;
}

QWidget* PushButton::makeWidget(QWidget* parentWidget) {
    auto* b = new QPushButton(parentWidget);
    if (caption.isNumber()) {
        // Picture captions of the record editors' buttons.
        QStyle::StandardPixmap sp = QStyle::SP_CustomBase;
        switch (wholeInt(caption.num())) {
            case 11: sp = QStyle::SP_MediaSkipBackward; break;
            case 12: sp = QStyle::SP_MediaSeekBackward; break;
            case 13: sp = QStyle::SP_MediaSeekForward; break;
            case 14: sp = QStyle::SP_MediaSkipForward; break;
            case 27: sp = QStyle::SP_DialogSaveButton; break;
            default: break;
        }
        if (sp != QStyle::SP_CustomBase) b->setIcon(b->style()->standardIcon(sp));
        else b->setText(QString::number(wholeInt(caption.num())));
    } else {
        b->setText(accessText(caption.strOr()));
    }
    b->setDefault(isDefault);
    b->setAutoDefault(false);
    const int pid = id();
    QObject::connect(b, &QPushButton::clicked, b, [pid] {
        // A click Qt reports while the button's action runs (in a loop the action runs) is part
        // of the press being served.
        if (auto* p = partOfId<PushButton>(pid); p && !p->activating()) postEvent(ev::Activate, {}, {}, p);
    });
    return b;
}

void PushButton::activate() { runAction({}, {}); }

void PushButton::handleEvent(int code, const Value& mp1, const Value& mp2) {
    // Every press, by click, access letter or key, arrives as this event: a disabled button
    // does nothing, as a click on it does nothing.
    if (code == ev::Activate) {
        if (isEnabled()) runAction(mp1, mp2);
    }
    else Part::handleEvent(code, mp1, mp2);
}

void PushButton::runAction(const Value& mp1, const Value& mp2) {
    if (activating_) return;
    // The action may close the window and take the button with it.
    PartRef keep = shared_from_this();
    activating_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{activating_};
    callSlot(SlotKind::Activate, mp1, mp2);
}

std::string PushButton::shownCaption() const {
    const std::string plain = caption.strOr();
    auto* b = qobject_cast<QPushButton*>(widget());
    if (!wrapCaption || !b || !caption.isString()) return plain;
    // The width the style leaves the caption inside the button's frame.
    QStyleOptionButton o;
    o.initFrom(b);
    const int room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &o, b).width();
    const QFontMetrics fm(b->font());
    auto width = [&fm](const std::string& t) {
        std::string p;
        for (char c : t)
            if (c != '~') p += c;
        return fm.horizontalAdvance(QString::fromStdString(p));
    };
    if (width(plain) <= room) return plain;
    std::string out, line;
    std::size_t from = 0;
    while (from <= plain.size()) {
        const std::size_t blank = plain.find(' ', from);
        const std::string word = plain.substr(from, blank == std::string::npos ? std::string::npos : blank - from);
        const std::string longer = line.empty() ? word : line + " " + word;
        if (!line.empty() && width(longer) > room) {
            out += (out.empty() ? "" : "\n") + line;
            line = word;
        } else {
            line = longer;
        }
        if (blank == std::string::npos) break;
        from = blank + 1;
    }
    return out.empty() ? line : out + "\n" + line;
}

void PushButton::layoutChildren() {
    Part::layoutChildren();
    // A caption that wraps follows the button's width.
    if (auto* b = qobject_cast<QPushButton*>(widget()); b && wrapCaption && caption.isString())
        b->setText(accessText(shownCaption()));
}

// ------------------------------------------------------------------------------------------
// ListBox

ListBox::ListBox(PartArgs args) : Part(std::move(args)) {}

std::vector<std::string> ListBox::memberNames() const {
    return {"addItem", "clear", "numItems", "getItem", "markItem", "getData", "setData"};
}

QListWidget* ListBox::list() const { return static_cast<QListWidget*>(widget()); }

QWidget* ListBox::makeWidget(QWidget* parentWidget) {
    auto* l = new QListWidget(parentWidget);
    l->setSelectionMode(QAbstractItemView::SingleSelection);
    for (auto& t : items_) l->addItem(qs(t));
    if (marked_ > 0) l->setCurrentRow(marked_ - 1);
    const int pid = id();
    QObject::connect(l, &QListWidget::currentRowChanged, l, [pid](int row) {
        auto* p = partOfId<ListBox>(pid);
        if (!p) return;
        p->marked_ = row + 1;
        if (!p->quiet_) postEvent(ev::ItemMarked, Value(row + 1), {}, p);
    });
    return l;
}

int ListBox::addItem(const std::string& text) {
    items_.push_back(text);
    if (list()) list()->addItem(qs(text));
    return int(items_.size());
}

void ListBox::clearItems() {
    items_.clear();
    marked_ = 0;
    quiet_ = true;
    if (list()) list()->clear();
    quiet_ = false;
}

int ListBox::numItems() const { return int(items_.size()); }

std::string ListBox::itemText(int i) const { return i >= 1 && i <= int(items_.size()) ? items_[size_t(i - 1)] : std::string(); }

void ListBox::markItem(int i) {
    if (i < 0 || i > int(items_.size())) return;
    marked_ = i;
    quiet_ = true;
    if (list()) {
        list()->setCurrentRow(i - 1);
        if (i > 0) list()->item(i - 1)->setSelected(true);
    }
    quiet_ = false;
}

int ListBox::markedIndex() const { return marked_; }
std::string ListBox::markedText() const { return itemText(marked_); }

void ListBox::handleEvent(int code, const Value& mp1, const Value& mp2) {
    Part::handleEvent(code, mp1, mp2);
    // A double click on a list selects the marked item.
    if (code == ev::LbDblClick && marked_ > 0) callSlot(SlotKind::ItemSelected, Value(marked_), {});
}

// ------------------------------------------------------------------------------------------
// ComboBox

ComboBox::ComboBox(PartArgs args) : Part(std::move(args)) {}

QComboBox* ComboBox::combo() const { return static_cast<QComboBox*>(widget()); }

QWidget* ComboBox::makeWidget(QWidget* parentWidget) {
    auto* c = new QComboBox(parentWidget);
    for (auto& t : items_) c->addItem(qs(t));
    c->setCurrentIndex(marked_ - 1);
    const int pid = id();
    QObject::connect(c, &QComboBox::currentIndexChanged, c, [pid](int row) {
        auto* p = partOfId<ComboBox>(pid);
        if (!p) return;
        p->marked_ = row + 1;
        if (!p->quiet_) postEvent(ev::ItemMarked, Value(row + 1), {}, p);
    });
    return c;
}

int ComboBox::addItem(const std::string& text) {
    items_.push_back(text);
    quiet_ = true;
    if (combo()) combo()->addItem(qs(text));
    if (combo()) combo()->setCurrentIndex(marked_ - 1);
    quiet_ = false;
    return int(items_.size());
}

void ComboBox::markItem(int i) {
    if (i < 0 || i > int(items_.size())) return;
    marked_ = i;
    quiet_ = true;
    if (combo()) combo()->setCurrentIndex(i - 1);
    quiet_ = false;
}

int ComboBox::markedIndex() const { return marked_; }
std::string ComboBox::markedText() const {
    return marked_ >= 1 && marked_ <= int(items_.size()) ? items_[size_t(marked_ - 1)] : std::string();
}

// ------------------------------------------------------------------------------------------
// CheckBox, RadioButton

CheckBox::CheckBox(PartArgs args, std::string c, bool sel) : Part(std::move(args)), caption(std::move(c)), selected_(sel) {}

namespace {
template <class W>
void wireToggle(W* w, int pid) {
    QObject::connect(w, &QAbstractButton::toggled, w, [pid](bool on) {
        auto* p = partOfId<CheckBox>(pid);
        if (!p) return;
        p->setSelected(on);
    });
    QObject::connect(w, &QAbstractButton::clicked, w, [pid](bool on) {
        if (auto* p = partOfId<CheckBox>(pid)) postEvent(ev::Activate, Value(on), {}, p);
    });
}
}  // namespace

QWidget* CheckBox::makeWidget(QWidget* parentWidget) {
    auto* c = new QCheckBox(accessText(caption), parentWidget);
    c->setChecked(selected_);
    wireToggle(c, id());
    return c;
}

bool CheckBox::selected() const { return selected_; }

void CheckBox::setSelected(bool s) {
    selected_ = s;
    if (auto* b = qobject_cast<QAbstractButton*>(widget()); b && b->isChecked() != s) {
        const QSignalBlocker block(b);
        b->setChecked(s);
    }
}

QWidget* RadioButton::makeWidget(QWidget* parentWidget) {
    auto* r = new QRadioButton(accessText(caption), parentWidget);
    r->setChecked(selected_);
    wireToggle(r, id());
    return r;
}

// ------------------------------------------------------------------------------------------
// ScrollBar

ScrollBar::ScrollBar(PartArgs args, bool vertical) : Part(std::move(args)), vertical_(vertical) {}

QWidget* ScrollBar::makeWidget(QWidget* parentWidget) {
    auto* s = new QScrollBar(vertical_ ? Qt::Vertical : Qt::Horizontal, parentWidget);
    s->setRange(min_, max_);
    s->setValue(value_);
    return s;
}

void ScrollBar::setRange(int mn, int mx) {
    min_ = mn;
    max_ = mx;
    if (auto* s = static_cast<QScrollBar*>(widget())) s->setRange(mn, mx);
}

void ScrollBar::setValue(int v) {
    value_ = v;
    if (auto* s = static_cast<QScrollBar*>(widget())) s->setValue(v);
}

int ScrollBar::value() const {
    if (auto* s = static_cast<QScrollBar*>(widget())) return s->value();
    return value_;
}

}  // namespace qvrx::gui
