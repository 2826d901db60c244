#include "billing/invoicelines.h"

#include <cmath>
#include <vector>

#include "billing/articlepicker.h"
#include "data/numtext.h"
#include "data/opener.h"
#include "data/ordersection.h"
#include "masterdata/articles.h"
#include "masterdata/browsedialog.h"
#include "platform/core/amount.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/browse.h"
#include "platform/gui/msgbox.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx {

namespace {

constexpr int kCopyArea = 13;
constexpr int kArticleArea = 6;
constexpr int kCaseArea = 1;
constexpr int kRowEvent = gui::ev::User + 1;

std::string text(std::string_view name) { return vars::get(name).strOr(); }
double number(std::string_view name) { return vars::get(name).numOr(0); }
double numeric(const Value& v) { return v.isString() ? val(v.str()).value : v.numOr(0); }

// One row as the routines see it: the values of the row editor's fields.
struct Row {
    std::string art;
    std::vector<std::string> texts;
    double amount = 0;
    std::string rn, kennz, zeile;
};

// The row of a value array: the row editor's values in its field order (article number, the
// text fields, amount, section, row group, row number), or one per work-copy field.
Row rowOf(const LineKind& kind, const Value& values, table::Table& copy) {
    Row r;
    r.texts.resize(kind.textFields.size());
    if (!values.isArray()) return r;
    auto at = [&](std::size_t i) { return i <= values.arrayLen() ? values.at(i) : Value(); };
    auto named = [&](std::string_view field) {
        const int pos = copy.fieldPos(field);
        return pos > 0 ? at(std::size_t(pos)) : Value();
    };
    const std::size_t nTexts = kind.textFields.size();
    const std::size_t editorCount = nTexts + 5;
    const bool editorOrder = values.arrayLen() == editorCount && std::size_t(copy.fieldCount()) != editorCount;
    r.art = (editorOrder ? at(1) : named("ZUGR_Z_ST")).strOr();
    for (std::size_t i = 0; i < nTexts; ++i) r.texts[i] = (editorOrder ? at(2 + i) : named(kind.textFields[i])).strOr();
    r.amount = amountOf(editorOrder ? at(2 + nTexts) : named(text("b_g")));
    r.rn = (editorOrder ? at(3 + nTexts) : named("RN")).strOr();
    r.kennz = (editorOrder ? at(4 + nTexts) : named("KENNZ")).strOr();
    r.zeile = (editorOrder ? at(5 + nTexts) : named("ZEILE")).strOr();
    return r;
}

gui::RecordEditor* rowEditor() { return dynamic_cast<gui::RecordEditor*>(partVariable("oEdit")); }

// The first entry fields of the row editor: article number, the text fields, amount (a text
// left out when its optional is empty).
void showInEditor(const std::string& art, const std::vector<std::optional<std::string>>& texts,
                  const std::optional<double>& amount) {
    gui::RecordEditor* ed = rowEditor();
    if (!ed) return;
    const auto controls = ed->editControls();
    if (controls.size() > 0) controls[0]->setData(art);
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (texts[i] && controls.size() > i + 1) controls[i + 1]->setData(*texts[i]);
    if (controls.size() > texts.size() + 1 && amount) controls[texts.size() + 1]->setData(allTrim(str(*amount, 7, 2)));
}

std::vector<std::optional<std::string>> storedTexts(const LineKind& kind, table::Table& copy) {
    std::vector<std::optional<std::string>> out;
    for (const std::string& f : kind.textFields) out.emplace_back(rTrim(copy.get(f).strOr()));
    return out;
}

// The current row's stored values back into the row editor: whatever was typed is dropped.
void storedBack(const LineKind& kind, table::Table& copy) {
    showInEditor(rTrim(copy.get("ZUGR_Z_ST").strOr()), storedTexts(kind, copy), copy.get(text("b_g")).numOr(0));
}

void postRowEvent() {
    if (gui::Part* ed = partVariable("oEdit")) gui::postEvent(kRowEvent, Value(1), Value(1), ed);
}

int ask(const std::string& title, const std::string& question) {
    return gui::confirmBox(partVariable("oCB"), question, title, gui::mb::YesNo, gui::mb::Question);
}

// The order number of the case in work area 1.
double orderNumber() {
    table::Table* best = table::areas().table(kCaseArea);
    return best ? best->get("AUFTRNR").numOr(0) : 0;
}

// The invoice's range check refuses an article number beyond the firm's own services: one that
// begins with 5 to 9, or whose value exceeds 4999.
bool aboveOwnServices(const std::string& art) {
    if (art.empty()) return false;
    const char c = art[0];
    if (c >= '5' && c <= '9') return true;
    return val(art).value > 4999;
}

// An article number that is no number (after the blanks at either end are dropped).
bool notANumber(const std::string& art) {
    const std::string t = allTrim(art);
    return !t.empty() && t.find_first_not_of("0123456789") != std::string::npos;
}

using Outcome = LineOutcome;

}  // namespace

