/*
 * Reads printer and position settings from single records and hands them on as return values or
 * program-wide variables. Each read selects a fixed work area, opens its table there, takes the
 * fields and closes the area again, without going back to the area selected before.
 */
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

// A variable that is missing or not a string counts as empty text.
std::string textVar(std::string_view name) {
    auto v = vars::find(name);
    return v && v->isString() ? v->str() : std::string();
}

// The printer-command record opened shared in its work area, on its first record.
table::Table& openPrinterRecord() {
    table::areas().select(kPrinterArea);
    DBAUFMACHEN("drubef", std::nullopt, "S");
    table::Table& d = *table::areas().table();
    d.goTop();
    return d;
}

// The grid variables from the four three-digit numbers of an offset field.
void setGrid(const std::string& res) {
    // "100100042021" gives nPoffY 100, nPoffX 100, nPpZ 42 and nPpS 21.
    vars::set("nPoffY", Value(val(substr(res, 1, 3)).value));
    vars::set("nPoffX", Value(val(substr(res, 4, 3)).value));
    vars::set("nPpZ", Value(val(substr(res, 7, 3)).value));
    vars::set("nPpS", Value(val(substr(res, 10, 3)).value));
}
}  // namespace

std::string loadEnvelopePrinterSet() {
    table::Table& d = openPrinterRecord();
    const bool epson = printerKind(PrinterKindTest::EpsonSetByInitialE, textVar("cDrucker"));
    // Both fields are copied out before the area is closed, since the table reference does not
    // outlast it.
    const std::string norm = rTrim(d.get(epson ? "epnorm" : "hpnorm").strOr());
    setGrid(d.get(epson ? "epres5" : "hpres5").strOr());
    table::areas().close(kPrinterArea);
    return norm;
}

void loadGridOffsets(PrinterKindTest test) {
    table::Table& d = openPrinterRecord();
    setGrid(d.get(printerKind(test, textVar("cDrucker")) ? "epres5" : "hpres5").strOr());
    table::areas().close(kPrinterArea);
}

std::pair<int, int> envelopePosition(const char* field) {
    table::areas().select(kSettingsArea);
    DBAUFMACHEN("mwstdat", std::nullopt, "S");
    const std::string pos = table::areas().table()->get(std::string_view(field)).strOr();
    table::areas().close(kSettingsArea);
    // The third character is only a separator and is skipped: "12 50" gives row 12 and column 50.
    return {int(val(substr(pos, 1, 2)).value), int(val(substr(pos, 4, 2)).value)};
}

}  // namespace qvrx::data
