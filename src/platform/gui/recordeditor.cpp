// The record editor (RecordEditor, declared in browse.h): its entry fields and their layout in
// one or two columns, its buttons, the record it shows (load), the routines called by name, its
// moves (first, previous, next, last, search), a new record (F8) and a deletion (F9). The settle
// step and the take-back of unfilled rows are in editorsettle.cpp, the store in editorstore.cpp,
// the reading and checking of typed values in editorvalues.cpp.
#include "platform/gui/browse.h"

#include <QScrollArea>

#include <algorithm>
#include <utility>

#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/gui/app.h"
#include "platform/gui/msgbox.h"
#include "platform/table/table.h"

namespace qvrx::gui {

namespace {

// The scrolling area that carries the editor's fields: children are placed in its inner widget.
class ScrollPart : public Part {
public:
    explicit ScrollPart(PartArgs a) : Part(std::move(a)) {}
    void setInnerHeight(int h) {
        innerH_ = h;
        if (inner_) inner_->resize(std::max(1, currentSize().w - 20), h);
        layoutChildren();
    }
    int clientHeight() const override { return innerH_; }

protected:
    QWidget* makeWidget(QWidget* parentWidget) override {
        auto* s = new QScrollArea(parentWidget);
        inner_ = new QWidget();
        inner_->resize(std::max(1, currentSize().w - 20), innerH_);
        s->setWidget(inner_);
        s->setWidgetResizable(false);
        return s;
    }
    QWidget* childHost() const override { return inner_; }
    std::vector<std::string> classChain() const override { return {"GuiScrollArea", "GuiPart"}; }

private:
    QPointer<QWidget> inner_;
    int innerH_ = 1;
};

class AreaPart : public Part {
public:
    explicit AreaPart(PartArgs a) : Part(std::move(a)) {}

protected:
    std::vector<std::string> classChain() const override { return {"GuiControlArea", "GuiPart"}; }
};

}  // namespace

RecordEditor::RecordEditor(PartArgs args, table::Table* t, Docking dock, Browse* browse)
    : Part(std::move(args)), table_(t), docking_(dock), browse_(browse) {
    if (table_) {
        const int pid = id();
        listener_ = table_->subscribe([pid](table::Change c) {
            auto p = Part::byId(pid);
            auto* e = dynamic_cast<RecordEditor*>(p.get());
            if (!e) return;
            if (c == table::Change::Closed) {
                e->table_->unsubscribe(e->listener_);
                e->listener_ = 0;
                e->table_ = nullptr;
            } else if (c == table::Change::Moved) {
                e->tableMoved();
            }
        });
    }
}

RecordEditor::~RecordEditor() {
    if (table_ && listener_) table_->unsubscribe(listener_);
}

void RecordEditor::destroy() {
    if (table_ && listener_) table_->unsubscribe(listener_);
    listener_ = 0;
    Part::destroy();
}

void RecordEditor::setCallbacks(std::string onDelete, std::string onInsert, std::string onChange) {
    onDelete_ = std::move(onDelete);
    onInsert_ = std::move(onInsert);
    onChange_ = std::move(onChange);
}

void RecordEditor::fieldDef(FieldDef def) {
    if (def.heading.empty()) def.heading = def.name;
    fields_.push_back(std::move(def));
}

void RecordEditor::allFields() {
    if (!table_) return;
    for (const auto& f : table_->structure()) {
        const int width = std::min(f.type == 'M' ? 40 : f.type == 'D' ? 10 : f.type == 'L' ? 1 : f.len, 60);
        fieldDef(FieldDef{.name = f.name, .width = width, .heading = f.name});
    }
}

QWidget* RecordEditor::makeWidget(QWidget* parentWidget) {
    applyDock(*this, docking_, parent());
    return new QWidget(parentWidget);
}

void RecordEditor::onCreated() {
    applyDock(*this, docking_, parent());
    if (!scrollArea_) {
        PartArgs a;
        a.parent = this;
        a.owner = this;
        scrollArea_ = make<ScrollPart>(a);
        auto buttonArgs = [&](int x) {
            PartArgs b;
            b.parent = this;
            b.owner = this;
            b.pos = {x, 2};
            b.size = {30, 26};
            return b;
        };
        struct Nav {
            int picture;
            void (RecordEditor::*op)();
        } nav[] = {{11, &RecordEditor::goTop}, {12, &RecordEditor::goPrevious}, {13, &RecordEditor::goNext}, {14, &RecordEditor::goBottom}};
        int x = 4;
        for (const auto& n : nav) {
            auto b = make<PushButton>(buttonArgs(x), Value(n.picture));
            auto op = n.op;
            b->setSlot(SlotKind::Activate, [this, op](const Value&, const Value&, Part&) { (this->*op)(); });
            x += 32;
        }
        saveButton_ = make<PushButton>(buttonArgs(x), Value(27));
        saveButton_->setSlot(SlotKind::Activate, [this](const Value&, const Value&, Part&) { save(); });
        x += 40;
        PartArgs c;
        c.parent = this;
        c.owner = this;
        c.pos = {x, 0};
        c.size = {std::max(1, currentSize().w - x - 4), 30};
        controlArea_ = make<AreaPart>(c);
    }
    layoutChildren();
}

namespace {
// The height of the editor's buttons below its field area, and the margin the field area keeps
// around its rows.
constexpr int kButtonRowH = 34;
constexpr int kFieldMargin = 6;
// The frame of the field area, above and below its rows together.
constexpr int kPaneFrame = 4;
}  // namespace

int RecordEditor::wholeHeight() const {
    if (rowHeights_.empty()) return 0;
    int total = kButtonRowH + kPaneFrame + kFieldMargin;
    for (int h : rowHeights_) total += h;
    return total;
}

void RecordEditor::layoutChildren() {
    const Size s = currentSize();
    if (scrollArea_) {
        // The field area shows whole rows: the pixels a row would be cut by stay empty above the
        // editor's buttons.
        const int room = std::max(1, s.h - kButtonRowH);
        int shown = room;
        if (!rowHeights_.empty()) {
            int total = kFieldMargin;
            for (int h : rowHeights_) total += h;
            if (total > room) {
                shown = kFieldMargin;
                for (int h : rowHeights_) {
                    if (shown + h > room) break;
                    shown += h;
                }
                shown = std::max(shown, std::min(room, kFieldMargin + rowHeights_.front()));
            }
        }
        scrollArea_->setPosAndSize({0, 32 + room - shown}, {s.w, shown});
    }
    if (controlArea_) {
        const int x = controlArea_->currentPos().x;
        controlArea_->setPosAndSize({x, 0}, {std::max(1, s.w - x - 4), 30});
    }
    Part::layoutChildren();
}

void RecordEditor::buildControls() {
    for (auto& s : sles_) s->destroy();
    sles_.clear();
    for (auto& c : scrollArea_->childList()) c->destroy();
    const int n = int(fields_.size());
    const QFontMetrics fm = widget() ? widget()->fontMetrics() : QFontMetrics(QFont());
    const int charW = std::max(fm.averageCharWidth(), fm.horizontalAdvance(QChar('0')));
    const int rowH = std::max(26, fm.height() + 10);
    const int areaW = std::max(1, currentSize().w);
    // The layout of the fields in a number of columns side by side, each of the same width: the
    // labels' column of each takes the widest heading, up to two fifths of the column; a heading
    // wider than that wraps onto a second line of a taller row, and so does a hint too wide for
    // the room right of its field.
    struct Plan {
        int columns = 1, perColumn = 0, columnW = 0, labelW = 130, fieldX = 0;
        std::vector<int> fieldH, lineH;
        std::vector<bool> wraps;
        int total = kFieldMargin;
    };
    auto plan = [&](int columns) {
        Plan p;
        p.columns = columns;
        p.perColumn = (n + columns - 1) / columns;
        p.columnW = areaW / columns;
        const int most = std::max(130, p.columnW * 2 / 5);
        for (const auto& f : fields_) p.labelW = std::max(p.labelW, std::min(most, fm.horizontalAdvance(QString::fromStdString(f.heading)) + 4));
        p.fieldX = 4 + p.labelW + 6;
        const int avail = std::max(60, p.columnW - p.fieldX - 30);
        for (const auto& f : fields_) {
            const QString heading = QString::fromStdString(f.heading);
            const bool wide = fm.horizontalAdvance(heading) + 4 > p.labelW;
            p.wraps.push_back(wide);
            int h = rowH;
            if (wide) h = std::max(h, fm.boundingRect(QRect(0, 0, p.labelW, 1 << 20), Qt::TextWordWrap, heading).height() + 8);
            if (!f.hint.empty() && columns > 1) {
                const int hintW = std::max(10, p.columnW - p.fieldX - std::min(avail, f.width * charW + 16) - 30);
                h = std::max(h, fm.boundingRect(QRect(0, 0, hintW, 1 << 20), Qt::TextWordWrap, QString::fromStdString(f.hint)).height() + 8);
            }
            p.fieldH.push_back(h);
        }
        // A line of the pane is as high as the highest field on it.
        p.lineH.assign(size_t(p.perColumn), 0);
        for (int i = 0; i < n; ++i) p.lineH[size_t(i % std::max(1, p.perColumn))] = std::max(p.lineH[size_t(i % std::max(1, p.perColumn))], p.fieldH[size_t(i)]);
        for (int h : p.lineH) p.total += h;
        return p;
    };
    Plan p = plan(1);
    // Fields that do not fit one below the other stand in two columns, when the pane is wide
    // enough for two columns of labels and fields.
    const int room = std::max(1, currentSize().h - kButtonRowH);
    if (p.total > room && n > 1 && areaW >= 2 * 300) {
        Plan two = plan(2);
        if (two.total < p.total) p = std::move(two);
    }
    rowHeights_ = p.lineH;
    // The field area is laid out for whole rows before the rows are placed.
    layoutChildren();
    auto* scroll = static_cast<ScrollPart*>(scrollArea_.get());
    const int innerH = std::max(p.total, scrollArea_->currentSize().h - kPaneFrame);
    scroll->setInnerHeight(innerH);
    const int paneW = scrollArea_->currentSize().w;
    const int avail = std::max(60, paneW / p.columns - p.fieldX - 30);
    // Line r's lower edge, counted from the bottom of the inner area.
    std::vector<int> lineBottom(p.lineH.size(), 0);
    for (size_t r = 0, top = size_t(innerH); r < p.lineH.size(); ++r) {
        top -= size_t(p.lineH[r]);
        lineBottom[r] = int(top);
    }
    auto line = [&](int i) { return size_t(i % std::max(1, p.perColumn)); };
    auto left = [&](int i) { return (i / std::max(1, p.perColumn)) * (paneW / p.columns); };
    // The entry fields first, so that they are the first children of the scroll area.
    for (int i = 0; i < n; ++i) {
        PartArgs a;
        a.parent = scrollArea_.get();
        a.owner = this;
        a.pos = {left(i) + p.fieldX, lineBottom[line(i)] + (p.lineH[line(i)] - rowH) / 2};
        a.size = {std::min(avail, fields_[size_t(i)].width * charW + 16), rowH - 4};
        auto sle = make<Sle>(a);
        sle->cargo = Value::array({Value(fields_[size_t(i)].name)});
        sle->tabStop = true;
        sle->setEditable(!fields_[size_t(i)].readOnly);
        sle->essential = fields_[size_t(i)].essential;
        if (table_) {
            const int pos = table_->fieldPos(fields_[size_t(i)].name);
            if (pos > 0 && table_->field(pos).type == 'C') sle->bufferLength = table_->field(pos).len;
            // Numbers (amounts above all) stand right-aligned, as in the browse's columns.
            if (pos > 0 && table_->field(pos).type == 'N') sle->options = opt::Right;
        }
        sle->create();
        sles_.push_back(sle);
    }
    for (int i = 0; i < n; ++i) {
        PartArgs a;
        a.parent = scrollArea_.get();
        a.owner = this;
        a.pos = {left(i) + 4, lineBottom[line(i)] + (p.lineH[line(i)] - p.fieldH[size_t(i)]) / 2};
        a.size = {p.labelW, p.fieldH[size_t(i)] - 4};
        // A heading padded with blanks widens the labels' column; its text stands right-aligned
        // at the column's edge as every other label's, without the blanks.
        std::string heading = fields_[size_t(i)].heading;
        heading.erase(heading.find_last_not_of(' ') + 1);
        make<Static>(a, stype::Text, heading, opt::Right | opt::VCenter | (p.wraps[size_t(i)] ? opt::WordBreak : 0))
            ->create();
        if (!fields_[size_t(i)].hint.empty()) {
            PartArgs h = a;
            h.pos.x = left(i) + p.fieldX + sles_[size_t(i)]->currentSize().w + 6;
            h.size.w = std::max(10, left(i) + paneW / p.columns - h.pos.x - 24);
            make<Static>(h, stype::Text, fields_[size_t(i)].hint, opt::Left | opt::VCenter | (p.columns > 1 ? opt::WordBreak : 0))
                ->create();
        }
    }
}

void RecordEditor::display() {
    if (!isCreated()) create();
    buildControls();
    load();
}

std::vector<Sle*> RecordEditor::editControls() const {
    std::vector<Sle*> r;
    for (auto& s : sles_) r.push_back(s.get());
    return r;
}

Sle* RecordEditor::editControl(const std::string& fieldName) const {
    for (size_t i = 0; i < fields_.size(); ++i)
        if (upper(fields_[i].name) == upper(fieldName)) return i < sles_.size() ? sles_[i].get() : nullptr;
    return nullptr;
}

void RecordEditor::load() {
    shownRec_ = table_ && table_->isOpen() && !table_->eof() ? table_->recNo() : 0;
    shown_.assign(fields_.size(), std::string());
    for (size_t i = 0; i < fields_.size() && i < sles_.size(); ++i) {
        std::string text;
        if (fields_[i].readBlock.isBlock()) text = fieldText(fields_[i].readBlock.eval());
        else if (table_ && table_->isOpen() && table_->fieldPos(fields_[i].name) > 0)
            text = fieldText(table_->get(fields_[i].name));
        shown_[i] = text;
        sles_[i]->setData(text);
    }
    state_ = State::Viewing;
}

bool RecordEditor::fieldChanged(size_t i) const {
    return i < sles_.size() && i < shown_.size() && !fields_[i].readOnly && sles_[i]->editBuffer() != shown_[i];
}

int RecordEditor::callRoutine(const std::string& name, const Value& values) {
    if (name.empty()) return 0;
    std::vector<Value> args{values};
    // The routine has the values: a move it makes to show its work takes nothing typed along.
    const bool was = inRoutine_;
    inRoutine_ = true;
    struct Back {
        bool& flag;
        bool value;
        ~Back() { flag = value; }
    } back{inRoutine_, was};
    Value r = routines::call(name, args);
    return int(r.numOr(0));
}

void RecordEditor::goTop() {
    if (!table_ || !mayLeave()) return;
    table_->goTop();
    load();
}

void RecordEditor::goPrevious() {
    if (!table_ || !mayLeave()) return;
    table_->skip(-1);
    load();
}

void RecordEditor::goNext() {
    if (!table_ || !mayLeave()) return;
    table_->skip(1);
    if (table_->eof()) table_->goBottom();
    load();
}

void RecordEditor::goBottom() {
    if (!table_ || !mayLeave()) return;
    table_->goBottom();
    load();
}

void RecordEditor::seek(const std::string& text) {
    if (!settle(searchFills ? Purpose::Fill : Purpose::Leave)) return;
    if (searchFunction) searchFunction(text);
    // A new record made blank for the picker and left so is not kept.
    if (takeBackUnfilled()) return;
    load();
}

void RecordEditor::edit() {
    if (state_ == State::Viewing) state_ = State::Editing;
    if (!sles_.empty()) setFocus(sles_.front().get());
}

void RecordEditor::insert() {
    // A new record is a way off the one shown: its edits are settled first.
    if (!mayLeave()) return;
    beforeNewRec_ = shownRec_;
    state_ = State::Inserting;
    shown_.assign(fields_.size(), std::string());
    for (auto& s : sles_) s->setData(std::string());
    if (!sles_.empty()) setFocus(sles_.front().get());
}

void RecordEditor::cancel() { load(); }

bool RecordEditor::pending() const {
    // Something typed where no record stands is pending too: a store offers it as a new record.
    if (!table_) return false;
    for (size_t i = 0; i < fields_.size(); ++i)
        if (fieldChanged(i)) return true;
    return false;
}

bool RecordEditor::deleteCurrent() {
    const std::uint32_t rec = table_->recNo();
    Value values = valuesArray(false);
    if (callRoutine(onDelete_, values) != 0) return false;
    if (table_->eof() || table_->recNo() != rec) table_->goTo(rec);
    const bool held = table_->isLocked(rec);
    if (!table_->exclusive() && !held && !table_->addLock(rec)) {
        msgBox("Datensatz " + std::to_string(rec) + " ist z.Zt. gesperrt!");
        return false;
    }
    table_->deleteRecord();
    table_->commit();
    if (!table_->exclusive()) table_->unlock(rec);
    return true;
}

bool RecordEditor::deleteRecord() {
    if (!table_) return false;
    if (state_ == State::Inserting) {
        // A new record is stored nowhere yet: it is given up, and nothing stored is deleted. What
        // was typed into it is asked about first; No keeps it on screen as typed.
        if (pending() && confirmBox(this, "Soll der neue Datensatz verworfen werden?", "Datensatz löschen", mb::YesNo,
                                    mb::Question) != mb::ResYes)
            return false;
        load();
        return false;
    }
    // The record shown is the one deleted, wherever the table was moved behind the editor.
    backToShown();
    if (table_->eof() || shownRec_ == 0) return false;
    state_ = State::Viewing;
    if (!deleteCurrent()) return false;
    // Deleted records are not shown: go on to the next one (or the last).
    if (table::sets::deletedHidden()) {
        table_->skip(1);
        if (table_->eof()) table_->goBottom();
    }
    load();
    if (browse_) browse_->refreshAll();
    return true;
}

void RecordEditor::handleEvent(int code, const Value& mp1, const Value& mp2) { Part::handleEvent(code, mp1, mp2); }

}  // namespace qvrx::gui