Outcome changeLine(const LineKind& kind, const Value& values, bool direct) {
    const int previous = table::areas().selected();
    vars::set("lModi", Value(true));
    table::Table& copy = areaTable(kCopyArea, kind.changeRoutine);
    const Row row = rowOf(kind, values, copy);
    // A store (F7, F10, a way off the row) of a blank row (a new one above all) into which an
    // article number alone was typed looks the article up as Enter does: the row gets the
    // article's texts, amount, section, group and VAT key by the same rule, never the bare number.
    if (!direct) {
        bool typedOnlyArticle = !allTrim(row.art).empty() && allTrim(copy.get("ZUGR_Z_ST").strOr()).empty() &&
                                copy.get(text("b_g")).numOr(0) == row.amount;
        for (std::size_t i = 0; i < row.texts.size(); ++i)
            typedOnlyArticle = typedOnlyArticle && rTrim(copy.get(kind.textFields[i]).strOr()) == rTrim(row.texts[i]);
        direct = typedOnlyArticle;
    }
    const double order = orderNumber();
    auto back = [&](int result, bool handled) {
        table::areas().select(previous);
        return Outcome{result, handled};
    };

    if (kind.keepsCodeOneRows && rowKeptAsStored(copy)) {
        storedBack(kind, copy);
        return back(1, true);
    }
    // Only articles of the editor's own number range belong to its rows.
    if (kind.outOfRange(row.art)) {
        gui::confirmBox(partVariable("oCB"), kind.rangeText, kind.rangeTitle, gui::mb::Ok, gui::mb::Question);
        storedBack(kind, copy);
        return back(1, true);
    }
    if (kind.digitsOnly && notANumber(row.art)) {
        gui::confirmBox(partVariable("oCB"), "Geben Sie die Artikelnummer nur mit Ziffern ein!",
                        "Die Artikelnummer " + allTrim(row.art) + " ist keine Zahl!", gui::mb::Ok, gui::mb::Question);
        storedBack(kind, copy);
        return back(1, true);
    }

    table::areas().select(kArticleArea);
    table::Table& art = areaTable(kArticleArea, kind.changeRoutine);
    art.seek(Value(rTrim(row.art)), true);
    const bool found = !art.eof() && rTrim(art.get("ART_LEI").strOr()) == rTrim(row.art);

    NewRow n;
    n.texts.resize(kind.textFields.size());
    if (direct && !found) {
        // The picker, standing on the article the seek stopped at, fills the row itself.
        const std::string stop = art.eof() ? std::string() : art.get("ART_LEI").strOr();
        table::areas().select(kCopyArea);
        gui::Part* cb = partVariable("oCB");
        gui::Part* window = cb ? ownerArgument(cb->cargo) : nullptr;
        const int result = pickArticle(kind, STRX(Number{order}, 6, 0), stop, window, true);
        return back(result, true);
    }
    if (direct) {
        bool filled = row.amount != 0;
        for (const std::string& t : row.texts) filled = filled || !allTrim(t).empty();
        if (kind.askWhenFound || filled) {
            if (ask("Die Zeile ist nicht leer!", "Soll sie trotzdem auf neue Art-Nr. geändert werden?") !=
                gui::mb::ResYes) {
                std::vector<std::optional<std::string>> texts(kind.textFields.size());
                if (!kind.askWhenFound) texts = storedTexts(kind, copy);
                showInEditor(copy.get("ZUGR_Z_ST").strOr(), texts, std::nullopt);
                postRowEvent();
                return back(0, true);
            }
        }
        n.art = art.get("ART_LEI").strOr();
        for (std::size_t i = 0; i < n.texts.size(); ++i) n.texts[i] = art.get(kind.articleTextFields[i]).strOr();
        n.amount = articleAmount(art, text("v_p_s")).numOr(0);
        n.second = articleAmount(art, text("v_p_sh")).numOr(0);
        n.rn = kind.foundSection(art);
        n.kennz = art.get("AUSG").strOr();
        n.vat = art.get("MWST_SCHL").strOr();
    } else {
        // Typed by hand: written only when a text or the amount differs from the stored row.
        bool changed = copy.get(text("b_g")).numOr(0) != row.amount;
        for (std::size_t i = 0; i < row.texts.size(); ++i)
            changed = changed || rTrim(copy.get(kind.textFields[i]).strOr()) != row.texts[i];
        if (!changed) {
            postRowEvent();
            return back(0, false);
        }
        const bool typedArticle = !allTrim(row.art).empty();
        const bool yes = typedArticle
                             ? ask("Die Zeile ist nicht leer!", "Soll sie trotzdem überschrieben/geändert werden?") ==
                                   gui::mb::ResYes
                             : ask("Die Artikelnummer ist leer!", "Soll die Zeile trotzdem so angelegt werden?") ==
                                   gui::mb::ResYes;
        if (!yes) {
            storedBack(kind, copy);
            postRowEvent();
            return back(0, true);
        }
        n.texts = row.texts;
        n.amount = row.amount;
        if (typedArticle) {
            n.art = row.art;
            n.rn = kind.typedSection.empty() ? copy.get("RN").strOr() : kind.typedSection;
            n.kennz = kind.typedGroup.empty() ? copy.get("KENNZ").strOr() : kind.typedGroup;
            // A number typed in place of the row's own (a new row's first) gives its article's
            // key; the row's own article keeps the row's key.
            const bool newNumber = rTrim(row.art) != rTrim(copy.get("ZUGR_Z_ST").strOr());
            n.vat = found && newNumber ? art.get("MWST_SCHL").strOr() : copy.get("MWST_SCHL").strOr();
        } else {
            kind.withoutArticle(n);
        }
    }

    // An amount too large for the amount fields is refused before anything changes.
    table::areas().select(kCopyArea);
    const double other = n.second ? *n.second : otherCurrency(n.amount);
    if (!amountFitsOrDeclined(n.amount) || !amountFitsOrDeclined(other)) {
        storedBack(kind, copy);
        return back(1, true);
    }

    // The row's old amount leaves the sums and its new one joins them.
    kind.addToSums(copy.get("RN").strOr(), -copy.get(text("b_g")).numOr(0));
    copy.put("AUFTRNR", Value(order));
    copy.put("ZEILE", Value(val(row.zeile).value > 0 ? row.zeile : str(double(copy.recNo()), 2)));
    copy.put("RN", Value(n.rn));
    copy.put("KENNZ", Value(kind.groupFromRow && val(row.kennz).value != 0 ? row.kennz : n.kennz));
    copy.put("MWST_SCHL", Value(rowVat(kind, n.vat)));
    copy.put("ZUGR_Z_ST", Value(n.art));
    for (std::size_t i = 0; i < n.texts.size(); ++i) copy.put(kind.textFields[i], Value(n.texts[i]));
    copy.put(text("b_g"), Value(n.amount));
    copy.put(text("b_gh"), Value(other));
    copy.commit();
    kind.addToSums(n.rn, copy.get(text("b_g")).numOr(0));
    kind.showSums();
    storedBack(kind, copy);
    // The editor shows the row as it is stored now, and stays on it (the last row too, where a
    // step forward and back would end on the row above).
    if (gui::RecordEditor* ed = rowEditor()) ed->dropEdits();
    postRowEvent();
    return back(0, true);
}

