#include "orders/dunningdialog.h"

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QString>
#include <QTextDocument>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "data/opener.h"
#include "orders/accountstatement.h"
#include "orders/batchcommon.h"
#include "masterdata/browsedialog.h"
#include "orders/dunningblocks.h"
#include "orders/dunningletters.h"
#include "orders/dunningprint.h"
#include "platform/core/amount.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/style.h"
#include "platform/gui/textfit.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "ui/dialog.h"
#include "ui/helpers.h"
#include "ui/modal.h"

namespace qvrx {

namespace gk = term::gkey;

namespace {

constexpr int kLetterArea = 19;
constexpr std::size_t kBlocks = 10;
constexpr const char* kTimes = "11.Times New Roman";
// The amount table's fixed pitch: its 46 columns fit the letter's column on every desktop.
constexpr const char* kTableCourier = "8.Courier New";

// The kinds by number 1 to 4: the name stored in MAHN_ART, the text template and the case's date.
struct Kind {
    const char* name;
    const char* templ;
    const char* dateField;
    const char* label;
};
constexpr std::array<Kind, 4> kKinds = {{
    {"ERINNERUNG", "ERINNER.txt", "ERINN_DAT", "Datum der Erinnerung:"},
    {"1. MAHNUNG", "MAHNUNG1.txt", "MAHN1_DAT", "Datum der 1. Mahnung:"},
    {"2. MAHNUNG", "MAHNUNG2.txt", "MAHN2_DAT", "Datum der 2. Mahnung:"},
    {"3. MAHNUNG", "MAHNUNG3.txt", "MAHN3_DAT", "Datum der 3. Mahnung:"},
}};

const Kind& kind(int n) { return kKinds[std::size_t(std::clamp(n, 1, 4) - 1)]; }

table::Table& cases() { return areaTable(1, "MAHNUNG"); }
std::string orderKey() { return str(cases().get("AUFTRNR").numOr(0), 6, 0); }
int shownKind() { return int(vars::get("nM").numOr(0)); }

// The dialog's design grid (origin at the lower left): the account statement and the letter's
// dates and buttons in the left column, the letter's blocks in the right one. At the smallest
// desktop the grid is one pixel a unit. The left column is at least kLeftW wide and as wide as
// the statement's columns up to its amounts (kStatementColumns) need in its font; the letter's
// column takes the rest up to kRightEdge.
constexpr int kLeftW = 450;
constexpr int kRightEdge = 780;
constexpr int kStatementColumns = 67;
// The statement pane's frame and its text's margins, in pixels.
constexpr int kStatementFrame = 14;

std::string statementCourier(long points) { return std::to_string(points) + ".Courier"; }
// The letter column's place at the smallest label size; the blocks' x and width follow the
// left column's width when the dialog is built.
constexpr int kLetterX = kLeftW + 15;
constexpr int kLetterW = kRightEdge - kLetterX;

// The writer, print and end buttons, one below the other right of the address, kept off the
// window's edge.
constexpr int kWayOutW = 60;
constexpr int kWayOutX = kRightEdge - kWayOutW - 10;

// A block field: its place on the design grid and whether it takes several lines.
struct BlockPlace {
    int x, y, w, h;
    bool multi;
    const char* variable;  // the memory variable of a multi-line field
};
constexpr std::array<BlockPlace, kBlocks> kPlaces = {{
    {kLetterX, 460, kWayOutX - 10 - kLetterX, 100, true, "oMle1"},       // address: four lines and the blank before the town
    {kLetterX, 435, kLetterW, 20, false, nullptr},  // place and date
    {kLetterX, 349, kLetterW, 81, true, "oMle2"},  // subject: three lines, the last one wraps
    {kLetterX, 324, kLetterW, 20, false, nullptr},
    {kLetterX, 256, kLetterW, 63, true, "oMle3"},
    // the amounts: the table's rows unwrapped, all of them in sight at 1024 x 768
    {kLetterX, 150, kLetterW, 101, true, "oMle4"},
    {kLetterX, 100, kLetterW, 45, true, "oMle5"},
    {kLetterX, 75, kLetterW, 20, false, nullptr},
    {kLetterX, 50, kLetterW, 20, false, nullptr},
    {kLetterX, 5, kLetterW, 40, true, "oMle6"},
}};

// The date rows from the top, the row of the payment period and fee below them.
constexpr int kFirstDateRow = 540;
constexpr int kRowStep = 25;
constexpr int kPeriodRow = kFirstDateRow - 5 * kRowStep;

class DunningDialog {
public:
    explicit DunningDialog(gui::Part* owner) : owner_(owner) {}
    bool run();

private:
    gui::PartArgs at(int x, int y, int w, int h) const { return gui::scaledArgs(&window_->drawingArea(), x, y, w, h); }
    void declareVariables();
    void startLetter();
    void build();
    void loop();
    void close();
    // `whole`: the label's whole text where it shows a shorter one (its tooltip).
    gui::Static* label(const char* text, int x, int y, int w, const char* whole = nullptr);
    gui::PushButton* button(const char* caption, int x, int y, std::function<void()> action);
    void dateRow(int row, const char* text, const char* field, int y);
    // The block's text, built anew when it is missing or of another kind.
    std::string block(std::size_t i);
    Value& element(std::size_t i) { return (*letter_.arr())[i - 1]; }
    std::string text(std::size_t i) { return element(i).isString() ? element(i).str() : std::string(); }
    void showAmounts(const std::string& amounts);
    void setMode(const char* mode);
    // The letter's fields into the letter array; false when a period or fee typed there was refused
    // (said, and the one in force shown again).
    bool writeBack();
    void periodLeft();
    void feeLeft();
    void print(bool html);
    void help(double w, double h);
    // The letter's entries as they stand (the blocks, the period, the fee).
    std::vector<std::string> entries() const;
    // The letter as shown now counts as stored: what a way out compares with.
    void markStored();
    // A way out of the letter with edits not stored: "Änderungen speichern?" Yes stores the
    // letter, No leaves it as stored; false for Cancel (the dialog stays as it is).
    bool settleLetter();

