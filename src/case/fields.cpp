// The field area of the case form: labels, entry fields and the buttons between them, in the
// order in which the form creates them. Positions are design values: x as a sum of layout
// constants (a negative term is subtracted), the row counted from the navigation bar's row 505
// downwards in steps of 25, widths as sums like x.
#include <algorithm>
#include <array>
#include <memory>
#include <span>

#include "case/form.h"
#include "case/navigation.h"
#include "data/ordernumber.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/text.h"
#include "platform/expr/fieldaccess.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/msgbox.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx::caseform {

namespace {

enum class Kind { Label, Entry, Notes, Button };
enum class Leave { Plain, WriteBack, WriteBackWeekday };

// Special terms of a horizontal sum.
constexpr int kFromRight = 3'000'000;   // + n: the desktop width less n, scaled like any x
constexpr int P5 = kPlainFive;

using Terms = std::array<int, 3>;

struct Item {
    Kind kind;
    const char* text;  // caption, or the bound field
    Terms x;
    int row;
    Terms w;
    int len = 0;
    LinkKind link = LinkKind::Text;
    bool tab = false;
    Leave leave = Leave::Plain;
    const char* partner = nullptr;  // the weekday field filled from a date
    const char* tip = nullptr;      // a label's whole text where it shows a shorter one
    bool noColour = false;          // created without the entry-field background
    int height = 20;
};

Item label(const char* c, Terms x, int row, Terms w) { return {Kind::Label, c, x, row, w}; }
// A label whose text does not fit the room the form has beside its field on the smallest
// desktop: a shorter text, the whole one as its tooltip.
Item shortLabel(const char* c, const char* whole, Terms x, int row, Terms w) {
    Item s{Kind::Label, c, x, row, w};
    s.tip = whole;
    return s;
}
Item entry(const char* f, Terms x, int row, Terms w, int len, bool tab = false) {
    return {Kind::Entry, f, x, row, w, len, LinkKind::Text, tab};
}
Item dated(const char* f, Terms x, int row, Terms w, const char* partner = nullptr) {
    Item s{Kind::Entry, f, x, row, w, 10, LinkKind::Date};
    if (partner) {
        s.leave = Leave::WriteBackWeekday;
        s.partner = partner;
    }
    return s;
}
Item timed(const char* f, Terms x, int row, Terms w, int len, LinkKind k) {
    return {Kind::Entry, f, x, row, w, len, k, false, Leave::WriteBack};
}
Item button(const char* c, Terms x, int row, Terms w) { return {Kind::Button, c, x, row, w}; }

// Every control of the field area in creation order. Left column rows 0 to 20, then the
// middle column from row 1 and the right column from row 1.
const std::vector<Item>& formItems() {
    static const std::vector<Item> s = [] {
        std::vector<Item> v{
            // Order header and the deceased.
            label("Auftr+Ber:", {P5}, 0, {60}),
            {Kind::Entry, "AUFTRNR", {70}, 0, {80}, 6, LinkKind::OrderNumber, true},
            entry("BERATER", {70, 80, 5}, 0, {30}, 3, true),
            shortLabel("Tel.:", "Telefon", {250}, 0, {50}),
            entry("ANSP_TELP", {300}, 0, {120}, 28, true),
            label("Anrede:", {P5}, 1, {60}),
            entry("ANREDE", {70}, 1, {80}, 10, true),
            button("~EHE", {70, 80, 5}, 1, {40}),
            button("~ANSP", {200}, 1, {40}),
            label("Name:", {P5}, 2, {60}),
            entry("NAME", {70}, 2, {170}, 28),
            label("Vorname:", {P5}, 3, {60}),
            entry("VORNAME", {70}, 3, {170}, 28),
            label("Geb.-Name:", {P5}, 4, {60}),
            entry("GEB_NAME", {70}, 4, {170}, 28),
            label("Straße:", {P5}, 5, {60}),
            entry("STRASSE", {70}, 5, {170}, 28),
            label("PLZ/Ort:", {P5}, 6, {60}),
            entry("PLZ_ORT", {70}, 6, {170}, 28),
            label("Beruf:", {P5}, 7, {60}),
            entry("BERUF", {70}, 7, {170}, 28),
            label("geb/gest:", {P5}, 8, {60}),
            dated("GEB_DATUM", {70}, 8, {80}),
            dated("GESTORBEN", {70, 170, -80}, 8, {80}),
            label("Geburtsort:", {P5}, 9, {60}),
            entry("GEB_IN", {70}, 9, {170}, 28),
            label("Familienstand:", {P5}, 10, {60}),
            entry("FAMSTAND", {70}, 10, {80}, 9, true),
            label("Rel.:", {70, 80}, 10, {50}),
            entry("KONF", {200}, 10, {80}, 9),
            label("St-Ang.:", {300, -15}, 10, {50}),
            entry("STAATSAN", {300, 120, -80}, 10, {80}, 15),
            label("Strb-Ort:", {P5}, 11, {60}),
            entry("KZWO", {70}, 11, {30}, 1),
            // Place of death, certificate, grave, estate and pension office.
            entry("KZORT", {70, 30, 5}, 11, {30}, 1),
            button("~Kennz:", {70, 70}, 11, {40}),
            entry("VERST_KZ", {70, 170, -60}, 11, {60}, 5),
            entry("VERST_IN1", {250}, 11, {170}, 28),
            entry("VERST_IN2", {70}, 12, {170}, 28),
            entry("VERST_IN3", {250}, 12, {170}, 28),
            label("Tot/Urs/Obd:", {P5}, 13, {60}),
            entry("TOTENSCH", {70}, 13, {170}, 28),
            entry("TODESURS", {250}, 13, {110}, 28),
            label("Obd:", {250, 120, 5}, 13, {20}),
            entry("OBDUKT", {430, -10, -30}, 13, {30}, 20),
            label("Gruft/Reihgr:", {P5}, 14, {60}),
            entry("GRREIHE", {70}, 14, {120}, 20, true),
            label("Gesteck:", {200}, 14, {50, 30}),
            entry("SGESTECK", {300}, 14, {120}, 20),
            label("Dekoration:", {P5}, 15, {60}),
            entry("DEKO", {70}, 15, {120}, 20),
            label("Gärtner:", {200}, 15, {50, 30}),
            entry("GAERT", {300}, 15, {120}, 20),
            label("Testament:", {P5}, 16, {60}),
            entry("TESTAMENT", {70}, 16, {120}, 20),
            label("Nachlaß:", {200}, 16, {50, 30}),
            entry("NACHLASS", {300}, 16, {120}, 20),
            shortLabel("Kriegsr. j/n:", "Kriegsrente j/n", {P5}, 17, {60}),
            entry("KRIEGSRENT", {70}, 17, {30}, 1),
            label("Vers-Amt:", {200}, 17, {50, 30}),
            entry("VERSORGAMT", {300}, 17, {120}, 20),
            label("Autobus:", {P5}, 18, {60}),
            // Where the bus text's field would stand: it tells that the field serves the
            // crematorium row now.
            shortLabel("Bus-Text: bei KRE", "wird jetzt für KREmatorium gebraucht", {70}, 18, {120}),
            label("Bus-Zeit:", {200}, 18, {50, 30}),
            timed("BUSZEIT", {300}, 18, {60}, 10, LinkKind::Hour),
            // Coffee, letters and notice; the client; kind of funeral, crematorium, cemetery.
            shortLabel("Kaffee:", "Kaffeetrinken", {P5}, 19, {60}),
            entry("KAFFEE", {70}, 19, {120}, 20),
            shortLabel("Tr.-Briefe:", "Trauerbriefe", {200}, 19, {50, 30}),
            entry("TBRIEFE", {300}, 19, {120}, 20),
            label("WAZ:", {P5}, 20, {60}),
            // Starts a little right of the column, beside the two print buttons on its label.
            entry("WAZ", {80}, 20, {170, 170, -10}, 70),
            label("Anspr./Anrede:", {250}, 1, {60, 30}),
            entry("ANSP_ANR", {250, 170, -80}, 1, {80}, 10, true),
            entry("ANSP_NAME", {250}, 2, {170}, 28),
            entry("ANSP_VNAME", {250}, 3, {170}, 28),
            label("Verw.:", {250}, 4, {30}),
            entry("ANSP_BEZ", {250, 30}, 4, {120, 20}, 28),
            entry("ANSP_STR", {250}, 5, {170}, 28),
            entry("ANSP_ORT", {250}, 6, {170}, 28),
            label("Bank:", {250}, 7, {30}),
            entry("ANSP_BANKV", {250, 30}, 7, {120, 20}, 28),
            entry("ANSP_KTO", {250}, 8, {80}, 12),
            entry("ANSP_BLZ", {430, -80, -10}, 8, {80}, 10),
            label("Email:", {250}, 9, {30}),
            entry("ANSP_KTOI", {250, 30}, 9, {170, -30}, 28),
            shortLabel("Art E/F/S/A:", "Best.-Art (E/F/S/A)", {430}, 1, {60}),
            entry("BEST_ART", {490}, 1, {30}, 1, true),
            label("Üb.(ab Z/K):", {490, 30, 5}, 1, {60, 30}),
            entry("UEBERFRIED", {610}, 1, {170}, 28),
            button("KRE", {430}, 2, {30}),
            entry("BUSKOMM", {430, 30}, 2, {110}, 20),
            button("Friedhof", {610, -40}, 2, {40}),
            entry("BEIFRIED", {610}, 2, {170}, 28),
            // Decoration, services, mass and funeral, bearers, clothing, notes.
            label("Dekoration (Zelle/Kapelle/Grab/Korb):", {430}, 3, {170, 10}),
            entry("DEKO", {610}, 3, {170}, 20),
            label("Trauerfeier (Sarg/Urne/keine)(Orgel):", {430}, 4, {170, 10}),
            entry("KOMMBEERD1", {610}, 4, {170}, 28),
            label("Gemeinde - Messe/WGD:", {430}, 5, {170, 10}),
            entry("KOMMBEERD2", {610}, 5, {170}, 28),
            label("Messe in:", {430}, 5, {50}),
            entry("MESSEWO", {430}, 6, {120}, 28),
            entry("MESSETAG", {550}, 6, {60}, 20, true),
            label("am:", {610}, 6, {30}),
            dated("MESSEDAT", {610, 30}, 6, {80}, "MESSETAG"),
            timed("MESSEZEIT", {kFromRight + 75}, 6, {50}, 5, LinkKind::Time),
            label("Beerdigung am:", {430}, 7, {60, 30}),
            entry("BEERDTAG", {530}, 7, {80}, 20),
            label("am:", {610}, 7, {30}),
            dated("BEERD_DAT", {610, 30}, 7, {80}, "BEERDTAG"),
            timed("BEERD_ZEIT", {kFromRight + 75}, 7, {50}, 5, LinkKind::Time),
            label("Pastor / Prediger:", {430}, 8, {170, 10}),
            entry("PASTOR", {610}, 8, {170}, 28),
            label("Taxi:", {430}, 9, {50}),
            entry("TAXI", {490}, 9, {170, 120}, 50),
            label("Sargträger:", {430}, 10, {60, 30}),
            entry("SARGTRAE", {580}, 10, {30}, 2, true),
            label("Aufbahrung:", {610}, 10, {60, 30}),
            entry("KZOFFGE", {kFromRight + 75}, 10, {30}, 2),
            label("Eig.Bekl.:", {430}, 11, {60}),
            entry("BEKLEID", {490}, 11, {120}, 20),
            label("Schmuck:", {610}, 11, {60}),
        };
        // Ends with the column's frames at 780.
        Item ring = entry("RING", {610, 60}, 11, {110}, 20);
        ring.noColour = true;
        v.push_back(ring);
        Item notes{Kind::Notes, "NOTIZ", {430}, 16, {kFromRight + 450}, 0, LinkKind::Memo, true};
        notes.height = 120;
        v.push_back(notes);
        return v;
    }();
    return s;
}

double horizontal(const Layout& l, const Terms& t) {
    if (t[0] > kFromRight) return l.width() - l.across({t[0] - kFromRight});
    double sum = 0;
    for (int term : t) {
        if (term == 0) continue;
        sum += l.across({term});
    }
    return sum;
}

gui::PartArgs placed(CaseForm& f, const Item& s, gui::PresParams pp = {}) {
    // An item higher than a row (the notes) reaches over the rows above it as in the design,
    // however far apart the rows stand.
    const int spanned = s.height > 20 ? (s.height - 20) / 25 : 0;
    const double height = spanned > 0 ? f.layout.row(s.row - spanned) - f.layout.row(s.row) + f.layout.k(s.height - 25 * spanned)
                                      : f.layout.k(s.height);
    const Box b{horizontal(f.layout, s.x), double(f.layout.row(s.row)), horizontal(f.layout, s.w), height};
    gui::PartArgs a;
    a.parent = f.area;
    a.pos = pointOf(b);
    a.size = sizeOf(b);
    a.presParams = std::move(pp);
    return a;
}

// The data link of an entry: without an argument the text to show, with one the entry stored
// into the field of work area 1. A field with two entries (DEKO) takes the text of an entry
// only when it was edited since it was last shown, so that an edit made in either entry
// survives the write-back of both.
// True when the insurance letters (VV) or the order lines (AUFTR), where open, hold a row of
// the order.
bool hasRowsUnder(double number) {
    for (int area : {2, 3}) {
        table::Table* rows = table::areas().table(area);
        const std::string alias = upper(table::areas().alias(area));
        if (!rows || (alias != "VV" && alias != "AUFTR")) continue;
        const std::uint32_t saved = rows->recNo();
        bool found = false;
        for (rows->goTop(); !rows->eof() && !found; rows->skip(1))
            found = !rows->deleted() && rows->get("AUFTRNR").numOr(-1) == number;
        rows->goTo(saved);
        if (found) return true;
    }
    return false;
}

// The words the form shows before an entry: the last label on the entry's row ahead of it, without
// its colon (the field's name where the row has none).
std::string captionOf(std::string_view field) {
    std::string caption;
    int captionRow = -1;
    for (const Item& s : formItems()) {
        if (s.kind == Kind::Label) {
            caption = s.text;
            captionRow = s.row;
        } else if (s.kind == Kind::Entry && field == s.text) {
            if (captionRow != s.row) return std::string(field);
            while (!caption.empty() && (caption.back() == ':' || caption.back() == ' ')) caption.pop_back();
            return caption;
        }
    }
    return std::string(field);
}

Value linkOf(CaseForm& f, LinkKind kind, std::string field, bool twice) {
    auto lastShown = std::make_shared<std::string>();
    const std::string caption = kind == LinkKind::Date ? captionOf(field) : std::string();
    CaseForm* form = &f;
    return Value(makeBlock([form, kind, field, twice, lastShown, caption](std::span<Value> args) -> Value {
        table::Table* t = table::areas().table(1);
        if (!t) return Value();
        if (args.empty()) {
            *lastShown = shown(kind, t->get(field));
            return Value(*lastShown);
        }
        // An entry's text reaches the case only inside a store of the form, and only the form's
        // own record: reading an entry at any other time, wherever work area 1 stands, writes
        // nothing and says nothing.
        if (form->storing == 0 || t != form->shownTable || t->recNo() != form->shownRec) return t->get(field);
        if (twice && args[0].strOr() == *lastShown) return t->get(field);
        if (kind == LinkKind::OrderNumber) {
            // The number the case carries, written back unchanged, is no renumbering: a record
            // not numbered yet shows 000000 and keeps it without a word.
            const data::TypedOrder typed = data::parseTypedOrder(args[0].strOr());
            if (typed.valid() && typed.number == t->get(field).numOr(0)) return t->get(field);
        }
        Conversion c = converted(kind, args[0].strOr(), year(today()), caption);
        if (kind == LinkKind::OrderNumber && c.store) {
            const double n = c.value.num();
            const double old = t->get(field).numOr(0);
            const std::string notFree = n != old ? data::newOrderNumberRefusal(n) : std::string();
            if (!notFree.empty()) {
                // Another case's number, or one that letters or lines of a deleted case still carry.
                c.store = false;
                c.message = notFree == data::kOrderNumberTaken ? takenOrderNumberMessage(n)
                                                               : notFree + " Die Eingabe wird nicht übernommen.";
            } else if (n != old && old > 0 && hasRowsUnder(old)) {
                // Letters and lines would keep the old number and belong to no case.
                c.store = false;
                c.message = keptRowsMessage(old);
            }
        }
        if (!c.message.empty()) entryMessage(c.message);
        if (!c.store) return Value();
        t->put(field, c.value);
        // The form's own renumbering: the record shown carries the new number from now on.
        if (kind == LinkKind::OrderNumber) form->shownKey = c.value.num();
        return t->get(field);
    }));
}

// True for a field that two entries of the form are bound to.
bool boundTwice(std::string_view field) {
    return std::count_if(formItems().begin(), formItems().end(), [&](const Item& s) {
               return s.kind == Kind::Entry && field == s.text;
           }) > 1;
}

void highlightOnFocus(gui::Part& p) {
    p.setSlot(gui::SlotKind::SetInputFocus, [](const Value&, const Value&, gui::Part& self) { HILITESLE(self); });
}

// A field is left also while a routine the form started runs a window of its own: what the
// field's slot stores goes into the form's record, and the routine finds the work areas as it
// left them.
gui::Slot keepingAreas(gui::Slot stores) {
    return [stores = std::move(stores)](const Value& a, const Value& b, gui::Part& self) {
        expr::AreaKeeper keep;
        stores(a, b, self);
    };
}

// The focus loss of the date and time fields: the entry is stored at once under the record lock,
// with its save for the other offices, and shown as stored; a date also shows its weekday in its
// partner field (stored with the form's next save).
void writeBackOnLeave(CaseForm& f, gui::Sle& sle, const char* partner) {
    CaseForm* form = &f;
    const std::string partnerName = partner ? partner : "";
    sle.setSlot(gui::SlotKind::KillInputFocus, keepingAreas([form, partnerName](const Value&, const Value&, gui::Part& self) {
        DEHILITESLE(self);
        auto& field = static_cast<gui::Sle&>(self);
        storeAndTrack(*form, [&field] { field.getData(); });
        field.setData();
        if (!partnerName.empty()) {
            if (auto* day = dynamic_cast<gui::Sle*>(GUIOBJEKT(form->aEditControls, partnerName)))
                day->setData(cdow(ctod(field.editBuffer())));
        }
        if (table::Table* t = table::areas().table()) t->unlock(t->recNo());
    }));
}

void addEntry(CaseForm& f, const Item& s) {
    gui::PresParams pp;
    if (!s.noColour) pp.push_back({gui::pp::Background, Value(gui::clr::SysEntryBackground)});
    if (s.kind == Kind::Notes) {
        auto mle = gui::make<gui::Mle>(placed(f, s, pp));
        mle->dataLink = linkOf(f, s.link, s.text, false);
        mle->tabStop = true;
        highlightOnFocus(*mle);
        mle->setSlot(gui::SlotKind::KillInputFocus,
                     [](const Value&, const Value&, gui::Part& self) { DEHILITESLE(self); });
        mle->wordWrap = true;
        mle->horizScroll = false;
        mle->create();
        clock::pause(5);
        mle->setData();
        mle->cargo = Value(std::string(s.text));
        f.aEditControls.push_back(mle);
        return;
    }
    auto sle = gui::make<gui::Sle>(placed(f, s, pp));
    sle->bufferLength = s.len;
    // Every entry is a tab stop: Tab walks them in the form's reading order (setReadingOrder).
    sle->tabStop = true;
    highlightOnFocus(*sle);
    CaseForm* form = &f;
    if (std::string_view(s.text) == "KZWO")
        sle->setSlot(gui::SlotKind::KillInputFocus,
                     keepingAreas([form](const Value&, const Value&, gui::Part&) { placeOfDeathKindLeft(*form); }));
    else if (std::string_view(s.text) == "VERST_KZ")
        sle->setSlot(gui::SlotKind::KillInputFocus,
                     keepingAreas([form](const Value&, const Value&, gui::Part&) { lookUpPlaceOfDeath(*form, true); }));
    else if (s.leave == Leave::Plain)
        sle->setSlot(gui::SlotKind::KillInputFocus, [](const Value&, const Value&, gui::Part& self) { DEHILITESLE(self); });
    else
        writeBackOnLeave(f, *sle, s.partner);
    sle->dataLink = linkOf(f, s.link, s.text, boundTwice(s.text));
    sle->create();
    sle->setData();
    sle->cargo = Value(std::string(s.text));
    if (s.link == LinkKind::OrderNumber) {
        f.names[ID_SLE_PRIMKEY] = sle.get();
        sle->disable();
    }
    if (std::string_view(s.text) == "NAME") f.names[kNameFieldName] = sle.get();
    f.aEditControls.push_back(sle);
}

// The buttons between the fields: the spouse dialog and the client copy run as sub-dialogs of
// the save-and-act frame (the record stays locked until the next unlock); the lookups lock,
// fill entries and unlock by themselves.
void addButton(CaseForm& f, const Item& s) {
    auto b = gui::make<gui::PushButton>(placed(f, s), Value(std::string(s.text)));
    b->create();
    CaseForm* form = &f;
    const std::string caption = s.text;
    b->setSlot(gui::SlotKind::Activate, [form, caption](const Value&, const Value&, gui::Part& self) {
        CaseForm& c = *form;
        if (refusedInHistory(c)) return;
        if (c.noCase) {
            // Nothing to fill in before the first case is made.
            gui::msgBox(kNoCaseForCommand);
            self.enable();
            return;
        }
        auto toOrderNumber = [&c] {
            if (gui::Part* number = c.childFromName(ID_SLE_PRIMKEY)) gui::setFocus(number);
        };
        if (caption == "~EHE") {
            saveAndAct(c, Variant::D, &self, [&] {
                EHE(c.oDlg.get(), c.aEditControls, c.layout.nXehe(), c.layout.nYehe());
                toOrderNumber();
            });
        } else if (caption == "~ANSP") {
            saveAndAct(c, Variant::D, &self, [&] {
                ANSPRECH(c.aEditControls);
                toOrderNumber();
            });
        } else {
            // The lookups borrow the addresses' work area and leave every area as they found it.
            expr::AreaKeeper keep;
            if (caption == "~Kennz:") lookUpPlaceOfDeath(c, false);
            else if (caption == "KRE") lookUpCrematorium(c);
            else if (caption == "Friedhof") lookUpCemetery(c);
        }
    });
    f.buttons.push_back(b);
    f.byCaption[caption] = b.get();
}

}  // namespace