std::string rowVat(const LineKind& kind, const std::string& vat) {
    return allTrim(vat).empty() ? std::string(kind.emptyVat) : vat;
}

double lineAmount(const LineKind& kind, const Value& values) {
    table::Table* copy = table::areas().table(kCopyArea);
    return copy ? rowOf(kind, values, *copy).amount : 0;
}

// The invoice: the firm's own services, numbers below 5000, in three sections.
const LineKind& invoiceKind() {
    static const LineKind kind{
        .changeRoutine = "RECH3AEND",
        .textFields = {"BEZEICH"},
        .articleTextFields = {"BEZ"},
        .outOfRange = aboveOwnServices,
        .rangeTitle = "Die Artikelnummer ist über 4999!",
        .rangeText = "Geben Sie die Artikelnummer einer Eigenleistung ein!",
        .digitsOnly = true,
        .keepsCodeOneRows = true,
        .askWhenFound = false,
        .pickerRoutine = "RECH3SUCH",
        .pickerStart = [](const std::string& s) { return val(s).value == 0 ? std::string("1") : s; },
        .inRange = [](double nr) { return nr < 5000; },
        .rangeFilterText = "val(art_lei) < 5000",
        .textColumns = {{"bez", 40, "Leistung"}},
        .stepLow = 1000,
        .stepHigh = 4900,
        .foundSection = [](table::Table& a) { return articleSection(a.get("KENNZ").strOr(), a.get("ART_LEI")); },
        .typedSection = {},
        .typedGroup = {},
        .withoutArticle =
            [](NewRow& n) {
                const bool first = ask("Wie soll die Zeile angelegt werden?",
                                       "Als Leistung I = ja , als Leistung II = nein") == gui::mb::ResYes;
                n.art = first ? "1999" : "4999";
                n.rn = first ? " " : "2";
                n.kennz = "1";
                n.vat = "3";
            },
        .groupFromRow = true,
        .emptyVat = "3",
        .addToSums = addToSectionSum,
        .showSums = showInvoiceSums,
        .deleteRoutine = RECH3ENTF,
        .transferTitle = "Rechnung so übertragen?",
        // A save writes every row of sections I, II and III by the one section rule into the
        // change log, so a version comes back with all of them.
        .inVersion =
            [](const std::string& rn) {
                const data::OrderSection s = data::orderSection(rn);
                return s == data::OrderSection::I || s == data::OrderSection::II || s == data::OrderSection::III;
            },
        // The editors' saves send sections I and II (a section left empty as its empty-section
        // triple); an earlier version's log may hold neither the end of block nor section III
        // nor, for an empty section, its empty-section triple: such a save records both all the
        // same. Other writers' one-section sends record their section alone.
        .sectionsEverySave = {data::OrderSection::I, data::OrderSection::II},
        .versionNeedsLineNumber = true,
        .versionTextColumns = {{"BEZEICH", 22, "Leistung"}},
        .versionSectionsColumn = true,
        .swapRoutine = "R3SWAP",
        .swapQuestion = "JA - ersetzt die aktuelle Rechnung durch die angezeigte Vorversion.",
        // The rows with code "1" never reach the change log (a save leaves them as stored), and
        // a row of a code that names no section is no part of a version: both stay.
        .keptBySwap =
            [](const std::string& rn) {
                return rn == "1" || data::orderSection(rn) == data::OrderSection::None;
            },
    };
    return kind;
}

