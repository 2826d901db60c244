#include "data/stepwait.h"
#include "masterdata/addresses.h"

#include "data/opener.h"
#include "masterdata/addressletters.h"
#include "masterdata/addresstracking.h"
#include "masterdata/browsedialog.h"
#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/msgbox.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "ui/dialog.h"
#include "exchange/trackedsave.h"
#include "platform/table/writestep.h"

namespace qvrx {

namespace {

namespace gk = term::gkey;

constexpr int kPickArea = 15;
// Alt with the key right of 0 on a German keyboard (virtual-key code 0xDB, the ß).
constexpr int kSampleKey = gk::Alt + gk::Virtual + 0xDB;

Value partValue(gui::Part* p) { return p ? Value(ObjectRef(p->shared_from_this())) : Value(); }

std::string text(std::string_view name) { return ui_detail::textVar(name, ""); }

BrowseEditSettings addressSettings() {
    BrowseEditSettings s;
    s.area = kAddressArea;
    s.title = "Eingabe/Änderung von Versicherungs-Adressen";
    s.background = 2;
    s.columns = {
        {.name = "verskz", .width = 5, .heading = "Kennz"},
        {.name = "name1", .width = 15, .heading = "Name1"},
        {.name = "name2", .width = 15, .heading = "Name2"},
        {.name = "strasse", .width = 15, .heading = "Straße"},
        {.name = "plz_ort", .width = 15, .heading = "PLZ  Ort"},
        {.name = "tel", .width = 10, .heading = "Telefon"},
        {.name = "abrname", .width = 20, .heading = "Name in der Aufstellung"},
        {.name = "gruppe", .width = 2, .heading = "Gruppe"},
    };
    s.fields = {
        {.name = "verskz", .width = 7, .heading = "Kennz"},
        {.name = "name1", .width = 20, .heading = "Name1"},
        {.name = "name2", .width = 20, .heading = "Name2"},
        {.name = "strasse", .width = 20, .heading = "Straße"},
        {.name = "plz_ort", .width = 20, .heading = "PLZ  Ort"},
        {.name = "tel", .width = 14, .heading = "Telefon"},
        {.name = "abrname", .width = 28, .heading = "Name in der Aufstellung"},
        {.name = "gruppe", .width = 2, .heading = "Gruppe"},
    };
    s.onDelete = "AdressEntf";
    s.onInsert = "AdressEinfg";
    s.onChange = "AdressAend";
    s.helpFile = "f1_AE.dbf";
    s.stepEvent = true;
    return s;
}

// The pick list over the second view: true when a row was taken (the close box too), false
// for Esc. Its drawing area is the search's oCB while it is open.
bool pickList(table::Table& view, gui::Part* owner, const std::string& title) {
    PickList p;
    p.title = title;
    p.background = 13;
    p.browsePct = 95;
    p.closeTakes = true;
    p.columns = {
        {.name = "verskz", .width = 5, .heading = "Vers-Kennz" + space(15)},
        {.name = "abrname", .width = 15, .heading = "Versicherungsbezeichnung"},
        {.name = "name1", .width = 18, .heading = "Name (Zeile1)"},
        {.name = "name2", .width = 18, .heading = "Name (Zeile2)"},
        {.name = "strasse", .width = 18, .heading = "Straße"},
        {.name = "plz_ort", .width = 18, .heading = "PLZ   Ort"},
    };
    p.created = [](gui::Part& area) { vars::set("oCB", partValue(&area)); };
    return runPickList(owner, view, p);
}

// Alt+ß: the sample address whose fields hold their own names, stored once like every new
// address: its triple first (ADRESSEINFG), so that the other offices hold it too; a user who gives
// up at the busy box gets no sample address.
void sampleRecord(table::Table& vers) {
    const std::uint32_t rec = vers.recNo();
    if (!vers.seek(Value("00066"), false)) {
        const std::vector<std::pair<const char*, const char*>> sample = {
            {"verskz", "00066"}, {"name1", "NAME1"}, {"name2", "NAME2"}, {"strasse", "STRASSE"},
            {"plz_ort", "PLZ_ORT"}, {"tel", "TEL"}, {"abrname", "ABRNAME"}, {"gruppe", "GR"}};
        ArrayData values(std::size_t(vers.fieldCount()));
        for (const auto& [field, value] : sample)
            if (const int pos = vers.fieldPos(field); pos > 0) values[std::size_t(pos - 1)] = Value(value);
        const int selected = table::areas().selected();
        // Its triple and its append are one write step. Sought again once the step's wait for the
        // exchange's files is over: another workstation may have stored it meanwhile.
        auto step = exchange::beginDataStep("Adresse 00066 speichern");
        const bool storedMeanwhile = vers.seek(Value("00066"), false);
        table::areas().select(kAddressArea);
        const bool recorded = !storedMeanwhile && ADRESSEINFG(Value::array(std::move(values))) == 0;
        table::areas().select(selected);
        if (recorded && vers.appendBlank()) {
            const std::uint32_t added = vers.recNo();
            for (const auto& [field, value] : sample) vers.put(field, Value(value));
            vers.commit();
            if (!vers.exclusive()) vers.unlock(added);
        }
        step->commit();
    }
    gui::msgBox("Die Feldnamen sind dieselben wie bei den Versicherungsanschreiben," + ui_detail::textVar("CRLF", "\r\n") +
                "d.h. das Feld Gruppe ist zweistellig und heisst GRUPPE.");
    vers.goTo(rec);
}

}  // namespace

void setNamePartFilter(table::Table& view, const std::string& part) {
    table::Table* t = &view;
    const int name1 = view.fieldPos("name1"), name2 = view.fieldPos("name2");
    view.setFilter(table::Expr("cNamNam $ name1+name2", [t, part, name1, name2] {
        const std::string joined = t->get(name1).strOr() + t->get(name2).strOr();
        return Value(joined.find(part) != std::string::npos);
    }));
}

int ADRESSSUCH(const std::string& cKey, gui::Part* oDlg, const std::string& cNamNam) {
    RoutineFrame frame("ADRESSSUCH");
    auto& wa = table::areas();
    const int area = wa.selected();
    table::Table& vers = areaTable(0, "ADRESSSUCH");
    const std::uint32_t rec = vers.recNo();
    PrivateScope scope;
    scope.declare("oCB");
    scope.declare("nA", Value(area));
    scope.declare("cTitle");

    // A key that an address begins with: straight to it.
    const std::string key = rTrim(cKey);
    if (!key.empty() && vers.seek(Value(key), false)) return 0;

    // The second view of the addresses, under an alias of its own beside the dialog's table.
    wa.select(kPickArea);
    table::UseOptions opt;
    opt.alias = "VERSSUCH";
    opt.indexes = {openerIndexPath("xverskz")};
    if (!wa.use(openerPath("vers"), opt)) {
        wa.select(area);
        gui::msgBox("Die Adressen können zur Zeit nicht durchsucht werden.", "Adresse suchen");
        return 0;
    }
    table::Table& view = areaTable(0, "ADRESSSUCH");
    if (!key.empty()) {
        view.seek(Value(key), true);
        vars::set("cTitle", Value("Adresse suchen zu " + key));
    } else {
        setNamePartFilter(view, cNamNam);
        view.goTop();
        vars::set("cTitle", Value("Adresse suchen zu " + cNamNam));
    }
    vars::set("nA", Value(kPickArea));

    bool picked = false;
    try {
        picked = pickList(view, oDlg, text("cTitle"));
    } catch (...) {
        wa.close(kPickArea);
        wa.select(area);
        throw;
    }
    const Value pick = view.eof() ? Value() : view.get("verskz");
    wa.close(kPickArea);
    wa.select(area);
    if (picked && !pick.isNil()) vers.seek(Value(rTrim(pick.strOr())), false);
    else vers.goTo(rec);

    // The dialog's editor steps off and back to show the address now current.
    if (gui::Part* editor = partVariable("oEdit")) gui::postEvent(BrowseEditDialog::StepEvent, Value(1), Value(1), editor);
    return 0;
}

bool ADRESSEINGABE(gui::Part* owner) {
    RoutineFrame frame("ADRESSEINGABE");
    BrowseEditDialog dlg(addressSettings());
    table::Table& vers = dlg.table();

    // The search variable from the current address (empty past the end); it follows only the
    // search field.
    dlg.scope().declare("cVerskz", Value(vers.eof() ? std::string() : allTrim(vers.get("verskz").strOr())));
    dlg.scope().declare("oSle0");
    dlg.scope().declare("oPbOO");
    dlg.scope().declare("oPbOF");
    SearchRow row;
    row.label = "~Kennzeichen:";
    row.labelX = 150;
    row.labelWidth = 60;
    row.fieldX = 220;
    row.fieldWidth = 60;
    row.buttonX = 300;
    row.buttonWidth = 40;
    row.length = 6;
    row.firstText = vars::get("cVerskz").strOr();
    row.focusLetter = 'K';
    row.variable = "cVerskz";
    row.dataLink = Value(makeBlock([](std::span<Value> args) -> Value {
        if (!args.empty()) vars::set("cVerskz", Value(args[0].strOr()));
        return vars::get("cVerskz");
    }));
    dlg.settings().search = std::move(row);
    dlg.build(owner);
    // An address's store and its save for the other offices are one write step: a new address's
    // triple (the insert routine) and its append, a change's fields and triple (the change
    // routine), so that a kill leaves neither without the other.
    // Given up (the exchange's files held elsewhere past the bound), nothing is stored, the
    // clerk is told, and what was typed stays in the editor.
    dlg.editor().storeScope = [](const std::function<bool()>& store) {
        // Stored only once the step committed: a give-up anywhere in it leaves the typed address
        // in the dialog as not stored, for the next way out to offer again.
        bool stored = false;
        const bool committed = data::stepOrTell(
            [&] {
                auto step = exchange::beginDataStep("Adresse speichern");
                stored = store();
                step->commit();
            },
            "Die Adresse wurde nicht gespeichert. Das Eingegebene steht noch in der Maske.");
        return committed && stored;
    };

    // The name part, coloured while it has the focus.
    gui::make<gui::Static>(dlg.at({10, kSearchRowY}, {60, 25}), gui::stype::Text, "Namensteil:",
                           gui::opt::Right | gui::opt::VCenter)
        ->create();
    auto namePart = gui::make<gui::Sle>(dlg.at({80, kSearchRowY}, {60, 25}));
    namePart->setPresParam({{gui::pp::Background, Value(gui::clr::SysEntryBackground)}});
    namePart->bufferLength = 6;
    namePart->cargo = Value("oSle0");
    namePart->tabStop = true;
    // The name part is only searched for, never stored.
    namePart->notStored = true;
    namePart->create();
    namePart->setSlot(gui::SlotKind::SetInputFocus, [](const Value&, const Value&, gui::Part& self) { HILITESLE(self); });
    namePart->setSlot(gui::SlotKind::KillInputFocus, [](const Value&, const Value&, gui::Part& self) { DEHILITESLE(self); });
    vars::set("oSle0", partValue(namePart.get()));

    gui::Part* window = &dlg.window();
    gui::Sle* field = dlg.searchField();
    // Both searches go through ADRESSSUCH with the key in capitals and the name part as typed.
    dlg.editor().searchFunction = [window, field, np = namePart.get()](const std::string&) {
        ADRESSSUCH(upper(allTrim(field->editBuffer())), window, np->editBuffer());
    };
    dlg.searchButton()->setSlot(gui::SlotKind::Activate, [window, field, np = namePart.get()](const Value&, const Value&,
                                                                                              gui::Part&) {
        field->getData();
        ADRESSSUCH(upper(vars::get("cVerskz").strOr()), window, np->getData());
        gui::setFocus(field);
    });

    // Each button prints or writes from the address shown: what was typed into it is settled
    // first, asked about in the words of what the button does ("Vor dem Drucken des Umschlags
    // speichern?", "Vor dem Schreiben des Briefes speichern?").
    auto button = [&dlg](int x, const char* caption, ReadAction kind, std::function<void()> action, int width = 40) {
        auto pb = gui::make<gui::PushButton>(dlg.at({x, kSearchRowY}, {width, 25}), Value(caption));
        pb->tabStop = true;
        pb->create();
        pb->setSlot(gui::SlotKind::Activate, [action, kind, &dlg](const Value&, const Value&, gui::Part&) {
            if (settleBefore(dlg.editor(), kind)) action();
        });
        return pb;
    };
    auto envelope = button(410, "Ku~vert", ReadAction::Envelope, [] { ADRESSKUVERTDRUCK(Value("j")); });
    auto smallEnvelope = button(460, "KuvKl", ReadAction::Envelope, [] { ADRESSKUVERTDRUCK(Value("k")); });
    // The template buttons, each only when its list file is there as the dialog opens; around the
    // template routine the focus (and its colouring) comes back to the field that had it.
    auto templates = [window](const char* routine) {
        const Value focused = vars::find("oFocSle").value_or(Value());
        routines::call(routine, {partValue(window), Value("A\\")});
        gui::setFocus(window);
        if (gui::Part* p = ownerArgument(focused)) gui::setFocus(p);
        vars::set("oFocSle", focused);
    };
    // Both wide enough for their captions in the dialog font at every desktop size ("LO-Form"
    // needs 44 pixels at 800 x 600 and 52 at 1024 x 768), in the room between the envelopes and
    // the letters.
    std::shared_ptr<gui::PushButton> textButton, formButton;
    if (os::exists(text("cDatver") + "A\\inditext.txt")) {
        textButton = button(510, "LO-Text", ReadAction::Template, [templates] { templates("INDITEXT"); }, 55);
        vars::set("oPbOO", partValue(textButton.get()));
    }
    if (os::exists(text("cDatver") + "A\\inditextA.txt")) {
        formButton = button(570, "LO-Form", ReadAction::Template, [templates] { templates("INDITEXT_2"); }, 55);
        vars::set("oPbOF", partValue(formButton.get()));
    }
    auto letter = button(650, "~Brief", ReadAction::Letter, [&vers] {
        ADRESSBRIEF(vers.get("name1"));
    });
    // Wider than the others: its caption needs the room in the dialog font.
    auto clientLetter = button(700, "~AP-Brief", ReadAction::Letter, [] { ADRESSBRIEF(Value(true)); }, 50);

    dlg.ownEvent = [&vers](const gui::Event& e, gui::Part*) {
        if (e.isKey() && e.key() == kSampleKey) {
            sampleRecord(vers);
            return true;
        }
        return false;
    };
    dlg.run();
    dlg.closeWindow();
    dlg.finish();
    return true;
}

}  // namespace qvrx
