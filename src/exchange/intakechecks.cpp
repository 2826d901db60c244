// Rows checked before a merge writes them. Another office's transfer table is outside input: a
// row that cannot be stored as it was sent, or that names another office than the one that
// handed it over, or whose stamp lies far ahead of this office's clock, is refused whole and
// logged with the office that sent it; the rows after it are merged as ever.
//
//   - the writer: a hand-over folder names the office it belongs to (handOverOffice); a row of
//     any other writer in it is refused, so no office can speak for another;
//   - the stamp: more than kFarAheadSeconds ahead of this office's clock is refused, so that no
//     stamp can hold a field against every later save;
//   - numbers: every numeric field of the three records must hold a plain number (blanks, an
//     optional minus, digits, a point) that fits the receiving table's field.
#include <cmath>

#include "exchange/conflictlog.h"
#include "exchange/merge_detail.h"
#include "platform/core/codepage.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/os/files.h"
#include "platform/table/dbf.h"

namespace qvrx::exchange::merging {

namespace {

int officeOf(const Decider& d, const Triple& t) { return d.sender > 0 ? d.sender : t.stamp.system; }

}  // namespace

bool fitsField(const Target& target, const std::string& field, double value) {
    const int pos = target.table().fieldPos(field);
    if (pos <= 0) return true;
    const table::FieldDef& f = target.table().field(pos);
    if (f.type != 'N') return true;
    std::string out;
    return std::isfinite(value) && table::dbf::formatNumber(value, f.len, f.dec, out);
}

std::optional<Refusal> refusalOf(table::Table& walked, std::uint32_t first, const Target& target, const Triple& t,
                                 const Decider& d) {
    if (d.sender > 0 && t.stamp.system != d.sender)
        return Refusal{"*", "fremde Büronummer " + t.user, ""};
    if (farAhead(t.stamp)) return Refusal{"*", "Zeitstempel liegt in der Zukunft", ""};
    const std::uint32_t saved = walked.recNo();
    std::optional<Refusal> out;
    for (int i = 1; i <= walked.fieldCount() && !out; ++i) {
        const table::FieldDef& f = walked.field(i);
        if (f.type != 'N') continue;
        for (std::uint32_t r = first; r < first + 3 && !out; ++r) {
            walked.goTo(r);
            const std::string raw = walked.storedText(i);
            if (allTrim(raw).empty()) continue;
            bool neg = false;
            std::uint64_t mant = 0;
            int frac = 0;
            double v = 0;
            if (!table::dbf::splitSimpleNumber(raw, neg, mant, frac) || !table::dbf::decodeSimpleNumber(raw, v))
                out = Refusal{upper(f.name), "keine Zahl", allTrim(cp::cp850ToUtf8(raw))};
            else if (!fitsField(target, upper(f.name), v))
                out = Refusal{upper(f.name), "Betrag passt nicht ins Feld", allTrim(raw)};
        }
    }
    walked.goTo(saved);
    return out;
}

void refuse(Decider& d, const Target& target, const Triple& t, const Refusal& r, const Value& held) {
    d.refused = true;
    if (!d.log) return;
    Stamp sent = t.stamp;
    sent.system = officeOf(d, t);
    std::string key = target.keyOf(t.after);
    if (key.empty()) key = target.orderText(t.after);
    const std::string lost = "abgelehnt, " + r.reason + (r.value.empty() ? std::string() : ": " + r.value);
    logConflict(*d.log, target.base(), key, r.field, Stamp{}, held, sent, Value(lost));
    d.log->refusedLines.insert(d.log->lines.back());
}

void logLetterWithoutCase(Decider& d, const Target& target, const Triple& t) {
    if (!d.log) return;
    Stamp sent = t.stamp;
    sent.system = officeOf(d, t);
    logConflict(*d.log, target.base(), target.keyOf(t.after), "*", Stamp{}, Value("Brief übernommen"), sent,
                Value("Fall " + target.orderText(t.after) + " fehlt in diesem Büro"));
    d.log->refusedLines.insert(d.log->lines.back());
}

int newRefusals(const ConflictLog& log) {
    if (log.refusedLines.empty()) return 0;
    std::set<std::string> known;
    if (const auto text = os::readTextFile(log.path, cp::CodePage::Cp1252))
        for (const auto& line : splitLines(*text)) known.insert(line);
    int n = 0;
    for (const auto& line : log.refusedLines) n += known.count(line) ? 0 : 1;
    return n;
}

}  // namespace qvrx::exchange::merging