void showStoredRow(const LineKind& kind, table::Table& copy) { storedBack(kind, copy); }

std::string articleSection(const std::string& kennz, const Value& artLei) {
    // The group is compared without the blanks that pad it to its field; a blank group belongs
    // to no section of its own.
    const double nr = numeric(artLei);
    const std::string group = rTrim(kennz);
    if (group.empty()) return " ";
    if (contains(group, "A") && nr >= 2800 && nr < 2900) return "A";
    if (contains(group, "EKZ") && nr > 2899) return "2";
    return " ";
}

int sectionOf(const std::string& rn) {
    switch (data::orderSection(rn)) {
        case data::OrderSection::I: return 1;
        case data::OrderSection::II: return 2;
        case data::OrderSection::III: return 3;
        case data::OrderSection::Statement:
        case data::OrderSection::None: break;
    }
    return 0;
}

void addToSectionSum(const std::string& rn, double amount) {
    static const char* const names[] = {nullptr, "nSummeI", "nSummeII", "nSummeIII"};
    if (const int s = sectionOf(rn); s > 0) vars::set(names[s], Value(roundHalfAway(number(names[s]) + amount, 2)));
    vars::set("nSumme", Value(roundHalfAway(number("nSummeI") + number("nSummeII") + number("nSummeIII"), 2)));
}

void showInvoiceSums() {
    const std::pair<const char*, const char*> pairs[] = {
        {"oSle1", "nSummeI"}, {"oSle2", "nSummeII"}, {"oSle3", "nSummeIII"}, {"oSle", "nSumme"}};
    for (const auto& [field, sum] : pairs)
        if (auto* sle = dynamic_cast<gui::Sle*>(partVariable(field))) sle->setData(str(number(sum), 8, 2));
}

bool amountFitsOrDeclined(double amount) {
    // N(8,2): at most 99999.99, and -9999.99 below zero.
    if (amount <= 99999.994 && amount >= -9999.994) return true;
    gui::confirmBox(partVariable("oCB"), "Der Betrag " + allTrim(str(amount, 14, 2)) +
                                             " ist zu groß für das Betragsfeld (höchstens 99999.99).",
                    "Der Betrag passt nicht!", gui::mb::Ok, gui::mb::Warning);
    return false;
}

double otherCurrency(double amount) {
    const double factor = number("xfaktor") != 0 ? number("xfaktor") : 1.0;
    const bool dmLeads = upper(text("b_g")) == "BETRAG";
    return roundHalfAway(dmLeads ? amount / factor : amount * factor, 2);
}

