#include "platform/gui/browse.h"

#include <QHeaderView>
#include <QMetaObject>
#include <QScrollArea>
#include <QTableWidget>

#include <algorithm>
#include <utility>

#include "platform/core/amount.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/core/typeddate.h"
#include "platform/expr/routines.h"
#include "platform/gui/app.h"
#include "platform/gui/msgbox.h"
#include "platform/table/table.h"

namespace qvrx::gui {

namespace {

QString qs(const std::string& s) { return QString::fromUtf8(s.c_str(), int(s.size())); }

// Computes the geometry of a docked part from its parent's size.
void applyDock(Part& p, const Docking& d, Part* parent) {
    if (d.dock == Dock::None || !parent) return;
    const Size ps = parent->currentSize();
    const int h = ps.h * d.heightPct / 100;
    const int w = ps.w * d.widthPct / 100;
    p.setPosAndSize({0, d.dock == Dock::Top ? ps.h - h : 0}, {w, h});
}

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

std::string fieldText(const Value& v) {
    if (v.isString()) return rTrim(v.str());
    if (v.isNumber()) return allTrim(str(v.numInfo()));
    if (v.isDate()) return v.date().empty() ? std::string() : dtoc(v.date());
    if (v.isLogical()) return v.logical() ? "T" : "F";
    return {};
}

// ============================================================================================
// Browse

Browse::Browse(PartArgs args, table::Table* t, Docking dock) : Part(std::move(args)), table_(t), docking_(dock) {
    tabStop = true;
    if (table_) {
        const int pid = id();
        listener_ = table_->subscribe([pid](table::Change c) {
            auto p = Part::byId(pid);
            if (auto* b = dynamic_cast<Browse*>(p.get())) b->onTableChange(int(c));
        });
    }
}

Browse::~Browse() {
    if (table_ && listener_) table_->unsubscribe(listener_);
}

void Browse::destroy() {
    if (table_ && listener_) table_->unsubscribe(listener_);
    listener_ = 0;
    Part::destroy();
}

QTableWidget* Browse::grid() const { return static_cast<QTableWidget*>(widget()); }

QWidget* Browse::makeWidget(QWidget* parentWidget) {
    applyDock(*this, docking_, parent());
    auto* g = new QTableWidget(parentWidget);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->setVisible(false);
    // A cell shows one line: a text wider than its column ends in "…" (and offers itself whole
    // as the cell's tooltip) instead of wrapping onto a second line the row cuts in half.
    g->setWordWrap(false);
    g->setTextElideMode(Qt::ElideRight);
    const int pid = id();
    QObject::connect(g, &QTableWidget::currentCellChanged, g, [pid](int row, int, int, int) {
        auto p = Part::byId(pid);
        auto* b = dynamic_cast<Browse*>(p.get());
        if (b && !b->quiet_ && row >= 0) postEvent(ev::ItemMarked, Value(row + 1), {}, b);
    });
    return g;
}

void Browse::onCreated() { applyDock(*this, docking_, parent()); }

void Browse::fieldDef(FieldDef def) {
    if (def.heading.empty()) def.heading = def.name;
    columns_.push_back(std::move(def));
}

void Browse::display() {
    if (!isCreated()) create();
    rebuild();
}

void Browse::refreshAll() { rebuild(); }

Value Browse::cellValue(const FieldDef& def) const {
    if (def.readBlock.isBlock()) return def.readBlock.eval();
    if (!def.name.empty() && table_ && table_->fieldPos(def.name) > 0) return table_->get(def.name);
    return {};
}

namespace {
// A value that holds nothing: blank text, zero, no date, false.
bool holdsNothing(const Value& v) {
    if (v.isString()) return allTrim(v.str()).empty();
    if (v.isNumber()) return v.num() == 0;
    if (v.isDate()) return v.date().empty();
    if (v.isLogical()) return !v.logical();
    return v.isNil();
}
}  // namespace

void Browse::rebuild() {
    dirty_ = false;
    recnos_.clear();
    struct Cell {
        std::string text;
        bool number = false;
    };
    std::vector<std::vector<Cell>> rows;
    if (table_ && table_->isOpen()) {
        table_->suspendNotifications();
        const std::uint32_t saved = table_->recNo();
        const bool savedEof = table_->eof();
        table_->goTop();
        while (!table_->eof()) {
            recnos_.push_back(table_->recNo());
            std::vector<Value> values;
            for (const auto& c : columns_) values.push_back(cellValue(c));
            // A row whose columns all hold nothing (the blank rows of a batch or a copy waiting
            // to be filled) shows blank, not "0" and "0.00" as if it were a record.
            const bool blank = std::all_of(values.begin(), values.end(), holdsNothing);
            std::vector<Cell> r;
            for (const Value& v : values) r.push_back({blank ? std::string() : fieldText(v), v.isNumber()});
            rows.push_back(std::move(r));
            table_->skip(1);
        }
        if (savedEof) table_->goTo(table_->lastRec() + 1);
        else table_->goTo(saved);
        table_->resumeNotifications();
    }
    if (QTableWidget* g = grid()) {
        quiet_ = true;
        g->clear();
        g->setColumnCount(int(columns_.size()));
        g->setRowCount(int(rows.size()));
        QStringList heads;
        const int cw = std::max(g->fontMetrics().averageCharWidth(), g->fontMetrics().horizontalAdvance(QChar('0')));
        for (size_t c = 0; c < columns_.size(); ++c) {
            heads << qs(columns_[c].heading);
            const int headW = g->fontMetrics().horizontalAdvance(qs(columns_[c].heading)) + 16;
            g->setColumnWidth(int(c), std::max(columns_[c].width * cw + 16, headW));
        }
        g->setHorizontalHeaderLabels(heads);
        // Columns whose texts are wider than their design take the room the list has to spare:
        // first what lies free right of the last column, then what columns wider than their
        // widest text and heading do not need. A text is shortened only when no room is left.
        {
            const QFontMetrics fm = g->fontMetrics();
            std::vector<int> need(columns_.size()), cur(columns_.size());
            for (size_t c = 0; c < columns_.size(); ++c) {
                int w = fm.horizontalAdvance(qs(columns_[c].heading));
                for (const auto& row : rows) w = std::max(w, fm.horizontalAdvance(qs(row[c].text)));
                need[c] = w + 16;
                cur[c] = g->columnWidth(int(c));
            }
            int wanted = 0, total = 0, spare = 0;
            for (size_t c = 0; c < cur.size(); ++c) {
                wanted += std::max(0, need[c] - cur[c]);
                spare += std::max(0, cur[c] - need[c]);
                total += cur[c];
            }
            int room = std::max(0, g->viewport()->width() - total);
            if (wanted > room && spare > 0) {
                // Narrow the columns that have more than they need, as far as the others want.
                int take = std::min(spare, wanted - room);
                for (size_t c = 0; c < cur.size() && take > 0; ++c) {
                    const int give = std::min(take, std::max(0, cur[c] - need[c]));
                    cur[c] -= give;
                    take -= give;
                    room += give;
                }
            }
            for (size_t c = 0; c < cur.size() && room > 0; ++c) {
                const int add = std::min(room, std::max(0, need[c] - cur[c]));
                cur[c] += add;
                room -= add;
            }
            if (wanted > 0)
                for (size_t c = 0; c < cur.size(); ++c) g->setColumnWidth(int(c), cur[c]);
        }
        const QFontMetrics cellFm = g->fontMetrics();
        for (size_t r = 0; r < rows.size(); ++r) {
            for (size_t c = 0; c < rows[r].size(); ++c) {
                auto* item = new QTableWidgetItem(qs(rows[r][c].text));
                if (cellFm.horizontalAdvance(item->text()) + 16 > g->columnWidth(int(c))) item->setToolTip(item->text());
                // Numbers (amounts above all) stand right-aligned, their places under each other.
                if (rows[r][c].number) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                g->setItem(int(r), int(c), item);
            }
        }
        quiet_ = false;
    }
    followTable();
}

int Browse::currentRow() const {
    if (!table_) return 0;
    auto it = std::find(recnos_.begin(), recnos_.end(), table_->recNo());
    return it == recnos_.end() ? 0 : int(it - recnos_.begin()) + 1;
}

std::string Browse::cellText(int row1, int col1) const {
    if (QTableWidget* g = grid()) {
        if (auto* item = g->item(row1 - 1, col1 - 1)) return item->text().toUtf8().toStdString();
    }
    return {};
}

std::uint32_t Browse::recnoOfRow(int row1) const {
    return row1 >= 1 && row1 <= int(recnos_.size()) ? recnos_[size_t(row1 - 1)] : 0;
}

void Browse::followTable() {
    const int row = currentRow();
    if (QTableWidget* g = grid(); g && row > 0) {
        quiet_ = true;
        g->setCurrentCell(row - 1, std::max(0, g->currentColumn()));
        g->selectRow(row - 1);
        quiet_ = false;
    }
    const std::uint32_t rec = table_ ? table_->recNo() : 0;
    if (rec != shownRecno_) {
        shownRecno_ = rec;
        if (recordChangeBlock.isBlock()) recordChangeBlock.eval();
    }
}

void Browse::onTableChange(int change) {
    const auto c = table::Change(change);
    if (c == table::Change::Closed) {
        if (table_ && listener_) table_->unsubscribe(listener_);
        listener_ = 0;
        table_ = nullptr;
        return;
    }
    if (c == table::Change::Moved) {
        followTable();
        return;
    }
    // Rows changed: read them again once the table operation is over.
    if (dirty_) return;
    dirty_ = true;
    if (QWidget* w = widget()) {
        const int pid = id();
        QMetaObject::invokeMethod(
            w,
            [pid] {
                try {
                    auto p = Part::byId(pid);
                    auto* b = dynamic_cast<Browse*>(p.get());
                    if (b && b->dirty_) b->rebuild();
                } catch (...) {
                    detail::deferError(std::current_exception());
                }
            },
            Qt::QueuedConnection);
    }
}

void Browse::handleEvent(int code, const Value& mp1, const Value& mp2) {
    if (code == ev::ItemMarked && table_) {
        const std::uint32_t rec = recnoOfRow(int(mp1.numOr(0)));
        if (rec != 0 && rec != table_->recNo()) table_->goTo(rec);
        followTable();
    }
    Part::handleEvent(code, mp1, mp2);
    if (code == ev::LbDblClick) callSlot(SlotKind::ItemSelected, Value(currentRow()), {});
}

// ============================================================================================
// RecordEditor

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

void RecordEditor::tableMoved() {
    if (state_ == State::Inserting) return;
    // What was typed belongs to the record it was typed into: a move of the table behind the
    // editor (a refresh, a print that re-reads the record, a look-up) leaves it on screen, and a
    // store writes it to that record. Only a plain viewer follows the table at once.
    if (leaving != Leaving::Drop && pending()) {
        if (table_ && table_->recNo() == shownRec_) refreshUntyped();
        return;
    }
    load();
}

void RecordEditor::refreshUntyped() {
    // The entries the user did not touch show the record as it is stored now.
    for (size_t i = 0; i < fields_.size() && i < sles_.size() && i < shown_.size(); ++i) {
        if (fieldChanged(i)) continue;
        std::string text;
        if (fields_[i].readBlock.isBlock()) text = fieldText(fields_[i].readBlock.eval());
        else if (table_->fieldPos(fields_[i].name) > 0) text = fieldText(table_->get(fields_[i].name));
        else continue;
        shown_[i] = text;
        sles_[i]->setData(text);
    }
}

void RecordEditor::backToShown() {
    if (table_ && shownRec_ != 0 && (table_->eof() || table_->recNo() != shownRec_)) table_->goTo(shownRec_);
}

void RecordEditor::showCurrent() {
    if (state_ == State::Inserting) return;
    if (pending()) {
        // What was typed stays; the entries nothing was typed into show what a routine of the
        // member has just written into the record (an insurer's address filled in by its code).
        if (table_ && shownRec_ != 0 && !table_->eof() && table_->recNo() == shownRec_) refreshUntyped();
        return;
    }
    load();
}

bool RecordEditor::settle(Purpose purpose, const std::string& question, const std::string& title) {
    if (state_ == State::Inserting) {
        // The new record is the one a picker fills: stored first, as typed or blank (a refused
        // store keeps it on screen as typed).
        if (purpose == Purpose::Fill) {
            const bool typed = pending();
            if (!save()) return false;
            // Made blank for the picker alone: taken back if the picker puts nothing into it.
            if (!typed && table_ && shownRec_ != 0 && !table_->eof() && table_->recNo() == shownRec_) {
                unfilledRec_ = shownRec_;
                unfilledBytes_ = std::string(table_->fieldBytes());
            }
            return true;
        }
        if (purpose == Purpose::Read) {
            // Nothing typed into the new record: the action reads the record shown before it.
            if (!pending()) {
                load();
                return true;
            }
            // Typed into: nothing stored stands for it, so it is stored before the action reads
            // it, or the action does not run.
            if (leaving == Leaving::Store) return save();
            if (leaving == Leaving::Drop) {
                load();
                return true;
            }
            const int answer = confirmBox(this,
                                          "Der neue Datensatz ist noch nicht gespeichert. Jetzt speichern?\r\n"
                                          "(Nein: es geschieht nichts, die Eingaben bleiben stehen)",
                                          title.empty() ? std::string("Neuer Datensatz") : title, mb::YesNo, mb::Question);
            return answer == mb::ResYes && save();
        }
    }
    if (!pending()) return true;
    if (purpose == Purpose::Read) {
        if (leaving == Leaving::Drop) return true;
        if (leaving == Leaving::Store) return save();
        const int answer = confirmBox(this, question, title, mb::YesNoCancel, mb::Question);
        if (answer == mb::ResYes) return save();
        // No: the action takes the record as it is stored; what was typed stays on screen.
        return answer == mb::ResNo;
    }
    // Leave, and Fill of a stored record: by the editor's rule. Dropped by a plain viewer, and
    // when a record routine that has the values moves the editor.
    int answer = mb::ResNo;
    if (!inRoutine_ && leaving == Leaving::Store) answer = mb::ResYes;
    else if (!inRoutine_ && leaving == Leaving::Ask)
        answer = confirmBox(this, "Änderungen speichern?", "Datensatz wechseln", mb::YesNoCancel, mb::Question);
    if (answer == mb::ResYes) return save();
    if (answer == mb::ResNo) {
        load();
        return true;
    }
    return false;
}

bool RecordEditor::takeBackUnfilled() {
    const std::uint32_t rec = std::exchange(unfilledRec_, 0);
    if (rec == 0 || !table_ || !table_->isOpen()) return false;
    // Typed into on screen since it was made: the clerk's row, settled by the ways out.
    if (shownRec_ == rec && pending()) return false;
    const std::uint32_t at = table_->eof() ? 0 : table_->recNo();
    table_->goTo(rec);
    const bool untouched = !table_->eof() && !table_->deleted() && table_->fieldBytes() == unfilledBytes_;
    if (untouched && !table_->exclusive() && !table_->isLocked(rec) && !table_->addLock(rec)) {
        // Held elsewhere: it stays, as a row deleted with F9 would.
        if (at != 0) table_->goTo(at);
        return false;
    }
    if (!untouched) {
        if (at != 0) table_->goTo(at);
        else table_->goBottom();
        return false;
    }
    // Taken back as F9 deletes a row: the delete routine undoes what the insert routine did when
    // the record was made (nothing typed into it, so nothing is asked about).
    if (!deleteCurrent()) {
        if (!table_->exclusive()) table_->unlock(rec);
        if (at != 0) table_->goTo(at);
        return false;
    }
    // A table the picker moved to another record stays there; otherwise it goes back to the
    // record shown before the new one. The editor shows where the table stands.
    if (at != 0 && at != rec) {
        table_->goTo(at);
    } else {
        if (beforeNewRec_ != 0) table_->goTo(beforeNewRec_);
        if (beforeNewRec_ == 0 || table_->eof() || (table_->deleted() && table::sets::deletedHidden())) table_->goTop();
    }
    if (shownRec_ == rec) load();
    if (browse_) browse_->refreshAll();
    return true;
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

// The new record is appended only once the insert routine agrees to the values typed; a refusal
// or a table that takes no record leaves the table as it was.
bool RecordEditor::appendAgreedRecord(Value& values) {
    if (callRoutine(onInsert_, values) != 0) return false;
    if (!table_->appendBlank()) {
        msgBox("Der Datensatz konnte nicht angehängt werden.");
        return false;
    }
    return true;
}

bool RecordEditor::recordForRoutine() {
    if (!table_) return false;
    if (state_ != State::Inserting) {
        backToShown();
        return shownRec_ != 0 && !table_->eof();
    }
    if (!completesRows()) return false;
    Value values = valuesArray(true);
    if (!appendAgreedRecord(values)) return false;
    const std::uint32_t rec = table_->recNo();
    table_->commit();
    if (!table_->exclusive()) table_->unlock(rec);
    // The blank record is the one shown now; the entries keep what was typed, which counts as
    // changed against the blank record (shown_ stays as the new record began).
    shownRec_ = rec;
    state_ = State::Editing;
    if (browse_) browse_->refreshAll();
    return true;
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

bool RecordEditor::save() {
    if (!table_) return false;
    Sle* refused = nullptr;
    if (const std::string problem = inputProblem(&refused); !problem.empty()) {
        msgBox(problem, "Ungültige Eingabe");
        // The entry to correct has the focus, with what was typed.
        if (refused) setFocus(refused);
        return false;
    }
    if (state_ != State::Inserting && shownRec_ == 0 && pending()) {
        // Typed where no record stands (a search that found nothing, an empty table): it is
        // offered as a new record, never dropped without a word.
        if (confirmBox(this,
                       "Hier steht kein Datensatz (die Suche fand keinen, oder die Tabelle ist leer).\r\n"
                       "Soll das Eingegebene als neuer Datensatz gespeichert werden?\r\n"
                       "(Nein: die Eingaben werden verworfen)",
                       "Kein Datensatz", mb::YesNo, mb::Question) != mb::ResYes) {
            load();
            return true;
        }
        state_ = State::Inserting;
    }
    if (state_ == State::Inserting && completesRows()) {
        // The new record is made blank and then completed by the change routine like any row
        // typed into (below); nothing typed: it stays blank, for a picker to fill.
        const bool typed = pending();
        if (!recordForRoutine()) return false;
        if (!typed) {
            state_ = State::Viewing;
            load();
            if (browse_) browse_->refreshAll();
            return true;
        }
    }
    if (state_ == State::Inserting) {
        Value values = valuesArray(true);
        if (!appendAgreedRecord(values)) return false;
        const std::uint32_t rec = table_->recNo();
        if (valuesInEditorOrder) {
            for (size_t i = 0; i < fields_.size() && i < values.arrayLen(); ++i) {
                const int pos = table_->fieldPos(fields_[i].name);
                if (pos > 0 && !isEmpty(values.at(i + 1))) table_->put(pos, values.at(i + 1));
            }
        } else {
            for (int pos = 1; pos <= table_->fieldCount(); ++pos) {
                const Value& v = values.at(size_t(pos));
                if (!isEmpty(v)) table_->put(pos, v);
            }
        }
        table_->commit();
        if (!table_->exclusive()) table_->unlock(rec);
        state_ = State::Viewing;
        load();
        if (browse_) browse_->refreshAll();
        return true;
    }
    bool any = false;
    for (size_t i = 0; i < fields_.size(); ++i) any = any || fieldChanged(i);
    if (!any || shownRec_ == 0) {
        state_ = State::Viewing;
        return false;
    }
    // What was typed goes to the record it was typed into.
    backToShown();
    Value values = valuesArray(true);
    // What the routine is handed, kept apart: an entry the routine changes in the array (a twin
    // that follows a typed field) is stored with the typed ones, in the same write.
    const Value handed = valuesArray(true);
    // The change routine sees the record with its old values.
    const int answer = callRoutine(onChange_, values);
    if (answer != 0 && !(answer == 2 && changeRoutineStoresOnTwo)) {
        if (leaving == Leaving::Drop) load();
        return false;
    }
    if (changeRoutineWrites || answer == 2) {
        state_ = State::Viewing;
        load();
        if (browse_) browse_->refreshAll();
        return true;
    }
    const std::uint32_t rec = table_->recNo();
    const bool hadLock = table_->isLocked(rec);
    if (!table_->exclusive() && !hadLock && !table_->addLock(rec)) {
        msgBox("Datensatz " + std::to_string(rec) + " ist z.Zt. gesperrt!");
        return false;
    }
    const auto routineChanged = [&](size_t index1) {
        return index1 <= values.arrayLen() && index1 <= handed.arrayLen() &&
               !values.at(index1).identical(handed.at(index1));
    };
    if (valuesInEditorOrder) {
        for (size_t i = 0; i < fields_.size(); ++i) {
            if (!fieldChanged(i) && !routineChanged(i + 1)) continue;
            const int pos = table_->fieldPos(fields_[i].name);
            if (pos > 0) table_->put(pos, values.at(i + 1));
        }
    } else {
        std::vector<bool> typed(size_t(table_->fieldCount()) + 1, false);
        for (size_t i = 0; i < fields_.size(); ++i) {
            const int pos = table_->fieldPos(fields_[i].name);
            if (pos > 0 && fieldChanged(i)) typed[size_t(pos)] = true;
        }
        for (int pos = 1; pos <= table_->fieldCount(); ++pos)
            if (typed[size_t(pos)] || routineChanged(size_t(pos))) table_->put(pos, values.at(size_t(pos)));
    }
    table_->commit();
    if (!table_->exclusive() && !hadLock) table_->unlock(rec);
    state_ = State::Viewing;
    load();
    if (browse_) browse_->refreshAll();
    return true;
}

void RecordEditor::handleEvent(int code, const Value& mp1, const Value& mp2) { Part::handleEvent(code, mp1, mp2); }

}  // namespace qvrx::gui
