#include "billing/scratchinvoice.h"

#include "billing/invoicelines.h"
#include "billing/invoiceprint.h"
#include "data/opener.h"
#include "data/workcopy.h"
#include "masterdata/articles.h"
#include "masterdata/browsedialog.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/amount.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/browse.h"
#include "platform/gui/msgbox.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "ui/dialog.h"

namespace qvrx {

namespace gk = term::gkey;

namespace {

constexpr int kCaseArea = 1;
constexpr int kOrderArea = 3;
constexpr int kArticleArea = 6;
constexpr int kSeriesArea = 8;
constexpr int kCopyArea = 13;
constexpr std::uint32_t kRows = 20;

std::string text(std::string_view name) { return vars::get(name).strOr(); }
double number(std::string_view name) { return vars::get(name).numOr(0); }
Value partValue(gui::Part* p) { return p ? Value(ObjectRef(p->shared_from_this())) : Value(); }

// ---- row rules --------------------------------------------------------------------------------

// The section code of a group: " " below 2 (an empty group reads 0), "2" otherwise.
std::string sectionCode(const std::string& kennz) { return val(kennz).value < 2 ? " " : "2"; }

// A row's amount joins (or, negative, leaves) the sum of its group's section: I below 2, II at
// 2, none above.
void addToSum(const std::string& kennz, double amount) {
    const double group = val(kennz).value;
    const char* sum = group < 2 ? "nSummeI" : group == 2 ? "nSummeII" : nullptr;
    if (sum) vars::set(sum, Value(roundHalfAway(number(sum) + amount, 2)));
    vars::set("nSumme", Value(roundHalfAway(number("nSummeI") + number("nSummeII"), 2)));
}

void showSums() {
    const std::pair<const char*, const char*> pairs[] = {{"oSle1", "nSummeI"}, {"oSle2", "nSummeII"}, {"oSle", "nSumme"}};
    for (const auto& [field, sum] : pairs)
        if (auto* sle = dynamic_cast<gui::Sle*>(partVariable(field))) sle->setData(str(number(sum), 8, 2));
}

// The five values of the row editor: article number, text, amount, group, row number.
struct Row {
    std::string art, text, kennz, zeile;
    Value amount;
};

Row rowOf(const Value& values) {
    auto at = [&values](std::size_t i) { return values.isArray() && i <= values.arrayLen() ? values.at(i) : Value(); };
    return {at(1).strOr(), at(2).strOr(), at(4).strOr(), at(5).strOr(), at(3)};
}

void refused(const std::string& title, const std::string& message) {
    gui::confirmBox(partVariable("oCB"), message, title, gui::mb::Ok, gui::mb::Warning);
}

// What a row holds that must not be written: letters in the article number, an amount that is
// no number. A box says which; true when the row may be written.
bool rowReadable(const Row& row) {
    const std::string art = allTrim(row.art);
    if (art.find_first_not_of("0123456789") != std::string::npos) {
        refused("Die Artikel-Nr ist ungültig!", "Die Artikel-Nr " + art + " darf nur aus Ziffern bestehen.");
        return false;
    }
    // A typed amount is read as every typed amount is, with the reader's refusal.
    if (row.amount.isString()) {
        if (readTypedAmount(row.amount.str()).refused()) {
            refused("Der Betrag ist ungültig!", amountRefusal(row.amount.str()));
            return false;
        }
    } else if (!row.amount.isNil() && !row.amount.isNumber()) {
        refused("Der Betrag ist ungültig!", "Der Betrag ist keine Zahl.");
        return false;
    }
    return true;
}

// ---- the window -------------------------------------------------------------------------------

struct Run {
    std::string cAuf;
    gui::Part* owner = nullptr;
    std::string cArt;
};

BrowseEditSettings windowSettings(const std::string& cAuf) {
    table::Table* best = table::areas().table(kCaseArea);
    auto field = [&](const char* name) {
        return best && !best->eof() ? rTrim(best->get(name).strOr()) : std::string();
    };
    BrowseEditSettings s;
    // Rows typed into the work copy are stored on every way off them; the copy is saved or
    // discarded whole when the window ends.
    s.leaving = gui::RecordEditor::Leaving::Store;
    s.area = kCopyArea;
    s.title = "Rechnung zu Auftrag " + cAuf + " / " + field("NAME") + ", " + field("VORNAME") + " / " +
              field("ANSP_NAME") + ", " + field("ANSP_VNAME");
    s.background = 5;
    s.windowPresParams = {{gui::pp::Foreground, Value(7)}};
    s.browsePct = int(number("nBp"));
    s.editorPct = int(number("nEp"));
    const std::string amount = text("b_g");
    const std::string heading = "Betrag/" + text("w_g");
    const std::string bezeich = text("bezeichZ1");
    s.columns = {
        {.name = "ZUGR_Z_ST", .width = 5, .heading = "Art-Nr."},
        {.name = bezeich, .width = int(number("nBezWb1")), .heading = "Leistung (Zeile1)"},
        {.name = amount, .width = 6, .heading = heading},
        {.name = "KENNZ", .width = 1, .heading = "K", .readOnly = true},
        {.name = "ZEILE", .width = 2, .heading = "Zeile"},
    };
    s.fields = {
        {.name = "ZUGR_Z_ST", .width = 5, .heading = "Art-Nr.", .hint = "Artikelnr. eingeben ..."},
        {.name = bezeich, .width = int(number("nBezWe1")), .heading = "Leistung (Zeile1)"},
        {.name = amount, .width = 6, .heading = heading},
        {.name = "KENNZ", .width = 1, .heading = "K", .readOnly = true},
        {.name = "ZEILE", .width = 2, .heading = "Zeile"},
    };
    s.onDelete = "rech4Entf";
    s.onInsert = "rech4Einfg";
    s.onChange = "rech4Aend";
    s.helpFile = "f1_r3.dbf";
    return s;
}

// The print: today's date, the coffin text, one copy, and the print-field form owned by the
// window; nothing of it is recorded.
void printScratch(const Run& run, BrowseEditDialog& dlg, gui::Part& button) {
    // The row typed on screen goes into the work copy first: the sheet shows what was typed.
    if (!settleBeforePrint(dlg.editor())) {
        gui::setFocus(&button);
        return;
    }
    PrintRecordingPause pause;
    RECHDRUNI(run.cAuf, text("cDrucker"), dtoc(clock::today()), "J", Value(1), partValue(&dlg.window()));
    gui::setFocus(&button);
}

void buildWindow(Run& run, BrowseEditDialog& dlg) {
    dlg.build(run.owner);
    gui::RecordEditor& editor = dlg.editor();
    // The callbacks get the five values of the row editor, and the change callback writes the
    // row itself.
    editor.valuesInEditorOrder = true;
    editor.changeRoutineWrites = true;
    editor.searchFills = true;
    editor.searchFunction = [&run, &dlg](const std::string&) {
        // The picker fills the row the editor shows: a new row is stored (blank) first.
        if (!dlg.settleEdits()) return;
        RECH4SUCH(run.cAuf, run.cArt, &dlg.window());
    };

    struct Sum {
        int x;
        const char* caption;
        const char* var;
        const char* field;
    };
    const Sum sums[] = {{100, "Summe I :", "nSummeI", "oSle1"}, {300, "Summe II :", "nSummeII", "oSle2"},
                        {500, "Gesamt :", "nSumme", "oSle"}};
    for (const Sum& s : sums) {
        gui::make<gui::Static>(dlg.at({s.x, 155}, {90, 25}), gui::stype::Text, s.caption,
                               gui::opt::Right | gui::opt::VCenter)
            ->create();
        auto sle = gui::make<gui::Sle>(dlg.at({s.x + 100, 155}, {80, 25}));
        sle->setPresParam({{gui::pp::Background, Value(gui::clr::SysEntryBackground)}});
        sle->bufferLength = 6;
        sle->cargo = Value(s.field);
        // A sum is only shown, never stored.
        sle->notStored = true;
        sle->setSlot(gui::SlotKind::SetInputFocus, [](const Value&, const Value&, gui::Part& self) { HILITESLE(self); });
        sle->setSlot(gui::SlotKind::KillInputFocus, [](const Value&, const Value&, gui::Part& self) { DEHILITESLE(self); });
        sle->create();
        sle->setData(str(number(s.var), 8, 2));
        vars::set(s.field, partValue(sle.get()));
    }
    auto print = gui::make<gui::PushButton>(dlg.at({700, 155}, {50, 25}), Value("~Druck"));
    print->tabStop = true;
    print->create();
    print->setSlot(gui::SlotKind::Activate,
                   [&run, &dlg](const Value&, const Value&, gui::Part& self) { printScratch(run, dlg, self); });
    vars::set("oPbDruck", partValue(print.get()));
}

// The editor's own keys; false for the row editor's operations that the shared handling serves.
bool ownKey(Run& run, BrowseEditDialog& dlg, const gui::Event& e, gui::Part* target) {
    if (!e.isKey()) return false;
    const int k = e.key();
    if (k == gk::fn(2) || k == gk::fn(3) || k == gk::fn(4) || k == gk::fn(8) || k == gk::fn(9)) return false;
    auto postClose = [&dlg] { gui::postEvent(gui::ev::Close, {}, {}, &dlg.window()); };
    if (k == gk::Esc) {
        const int answer = gui::confirmBox(partVariable("oCB"), "Änderungen speichern?", "Programm RECHNUNG beenden.",
                                           gui::mb::YesNoCancel, gui::mb::Question);
        vars::set("nFlucht", Value(answer));
        // Yes and No alike: nothing is ever stored.
        if (answer == gui::mb::ResYes || answer == gui::mb::ResNo) {
            vars::set("lEinfg", Value(false));
            postClose();
        }
    } else if (k == gk::fn(10)) {
        const bool sumField =
            target == partVariable("oSle1") || target == partVariable("oSle2") || target == partVariable("oSle");
        if (dynamic_cast<gui::Sle*>(target) && !sumField) {
            dlg.editor().save();
            gui::setFocus(&dlg.window());
        }
        vars::set("lEinfg", Value(false));
        postClose();
    } else if (k == gk::alt('D')) {
        gui::postEvent(gui::ev::Activate, {}, {}, partVariable("oPbDruck"));
    } else if (k == gk::alt('E')) {
        vars::set("lEinfg", Value(true));
        postClose();
    } else if (k == gk::fn(1)) {
        dlg.showHelp();
    } else if (k == gk::fn(5) || k == gk::fn(6)) {
        // The picker fills the row the editor shows: what is typed (a new row too) is stored
        // first, and stays when refused.
        if (!dlg.settleEdits()) return true;
        // The whole series, invoice and statement rows alike.
        table::areas().select(kSeriesArea);
        if (table::Table* s = table::areas().table(kSeriesArea)) {
            if (k == gk::fn(5) && !s->bof()) s->skip(-1);
            if (k == gk::fn(6) && !s->eof()) s->skip(1);
            run.cArt = s->eof() ? std::string() : s->get("ART").strOr();
        }
        table::areas().select(kCopyArea);
        RECH4SUCH(run.cAuf, run.cArt, &dlg.window());
    }
    return true;
}

}  // namespace

// ---- the picker and the callbacks ---------------------------------------------------------------

int RECH4SUCH(const std::string&, const std::string& start, gui::Part* owner) {
    RoutineFrame frame("RECH4SUCH");
    const int previous = table::areas().selected();
    PrivateScope scope;
    scope.declare("oCB");
    table::areas().select(kArticleArea);
    table::Table& art = areaTable(kArticleArea, "RECH4SUCH");
    art.seek(Value(start), false);

    PickList list;
    list.title = "Artikel/Leistung auswählen";
    list.closeTakes = true;
    list.font = text("cFont");
    list.columns = {{.name = "ART_LEI", .width = 6, .heading = "Art-Nr."},
                    {.name = text("bezZ1"), .width = int(number("nBezWb1")), .heading = "Leistung (Zeile1)"},
                    articleAmountColumn(art, text("v_p_s"), "Preis/" + text("w_g"), 8),
                    {.name = "AUSG", .width = 1, .heading = "K"}};
    list.created = [](gui::Part& area) { vars::set("oCB", partValue(&area)); };
    list.otherKey = [&art](int key, gui::Part&) {
        if (key != gk::fn(5) && key != gk::fn(6)) return;
        std::string number;
        table::areas().select(kSeriesArea);
        if (table::Table* s = table::areas().table(kSeriesArea)) {
            if (key == gk::fn(5) && !s->bof()) s->skip(-1);
            if (key == gk::fn(6) && !s->eof()) s->skip(1);
            number = s->eof() ? std::string() : s->get("ART").strOr();
        }
        table::areas().select(kArticleArea);
        art.seek(Value(number), false);
    };
    if (!runPickList(owner, art, list)) {
        table::areas().select(previous);
        return 0;
    }

    // The row that takes the article: the current one when it holds none, else the first row
    // without one, else a new row at the end; a row found or added is numbered by its record.
    table::areas().select(kCopyArea);
    table::Table& copy = areaTable(kCopyArea, "RECH4SUCH");
    if (val(copy.get("ZUGR_Z_ST").strOr()).value > 0) {
        copy.goTop();
        while (!copy.eof() && val(copy.get("ZUGR_Z_ST").strOr()).value != 0) copy.skip(1);
        if (copy.eof()) SATZAPPEND();
        copy.put("ZEILE", Value(str(double(copy.recNo()), 2)));
    }
    // Both currencies' prices by the article rule: a side stored blank comes from the other.
    const double price = articleAmount(art, text("v_p_s")).numOr(0), second = articleAmount(art, text("v_p_sh")).numOr(0);
    if (amountFitsOrDeclined(price) && amountFitsOrDeclined(second)) {
        addToSum(copy.get("KENNZ").strOr(), -copy.get(text("b_g")).numOr(0));
        const std::string kennz = art.get("AUSG").strOr();
        copy.put("AUFTRNR", Value(0));
        copy.put("KENNZ", Value(kennz));
        copy.put("RN", Value(sectionCode(kennz)));
        copy.put("MWST_SCHL", art.get("MWST_SCHL"));
        copy.put("ZUGR_Z_ST", art.get("ART_LEI"));
        copy.put(text("bezeichZ1"), art.get(text("bezZ1")));
        copy.put(text("b_g"), Value(price));
        copy.put(text("b_gh"), Value(second));
        addToSum(kennz, price);
        showSums();
    }
    copy.goTo(copy.recNo());
    table::areas().select(previous);
    return 0;
}

int RECH4AEND(const Value& values) {
    RoutineFrame frame("RECH4AEND");
    Row row = rowOf(values);
    if (!rowReadable(row)) return 1;
    const double typed = amountOf(row.amount);

    table::areas().select(kArticleArea);
    table::Table& art = areaTable(kArticleArea, "RECH4AEND");
    const bool found = art.seek(Value(padR(allTrim(row.art), 6)), false);
    std::string rowText = row.text;
    double amount = typed;
    std::optional<double> second;
    if (found) {
        if (allTrim(rowText).empty()) rowText = art.get(text("bezZ1")).strOr();
        // An empty amount takes the article's prices in both currencies; a typed one is the
        // leading currency's, converted for the other.
        if (amount == 0) {
            amount = articleAmount(art, text("v_p_s")).numOr(0);
            second = articleAmount(art, text("v_p_sh")).numOr(0);
        }
    }
    const std::string articleGroup = found ? art.get("AUSG").strOr() : std::string();

    table::areas().select(kCopyArea);
    table::Table& copy = areaTable(kCopyArea, "RECH4AEND");
    // Without a group the row is not written.
    if (val(row.kennz).value == 0 && allTrim(articleGroup).empty()) return 0;
    const double other = second ? *second : otherCurrency(amount);
    if (!amountFitsOrDeclined(amount) || !amountFitsOrDeclined(other)) return 1;

    const std::string kennz = val(row.kennz).value == 0 ? articleGroup : row.kennz;
    // The stored amount leaves the sum its stored group added it to.
    const double stored = copy.get(text("b_g")).numOr(0);
    const std::string storedKennz = copy.get("KENNZ").strOr();
    copy.put("AUFTRNR", Value(0));
    copy.put("ZEILE", Value(val(row.zeile).value > 0 ? row.zeile : str(double(copy.recNo()), 2)));
    copy.put("KENNZ", Value(kennz));
    copy.put("RN", Value(sectionCode(kennz)));
    copy.put("MWST_SCHL", Value(found ? art.get("MWST_SCHL").strOr() : std::string()));
    copy.put("ZUGR_Z_ST", Value(row.art));
    copy.put(text("bezeichZ1"), Value(rowText));
    addToSum(storedKennz, -stored);
    copy.put(text("b_g"), Value(amount));
    copy.put(text("b_gh"), Value(other));
    addToSum(kennz, amount);
    showSums();
    copy.goTo(copy.recNo());
    return 0;
}

int RECH4ENTF(const Value& values) {
    RoutineFrame frame("RECH4ENTF");
    if (blankRecord(values)) return 0;
    if (deleteQuestion(values) != 0) return 1;
    const Row row = rowOf(values);
    // The row comes off the sum its group added it to (none for a group above 2).
    addToSum(row.kennz, -amountOf(row.amount));
    showSums();
    gui::postEvent(gui::ev::User, {}, {}, partVariable("oCB"));
    return 0;
}

int RECH4EINFG() { return 0; }

// ---- the editor -------------------------------------------------------------------------------

bool RECH4EINGABE(const std::string& cAuf, gui::Part* owner) {
    RoutineFrame frame("RECH4EINGABE");
    table::WorkAreas& areas = table::areas();
    const int previous = areas.selected();
    PrivateScope scope;
    for (const char* name : {"oCB", "oEdit", "aData1", "appObject", "oSle1", "oSle2", "oSle", "oPbDruck", "oFocus",
                             "nFlucht", "nRec"})
        scope.declare(name);
    for (const char* name : {"nt", "nSumme", "nSummeI", "nSummeII"}) scope.declare(name, Value(0));
    scope.declare("nBezZeil", Value(1));
    scope.declare("bezZ1", Value("bez"));
    scope.declare("bezeichZ1", Value("bezeich"));
    scope.declare("nBezWb1", Value(40));
    scope.declare("nBezWe1", Value(40));
    scope.declare("nBp", Value(60));
    scope.declare("nEp", Value(30));
    scope.declare("lEinfg", Value(false));
    Run run{.cAuf = cAuf, .owner = owner};

    // The scratch table under a name no other editor holds, with the structure of the order lines.
    const WorkCopyName name = claimWorkCopy("auf3", text("cDatver"));
    scope.declare("cAuf3temp", Value(name.name));
    const bool hidden = table::sets::deletedHidden();
    auto dropScratch = [&] {
        areas.close(kCopyArea);
        os::eraseFile(name.file.string());
        areas.close(kSeriesArea);
        table::sets::setDeletedHidden(hidden);
        areas.select(previous);
    };
    try {
        areas.select(kOrderArea);
        areaTable(kOrderArea, "RECH4EINGABE").copyStructure(name.file);
        areas.select(kCopyArea);
        DBAUFMACHEN(name.name, std::nullopt, "E");
        table::Table& copy = areaTable(kCopyArea, "RECH4EINGABE");
        SATZAPPEND();
        vars::set("aData1", R3SATZLESE());
        while (copy.recNo() < kRows) SATZAPPEND();
        for (copy.goTop(); !copy.eof(); copy.skip(1)) copy.put("ZEILE", Value(str(double(copy.recNo()), 2)));
        copy.commit();

        areas.select(kSeriesArea);
        DBAUFMACHEN("serie", std::string_view("xserie"), "S");
        // No case is the editor's: the case table stands on no record, so neither the title nor
        // the print meets a real case.
        areas.select(kCaseArea);
        if (table::Table* best = areas.table(kCaseArea)) {
            best->goBottom();
            best->skip(1);
        }
        areas.select(kCopyArea);
        copy.goTop();

        vars::set("lEinfg", Value(true));
        while (vars::get("lEinfg").logical()) {
            BrowseEditDialog dlg(windowSettings(cAuf));
            buildWindow(run, dlg);
            vars::set("lEinfg", Value(false));
            dlg.ownEvent = [&run, &dlg](const gui::Event& e, gui::Part* target) { return ownKey(run, dlg, e, target); };
            dlg.ownKeys = {gk::alt('D'), gk::alt('E')};
            dlg.run();
            dlg.closeWindow();
            areas.select(kCopyArea);
            if (vars::get("lEinfg").logical()) {
                // An empty row before the current one and one at the end; the window anew.
                table::sets::setDeletedHidden(false);
                R3SATZEINFG(copy.recNo());
                table::sets::setDeletedHidden(hidden);
            }
        }
    } catch (...) {
        dropScratch();
        throw;
    }
    dropScratch();
    if (table::Table* t = areas.table(previous); t && t->orderCount() > 0) t->seek(Value(cAuf));
    return true;
}

void registerScratchInvoiceRoutines() {
    routines::add("RECH4EINGABE", [](Args& a) -> Value {
        return Value(RECH4EINGABE(a.size() > 0 ? a[0].strOr() : std::string(), a.size() > 1 ? ownerArgument(a[1]) : nullptr));
    }, RoutineInfo{.minArgs = 1, .maxArgs = 2, .resultType = 'L'});
    routines::add("RECH4SUCH", [](Args& a) -> Value {
        return Value(RECH4SUCH(a[0].strOr(), a.size() > 1 ? a[1].strOr() : std::string(),
                               a.size() > 2 ? ownerArgument(a[2]) : nullptr));
    }, RoutineInfo{.minArgs = 1, .maxArgs = 3, .resultType = 'N'});
    routines::add("RECH4AEND", [](Args& a) -> Value { return Value(RECH4AEND(a[0])); },
                  RoutineInfo{.minArgs = 1, .maxArgs = 3, .resultType = 'N'});
    routines::add("RECH4ENTF", [](Args& a) -> Value { return Value(RECH4ENTF(a[0])); },
                  RoutineInfo{.minArgs = 1, .maxArgs = 1, .resultType = 'N'});
    routines::add("RECH4EINFG", [](Args&) -> Value { return Value(RECH4EINFG()); },
                  RoutineInfo{.minArgs = 0, .maxArgs = 3, .resultType = 'N'});
}

}  // namespace qvrx
