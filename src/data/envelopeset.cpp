#include "data/envelopeset.h"

#include "data/opener.h"
#include "output/printerkind.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx::data {

namespace {
constexpr int kSettingsArea = 9;
constexpr int kPrinterArea = 20;

std::string textVar(std::string_view name) {
    auto v = vars::find(name);
    return v && v->isString() ? v->str() : std::string();
}
}  // namespace

std::string loadEnvelopePrinterSet() {
    table::areas().select(kPrinterArea);
    DBAUFMACHEN("drubef", std::nullopt, "S");
    table::Table& d = *table::areas().table();
    d.goTop();
    const bool epson = printerKind(PrinterKindTest::EpsonSetByInitialE, textVar("cDrucker"));
    const std::string norm = rTrim(d.get(epson ? "epnorm" : "hpnorm").strOr());
    const std::string res = d.get(epson ? "epres5" : "hpres5").strOr();
    vars::set("nPoffY", Value(val(substr(res, 1, 3)).value));
    vars::set("nPoffX", Value(val(substr(res, 4, 3)).value));
    vars::set("nPpZ", Value(val(substr(res, 7, 3)).value));
    vars::set("nPpS", Value(val(substr(res, 10, 3)).value));
    table::areas().close(kPrinterArea);
    return norm;
}

std::pair<int, int> envelopePosition(const char* field) {
    table::areas().select(kSettingsArea);
    DBAUFMACHEN("mwstdat", std::nullopt, "S");
    const std::string pos = table::areas().table()->get(std::string_view(field)).strOr();
    table::areas().close(kSettingsArea);
    return {int(val(substr(pos, 1, 2)).value), int(val(substr(pos, 4, 2)).value)};
}

}  // namespace qvrx::data
