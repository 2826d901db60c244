/*
 * Builds address text in two steps: BRIEFADRESSE fills a Lines from the current case or a
 * directory record, and layout joins it in the requested form. ANREDE supplies the salutation for
 * the block form of client and spouse. Directory lookups move the record pointer of the area they
 * search.
 */
#include "letters/address.h"

#include "data/opener.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/table/workareas.h"

namespace qvrx {

namespace {

constexpr std::string_view kCrLf = "\r\n";

// Nil counts as true, which is how an omitted flag gets its default.
bool flag(const Value& v) {
    if (v.isNil()) return true;
    if (v.isNumber()) return v.num() != 0;
    if (v.isLogical()) return v.logical();
    argError("ANREDE");
}

std::string trimmed(table::Table& t, const char* field) {
    Value v = t.get(std::string_view(field));
    return v.isString() ? allTrim(v.str()) : std::string();
}

// The lines of an address: salutation (may be absent for directory records), name parts,
// street and place.
struct Lines {
    std::string salutation;
    std::string first;
    std::string second;
    std::string street;
    std::string place;
    bool directory = false;
};

std::string layout(const Lines& l, int form) {
    const std::string nameLine = l.directory ? l.first : l.salutation + " " + l.first + " " + l.second;
    switch (form) {
        case 1:
            // Empty parts keep their line break, so the block always has four: without NAME2 it
            // starts "AOK Rheinland", an empty line, "Postfach 9".
            if (l.directory)
                return l.first + std::string(kCrLf) + l.second + std::string(kCrLf) + l.street + std::string(kCrLf) +
                       l.place + std::string(kCrLf);
            return l.salutation + std::string(kCrLf) + l.first + " " + l.second + std::string(kCrLf) + l.street +
                   std::string(kCrLf) + l.place + std::string(kCrLf);
        case 2:
        case 3: {
            const std::string sep = form == 2 ? ", " : " ";
            const std::string name = l.directory ? l.first + " " + l.second : nameLine;
            return name + sep + l.street + sep + l.place;
        }
        default: return {};
    }
}

}  // namespace

std::string ANREDE(const Value& cAnr, const Value& lRest, const Value& lAcc) {
    std::string text;
    if (cAnr.isNil()) {
        Value v = areaTable(1, "ANREDE").get(std::string_view("ANSP_ANR"));
        text = v.isString() ? v.str() : std::string();
    } else {
        if (!cAnr.isString()) argError("ANREDE");
        text = cAnr.str();
    }
    const bool rest = flag(lRest);
    const bool acc = flag(lAcc);
    const std::size_t blank = text.find(' ');
    // For "Herr Prof." the blank is at 4 and the rest is "Prof.", giving "Herrn Prof.". Padding
    // after the first blank survives, so BRIEFADRESSE trims the result.
    const std::string after = !rest ? std::string() : blank == std::string::npos ? text : text.substr(blank + 1);
    // The prefix test also matches "Herrn Dr. ", whose first word is replaced, not extended.
    if (text.starts_with("Herr")) return (acc ? "Herrn " : "Herr ") + after;
    // Without a blank the head stays empty, because the rest already holds the whole text; "Frau"
    // would otherwise come out twice.
    const std::string head = blank == std::string::npos ? std::string() : text.substr(0, blank + 1);
    return head + after;
}

std::string BRIEFADRESSE(const Value& nFormIn, const Value& cVerskzIn, const Value& nAIn) {
    if ((!nFormIn.isNil() && !nFormIn.isNumber()) || (!cVerskzIn.isNil() && !cVerskzIn.isString()) ||
        (!nAIn.isNil() && !nAIn.isNumber()))
        argError("BRIEFADRESSE");
    const int form = nFormIn.isNil() ? 1 : wholeInt(nFormIn.num());
    const std::string key = allTrim(cVerskzIn.isNil() ? std::string("FH001") : cVerskzIn.str());
    const int area = nAIn.isNil() ? 5 : wholeInt(nAIn.num());

    Lines l;
    if (key == "A" || key == "E") {
        table::Table& c = areaTable(1, "BRIEFADRESSE");
        const std::string p = key == "A" ? "ANSP_" : "EH_";
        auto f = [&](const char* suffix) { return trimmed(c, (p + suffix).c_str()); };
        if (form == 1) {
            if (key == "A") {
                l.salutation = allTrim(ANREDE());
            } else {
                const Value deceased = c.get(std::string_view("ANREDE"));
                const bool woman = deceased.isString() && deceased.str().starts_with("Frau ");
                // The trailing blank makes the rest empty: "Herr " becomes "Herrn ", while "Herr"
                // would become "Herrn Herr".
                l.salutation = allTrim(ANREDE(Value(woman ? "Herr " : "Frau ")));
            }
        } else {
            // The one-line forms take the stored salutation unchanged, so "Herr" stays "Herr" here
            // but is "Herrn" in the block.
            l.salutation = f("ANR");
        }
        l.first = f("VNAME");
        l.second = f("NAME");
        l.street = f("STR");
        l.place = f("ORT");
        return layout(l, form);
    }

    if (area < 1 || area > table::kMaxAreas) argError("BRIEFADRESSE");
    table::Table& d = areaTable(area, "BRIEFADRESSE");
    if (!key.empty() && len(key) < 6) {
        if (!d.seek(Value(key), false)) return key;
    } else {
        d.goTop();
        // An empty key returns an empty text, with the pointer already moved to the top.
        if (key.empty()) return key;
        bool found = false;
        for (; !d.eof(); d.skip()) {
            const Value n1 = d.get(std::string_view("NAME1"));
            const Value n2 = d.get(std::string_view("NAME2"));
            // The name fields are joined untrimmed, whereas withPlace trims NAME1 so that
            // "Rheinland 40213" matches across name and place. Both searches are case-sensitive,
            // and the first matching record wins.
            const std::string joined = n1.strOr() + n2.strOr();
            const std::string withPlace = allTrim(n1.strOr()) + " " + trimmed(d, "PLZ_ORT");
            if (joined.find(key) != std::string::npos || withPlace.find(key) != std::string::npos) {
                found = true;
                break;
            }
        }
        if (!found) return key;
    }
    l.directory = true;
    l.first = trimmed(d, "NAME1");
    l.second = trimmed(d, "NAME2");
    l.street = trimmed(d, "STRASSE");
    l.place = trimmed(d, "PLZ_ORT");
    return layout(l, form);
}

void registerAddressRoutines() {
    // Both lambdas read a[0] to a[2] even for a call like BRIEFADRESSE(2,'A'), so a missing
    // argument has to arrive as nil for its default to apply.
    routines::add("BRIEFADRESSE", [](Args& a) { return Value(BRIEFADRESSE(a[0], a[1], a[2])); }, {0, 3, 'C'});
    routines::add("ANREDE", [](Args& a) { return Value(ANREDE(a[0], a[1], a[2])); }, {0, 3, 'C'});
}

}  // namespace qvrx