int RECH3EINFG() {
    vars::set("lModi", Value(true));
    return 0;
}

int RECH3AEND(const Value& values, bool direct) { return changeLine(invoiceKind(), values, direct).result; }

namespace {
void tellKeptAsStored() {
    gui::confirmBox(partVariable("oCB"), "Zeilen mit L = 1 werden nicht gespeichert und bleiben, wie sie sind.",
                    "Diese Zeile kann hier nicht geändert werden!", gui::mb::Ok, gui::mb::Information);
}
}  // namespace

bool rowKeptAsStored(table::Table& copy) {
    if (copy.eof() || copy.get("RN").strOr() != "1") return false;
    tellKeptAsStored();
    return true;
}

int RECH3ENTF(const Value& values) {
    if (blankRecord(values)) return 0;
    if (table::Table* copy = table::areas().table(kCopyArea); copy && rowOf(invoiceKind(), values, *copy).rn == "1") {
        tellKeptAsStored();
        return 1;
    }
    if (deleteQuestion(values) != 0) return 1;
    vars::set("lModi", Value(true));
    table::Table* copy = table::areas().table(kCopyArea);
    const Row row = copy ? rowOf(invoiceKind(), values, *copy) : Row{};
    // The row comes off the sum it was added to, by the one section rule (a code of no section
    // was counted in no sum).
    addToSectionSum(row.rn, -row.amount);
    showInvoiceSums();
    gui::postEvent(gui::ev::User, {}, {}, partVariable("oCB"));
    return 0;
}

Value R3SATZLESE() {
    table::Table& t = areaTable(0, "R3SATZLESE");
    Value out = Value::arrayOf(std::size_t(t.fieldCount()));
    for (int i = 1; i <= t.fieldCount(); ++i) out.at(std::size_t(i)) = t.get(i);
    return out;
}

bool R3SATZEINFG(std::uint32_t rec) {
    vars::set("lModi", Value(true));
    table::Table& t = areaTable(0, "R3SATZEINFG");
    SATZAPPEND();
    const Value blank = R3SATZLESE();
    std::vector<Value> rows;
    const std::uint32_t last = t.lastRec();
    for (std::uint32_t r = 1; r <= last; ++r) {
        t.goTo(r);
        if (t.deleted()) continue;
        if (r == rec) rows.push_back(blank);
        rows.push_back(R3SATZLESE());
    }
    t.zap();
    for (const Value& row : rows) {
        SATZAPPEND();
        for (int i = 1; i <= t.fieldCount(); ++i) t.put(i, row.at(std::size_t(i)));
    }
    t.commit();
    t.goTo(rec);
    return true;
}

void registerChangeRoutine(const char* name, const LineKind& kind) {
    const RoutineInfo callback{.minArgs = 1, .maxArgs = 3, .resultType = 'N'};
    routines::add(name, [&kind](Args& a) -> Value {
        const bool direct = a.size() > 2 && a[2].isLogical() && a[2].logical();
        const Outcome o = changeLine(kind, a[0], direct);
        // The record editor passes one value per field; a row the routine wrote or put back itself
        // must not be stored over again by the editor, which then shows the row as stored.
        table::Table* copy = table::areas().table(kCopyArea);
        const bool fromRecordEditor = !direct && copy && a[0].isArray() && a[0].arrayLen() == std::size_t(copy->fieldCount());
        return Value(fromRecordEditor && o.handled && o.result == 0 ? 2 : o.result);
    }, callback);
}

void registerInvoiceLineRoutines() {
    const RoutineInfo callback{.minArgs = 1, .maxArgs = 3, .resultType = 'N'};
    routines::add("RECH3EINFG", [](Args&) -> Value { return Value(RECH3EINFG()); }, callback);
    registerChangeRoutine("RECH3AEND", invoiceKind());
    routines::add("RECH3ENTF", [](Args& a) -> Value { return Value(RECH3ENTF(a[0])); },
                  RoutineInfo{.minArgs = 1, .maxArgs = 1, .resultType = 'N'});
    routines::add("R3SATZEINFG", [](Args& a) -> Value { return Value(R3SATZEINFG(std::uint32_t(a[0].numOr(0)))); },
                  RoutineInfo{.minArgs = 1, .maxArgs = 1, .resultType = 'L'});
    routines::add("R3SATZLESE", [](Args&) -> Value { return R3SATZLESE(); }, RoutineInfo{.maxArgs = 0});
}

}  // namespace qvrx
