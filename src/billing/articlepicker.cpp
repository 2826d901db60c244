/*
 * Lets the user choose an article in a modal list and copies it into a row of the table in work
 * area 13. The call runs in two phases: an event loop that only moves the article table's record
 * pointer and filter, then a part that finds the receiving row, checks the amounts and writes.
 * Both phases share the article table in area 6, whose current record is the choice. A LineKind
 * supplies the ranges, field names and sums, so one routine serves several kinds of rows. The
 * article filter, the selected area and the focus are put back before a normal return.
 */
#include "billing/articlepicker.h"

#include <algorithm>
#include <optional>

#include "billing/invoicelines.h"
#include "platform/core/error.h"
#include "data/opener.h"
#include "masterdata/articlerow.h"
#include "masterdata/articles.h"
#include "masterdata/browsedialog.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/core/utf8.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/browse.h"
#include "platform/gui/msgbox.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "ui/dialog.h"

namespace qvrx {

namespace gk = term::gkey;

namespace {

// Area 13 holds the row to be filled and area 6 the articles. Area 8 is optional: the F5/F6 branch
// handles a null from series().
constexpr int kCopyArea = 13;
constexpr int kArticleArea = 6;
constexpr int kSeriesArea = 8;

std::string text(std::string_view name) { return vars::get(name).strOr(); }

Value partValue(gui::Part* p) { return p ? Value(ObjectRef(p->shared_from_this())) : Value(); }

// The last character of a text (characters, not bytes) dropped.
std::string dropLast(const std::string& s) { return len(s) == 0 ? s : left(s, std::int64_t(len(s)) - 1); }

// The invoice series in work area 8, when it is open.
table::Table* series() { return table::areas().table(kSeriesArea); }

}  // namespace

// Round trip through val and str at the text's own length: "12" comes back as "12" and passes,
// while "A2" gives 0, padded to two characters, and fails.
bool readsAsNumber(const std::string& s) {
    if (s.empty()) return false;
    return str(val(s).value, int(len(s))) == s;
}

int RECH3SUCH(const std::string& order, const std::string& start, gui::Part* owner, bool forRow) {
    return pickArticle(invoiceKind(), order, start, owner, forRow);
}

// Returns 1 when the user cancels or the row must stay as stored, otherwise 0. A 0 does not prove
// that the row changed: refusing the replacement or an amount that does not fit also ends in 0.
int pickArticle(const LineKind& kind, const std::string& order, const std::string& startArg, gui::Part* owner,
                bool forRow) {
    RoutineFrame frame(kind.pickerRoutine);
    const int previous = table::areas().selected();
    std::string start = kind.pickerStart(startArg);

    // Only the articles of the editor's range, seeked with the soft-seek setting as the caller
    // left it.
    table::areas().select(kArticleArea);
    table::Table& art = areaTable(kArticleArea, kind.pickerRoutine);
    // Kept because both the range filter and the later text search overwrite whatever filter the
    // caller had set.
    const std::optional<table::Expr> filterBefore = art.hasFilter() ? std::optional(art.filter()) : std::nullopt;
    art.setFilter(table::Expr(kind.rangeFilterText, [&kind] {
        return Value(kind.inRange(val(table::contextTable()->get("ART_LEI").strOr()).value));
    }));
    art.seek(Value(start));

    auto win = pickListWindow(owner, "Artikel/Leistung auswählen  (oder Artikelnr / Textteil eintippen und wählen)");
    PrivateScope scope;
    // Publishes the drawing area under the name oCB for code that looks its parent up by variable.
    scope.declare("oCB", partValue(&win->drawingArea()));

    gui::PartArgs b;
    b.parent = &win->drawingArea();
    b.presParams = {{gui::pp::Font, Value(text("cBFont"))}};
    auto list = gui::make<gui::Browse>(b, &art, gui::Docking{gui::Dock::Top, 100});
    list->fieldDef({.name = "art_lei", .width = 6, .heading = "Art-Nr."});
    for (const LineKind::Column& c : kind.textColumns)
        list->fieldDef({.name = c.field, .width = c.width, .heading = c.heading});
    list->fieldDef(articleAmountColumn(art, text("v_p_s"), "Preis/" + text("w_g"), 8));
    list->fieldDef({.name = "kennz", .width = 1, .heading = "K"});
    list->display();
    win->setModalState(2);
    win->show();
    gui::Part* focusBefore = gui::focusPart();
    gui::setFocus(list.get());

    std::string search;  // cArtSuch: what the user typed so far
    bool cancelled = false;
    // The key is cut or padded to six characters, the width of the art_lei column: "12" is sought
    // as "12" followed by four blanks.
    auto numberSeek = [&](const std::string& key) { art.seek(Value(padR(left(key, 6), 6)), true); };
    auto closeWindow = [&] {
        win->setModalState(1);
        win->destroy();
        if (focusBefore) gui::setFocus(focusBefore);
    };
    // Every way out after the filter is set has to run this, or the caller goes on with the
    // picker's filter and work area.
    auto restore = [&] {
        if (filterBefore) art.setFilter(*filterBefore);
        else art.clearFilter();
        table::areas().select(previous);
    };
    try {
        for (;;) {
            gui::Event e = gui::nextEvent();
            gui::Part* target = gui::targetOf(e);
            // Only queues the Close event. The loop ends when that event is taken from the queue,
            // so events already waiting are still handled first.
            auto postClose = [&] { gui::postEvent(gui::ev::Close, {}, {}, win.get()); };
            if (e.code == gui::ev::LbDblClick && target == list.get()) postClose();
            // The search keys are the picker's own: the list's keyboard search would move it on.
            bool searchKey = false;
            if (e.isKey()) {
                const int k = e.key();
                const bool character = k >= 32 && k <= 255;
                searchKey = k == gk::Backspace || character;
                // Digits extend a number search only while the text so far is empty or a number.
                // After "1", "2" the list seeks "12"; a following "a" makes "12a" and falls
                // through to the text search, as does a digit typed after "ab".
                if (k >= '0' && k <= '9' && (search.empty() || readsAsNumber(search))) {
                    search += char(k);
                    numberSeek(search);
                } else if (k == gk::Backspace && !search.empty() && readsAsNumber(search)) {
                    search = dropLast(search);
                    numberSeek(search);
                } else if (character || k == gk::Backspace) {
                    // Text search over every article, whatever its number.
                    search = k == gk::Backspace ? dropLast(search) : search + utf8::encode(char32_t(k));
                    const std::string needle = upper(search);
                    // The text lines are searched as stored, one after the other.
                    art.setFilter(table::Expr("upper(text) contains search", [needle, &kind] {
                        std::string joined;
                        for (const std::string& f : kind.articleTextFields)
                            joined += table::contextTable()->get(f).strOr();
                        return Value(contains(needle, upper(joined)));
                    }));
                    art.goTop();
                    list->refreshAll();
                } else if (k == gk::Enter || k == gk::fn(10)) {
                    postClose();
                } else if (k == gk::Esc) {
                    cancelled = true;
                    postClose();
                } else if (k == gk::Ctrl + gk::fn(5)) {
                    // Steps down by 100 but not below stepLow: from "1350" the new start is
                    // "1250". The start is shared with the F5/F6 keys, so each step builds on the
                    // last one.
                    start = str(std::max(kind.stepLow, val(start).value - 100), 4);
                    art.seek(Value(start), true);
                } else if (k == gk::Ctrl + gk::fn(6)) {
                    start = str(std::min(kind.stepHigh, val(start).value + 100), 4);
                    art.seek(Value(start), true);
                    // The next step counts from the article actually reached; at end of file the
                    // computed number stays.
                    if (!art.eof()) start = rTrim(art.get("ART_LEI").strOr());
                } else if (k == gk::fn(5) || k == gk::fn(6)) {
                    if (table::Table* s = series()) {
                        if (k == gk::fn(5) && !s->bof()) s->skip(-1);
                        if (k == gk::fn(6) && !s->eof()) s->skip(1);
                        start = s->eof() ? std::string() : s->get("ART").strOr();
                    } else {
                        start.clear();
                    }
                    art.seek(Value(start), true);
                }
            }
            // Other keys, Enter and Esc included, still reach the window, and Close is dispatched
            // before the loop ends.
            if (!searchKey) gui::dispatch(e);
            if (e.code == gui::ev::Close) break;
        }
    } catch (...) {
        closeWindow();
        restore();
        throw;
    }

    table::areas().select(kCopyArea);
    table::Table& copy = areaTable(kCopyArea, kind.pickerRoutine);
    // Looked up anew at each use and null when oEdit holds no record editor, so callers must test
    // the result.
    auto editor = [] { return dynamic_cast<gui::RecordEditor*>(partVariable("oEdit")); };
    auto editorField = [&](std::size_t i) -> gui::Sle* {
        gui::RecordEditor* ed = editor();
        if (!ed) return nullptr;
        const auto c = ed->editControls();
        return i < c.size() ? c[i] : nullptr;
    };
    if (cancelled) {
        // What was typed into the row before the picker opened is dropped.
        showStoredRow(kind, copy);
        closeWindow();
        restore();
        return 1;
    }

    // The row that takes the article: the row the user stands on or a blank one (never a row
    // holding typed text or an amount). Rows with code "1" are never saved, so they take none.
    auto keptAsStored = [&] { return kind.keepsCodeOneRows && copy.get("RN").strOr() == "1"; };
    ArticleRow row;
    row.number = "ZUGR_Z_ST";
    // Paired by position: articleTextFields needs at least as many entries as textFields.
    for (std::size_t i = 0; i < kind.textFields.size(); ++i) row.texts.emplace_back(kind.textFields[i], kind.articleTextFields[i]);
    // The variables b_g, b_gh, v_p_s and v_p_sh hold field names, not amounts; their content
    // decides which columns are read and written.
    row.amount = text("b_g");
    row.prices = {{text("b_g"), text("v_p_s")}, {text("b_gh"), text("v_p_sh")}};
    row.usable = [&](table::Table&) { return !keptAsStored(); };
    // Opened for the row itself, the article replaces the row's whole once the user agreed.
    bool replacing = forRow;
    // A row counts as taken once its article number is above zero. Without forRow another row is
    // looked for, SATZAPPEND supplying a new one; with forRow the user must answer Yes, and any
    // other answer puts the stored number back into the first field.
    if (val(copy.get("ZUGR_Z_ST").strOr()).value > 0 || (!forRow && keptAsStored())) {
        if (!forRow) {
            placeArticle(copy, row, [] {
                SATZAPPEND();
                return true;
            });
        } else if (gui::confirmBox(&win->drawingArea(), "Soll sie trotzdem auf neue Art-Nr. geändert werden?",
                                   "Die Zeile ist nicht leer!", gui::mb::YesNo, gui::mb::Question) != gui::mb::ResYes) {
            if (gui::Sle* f = editorField(0)) f->setData(copy.get("ZUGR_Z_ST").strOr());
            closeWindow();
            restore();
            return 0;
        }
    }

    // Tested again because the row may have changed above, and because a row opened for itself
    // skips the earlier code "1" test.
    if (kind.keepsCodeOneRows && rowKeptAsStored(copy)) {
        closeWindow();
        restore();
        return 1;
    }
    // What the article fills: all of the row it replaces; otherwise texts only where empty and
    // the prices only where no amount was typed.
    std::vector<std::pair<std::string, Value>> fill;
    if (replacing) {
        fill.emplace_back("ZUGR_Z_ST", art.get("ART_LEI"));
        for (const auto& [field, from] : row.texts) fill.emplace_back(field, art.get(from));
        for (const auto& [field, from] : row.prices) fill.emplace_back(field, articleAmount(art, from));
    } else {
        fill = articleFill(row, copy, art);
    }
    // All numeric values are tested before the first put, so a row is never half filled. After one
    // failure the rest are not tested.
    bool fits = true;
    for (const auto& [field, value] : fill)
        if (value.isNumber()) fits = fits && amountFitsOrDeclined(value.num());
    if (fits) {
        // The old amount must leave the sums before RN and the amount are overwritten. Replacing
        // 50 in section "2" by 80 in section "3" takes 50 from "2" here and adds 80 to "3" after
        // the commit.
        kind.addToSums(copy.get("RN").strOr(), -copy.get(text("b_g")).numOr(0));
        copy.put("AUFTRNR", Value(val(order).value));
        copy.put("RN", Value(kind.foundSection(art)));
        copy.put("KENNZ", art.get("AUSG"));
        // The record number as two characters, so record 7 is stored with a leading blank.
        copy.put("ZEILE", Value(str(double(copy.recNo()), 2)));
        copy.put("MWST_SCHL", Value(rowVat(kind, art.get("MWST_SCHL").strOr())));
        for (const auto& [field, value] : fill) copy.put(field, value);
        copy.commit();
        kind.addToSums(copy.get("RN").strOr(), copy.get(text("b_g")).numOr(0));
        kind.showSums();
        vars::set("lModi", Value(true));
    }
    closeWindow();
    restore();
    if (gui::RecordEditor* ed = editor()) {
        // The editor shows the row the article went into (the last one too).
        ed->dropEdits();
        gui::postEvent(gui::ev::User + 1, Value(1), Value(1), ed);
    }
    return 0;
}

// The routine keeps a reference to kind, which must therefore outlive the registration. Of the
// arguments only the order is required; the fourth counts only when it is a logical true.
void registerPickerRoutine(const LineKind& kind) {
    routines::add(kind.pickerRoutine, [&kind](Args& a) -> Value {
        const bool forRow = a.size() > 3 && a[3].isLogical() && a[3].logical();
        return Value(pickArticle(kind, a[0].strOr(), a.size() > 1 ? a[1].strOr() : std::string(),
                                 a.size() > 2 ? ownerArgument(a[2]) : nullptr, forRow));
    }, RoutineInfo{.minArgs = 1, .maxArgs = 4, .resultType = 'N'});
}

}  // namespace qvrx
