// The case form's entry in the workstation's settings: the case shown last and the form's look.
#include "case/settingsrecord.h"

#include "data/opener.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "state/settings.h"

namespace qvrx::caseform {

void storeFormSettings(const std::string& pubauf) {
    table::areas().select(20);
    DBAUFMACHEN("mwstdat", std::nullopt, "E");
    table::Table& t = areaTable(0, "BEST4P");
    t.goTop();
    t.put("PUBAUF", Value(pubauf));
    storeFormLook(t);
    table::areas().close();
    table::areas().select(1);
}

}  // namespace qvrx::caseform
