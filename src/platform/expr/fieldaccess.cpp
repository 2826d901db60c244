#include "platform/expr/fieldaccess.h"

#include <atomic>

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

TableFieldAccess g_tables;
std::atomic<FieldAccess*> g_override{nullptr};

}  // namespace

FieldAccess& fieldAccess() {
    FieldAccess* o = g_override.load(std::memory_order_acquire);
    return o ? *o : g_tables;
}

void setFieldAccess(FieldAccess* access) { g_override.store(access, std::memory_order_release); }

}  // namespace qvrx::expr