    gui::Part* owner_;
    PrivateScope scope_;
    int previousArea_ = 1;
    std::string mode_ = "B";
    Value letter_ = Value::array(ArrayData(kBlocks + 1));
    std::shared_ptr<AKDialog> window_;
    std::shared_ptr<gui::Sle> period_, fee_;
    std::array<std::shared_ptr<gui::Part>, kBlocks> fields_;
    std::weak_ptr<gui::Part> focusBefore_;
    bool focusTaken_ = false;
    // The intro was built from the template in this pass: a missing template has been said.
    bool introBuilt_ = false;
    // The entries as shown or last stored, to tell an edited letter, and the period and fee in
    // force then: an edited letter given up gives up a period or fee left by Tab too.
    std::vector<std::string> stored_;
    Value storedPeriod_, storedFee_;
    // A close the dialog posts itself ("Vorschau", a way out already settled) is not asked about.
    bool settled_ = false;
};

std::string fieldText(gui::Part* p) {
    if (auto* m = dynamic_cast<gui::Mle*>(p)) return m->editBuffer();
    if (auto* s = dynamic_cast<gui::Sle*>(p)) return s->editBuffer();
    return {};
}

void showText(gui::Part* p, const std::string& t) {
    if (auto* m = dynamic_cast<gui::Mle*>(p)) m->setData(t);
    else if (auto* s = dynamic_cast<gui::Sle*>(p)) s->setData(t);
}

// Why a typed payment period is refused ("" when it is taken): the whole-number reader's refusal,
// or a period before today or wider than the field's two places.
std::string periodRefusal(const std::string& typed) {
    constexpr const char* kLabel = "Zahlungsfrist/Tage";
    if (std::string why = numberFieldRefusal(kLabel, typed, 2, 0); !why.empty()) return why;
    if (readTypedWholeNumber(typed).value < 0)
        return std::string("Im Feld \"") + kLabel + "\": \"" + allTrim(typed) +
               "\" ist keine Frist. Die Zahlungsfrist zählt die Tage ab heute: 0 bis 99.";
    return {};
}

std::string feeText() {
    const double fee = vars::get("nMahnGeb").numOr(0);
    if (fee == 0) return std::string();
    // A fee wider than the field's five places is shown with all its digits.
    const std::string shown = str(fee, 5, 2);
    return shown.find('*') == std::string::npos ? shown : allTrim(str(fee, 16, 2));
}

void DunningDialog::declareVariables() {
    // The variables the blocks, the amount table, the print and the templates read by name.
    scope_.declare("nM", Value(1));
    scope_.declare("nFrist", Value(10));
    scope_.declare("nMahnGeb", Value(0.0));
    scope_.declare("nMahnGebNorm", Value(5.0));
    scope_.declare("cString", Value(std::string()));
    scope_.declare("CRLF", Value(std::string("\r\n")));
    for (const char* sum : {"nVSum", "nASum", "nGSum", "nSumme", "nSummeI", "nSummeII"}) scope_.declare(sum, Value(0.0));
    scope_.declare("cAufP", Value(orderKey()));
    for (const char* part : {"oSle1D", "oSle2D", "oSle3D", "oSle4D", "oSle5D", "oSle6D", "oSle7D", "oMle", "oMle1", "oMle2",
                             "oMle3", "oMle4", "oMle5", "oMle6"})
        scope_.declare(part);
}

void DunningDialog::startLetter() {
    // The order's last stored letter, the one appended last among its records, gives the kind
    // and the texts to start from.
    table::areas().select(kLetterArea);
    DBAUFMACHEN("Mahnung", "xMahnung", "S");
    table::Table& t = areaTable(kLetterArea, "MAHNUNG");
    const Value key(orderKey());
    const double order = cases().get("AUFTRNR").numOr(0);
    t.seek(key, false);
    while (!t.eof() && t.get("AUFTRNR").numOr(0) == order) {
        t.skip(1);
        if (t.eof() || t.get("AUFTRNR").numOr(0) != order) {
            t.skip(-1);
            break;
        }
    }
    if (!t.eof() && t.get("AUFTRNR").numOr(0) == order) {
        const std::string art = t.get("MAHN_ART").strOr();
        for (int n = 1; n <= 4; ++n)
            if (art == kKinds[std::size_t(n - 1)].name) vars::set("nM", Value(n));
        for (std::size_t i = 1; i <= kBlocks; ++i) element(i) = Value(t.get(int(i + 2)).strOr());
    }
    element(kBlocks + 1) = Value(shownKind());
}

gui::Static* DunningDialog::label(const char* text, int x, int y, int w, const char* whole) {
    auto l = gui::make<gui::Static>(at(x, y, w, 20), gui::stype::Text, text, gui::opt::Right | gui::opt::VCenter);
    if (whole) l->setToolTip(whole);
    l->create();
    return l.get();
}

gui::PushButton* DunningDialog::button(const char* caption, int x, int y, std::function<void()> action) {
    auto b = gui::make<gui::PushButton>(at(x, y, 60, 20), Value(caption));
    b->create();
    b->setSlot(gui::SlotKind::Activate, [action = std::move(action)](const Value&, const Value&, gui::Part&) { action(); });
    return b.get();
}

void DunningDialog::dateRow(int row, const char* text, const char* field, int y) {
    // "Datum der ..." does not fit beside the date in the dialog font of the smallest desktop:
    // the label names the date, the whole text is its tooltip.
    const std::string_view whole = text, lead = "Datum der ";
    const std::string shown(whole.starts_with(lead) ? whole.substr(lead.size()) : whole);
    label(shown.c_str(), 5, y, 110, text);
    // Wide enough for the whole date in the letter's font.
    auto d = gui::make<gui::Sle>(at(120, y, 80, 20));
    d->cargo = Value(field);
    d->essential = true;
    d->setPresParam({{gui::pp::Font, Value(kTimes)}, {gui::pp::Background, Value(gui::clr::SysEntryBackground)}});
    d->dataLink = Value(makeBlock([f = std::string(field)](std::span<Value>) -> Value {
        const Value v = cases().get(f);
        return Value(dtoc(v.isDate() ? v.date() : Date{}));
    }));
    d->create();
    d->setEditable(false);
    d->setData();
    vars::set("oSle" + std::to_string(row) + "D", batch::partValue(d.get()));
}

std::string DunningDialog::block(std::size_t i) {
    const Kind& k = kind(shownKind());
    switch (i) {
    case 1: return ADRESSE();
    case 2: return routines::call("ORTDATUM").strOr();
    case 3: return BETREFF(k.name);
    case 4: return SEHRGEEHRTE();
    case 5:
        introBuilt_ = true;
        return VORTEXT(k.templ);
    case 6: return TABELLE(mode_, text(5));
    case 7: return NACHTEXT(k.templ, !introBuilt_);
    case 8: return MFG();
    case 9: return UNTERSCHRIFT();
    default: return ANLAGEN(shownKind());
    }
}

// Whether the amount block stands whole in its field in the font: every row unwrapped within the
// field's width and every row within its height, inside the field's frame and text margins (the
// readability check's measure, with its two pixels of rounding).
bool amountsWhole(const gui::Part& field, const std::string& amounts, const char* font) {
    const auto* e = qobject_cast<const QPlainTextEdit*>(field.widget());
    if (!e) return true;
    constexpr int kRounding = 2;
    const int inner = 2 * e->frameWidth() + 2 * int(e->document()->documentMargin()) - kRounding;
    const QFontMetrics fm(gui::fontFromCompound(font));
    int widest = 0, rows = 0;
    for (const QString& line : QString::fromStdString(amounts).remove('\r').split('\n')) {
        widest = std::max(widest, fm.horizontalAdvance(line));
        ++rows;
    }
    return widest + inner <= e->width() && rows * fm.lineSpacing() + inner <= e->height();
}

void DunningDialog::showAmounts(const std::string& amounts) {
    // A table of several lines needs the fixed pitch to stay in its columns.
    auto* f = fields_[5].get();
    const char* font = amounts.find('\n') != std::string::npos ? kTableCourier : kTimes;
    f->setPresParam({{gui::pp::Font, Value(font)}});
    showText(f, amounts);
    // The amounts are read whole where the desktop gives the letter's column the room (the table
    // from 1024 x 768 on, the single amount everywhere); on a smaller one the table scrolls
    // sideways and down with its bars, as the statement does, and the dialog checks do not hold
    // it to standing whole.
    f->essential = amountsWhole(*f, amounts, font);
}

void DunningDialog::setMode(const char* mode) {
    mode_ = mode;
    // The intro's wording is turned from the text as edited on screen, not the one built last.
    element(5) = Value(fieldText(fields_[4].get()));
    element(6) = Value(TABELLE(mode_, text(5)));
    showAmounts(text(6));
}

void DunningDialog::build() {
    const table::Table& c = cases();
    gui::PartArgs w;
    w.owner = owner_;
    w.pos = {5, int(30 * gui::scaleY())};
    w.size = {int(790 * gui::scaleX()), int(570 * gui::scaleY())};
    w.visible = false;
    window_ = AKDIALOG(w);
    window_->taskList = true;
    window_->title = "Mahnungen zum Auftrag " + orderKey() + "  /  Sterbefall: " + rTrim(c.get("VORNAME").strOr()) + " " +
                     rTrim(c.get("NAME").strOr());
    window_->maxButton = false;
    window_->border = 10;
    window_->create();
    window_->drawingArea().setPresParam({{gui::pp::Background, Value(gui::rgbNumber(255, 255, 200))}});

    dateRow(1, "Datum der Abrechnung:", "ABR_DATUM", kFirstDateRow);
    for (int n = 1; n <= 4; ++n) {
        const int y = kFirstDateRow - kRowStep * n;
        dateRow(n + 1, kKinds[std::size_t(n - 1)].label, kKinds[std::size_t(n - 1)].dateField, y);
        // The third dunning level is shown only as the kind stored last; there is no switching to it.
        if (n < 4)
            button("Vorschau", 210, y, [this, n] {
                // Another letter takes this one's place: an edited one is asked about first, as
                // on every way out; Cancel stays with it.
                if (!settleLetter()) return;
                vars::set("nM", Value(n));
                settled_ = true;
                gui::postEvent(gui::ev::Close, {}, {}, window_.get());
            });
    }
    // The statement is worked out once per call, again only when it came back empty.
    if (vars::get("cString").strOr().empty()) vars::set("cString", Value(MAHNTAB2()));
    const std::string statementText = rTrim(vars::get("cString").strOr());
    // The statement stands whole, the header's column of the last print and the rows' last-print
    // amounts with their "<-" included: in the size of the dialog's labels where its widest line
    // fits the pane (a vertical scroll bar kept free), otherwise in the largest size down to the
    // smallest readable one that fits. Where not even that fits (the smallest desktop), it keeps
    // the labels' size and scrolls sideways, its columns up to the amounts in sight.
    const double labelPoints = gui::shownPoints(*label("Zahlungsfrist/Tage:", 5, kPeriodRow, 110));
    const long labelSize = labelPoints > 0 ? std::lround(labelPoints) : 8L;
    const int statementRoom = gui::sx(kLeftW) - kStatementFrame - gui::scrollBarPixels();
    long statementPoints = labelSize;
    while (statementPoints > gui::kSmallestReadablePoints &&
           statementPixels(statementCourier(statementPoints), statementText) > statementRoom)
        --statementPoints;
    const bool statementWhole = statementPixels(statementCourier(statementPoints), statementText) <= statementRoom;
    if (!statementWhole) statementPoints = labelSize;
    const std::string statementFont = statementCourier(statementPoints);
    // The statement's columns up to its amounts, with the field's frame and margins, in units of
    // the design grid; the letter's column moves right by what the statement needs beyond kLeftW.
    const int amountsPixels = gui::textPixels(statementFont, std::string(kStatementColumns, '0')) + kStatementFrame;
    const int leftW = std::max(kLeftW, int(std::ceil(amountsPixels / std::max(0.1, gui::scaleX()))));
    const int shift = leftW - kLeftW;
    period_ = gui::make<gui::Sle>(at(120, kPeriodRow, 40, 20));
    period_->cargo = Value("Zahlungsfrist/Tage:");
    period_->setPresParam({{gui::pp::Font, Value(kTimes)}, {gui::pp::Background, Value(gui::clr::SysEntryBackground)}});
    period_->dataLink = Value(makeBlock([](std::span<Value> args) -> Value {
        if (!args.empty()) {
            // The period is read as every typed whole number is, and counts days from today on:
            // a refused one is said, and the period before it stays.
            const std::string typed = args[0].strOr();
            if (const std::string why = periodRefusal(typed); !why.empty())
                gui::msgBox(why, "Ungültige Eingabe");
            else
                vars::set("nFrist", Value(readTypedWholeNumber(typed).value));
        }
        return Value(str(vars::get("nFrist").numOr(0), 2));
    }));
    period_->create();
    period_->setData();
    period_->setSlot(gui::SlotKind::KillInputFocus, [this](const Value&, const Value&, gui::Part&) { periodLeft(); });
    vars::set("oSle6D", batch::partValue(period_.get()));

    // A reminder carries no fee.
    if (shownKind() == 1) vars::set("nMahnGeb", Value(0.0));
    label("Mahngebühr/EUR:", 170, kPeriodRow, 105);
    fee_ = gui::make<gui::Sle>(at(280, kPeriodRow, 50, 20));
    fee_->cargo = Value("Mahngebühr/EUR:");
    fee_->setPresParam({{gui::pp::Font, Value(kTimes)}, {gui::pp::Background, Value(gui::clr::SysEntryBackground)}});
    fee_->dataLink = Value(makeBlock([](std::span<Value> args) -> Value {
        if (!args.empty()) {
            // The fee is read as every typed amount is; one the reader refuses is said, and the
            // fee before it stays.
            const std::string typed = args[0].strOr();
            const TypedAmount fee = readTypedAmount(typed);
            if (fee.refused())
                gui::msgBox("Im Feld \"Mahngebühr/EUR\": " + amountRefusal(typed), "Ungültige Eingabe");
            else
                vars::set("nMahnGeb", Value(fee.value));
        }
        return Value(feeText());
    }));
    fee_->create();
    fee_->setData();
    fee_->setSlot(gui::SlotKind::KillInputFocus, [this](const Value&, const Value&, gui::Part&) { feeLeft(); });
    vars::set("oSle7D", batch::partValue(fee_.get()));

    button("Tabelle", 285, kFirstDateRow - 3 * kRowStep, [this] { setMode("T"); });
    button("Betrag", 285, kFirstDateRow - 4 * kRowStep, [this] { setMode("B"); });
    button("~Hilfe", 285, kFirstDateRow, [this] { help(680 * ui_detail::numberVar("nV", 1), 460 * ui_detail::numberVar("nV", 1)); });
    button("~Writer", kWayOutX, kFirstDateRow, [this] { print(true); });
    button("~Druck", kWayOutX, kFirstDateRow - kRowStep, [this] { print(false); });
    button("~Ende", kWayOutX, kFirstDateRow - 2 * kRowStep, [this] { gui::postKey(gk::Esc, window_.get()); });

    auto statement = gui::make<gui::Mle>(at(5, 5, leftW, kPeriodRow - 15));
    // Each line of the statement on one row, as in the order controls: wider lines scroll
    // sideways instead of breaking in two.
    statement->wordWrap = false;
    statement->horizScroll = true;
    statement->cargo = Value("cString");
    // Where the statement stands whole, the dialog is opened for it as for the letter: the
    // dialog checks hold it to being in sight.
    statement->essential = statementWhole;
    statement->setPresParam({{gui::pp::Font, Value(statementFont)}, {gui::pp::Background, Value(gui::clr::SysEntryBackground)}});
    statement->create();
    statement->setData(statementText);
    vars::set("oMle", batch::partValue(statement.get()));

    const int shown = shownKind();
    introBuilt_ = false;
    const bool sameKind = element(kBlocks + 1).numOr(0) == shown;
    for (std::size_t i = 1; i <= kBlocks; ++i) {
        const BlockPlace& p = kPlaces[i - 1];
        // An amount block stored or built while the order could not be read is read again.
        const bool missing = !element(i).isString() || element(i).str().empty() || !sameKind ||
                             (i == 6 && statementNotRead(element(i).str()));
        // Block 6 is worked out after the intro field exists: the amount function may turn its
        // wording to the mode there.
        if (missing && i != 6) element(i) = Value(block(i));
        std::shared_ptr<gui::Part> f;
        const int x = p.x + shift, w = p.w - shift;
        if (p.multi) {
            auto m = gui::make<gui::Mle>(at(x, p.y, w, p.h));
            // The amount table's rows stand unwrapped, each on its row; the other blocks wrap.
            m->horizScroll = i == 6;
            if (i == 6) m->wordWrap = false;
            // The intro and closing texts come from the office's templates, of any length: a
            // longer one scrolls, its scroll bar showing that the letter goes on.
            m->officeText = i == 5 || i == 7;
            f = m;
        } else {
            f = gui::make<gui::Sle>(at(x, p.y, w, p.h));
        }
        f->cargo = Value("Block" + std::to_string(i));
        // Every line of the letter is to be read without scrolling, or, for the template's texts,
        // reached by the scroll bar they show.
        f->essential = true;
        f->setPresParam({{gui::pp::Font, Value(kTimes)}, {gui::pp::Background, Value(gui::clr::SysEntryBackground)}});
        f->create();
        fields_[i - 1] = f;
        if (p.variable) vars::set(p.variable, batch::partValue(f.get()));
        if (i == 6) {
            if (missing) element(6) = Value(block(6));
            showAmounts(text(6));
        } else {
            showText(f.get(), rTrim(text(i)));
        }
    }
    element(kBlocks + 1) = Value(shown);

    window_->setModalState(2);
    window_->show();
    if (!focusTaken_) {
        focusTaken_ = true;
        if (gui::Part* before = gui::focusPart()) focusBefore_ = before->shared_from_this();
    }
    gui::setFocus(window_.get());
}

void DunningDialog::help(double w, double h) {
    MODALDIALOG(ui_detail::textVar("cDatver", "") + "f1_MA.dbf", "Bedienungshinweise", window_.get(), w, h);
}

bool DunningDialog::writeBack() {
    // A period or fee typed and not yet left (a way out, a print by its access letter) is taken as
    // leaving its field takes it: the period moves the due date, the fee rebuilds the amount block
    // and switches it to the table. Each only when it changed, so that an edited amount block or
    // closing text is not built anew for nothing. A refused entry is said and replaced by the one
    // in force, as on leaving the field; the way out then stops, so that the clerk sees what the
    // letter would demand before it is stored or printed.
    bool taken = true;
    const std::string period = period_->editBuffer();
    if (allTrim(period) != allTrim(str(vars::get("nFrist").numOr(0), 2))) {
        taken = periodRefusal(period).empty();
        periodLeft();
    }
    const std::string fee = fee_->editBuffer();
    if (allTrim(fee) != allTrim(feeText())) {
        const TypedAmount typed = readTypedAmount(fee);
        if (typed.refused()) {
            taken = false;
            feeLeft();
        } else if (typed.value != vars::get("nMahnGeb").numOr(0)) {
            feeLeft();
        } else {
            fee_->setData();  // the same fee typed another way: shown as it is in force
        }
    }
    period_->getData();
    fee_->getData();
    for (std::size_t i = 1; i <= kBlocks; ++i) element(i) = Value(fieldText(fields_[i - 1].get()));
    return taken;
}

void DunningDialog::periodLeft() {
    // The due date moves with the period; the rest of the closing text stays as edited.
    element(7) = Value(fieldText(fields_[6].get()));
    period_->getData();
    // A refused period shows the one still in force.
    period_->setData();
    const std::string due = dtoc(addDays(today(), std::int64_t(vars::get("nFrist").numOr(0))));
    element(7) = Value(DATUMERSETZEN(text(7), due));
    showText(fields_[6].get(), text(7));
}

void DunningDialog::feeLeft() {
    fee_->getData();
    fee_->setData();
    // A fee shows in the table only.
    if (vars::get("nMahnGeb").numOr(0) > 0) mode_ = "T";
    setMode(mode_ == "T" ? "T" : "B");
}

void DunningDialog::print(bool html) {
    if (!writeBack()) return;
    // Amounts not read when the block was built: read again now. Read, they stand in the letter
    // for the clerk to see before it goes out; still not read, nothing is printed or stored.
    if (statementNotRead(text(6))) {
        element(6) = Value(TABELLE(mode_, text(5)));
        showAmounts(text(6));
        if (!statementNotRead(text(6))) {
            gui::msgBox("Die Beträge des Auftrags wurden jetzt gelesen und stehen in der Mahnung. Bitte prüfen und "
                        "dann noch einmal „Druck“ wählen.",
                        "Mahnung nicht gedruckt");
            return;
        }
        MAHNDRUCK(letter_);  // says why it prints nothing
        return;
    }
    if (html) MAHNDRUCK(letter_, {}, 7, 5, "c:\\xotr\\dHTML.mahn");
    else MAHNDRUCK(letter_);
    MAHNUNGSPEICHERN(letter_, kind(int(element(kBlocks + 1).numOr(1))).name);
    markStored();
}

std::vector<std::string> DunningDialog::entries() const {
    std::vector<std::string> out;
    for (const auto& f : fields_) out.push_back(fieldText(f.get()));
    out.push_back(period_ ? period_->editBuffer() : std::string());
    out.push_back(fee_ ? fee_->editBuffer() : std::string());
    return out;
}

bool DunningDialog::settleLetter() {
    if (entries() == stored_) return true;
    const int answer = gui::confirmBox(&window_->drawingArea(), "Änderungen speichern?", "Mahnung beenden",
                                       gui::mb::YesNoCancel, gui::mb::Question);
    if (answer == gui::mb::ResYes) {
        if (!writeBack()) return false;
        MAHNUNGSPEICHERN(letter_, kind(int(element(kBlocks + 1).numOr(1))).name);
        markStored();
        return true;
    }
    if (answer != gui::mb::ResNo) return false;
    // Given up: the letter opened next demands the period and fee in force before the edits.
    vars::set("nFrist", storedPeriod_);
    vars::set("nMahnGeb", storedFee_);
    return true;
}

void DunningDialog::markStored() {
    stored_ = entries();
    storedPeriod_ = vars::get("nFrist");
    storedFee_ = vars::get("nMahnGeb");
}

void DunningDialog::loop() {
    // What the letter shows now is what a way out compares with.
    markStored();
    settled_ = false;
    for (;;) {
        gui::Event e = gui::nextEvent();
        gui::Part* target = gui::targetOf(e);
        if (e.isKey()) {
            const int k = e.key();
            if (k == gk::Enter) {
                if (target) gui::postEvent(gui::ev::Activate, {}, {}, target);
            } else if (k == gk::Esc || k == gk::fn(10)) {
                // Esc, F10 and "~Ende": an edited letter is asked about first.
                if (!settleLetter()) continue;
                settled_ = true;
                vars::set("nM", Value(0));
                gui::postEvent(gui::ev::Close, {}, {}, window_.get());
            } else if (k == gk::fn(1)) {
                help(680 * gui::scaleX(), 460 * gui::scaleY());
            }
        }
        // The close box opens the letter again from what is stored: an edited one is asked
        // about first, so that the edits are stored or given up knowingly.
        if (e.code == gui::ev::Close && target == window_.get() && !settled_ && !settleLetter()) continue;
        gui::dispatch(e);
        if (e.code == gui::ev::Close && target == window_.get()) break;
    }
}

void DunningDialog::close() {
    // Every way out has settled the letter before: stored on Yes and by a print, given up on No
    // (a period or fee typed and dropped is taken nowhere).
    window_->setModalState(1);
    window_->destroy();
    window_.reset();
}

bool DunningDialog::run() {
    previousArea_ = table::areas().selected();
    declareVariables();
    startLetter();
    while (shownKind() > 0) {
        try {
            build();
            loop();
        } catch (...) {
            // A dialog left by an error does not stay modal.
            if (window_ && window_->isCreated()) {
                window_->setModalState(1);
                window_->destroy();
            }
            throw;
        }
        close();
        if (shownKind() > 0) {
            // The kind's stored letter, or a fresh one when the order has none stored at all.
            areaTable(kLetterArea, "MAHNUNG").seek(Value(orderKey()), false);
            MAHNUNGLESEN(letter_, kind(shownKind()).name, shownKind());
        }
    }
    if (auto before = focusBefore_.lock()) gui::setFocus(before.get());
    if (table::Table* t = table::areas().table()) t->commit();
    table::areas().select(previousArea_);
    return true;
}

}  // namespace

bool MAHNUNG(gui::Part* oDlg) { return DunningDialog(oDlg).run(); }

void registerDunningDialogRoutines() {
    routines::add("MAHNUNG", [](Args& a) -> Value { return Value(MAHNUNG(ownerArgument(a[0]))); },
                  RoutineInfo{.maxArgs = 1, .resultType = 'L'});
}

}  // namespace qvrx
