#include "platform/expr/fieldaccess.h"

#include <atomic>
#include <vector>

#include "platform/table/expression.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx::expr {

namespace {

// Bare names read the thread's context table (the table being walked by the engine, else the
// selected area's table).
class TableFieldAccess final : public FieldAccess {
public:
    bool get(int area, std::string_view name, Value& out) override {
        table::Table* t = area == 0 ? table::contextTable() : tableOfArea(area);
        if (!t || !t->isOpen()) return false;
        int p = t->fieldPos(name);
        if (p <= 0) return false;
        out = t->get(p);
        return true;
    }
    bool put(int area, std::string_view name, const Value& v) override {
        table::Table* t = area == 0 ? table::contextTable() : tableOfArea(area);
        if (!t || !t->isOpen()) return false;
        int p = t->fieldPos(name);
        if (p <= 0) return false;
        t->put(p, v);
        return true;
    }
    int areaOf(std::string_view alias) override { return areaNumberOf(alias); }
    // The area is selected for the length of the evaluation, so that bare names and the
    // work-area functions (RecNo(), Alias(), Select(), ...) all refer to it.
    Value inArea(int area, const std::function<Value()>& f) override {
        table::WorkAreas& wa = table::areas();
        struct Reselect {
            table::WorkAreas& wa;
            int prev;
            ~Reselect() { wa.select(prev); }
        } back{wa, wa.select(area)};
        table::EvalContext ctx(tableOfArea(area));
        return f();
    }

    std::unique_ptr<AreaState> saveAreas(bool quiet) override;

private:
    static table::Table* tableOfArea(int area);
    static int areaNumberOf(std::string_view alias);
};

// Work areas by number and alias come from the table engine's work-area set of the thread.
table::Table* TableFieldAccess::tableOfArea(int area) {
    if (area < 1 || area > table::kMaxAreas) return nullptr;
    return table::areas().table(area);
}
int TableFieldAccess::areaNumberOf(std::string_view alias) { return table::areas().areaOf(alias); }

// The selected area and each open table's record, order and filter, kept while a routine called
// from text runs.
class TableAreaState final : public FieldAccess::AreaState {
public:
    explicit TableAreaState(bool quiet) {
        table::WorkAreas& wa = table::areas();
        selected_ = wa.selected();
        for (int n = 1; n <= table::kMaxAreas; ++n) {
            table::Table* t = wa.table(n);
            if (!t || !t->isOpen()) continue;
            kept_.push_back({n, t, t->recNo(), t->eof(), t->order(), t->hasFilter(), t->filter()});
            if (quiet) t->suspendNotifications();
        }
        quiet_ = quiet;
    }
    ~TableAreaState() override {
        // A table the routine closed is no longer touched.
        if (!quiet_) return;
        for (const Kept& k : kept_)
            if (table::areas().table(k.area) == k.table) k.table->resumeNotifications();
    }

    void restore() override {
        table::WorkAreas& wa = table::areas();
        for (const Kept& k : kept_) {
            table::Table* t = wa.table(k.area);
            if (t != k.table || !t->isOpen()) continue;
            bool moved = t->recNo() != k.recno || t->eof() != k.eof;
            if (t->order() != k.order && k.order <= t->orderCount()) {
                t->setOrder(k.order);
                moved = true;
            }
            if (t->hasFilter() != k.hadFilter || t->filterText() != k.filter.text) {
                if (k.hadFilter) t->setFilter(k.filter);
                else t->clearFilter();
                moved = true;
            }
            // Past the last record the number is the phantom record's: the table stands at its end
            // again.
            if (moved) t->goTo(k.recno);
        }
        if (wa.selected() != selected_) wa.select(selected_);
    }

private:
    struct Kept {
        int area;
        table::Table* table;
        std::uint32_t recno;
        bool eof;
        int order;
        bool hadFilter;
        table::Expr filter;
    };
    int selected_ = 1;
    bool quiet_ = true;
    std::vector<Kept> kept_;
};

std::unique_ptr<FieldAccess::AreaState> TableFieldAccess::saveAreas(bool quiet) {
    return std::make_unique<TableAreaState>(quiet);
}

TableFieldAccess g_tables;
std::atomic<FieldAccess*> g_override{nullptr};

}  // namespace

AreaKeeper::AreaKeeper(bool keep, Browses browses) {
    if (keep) state_ = fieldAccess().saveAreas(browses == Browses::Quiet);
}

void AreaKeeper::restore() {
    if (!state_) return;
    auto s = std::move(state_);
    s->restore();
}

AreaKeeper::~AreaKeeper() {
    try {
        restore();
    } catch (...) {
        // A table that fails while being put back has raised its error already.
    }
}

FieldAccess& fieldAccess() {
    FieldAccess* o = g_override.load(std::memory_order_acquire);
    return o ? *o : g_tables;
}

void setFieldAccess(FieldAccess* access) { g_override.store(access, std::memory_order_release); }

}  // namespace qvrx::expr