void addStatusEntry(CaseForm& f, const Box& b) {
    gui::PartArgs a;
    a.parent = f.area;
    a.pos = pointOf(b);
    a.size = sizeOf(b);
    a.presParams = {{gui::pp::Background, Value(gui::clr::SysEntryBackground)}};
    auto sle = gui::make<gui::Sle>(a);
    sle->bufferLength = 50;
    sle->tabStop = true;  // the last stop of the form's reading order
    highlightOnFocus(*sle);
    sle->setSlot(gui::SlotKind::KillInputFocus, [](const Value&, const Value&, gui::Part& self) { DEHILITESLE(self); });
    sle->dataLink = linkOf(f, LinkKind::Text, "STATUSTEXT", false);
    sle->create();
    sle->setData();
    sle->cargo = Value(std::string("STATUSTEXT"));
    f.aEditControls.push_back(sle);
}

namespace {

// Tab's way through the form, as the eye reads it: down the deceased's column and the client's
// beside it, across the rows of the place of death below them, down the two columns of the
// arrangements, then down the right-hand column to the notes and the status. A field bound twice
// (DEKO) is named once for each of its entries, in the order they were made.
const char* const kReadingOrder[] = {
    "AUFTRNR", "BERATER", "ANREDE", "NAME", "VORNAME", "GEB_NAME", "STRASSE", "PLZ_ORT", "BERUF", "GEB_DATUM",
    "GESTORBEN", "GEB_IN",
    "ANSP_TELP", "ANSP_ANR", "ANSP_NAME", "ANSP_VNAME", "ANSP_BEZ", "ANSP_STR", "ANSP_ORT", "ANSP_BANKV", "ANSP_KTO",
    "ANSP_BLZ", "ANSP_KTOI",
    "FAMSTAND", "KONF", "STAATSAN", "KZWO", "KZORT", "VERST_KZ", "VERST_IN1", "VERST_IN2", "VERST_IN3", "TOTENSCH",
    "TODESURS", "OBDUKT",
    "GRREIHE", "DEKO", "TESTAMENT", "KRIEGSRENT", "KAFFEE", "WAZ",
    "SGESTECK", "GAERT", "NACHLASS", "VERSORGAMT", "BUSZEIT", "TBRIEFE",
    "BEST_ART", "UEBERFRIED", "BUSKOMM", "BEIFRIED", "DEKO", "KOMMBEERD1", "KOMMBEERD2", "MESSEWO", "MESSETAG",
    "MESSEDAT", "MESSEZEIT", "BEERDTAG", "BEERD_DAT", "BEERD_ZEIT", "PASTOR", "TAXI", "SARGTRAE", "KZOFFGE", "BEKLEID",
    "RING", "NOTIZ", "STATUSTEXT",
};

}  // namespace

void setReadingOrder(CaseForm& f) {
    std::vector<gui::Part*> order;
    std::vector<bool> taken(f.aEditControls.size(), false);
    for (const char* name : kReadingOrder) {
        for (std::size_t i = 0; i < f.aEditControls.size(); ++i) {
            const Value& c = f.aEditControls[i]->cargo;
            if (taken[i] || !c.isString() || c.str() != name) continue;
            taken[i] = true;
            order.push_back(f.aEditControls[i].get());
            break;
        }
    }
    f.oDlg->setTabOrder(order);
}

void buildFields(CaseForm& f) {
    for (const Item& s : formItems()) {
        f.currentRow = f.layout.row(s.row);
        switch (s.kind) {
            case Kind::Label: {
                auto l = gui::make<gui::Static>(placed(f, s), gui::stype::Text, std::string(s.text),
                                                gui::opt::Right | gui::opt::VCenter);
                if (s.tip) l->setToolTip(s.tip);
                l->create();
                break;
            }
            case Kind::Entry:
            case Kind::Notes:
                addEntry(f, s);
                break;
            case Kind::Button:
                addButton(f, s);
                break;
        }
    }
}

}  // namespace qvrx::caseform
