/*
 * Builds two modal entry windows, runs each until it is closed and hands back what was entered.
 * MODALDIALOG is, depending on its width, a one-line prompt or an editor for a text file;
 * MODALDIALOGA shows up to seven value lines and, on request, three date lines. Both follow the
 * same path: remember the focus, scale the layout to the desktop, create window and controls, show
 * the window modally, handle events in a loop, then close it and give the focus back. Button
 * handlers, data links and the loop work on the same text or array, so the order of storing and
 * closing matters.
 */
#include "ui/modal.h"

#include <memory>

#include "platform/core/codepage.h"
#include "platform/core/error.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/core/typeddate.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/controls.h"
#include "platform/gui/msgbox.h"
#include "platform/os/files.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "ui/dialog.h"
#include "ui/modalframe.h"

namespace qvrx {

namespace gk = term::gkey;

namespace {

// The layout's scale: design values for 800 pixels of desktop width.
struct Scale {
    // A desktop of 1600 pixels gives the factor 2, so s(12) is 24. The result is cut to whole
    // pixels, not rounded.
    double nV = gui::desktop().currentSize().w / 800.0;
    int operator()(double v) const { return int(v * nV); }
};

void attachHighlight(gui::Part& p) {
    // The handlers use the part passed to them and capture nothing, so they keep no reference to
    // the field alive.
    p.setSlot(gui::SlotKind::SetInputFocus, [](const Value&, const Value&, gui::Part& self) { HILITESLE(self); });
    p.setSlot(gui::SlotKind::KillInputFocus, [](const Value&, const Value&, gui::Part& self) { DEHILITESLE(self); });
}

// A get/set block over a text held by the dialog: reading gives it without trailing blanks.
Value textLink(std::shared_ptr<std::string> target) {
    // The block shares ownership of the text, so a control that still holds the link never points
    // at a text that is gone. Trimming applies to the returned copy; the stored text keeps its
    // blanks.
    return Value(makeBlock([target](std::span<Value> args) -> Value {
        if (!args.empty()) *target = args[0].strOr();
        return Value(rTrim(*target));
    }));
}

// Pick-list entry of a case: "000123 - Vorname Name".
std::string pickEntry(table::Table& t) {
    // The dash after the number is what numberPart cuts at, so both must change together.
    return strZero(t.get("AUFTRNR").numOr(0), 6) + " - " + rTrim(t.get("VORNAME").strOr()) + " " +
           rTrim(t.get("NAME").strOr());
}

// The number part of a pick-list entry: the text before the first "-", leading blanks removed.
std::string numberPart(const std::string& entry) {
    // The first dash counts, so a hyphen in a name does no harm. "000123 - Anna" gives "000123 "
    // with the blank before the dash; an entry without a dash comes back whole.
    const auto dash = entry.find('-');
    return lTrim(dash == std::string::npos ? entry : entry.substr(0, dash));
}

// The newest records of the current table, physically last first, at most 31; afterwards
// order 1 controls and the record is the one it was.
std::vector<std::string> newestRecords() {
    std::vector<std::string> entries;
    table::Table* t = table::areas().table();
    if (!t) return entries;
    // Notifications are held back while the record pointer travels, so that observers of the table
    // do not follow every step. They must be resumed on the way out.
    t->suspendNotifications();
    const auto recno = t->recNo();
    // Order 0 is the physical order, in which the last record is the one added last.
    t->setOrder(0);
    t->goBottom();
    // The size is tested before the entry is added, so 30 entries still admit one more and 31 is
    // the limit. An empty table ends the loop at once.
    while (!t->bof() && !t->eof() && entries.size() <= 30) {
        entries.push_back(pickEntry(*t));
        t->skip(-1);
    }
    if (t->orderCount() >= 1) t->setOrder(1);
    // The record is restored after the order has been switched, and before notifications resume,
    // so that observers find the old record again.
    t->goTo(recno);
    t->resumeNotifications();
    return entries;
}

bool isKey(const gui::Event& e, int key) { return e.isKey() && e.key() == key; }

}  // namespace

// ---- MODALDIALOG -------------------------------------------------------------------------------

std::string MODALDIALOG(const std::string& cStringIn, const std::string& cTitle, gui::Part* oParent, double nXsize,
                        double nYsize, std::optional<Value> aLabels, std::optional<std::string> cFontIn) {
    RoutineFrame frame("MODALDIALOG");
    // Focus, kept path, scale and mode, font.
    gui::Part* saved = gui::focusPart();
    // The shared text starts as the argument and is replaced by the file's contents in text mode,
    // so the path needed for saving is kept separately.
    const std::string keptPath = cStringIn;
    // The data link, the OK handler and the event loop all write to this one text, and the return
    // value is read from it.
    auto cString = std::make_shared<std::string>(cStringIn);
    const Scale s;
    const int xsize = int(nXsize);
    const int ysize = int(nYsize);
    // The width is compared in real pixels with a scaled limit: 450 on a desktop 800 wide, 900 on
    // one 1600 wide. A caller who wants the editor must therefore pass a width that is already
    // scaled.
    auto promptMode = [&] { return xsize < s(450); };
    const bool prompt = promptMode();
    const std::string cFont = cFontIn.value_or("10.Times New Roman");

    // Placement over the owner's drawing area; a narrow owner counts as 100 wider than the window.
    gui::Size area = ui_detail::ownerAreaSize(oParent);
    // With an owner 300 wide and a window 400 wide the area becomes 500, which leaves 50 on the
    // left instead of a negative position.
    if (area.w < xsize) area.w = xsize + 100;
    // Positions count from the bottom, so the added s(20) lifts the window by half of it above the
    // exact middle: (600 - 200 + 20) / 2 = 210 at scale 1.
    const gui::Point pos{(area.w - xsize) / 2, (area.h - ysize + s(20)) / 2};

    // The window.
    std::string title = cTitle;
    if (upper(cStringIn).find(".DBF") != std::string::npos) title += kDruckHinweis;
    auto win = modalWindow(oParent, pos, {xsize, ysize}, title);
    gui::DrawingArea& da = win->drawingArea();
    const int W = da.currentSize().w;
    const int H = da.currentSize().h;

    // Which of these pointers are set tells the event loop what the window contains: the field in
    // prompt mode, the list only with it, the editor only in text mode.
    std::shared_ptr<gui::ListBox> list;
    std::shared_ptr<gui::Sle> sle;
    std::shared_ptr<gui::Mle> mle;
    if (prompt) {
        // Three cases: no labels argument shows the pick list, an array shows its lines, and a
        // value that is not an array shows the title as a question.
        if (!aLabels) {
            // Pick list of the newest records.
            list = gui::make<gui::ListBox>(partArgsAt(&da, {s(12), s(84)}, {W - s(20), H - s(120)}));
            list->tabStop = true;
            list->create();
            for (const auto& e : newestRecords()) list->addItem(e);
            // Marking the first entry does not fill the field; that waits for a click or an arrow
            // key.
            if (list->numItems() > 0) list->markItem(1);
        } else if (aLabels->isArray()) {
            // Label lines, placed from the outer height.
            for (std::size_t i = 1; i <= aLabels->arrayLen(); ++i) {
                // Only the offset from the top is scaled, as nYsize already counts in pixels: at
                // scale 2 and a height of 400 the first line stands at 400 - 75 * 2 = 250.
                const int y = int(nYsize - (50 + 25 * double(i)) * s.nV);
                gui::make<gui::Static>(partArgsAt(&da, {s(12), y}, {W - s(20), s(24)}), gui::stype::Text,
                                       aLabels->at(i).strOr())
                    ->create();
            }
        } else if (H - s(96) >= s(24)) {
            // Neither list nor label lines: the question stands above the entry field as well as in
            // the title bar, so that the body says what is asked ("Neue Auftrag-Nr. :").
            auto question = gui::make<gui::Static>(partArgsAt(&da, {s(12), s(84)}, {W - s(20), H - s(96)}),
                                                   gui::stype::Text, cTitle, gui::opt::Left | gui::opt::WordBreak);
            question->cargo = Value("Frage");
            question->create();
        }
        // The entry field.
        sle = gui::make<gui::Sle>(partArgsAt(&da, {s(12), s(48)}, {W - s(20), s(24)}));
        sle->tabStop = true;
        sle->cargo = Value("111");
        sle->dataLink = textLink(cString);
        attachHighlight(*sle);
        sle->create();
        sle->setData(allTrim(*cString));
        // The key is posted, so it is handled once the loop runs and puts the cursor behind the
        // text filled in above.
        gui::postKey(gk::End, sle.get());
    } else {
        // Text mode: the file's text (empty when it cannot be read).
        *cString = os::readTextFile(keptPath, cp::CodePage::Cp850).value_or("");
        mle = gui::make<gui::Mle>(partArgsAt(&da, {s(30), s(40)}, {xsize - s(60), ysize - s(70)}));
        mle->setPresParam({{gui::pp::Background, Value(gui::clr::SysEntryBackground)}, {gui::pp::Font, Value(cFont)}});
        mle->wordWrap = true;
        // The letter preview of a file in the local installation gets a horizontal scroll bar.
        mle->horizScroll = upper(keptPath).rfind("C:\\XOTR\\", 0) == 0;
        mle->dataLink = textLink(cString);
        mle->tabStop = true;
        mle->create();
        mle->setData(*cString);
    }

    // OK.
    gui::Sle* sleP = sle.get();
    // Only the prompt stores its text here. The handler holds a plain pointer to the field, which
    // is null in text mode; there the editor is read after the loop.
    auto ok = okButton(da, {(W - s(72)) / 2, s(12)}, {s(72), s(24)}, [=] {
        if (promptMode() && sleP) *cString = lTrim(sleP->editBuffer());
    });

    // Focus, modal, shown.
    if (mle) gui::setFocus(mle.get());
    // The editor has its focus before this call, the entry field gets it afterwards.
    showModal(*win);
    if (sle) gui::setFocus(sle.get());

    // Copies the number of the marked entry into the field; without a list or a mark the field
    // stays as it is.
    auto takeMarked = [&] {
        if (list && list->markedIndex() > 0 && sle) sle->setData(numberPart(list->markedText()));
    };
    modalLoop(*win, [&](const gui::Event& e) {
        // The target can be null, hence the tests before each cast. The branches below run first
        // match first, so the special Esc and F10 cases must stand before the general ones.
        gui::Part* target = gui::targetOf(e);
        const bool onList = list && target == list.get();
        const bool onSle = target && dynamic_cast<gui::Sle*>(target) != nullptr;
        const bool onMle = mle && target == mle.get();
        if (e.code == gui::ev::LbDblClick && onList) {
            takeMarked();
            *cString = lTrim(sle->editBuffer());
            // The text is already stored at this point; pressing OK by code stores the same text
            // again and takes the normal way out.
            ok->activate();
        } else if (e.code == gui::ev::LbClick && onList) {
            takeMarked();
        } else if (e.code == gui::ev::User && list && list->markedIndex() > 0) {
            takeMarked();
        } else if (isKey(e, gk::Esc) && onSle) {
            static_cast<gui::Sle*>(target)->setData(" ");
            // Esc in the entry field empties the result, so the caller sees a cancelled prompt as
            // an empty string.
            cString->clear();
            gui::postEvent(gui::ev::Close, {}, {}, win.get());
        } else if (isKey(e, gk::Esc)) {
            // Esc anywhere else only closes; the text held so far is returned, or in text mode
            // what the editor contains.
            gui::postEvent(gui::ev::Close, {}, {}, win.get());
        } else if (isKey(e, gk::Enter) && target && dynamic_cast<gui::PushButton*>(target)) {
            static_cast<gui::PushButton*>(target)->activate();
        } else if (isKey(e, gk::Enter) && sle && (target == sle.get() || onList)) {
            *cString = lTrim(sle->editBuffer());
            // On the list too, Enter takes what stands in the field and does not read the marked
            // entry again.
            ok->activate();
        } else if (isKey(e, gk::fn(10)) && sle && (target == sle.get() || onList)) {
            *cString = sle->editBuffer();
            gui::postEvent(gui::ev::Close, {}, {}, win.get());
        } else if (isKey(e, gk::fn(10))) {
            gui::postEvent(gui::ev::Close, {}, {}, win.get());
        } else if ((isKey(e, gk::Down) || isKey(e, gk::Up)) && sle && target == sle.get() && list) {
            gui::setFocus(list.get());
            // The copy is requested by a posted event instead of being made here, so it happens
            // after the events already waiting have been handled.
            gui::postEvent(gui::ev::User, {}, {}, win.get());
        } else if ((isKey(e, gk::Down) || isKey(e, gk::Up)) && onList) {
            gui::postEvent(gui::ev::User, {}, {}, win.get());
        } else if ((isKey(e, gk::alt('W')) || isKey(e, gk::ctrl('W'))) && onMle) {
            *cString = mle->editBuffer();
            // A text that cannot be written leaves the file as it was, and says so.
            if (!os::writeTextFile(keptPath, *cString, cp::CodePage::Cp850))
                gui::msgBox("Der Text konnte nicht gespeichert werden:\r\n" + keptPath);
        } else if (isKey(e, gk::alt('D')) && onMle) {
            *cString = mle->editBuffer();
            // The text goes out between DRUCKER_ANW and DRUCKER_AUS, so these calls must keep
            // their order. What is printed is the text as it stands in the editor, saved or not.
            vars::setPublic("nP", Value(2));
            routines::call("DRUCKER_ANW", {Value(2)});
            routines::call("SAGE", {Value(1), Value(1), Value(*cString)});
            routines::call("DRUCKER_AUS");
        } else if (e.isKey() && e.key() >= 32 && e.key() <= 255 && onList && sle) {
            // Typing on the list starts a new number: the field gets the focus, is emptied and
            // receives the same key again. A "7" typed while the field shows "000123" leaves just
            // "7".
            gui::setFocus(sle.get());
            sle->setData("");
            gui::postKey(e.key(), sle.get());
        }
    });

    // Closing.
    if (mle) *cString = mle->editBuffer();
    // The editor has to be read before the window is closed, because its buffer belongs to a
    // control of that window.
    closeModal(*win, saved);
    // Leading blanks are dropped in both modes, and in text mode the edited text is returned
    // whether or not it was written to the file.
    return lTrim(*cString);
}

// ---- MODALDIALOGA ------------------------------------------------------------------------------

Value MODALDIALOGA(const Value& aPrompt, const std::string& cTitle, gui::Part* oParent, double nXsize, double nYsize,
                   Value aAnzahl, std::string* cDate, std::string* cDate14, std::string* cDate8) {
    RoutineFrame frame("MODALDIALOGA");
    // Focus, scale, slots.
    gui::Part* saved = gui::focusPart();
    const Scale s;
    const bool withDates = cDate != nullptr;
    // Slots 0 to 6 belong to the value lines and 7 to 9 to the dates. A line that is not shown
    // leaves its slot null, and without dates slots 7 to 9 do not exist, so withDates must be
    // tested before they are touched.
    std::vector<std::shared_ptr<gui::Sle>> aSle(withDates ? 10 : 7);
    bool esc = false;

    // Counts from 1. A missing prompt gives an empty text, and an empty text means that the line
    // is left out.
    auto promptAt = [&](std::size_t k) -> std::string {
        if (!aPrompt.isArray() || k > aPrompt.arrayLen()) return {};
        return aPrompt.at(k).strOr();
    };
    // From here on the array has at least seven entries, which lets the code below read positions
    // 1 to 7 without further tests.
    if (!aAnzahl.isArray()) aAnzahl = Value::arrayOf(7);
    while (aAnzahl.arrayLen() < 7) aAnzahl.arr()->push_back(Value(""));
    auto valueText = [&](std::size_t k) -> std::string {
        // Text is shown as it is and a number without its padding; a value of another kind leaves
        // the field empty.
        const Value& v = aAnzahl.at(k);
        if (v.isString()) return v.str();
        if (v.isNumber()) return allTrim(str(v.numInfo()));
        return {};
    };

    // Height grows by the lines.
    int n = 0;
    // Only filled prompts add height: three of them turn an nYsize of 200 into 200 + 50 + 75 =
    // 325. Date lines are not counted, so nYsize must leave room for them.
    for (std::size_t k = 1; k <= 7; ++k)
        if (!promptAt(k).empty()) ++n;
    const int xsize = int(nXsize);
    const int Y = int(nYsize) + 50 + 25 * n;

    // Placement and window.
    const gui::Size area = ui_detail::ownerAreaSize(oParent);
    auto win = modalWindow(oParent, {(area.w - xsize) / 2, (area.h - Y + s(20)) / 2}, {xsize, Y}, cTitle);
    gui::DrawingArea& da = win->drawingArea();
    auto lineY = [&](int line) { return int(Y - 50 - 25 * line * s.nV); };

    // Heading lines.
    n = 1;
    if (cTitle.find("Daten übertragen") == std::string::npos && cTitle.find("Notizen vergleichen") == std::string::npos) {
        gui::make<gui::Static>(partArgsAt(&da, {s(12), lineY(1)}, {s(130), s(24)}), gui::stype::Text, "(Hilfe mit F1)")->create();
        gui::make<gui::Static>(partArgsAt(&da, {s(12), lineY(2)}, {s(130), s(24)}), gui::stype::Text, "Anzahl der Ausdrucke:")
            ->create();
        n = 2;
    }
    auto addLine = [&](const std::string& label, int width, const std::string& content) {
        ++n;
        gui::make<gui::Static>(partArgsAt(&da, {s(12), lineY(n)}, {s(100), s(24)}), gui::stype::Text, label)->create();
        auto f = gui::make<gui::Sle>(partArgsAt(&da, {s(120), lineY(n)}, {width, s(24)}));
        f->tabStop = true;
        f->cargo = Value(label);
        attachHighlight(*f);
        f->create();
        f->setData(content);
        return f;
    };
    // Value lines.
    if (aPrompt.isArray()) {
        for (std::size_t k = 1; k <= 7; ++k) {
            if (promptAt(k).empty()) continue;
            // The slot follows the prompt's position, not the line on screen: with prompts 1 and 3
            // filled, slots 0 and 2 are used on two adjacent lines.
            aSle[k - 1] = addLine(promptAt(k) + " :", s(20), valueText(k));
            // k is captured by value because the loop variable moves on while the link lives as
            // long as its field.
            aSle[k - 1]->dataLink = Value(makeBlock([arr = aAnzahl, k](std::span<Value> args) -> Value {
                if (!args.empty()) arr.at(k) = args[0];
                return arr.at(k);
            }));
        }
        // Date lines.
        if (withDates) {
            aSle[7] = addLine("Datum :", s(65), *cDate);
            aSle[8] = addLine("Zahl-Datum :", s(65), cDate14 ? *cDate14 : std::string());
            aSle[9] = addLine("Skonto-Datum :", s(65), cDate8 ? *cDate8 : std::string());
        }
    }

    // OK stores every field.
    auto ok = okButton(da, {(xsize - s(72)) / 2, s(12)}, {s(72), s(24)}, [&] {
        // Values go back as text, so a number 2 that came in is returned as "2". The date branches
        // are reached only when the vector has ten slots.
        for (std::size_t k = 0; k < aSle.size(); ++k) {
            if (!aSle[k]) continue;
            const std::string text = aSle[k]->editBuffer();
            if (k == 7) *cDate = text;
            else if (k == 8) { if (cDate14) *cDate14 = text; }
            else if (k == 9) { if (cDate8) *cDate8 = text; }
            else aAnzahl.at(k + 1) = Value(text);
        }
    });

    // Modal, shown, focus to the first field.
    showModal(*win);
    // There is no first field when the first prompt is empty, and then no focus is set here.
    if (aSle[0]) gui::setFocus(aSle[0].get());

    auto derive = [&](gui::Sle& datum) {
        // From 1 March follow 15 March for the payment date and 9 March for the discount date. An
        // empty date stays empty in both. The caller's strings are set at once, without waiting
        // for OK.
        const Date d = readTypedDate(datum.editBuffer()).date;
        auto plus = [&](int days) { return dtoc(d.empty() ? d : addDays(d, days)); };
        const std::string d14 = plus(14), d8 = plus(8);
        if (aSle[8]) aSle[8]->setData(d14);
        if (cDate14) *cDate14 = d14;
        if (aSle[9]) aSle[9]->setData(d8);
        if (cDate8) *cDate8 = d8;
    };

    modalLoop(*win, [&](const gui::Event& e) {
        gui::Part* target = gui::targetOf(e);
        auto* field = target ? dynamic_cast<gui::Sle*>(target) : nullptr;
        if (isKey(e, gk::Esc)) {
            if (field) field->setData(" ");
            // The flag outlasts the loop; the result is replaced after it, whatever the fields had
            // stored before.
            esc = true;
            gui::postEvent(gui::ev::Close, {}, {}, win.get());
        } else if (isKey(e, gk::Tab) && withDates && aSle[7] && field == aSle[7].get() && field->changed()) {
            // Deriving only after a change keeps dates entered by hand when the user merely tabs
            // through the date field.
            derive(*field);
        } else if (isKey(e, gk::Enter) && target && dynamic_cast<gui::PushButton*>(target)) {
            static_cast<gui::PushButton*>(target)->activate();
        } else if (isKey(e, gk::Enter) && field) {
            // Enter is turned into a Tab on the same field, as is Down below, so both also pass
            // through the date branch above.
            gui::postKey(gk::Tab, field);
        } else if (isKey(e, gk::fn(10))) {
            // F10 presses OK, so the fields are stored just as by a click.
            ok->activate();
        } else if (isKey(e, gk::Down) && field) {
            gui::postKey(gk::Tab, field);
        } else if (isKey(e, gk::Up) && field) {
            gui::postKey(gk::ShiftTab, field);
        } else if (isKey(e, gk::F1)) {
            // The width of 600 is scaled and above the limit of 450, so the help always opens as a
            // text window, here nested over this one.
            MODALDIALOG(ui_detail::textVar("cDatver", "") + "f1_ModA.dbf", "Bedienungshinweise", win.get(),
                        600 * s.nV, 480 * s.nV);
        }
    });

    // Closing.
    if (esc) {
        // The type of the first entry decides how a cancelled dialog looks to the caller: seven
        // times "n" for texts, seven times 0 otherwise.
        const bool texts = aAnzahl.at(1).isString();
        aAnzahl = Value::array(ArrayData(7, texts ? Value("n") : Value(0)));
    }
    closeModal(*win, saved);
    return aAnzahl;
}

}  // namespace qvrx
