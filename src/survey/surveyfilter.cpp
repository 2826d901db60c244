/*
 * Puts a filter on branch and year of death on the current table and walks the matching records,
 * handing the unpacked answers of each to the visitor. With no table open it does nothing and
 * still returns true.
 */
#include "survey/surveyfilter.h"

#include <string>

#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/table/expression.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx {

bool STATISTIKDRUCK(int nFiliale, int nJahr, const std::function<void(const SurveyRecord&)>& visit) {
    RoutineFrame frame("STATISTIKDRUCK");
    table::Table* t = table::areas().table();
    if (!t) return true;
    // The working values of one case, blank before the first.
    std::string cSonst1(SurveyRecord::kWidth, ' ');
    std::string cSonst2(SurveyRecord::kWidth, ' ');
    SurveyRecord answers;

    const int sonst1 = t->fieldPos("SONST1");
    const int died = t->fieldPos("GESTORBEN");
    const std::string text = "VAL(SUBSTR(SONST1,2,1))==" + std::to_string(nFiliale) +
                             ".AND.YEAR(GESTORBEN)==" + std::to_string(nJahr);
    // The filter stays on the table after the return, so the block captures by value; references
    // to the parameters would dangle.
    t->setFilter(table::Expr(text, [=]() -> Value {
        table::Table* c = table::contextTable();
        if (!c) return Value(false);
        const Value v = c->get(sonst1);
        return Value(SurveyRecord::digitAt(v.str(), 2) == nFiliale && year(c->get(died).date()) == nJahr);
    }));

    // Setting a filter does not move the record pointer; goTop brings it to the first match.
    for (t->goTop(); !t->eof(); t->skip()) {
        cSonst1 = t->get(sonst1).strOr();
        cSonst2 = t->get("SONST2").strOr();
        answers = SurveyRecord::read(cSonst1, cSonst2);
        if (visit) visit(answers);
    }
    return true;
}

}  // namespace qvrx
