#include "billing/invoiceeditor.h"

#include "billing/articlepicker.h"
#include "billing/invoicelines.h"
#include "billing/invoicesave.h"
#include "billing/invoiceversions.h"
#include "platform/core/error.h"
#include "billing/orderlineindex.h"
#include "billing/rtftext.h"
#include "data/numtext.h"
#include "data/opener.h"
#include "dialogs/browsedialog.h"
#include "platform/core/clock.h"
#include "platform/core/codepage.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/browse.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/style.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "ui/dialog.h"

namespace qvrx {

std::function<void(const std::string& cAuf)> invoiceWriteBack;

namespace gk = term::gkey;

namespace {

constexpr int kCaseArea = 1;
constexpr int kOrderArea = 3;
constexpr int kSeriesArea = 8;
constexpr int kCopyArea = 13;
constexpr int kRows = 25;

std::string text(std::string_view name) { return vars::get(name).strOr(); }
double number(std::string_view name) { return vars::get(name).numOr(0); }
Value partValue(gui::Part* p) { return p ? Value(ObjectRef(p->shared_from_this())) : Value(); }

// The field name a row-editor entry field carries in its cargo ("" for the window's own fields).
std::string fieldNameOf(gui::Part* p) {
    if (!p || !p->cargo.isArray() || p->cargo.arrayLen() == 0) return {};
    return upper(p->cargo.at(1).strOr());
}

// What the date field's text means: a day and month alone get this year; an unreadable date
// gives the empty date.
Date invoiceDate(std::string typed) {
    typed = allTrim(typed);
    if (len(typed) < 7) typed += str(yearNumber(clock::today()));
    return ctod(typed);
}

// Which section a loading pass takes.
bool inPass(int pass, const std::string& rn) {
    const double v = val(rn).value;
    switch (pass) {
        case 0: return v == 0 && rn != "A";
        case 1: return v == 1;
        case 2: return v == 2;
        default: return rn == "A";
    }
}

// The editor's run state that only this file needs.
struct Run {
    std::string cAuf;
    gui::Part* owner = nullptr;
    std::string cArt;
    bool lDiscard = false;
};

// Copies the order's rows into the work copy, section by section.
void loadRows(Run& run, bool recovery) {
    table::Table& auftr = areaTable(kOrderArea, "RECH3EINGABE");
    const double order = val(run.cAuf).value;
    const std::string marker = recovery ? "-" : "*";
    for (int pass = 0; pass < 4; ++pass) {
        auftr.seek(Value(str(order, 6)), false);
        while (!auftr.eof() && auftr.get("AUFTRNR").numOr(0) == order) {
            const std::string rn = auftr.get("RN").strOr();
            const std::string f1 = auftr.get("BEZEICHF1").strOr();
            if (inPass(pass, rn) && left(f1, 1) != marker) {
                SATZSP(run.owner);
                vars::set("aData2", R3SATZLESE());
                Value data = vars::get("aData2");
                // Recovery: a superseded row comes back without its marker. Only the work copy
                // changes; the stored row keeps its marker until a save replaces it.
                const int f1Pos = auftr.fieldPos("BEZEICHF1");
                if (recovery && left(f1, 1) == "*") data.at(std::size_t(f1Pos)) = Value(substr(f1, 2));
                table::areas().select(kCopyArea);
                SATZAPPEND();
                table::Table& copy = areaTable(kCopyArea, "RECH3EINGABE");
                for (int i = 1; i <= copy.fieldCount() && std::size_t(i) <= data.arrayLen(); ++i)
                    copy.put(i, data.at(std::size_t(i)));
                table::areas().select(kOrderArea);
            }
            auftr.skip(1);
        }
    }
}

void computeSums(table::Table& copy) {
    vars::set("nSummeI", Value(0));
    vars::set("nSummeII", Value(0));
    vars::set("nSummeIII", Value(0));
    vars::set("nSumme", Value(0));
    for (copy.goTop(); !copy.eof(); copy.skip(1)) addToSectionSum(copy.get("RN").strOr(), copy.get(text("b_g")).numOr(0));
}

BrowseEditSettings windowSettings(const std::string& cAuf) {
    table::Table* best = table::areas().table(kCaseArea);
    auto field = [&](const char* name) { return best ? rTrim(best->get(name).strOr()) : std::string(); };
    BrowseEditSettings s;
    s.area = kCopyArea;
    s.title = "Rechnung zu Auftrag " + cAuf + " / Sterbefall: " + field("NAME") + ", " + field("VORNAME") +
              " / Auftraggeber: " + field("ANSP_NAME") + ", " + field("ANSP_VNAME");
    s.background = 7;
    s.windowPresParams = {{gui::pp::Foreground, Value(1)}};
    s.browsePct = 60;
    s.browseWidthPct = 85;
    s.editorPct = 30;
    const std::string amount = text("b_g");
    const std::string heading = "Betrag/" + text("w_g");
    s.columns = {
        {.name = "ZUGR_Z_ST", .width = 5, .heading = "Art-Nr."},
        {.name = "BEZEICH", .width = 40, .heading = "Leistung"},
        {.name = amount, .width = 6, .heading = heading},
        {.name = "RN", .width = 1, .heading = "L", .readOnly = true},
        {.name = "KENNZ", .width = 1, .heading = "K", .readOnly = true},
        {.name = "ZEILE", .width = 2, .heading = "Z", .readOnly = true},
    };
    s.fields = {
        {.name = "ZUGR_Z_ST", .width = 5, .heading = "Art-Nr.", .hint = "Artikelnr. eingeben ..."},
        {.name = "BEZEICH", .width = 40, .heading = "Leistung"},
        {.name = amount, .width = 6, .heading = heading},
        {.name = "RN", .width = 1, .heading = "L", .hint = "L: NIE ändern!", .readOnly = true},
        {.name = "KENNZ", .width = 1, .heading = "K", .hint = "K: NIE ändern!", .readOnly = true},
        {.name = "ZEILE", .width = 2, .heading = "Z", .hint = "Z: NIE ändern!", .readOnly = true},
    };
    s.onDelete = "Rech3Entf";
    s.onInsert = "Rech3Einfg";
    s.onChange = "Rech3Aend";
    s.helpFile = "f1_r3.dbf";
    s.stepEvent = true;  // the row re-read event: next row, then back
    return s;
}

// The entry fields of the window: highlighted while they have the focus.
std::shared_ptr<gui::Sle> entryField(BrowseEditDialog& dlg, gui::Point pos, gui::Size size, int buffer,
                                     const char* cargo, const std::string& shown, bool tabStop) {
    auto sle = gui::make<gui::Sle>(dlg.at(pos, size));
    sle->setPresParam({{gui::pp::Background, Value(gui::clr::SysEntryBackground)}});
    sle->bufferLength = buffer;
    sle->cargo = Value(cargo);
    sle->tabStop = tabStop;
    sle->setSlot(gui::SlotKind::SetInputFocus, [](const Value&, const Value&, gui::Part& self) { HILITESLE(self); });
    sle->setSlot(gui::SlotKind::KillInputFocus, [](const Value&, const Value&, gui::Part& self) { DEHILITESLE(self); });
    sle->create();
    sle->setData(shown);
    return sle;
}

void label(BrowseEditDialog& dlg, gui::Point pos, gui::Size size, const char* caption, int align,
           gui::PresParams pres = {}) {
    gui::PartArgs a = dlg.at(pos, size);
    a.presParams = std::move(pres);
    gui::make<gui::Static>(a, gui::stype::Text, caption, align | gui::opt::VCenter)->create();
}

// The print action: the print fields read back, then the invoice printed from the work copy.
void printInvoice(const Run& run, gui::Part& button) {
    auto* date = dynamic_cast<gui::Sle*>(partVariable("oSleD"));
    auto* coffin = dynamic_cast<gui::Sle*>(partVariable("oSleS"));
    auto* copies = dynamic_cast<gui::Sle*>(partVariable("oSleZ"));
    const std::string typed = date ? date->editBuffer() : std::string();
    const Date d = invoiceDate(typed);
    if (d.empty()) {
        gui::confirmBox(partVariable("oCB"), "Bitte geben Sie das Datum als TT.MM.JJJJ ein.",
                        "Das Rechnungs-Datum " + allTrim(typed) + " ist ungültig!", gui::mb::Ok, gui::mb::Warning);
        if (date) gui::setFocus(date);
        return;
    }
    vars::set("dDatum", Value(d));
    if (coffin) vars::set("cSargText", Value(coffin->editBuffer()));
    if (copies) vars::set("cAnzahl", Value(copies->editBuffer()));
    routines::call("RECHDRUNI", {Value(run.cAuf), vars::get("cDrucker"), Value(dtoc(d)), vars::get("cSargText"),
                                 vars::get("cAnzahl"), Value(false), Value(true)});
    gui::setFocus(&button);
}

// Builds the window over the work copy (again after a row insertion).
void buildWindow(Run& run, BrowseEditDialog& dlg) {
    dlg.build(run.owner);
    gui::RecordEditor& editor = dlg.editor();
    vars::set("oBrowse", partValue(&dlg.browse()));
    editor.searchFunction = [&run, &dlg](const std::string&) { RECH3SUCH(run.cAuf, run.cArt, &dlg.window()); };
    const auto controls = editor.editControls();
    for (std::size_t i = 3; i < controls.size(); ++i) controls[i]->disable();

    label(dlg, {10, 145}, {300, 15},
          "Mit F5/F6 suchen entlang der eingerichteten Serie - oder nach Artikelnummer oder einem Textteil.",
          gui::opt::Left);
    label(dlg, {440, 145}, {250, 15}, "Mit Strg-F1 wird der Hilfetext im unteren Feld dargestellt.", gui::opt::Left);
    struct Sum {
        int x;
        const char* caption;
        const char* var;
        const char* field;
        const char* cargo;
    };
    const Sum sums[] = {{10, "Summe I :", "nSummeI", "oSle1", "Summe1"},
                        {170, "Summe II :", "nSummeII", "oSle2", "Summe2"},
                        {330, "Summe III :", "nSummeIII", "oSle3", "Summe3"},
                        {490, "Gesamt :", "nSumme", "oSle", "Gesamt"}};
    for (const Sum& s : sums) {
        label(dlg, {s.x, 160}, {60, 20}, s.caption, gui::opt::Right);
        auto f = entryField(dlg, {s.x + 70, 160}, {80, 20}, 6, s.cargo, str(number(s.var), 8, 2), false);
        vars::set(s.field, partValue(f.get()));
    }

    // The invoice date: the case's when it has one (the label then pink), today otherwise.
    table::Table* best = table::areas().table(kCaseArea);
    const Value rechDat = best ? best->get("RECH_DAT") : Value();
    const bool dated = rechDat.isDate() && !rechDat.date().empty();
    label(dlg, {670, 380}, {70, 20}, "Rechnungs-Datum :", gui::opt::Left,
          {{gui::pp::Foreground, Value(1)}, {gui::pp::Background, Value(dated ? 3 : 7)}});
    auto date = entryField(dlg, {670, 355}, {60, 20}, 10, "dDatum", dtoc(dated ? rechDat.date() : clock::today()), true);
    vars::set("oSleD", partValue(date.get()));
    label(dlg, {670, 330}, {60, 20}, "Sargtext :", gui::opt::Left);
    auto coffin = entryField(dlg, {670, 305}, {60, 20}, 1, "cSargText", text("cSargText"), true);
    vars::set("oSleS", partValue(coffin.get()));
    label(dlg, {670, 280}, {60, 20}, "Anzahl Drucke :", gui::opt::Left);
    auto copies = entryField(dlg, {670, 255}, {60, 20}, 1, "cAnzahl", rTrim(text("cAnzahl")), true);
    vars::set("oSleZ", partValue(copies.get()));
    auto print = gui::make<gui::PushButton>(dlg.at({670, 160}, {50, 20}), Value("~Druck"));
    print->tabStop = true;
    print->create();
    print->setSlot(gui::SlotKind::Activate,
                   [&run](const Value&, const Value&, gui::Part& self) { printInvoice(run, self); });
    vars::set("oPbDruck", partValue(print.get()));

    // The help panel to the right of the row editor's fields, hidden until Ctrl+F1.
    gui::Part& area = editor.scrollArea();
    int leftEdge = 0;
    if (controls.size() >= 6) leftEdge = controls[5]->currentPos().x + 25;
    gui::PartArgs pa;
    pa.parent = &area;
    pa.pos = {leftEdge, 2};
    pa.size = {std::max(0, area.currentSize().w - leftEdge), std::max(0, area.currentSize().h - 4)};
    auto help = gui::make<gui::Mle>(pa);
    help->horizScroll = false;
    help->setPresParam({{gui::pp::Background, Value(gui::clr::SysEntryBackground)}});
    help->create();
    help->setEditable(false);
    const auto rtf = os::readTextFile(text("cDatver") + "F1_R3.rtf", cp::CodePage::Cp1252);
    help->setData(rtf ? rtfPlainText(*rtf) : std::string());
    help->hide();
    vars::set("ortfMLE", partValue(help.get()));
}

// The editor's own keys, before the event goes on to its control.
bool ownKey(Run& run, BrowseEditDialog& dlg, const gui::Event& e, gui::Part* target) {
    if (!e.isKey()) return false;
    gui::RecordEditor& editor = dlg.editor();
    const int k = e.key();
    // The row editor's own operations, as every record editor offers them: first, previous and
    // next row, a new row and deleting a row (through the delete routine).
    if (k == gk::fn(2) || k == gk::fn(3) || k == gk::fn(4) || k == gk::fn(8) || k == gk::fn(9)) return false;
    auto* sle = dynamic_cast<gui::Sle*>(target);
    auto postClose = [&] { gui::postEvent(gui::ev::Close, {}, {}, &dlg.window()); };
    const std::string field = fieldNameOf(target);
    auto pickerFromSeries = [&](bool back) {
        table::areas().select(kSeriesArea);
        if (table::Table* s = table::areas().table(kSeriesArea)) {
            if (back && !s->bof()) s->skip(-1);
            if (!back && !s->eof()) s->skip(1);
            run.cArt = s->eof() ? std::string() : s->get("ART").strOr();
        }
        table::areas().select(kCopyArea);
        RECH3SUCH(run.cAuf, run.cArt, &dlg.window());
    };

    if (k == gk::Esc) {
        const int answer = gui::confirmBox(partVariable("oCB"), "Änderungen speichern?", "Programm RECHNUNG beenden.",
                                           gui::mb::YesNoCancel, gui::mb::Question);
        if (answer == gui::mb::ResYes || answer == gui::mb::ResNo) {
            vars::set("lEinfg", Value(false));
            run.lDiscard = answer == gui::mb::ResNo;
            postClose();
        }
    } else if (k == gk::fn(10)) {
        const bool sumField = target == partVariable("oSle1") || target == partVariable("oSle2") ||
                              target == partVariable("oSle3") || target == partVariable("oSle");
        if (sle && !sumField) {
            editor.save();
            gui::setFocus(&dlg.window());
        }
        vars::set("lEinfg", Value(false));
        postClose();
    } else if (k == gk::alt('E')) {
        vars::set("lEinfg", Value(true));
        postClose();
    } else if (k == gk::alt('D')) {
        gui::postEvent(gui::ev::Activate, {}, {}, partVariable("oPbDruck"));
    } else if (k == gk::Ctrl + gk::fn(1)) {
        if (gui::Part* help = partVariable("ortfMLE")) {
            if (help->isVisible()) help->hide();
            else help->show();
        }
    } else if (k == gk::fn(1)) {
        dlg.showHelp();
    } else if (k == gk::Ctrl + gk::fn(5) || k == gk::Ctrl + gk::fn(6)) {
        run.cArt = k == gk::Ctrl + gk::fn(5) ? "1000" : "4900";
        const bool lSS = table::sets::softSeek();
        table::sets::setSoftSeek(true);
        editor.seek({});
        table::sets::setSoftSeek(lSS);
        editor.goNext();
        editor.goPrevious();
    } else if (k == gk::fn(5) || k == gk::fn(6)) {
        pickerFromSeries(k == gk::fn(5));
    } else if (k == gk::fn(7)) {
        if (sle) {
            editor.save();
            if (!editor.editControls().empty()) gui::setFocus(editor.editControls().front());
        } else {
            editor.edit();
        }
    } else if (k == gk::Enter && sle) {
        table::Table& copy = dlg.table();
        const std::string stored = rTrim(copy.get("ZUGR_Z_ST").strOr());
        if (field == "ZUGR_Z_ST" && (stored.empty() || left(rTrim(sle->editBuffer()), std::int64_t(len(stored))) != stored)) {
            // The article check of the typed number, with the row editor's six fields as typed.
            const auto controls = editor.editControls();
            Value values = Value::arrayOf(6);
            for (std::size_t i = 0; i < 6 && i < controls.size(); ++i) {
                const std::string buf = controls[i]->editBuffer();
                const int pos = copy.fieldPos(editor.fields()[i].name);
                const char type = pos > 0 ? copy.field(pos).type : 'C';
                values.at(i + 1) = type == 'N' ? Value(val(buf).value) : type == 'D' ? Value(ctod(buf)) : Value(buf);
            }
            RECH3AEND(values, true);
        } else if (field == "BETRAGEU") {
            editor.save();
        }
    } else if (k == gk::Tab && sle && field == "BETRAGEU") {
        editor.save();
    } else if (k == gk::Ctrl + gk::Shift + gk::Home) {
        R3DOPPELT();
    } else if (k == gk::alt('G')) {
        // The pre-printed invoice sheet; the copies and the second number it hands back are not
        // used here.
        routines::call("BLATTDRG", {Value("Bl_r"), Value(), Value(), Value(), Value(), Value("P"), Value("O"),
                                    Value(0), Value(0)});
    } else if (k == gk::Alt + gk::fn(8) || k == gk::Ctrl + gk::Alt + gk::fn(8)) {
        // Earlier versions. Only a version put back changes what is saved: leaving the window
        // without one keeps the changes made so far, and they are saved as before.
        if (R3VORIGE()) {
            vars::set("lModi", Value(true));
            run.lDiscard = false;
            table::Table& copy = dlg.table();
            computeSums(copy);
            showInvoiceSums();
            copy.goTop();
            gui::postEvent(gui::ev::User, {}, {}, partVariable("oCB"));
            editor.goNext();
            editor.goPrevious();
        }
        dlg.dropCurrentEvent();
    }
    return true;
}

void leaveWithoutSaving() {
    table::areas().close(kCopyArea);
    if (table::Table* auftr = table::areas().table(kOrderArea)) auftr->unlockAll();
}

}  // namespace

std::string invoiceCopyName(const std::string& cAuf) { return "auf3" + STRX(Number(val(cAuf).value), 6, 0); }

bool RECH3EINGABE(const std::string& cAuf, gui::Part* owner) {
    RoutineFrame frame("RECH3EINGABE");
    const int previous = table::areas().selected();
    PrivateScope scope;
    for (const char* name : {"oCB", "oEdit", "oBrowse", "aFelder", "aStructure", "aData1", "aData2", "aDataD", "i",
                             "n", "oSle1", "oSle2", "oSle3", "oSle", "oSleD", "oSleS", "oSleZ", "oPbDruck", "ortfMLE",
                             "oFocus"})
        scope.declare(name);
    scope.declare("nZeile", Value(0));
    scope.declare("lModi", Value(false));
    scope.declare("lTrans", Value(true));
    for (const char* name : {"nSumme", "nSummeI", "nSummeII", "nSummeIII"}) scope.declare(name, Value(0));
    scope.declare("dDatum", Value(Date()));
    scope.declare("cSargText", Value("N"));
    scope.declare("cAnzahl", Value("2"));
    const std::string copyName = invoiceCopyName(cAuf);
    scope.declare("cAuf3temp", Value(copyName));
    scope.declare("lEinfg", Value(false));
    Run run{.cAuf = cAuf, .owner = owner};

    // The edit lock: the work copy's file. OK erases a file that no editor holds open.
    const std::string file = text("cDatver") + copyName + ".dbf";
    while (os::exists(file)) {
        if (MODALFEN("Rechnung wird schon bearbeitet! ; Nochmal versuchen? ; (Abbrechen mit ESC) ", "A C H T U N G !",
                     owner) == "ESC")
            return false;
        os::eraseFile(file);
    }

    table::areas().select(kOrderArea);
    table::Table& auftr = areaTable(kOrderArea, "RECH3EINGABE");
    auftr.copyStructure(table::resolveTableName(file, ".dbf"));
    for (const char* name : {"aData1", "aData2", "aDataD"}) vars::set(name, Value::arrayOf(std::size_t(auftr.fieldCount())));
    table::areas().select(kCopyArea);
    DBAUFMACHEN(copyName, std::nullopt, "E");
    table::areas().select(kOrderArea);
    auto dropCopy = [&] {
        leaveWithoutSaving();
        os::eraseFile(file);
        table::areas().select(previous);
    };

    bool saving = false;
    const bool ctrl = gui::keyHeld(gk::CtrlKey);
    const bool recovery = !ctrl && gui::keyHeld(gk::AltKey);
    try {
        if (ctrl && !R5INDEXCHECK()) {
            const bool giveUp = gui::confirmBox(nullptr, "Möchten Sie das Programm abbrechen?", "IndexFehler!",
                                                gui::mb::YesNo, gui::mb::Question) == gui::mb::ResYes;
            // Without any usable index (the engine refused it and the rebuild was declined) the
            // rows cannot be found: the editor ends as if the user had given up.
            if (giveUp || areaTable(kOrderArea, "RECH3EINGABE").orderCount() == 0) {
                // The work copy would stay behind as a lock of the order: it goes with the editor.
                dropCopy();
                return false;
            }
        }
        const bool hidden = table::sets::deletedHidden();
        if (recovery) table::sets::setDeletedHidden(false);
        try {
            loadRows(run, recovery);
        } catch (...) {
            table::sets::setDeletedHidden(hidden);
            throw;
        }
        table::sets::setDeletedHidden(hidden);

        // The invoice series for F5, F6 and the picker; it stays open after the editor.
        table::areas().select(kSeriesArea);
        DBAUFMACHEN("serie", "xserie", "S");
        table::areas().table()->setFilter(table::Expr("zeile < 1000", [] {
            return Value(table::contextTable()->get("ZEILE").numOr(0) < 1000);
        }));

        table::areas().select(kCopyArea);
        table::Table& copy = areaTable(kCopyArea, "RECH3EINGABE");
        copy.goBottom();
        while (copy.recNo() < kRows) SATZAPPEND();
        computeSums(copy);
        copy.goTop();
        run.cArt = copy.get("ZUGR_Z_ST").strOr();

        vars::set("lEinfg", Value(true));
        while (vars::get("lEinfg").logical()) {
            BrowseEditDialog dlg(windowSettings(cAuf));
            buildWindow(run, dlg);
            vars::set("lEinfg", Value(false));
            dlg.ownEvent = [&run, &dlg](const gui::Event& e, gui::Part* target) { return ownKey(run, dlg, e, target); };
            dlg.run();
            dlg.closeWindow();
            table::areas().select(kCopyArea);
            if (vars::get("lEinfg").logical()) {
                // A blank row before the current one; the window is built again over the copy.
                const bool was = table::sets::deletedHidden();
                table::sets::setDeletedHidden(false);
                R3SATZEINFG(copy.recNo());
                table::sets::setDeletedHidden(was);
            }
        }

        table::areas().select(kCopyArea);
        if (!run.lDiscard && vars::get("lModi").logical()) {
            if (invoiceWriteBack) {
                invoiceWriteBack(cAuf);
            } else {
                // A save that fails midway has taken its changes back; the work copy then stays
                // as the order's edit lock, holding what the user entered.
                saving = true;
                saveInvoice(cAuf);
                saving = false;
            }
        }
        leaveWithoutSaving();
        if (table::Table* t = table::areas().table(kOrderArea)) t->commit();
        os::eraseFile(file);
        table::areas().select(previous);
        return true;
    } catch (...) {
        if (!saving) {
            dropCopy();
        } else {
            leaveWithoutSaving();
            table::areas().select(previous);
        }
        throw;
    }
}

void registerInvoiceEditorRoutines() {
    registerInvoiceLineRoutines();
    registerInvoiceToolRoutines();
    routines::add("RECH3EINGABE", [](Args& a) -> Value {
        return Value(RECH3EINGABE(a.size() > 0 ? a[0].strOr() : std::string(), a.size() > 1 ? ownerArgument(a[1]) : nullptr));
    }, RoutineInfo{.minArgs = 1, .maxArgs = 2, .resultType = 'L'});
    registerPickerRoutine(invoiceKind());
    routines::add("R5INDEXCHECK", [](Args&) -> Value { return Value(R5INDEXCHECK()); },
                  RoutineInfo{.maxArgs = 0, .resultType = 'L'});
}

}  // namespace qvrx
