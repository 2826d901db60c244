/*
 * Holds the default texts of the firm's fields and reads a single field from the settings record.
 * The default is worked out first, so whatever stops the read still leaves a text to print. The
 * table is opened and closed on each call, so a changed record shows at the next one.
 */
#include "data/firm.h"

#include <algorithm>

#include "data/install.h"
#include "data/schema.h"
#include "platform/core/text.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx::data {

const std::vector<FieldDefault>& firmFieldDefaults() {
    static const std::vector<FieldDefault> d{
        {"UNTER1", "Bestattungs-Institut"},
        {"UNTER2", "Tavo Morvellink"},
        {"BESTORT", "46325 Zuzezizavo"},
        {"BESTKTO", "123 456 789"},
        {"BESTBLZ", "360 500 00"},
        {"BESTBANK", "Sparkasse Zuzezizavo"},
        {"BESTKURZ", "Tavo Morvellink, Zuzezizavo"},
        {"BESTZEILE", "Beerdigungs-Institut   Tavo Morvellink"},
        {"BESTADR", "Am Ruhehain 7, 46325 Zuzezizavo"},
        {"BESTSTRK", "Am Ruhehain 7"},
        {"BESTNAME", "Beerdigungsinstitut Tavo Morvellink"},
        {"BESTBORT", "Zuzezizavo"},
        {"BESTKUV1", "Beerdigungsinstitut"},
        {"BESTKUV2", "Tavo Morvellink e.K."},
        {"BESTUNTSCH", "Tavo Morvellink e. K."},
    };
    return d;
}

// Each name here also needs a row in firmFieldDefaults, which is where its text comes from.
const std::vector<std::string>& addedFirmFields() {
    static const std::vector<std::string> f{"BESTKURZ", "BESTZEILE", "BESTADR",  "BESTSTRK",
                                            "BESTNAME", "BESTBORT",  "BESTKUV1", "BESTKUV2", "BESTUNTSCH"};
    return f;
}

std::string firmText(std::string_view field) {
    const Structure& layout = tableStructure("MWSTDAT");
    const int at = fieldIndex(layout, field);
    // The width comes from the layout, so a default is as long as a stored value: BESTBORT, 11
    // wide, gets its ten-letter town and one blank. A field with no default gives blanks, and a
    // name outside the layout has width 0.
    const int width = at >= 0 ? layout[std::size_t(at)].len : 0;
    std::string dflt;
    for (const auto& d : firmFieldDefaults())
        if (d.field == field) dflt = d.text;
    dflt = padR(dflt, width);
    if (!os::exists(kSettingsTableFile)) return dflt;
    try {
        auto t = table::Table::open(table::resolveTableName(std::string(kSettingsTableFile), ".dbf"),
                                    table::OpenMode::Shared);
        if (!t) return dflt;
        std::string out = dflt;
        t->goTop();
        // An empty table or one from before the field was added keeps the default; a stored blank
        // field is returned blank.
        if (!t->eof() && t->fieldPos(field) > 0) out = t->get(field).strOr();
        t->close();
        return out;
    } catch (const std::exception&) {
        return dflt;  // an unreadable settings table: the forms still print the firm's lines
    }
}

}  // namespace qvrx::data
