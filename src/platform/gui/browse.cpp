// The table browser (Browse): the rows of a table in the order of its controlling index, kept in
// step with the table's current record, and the text a field value shows in the browse and the
// record editor (fieldText). The record editor declared beside it in browse.h lives in
// recordeditor.cpp (its fields, layout, moves, new record and deletion), editorsettle.cpp (the
// settle step every way out takes, following the table, the take-back of unfilled rows),
// editorstore.cpp (the store with the change routine's fields) and editorvalues.cpp (typed text
// to values, the save's checks, the routines' values array).
#include "platform/gui/browse.h"

#include <QHeaderView>
#include <QMetaObject>
#include <QTableWidget>

#include <algorithm>
#include <utility>

#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/gui/app.h"
#include "platform/table/table.h"

namespace qvrx::gui {

namespace {

QString qs(const std::string& s) { return QString::fromUtf8(s.c_str(), int(s.size())); }

}  // namespace

void applyDock(Part& p, const Docking& d, Part* parent) {
    if (d.dock == Dock::None || !parent) return;
    const Size ps = parent->currentSize();
    const int h = ps.h * d.heightPct / 100;
    const int w = ps.w * d.widthPct / 100;
    p.setPosAndSize({0, d.dock == Dock::Top ? ps.h - h : 0}, {w, h});
}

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

}  // namespace qvrx::gui
