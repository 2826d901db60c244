// The cash-book prints: the entries of a date range with the running balance and the day-end
// balances it stores, and the two monthly summaries per booking text and per order number.
#include <functional>
#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "console/cashbook.h"
#include "console/cashdayends.h"
#include "data/closing.h"
#include "data/committedread.h"
#include "data/opener.h"
#include "data/ordernumber.h"
#include "data/stepwait.h"
#include "output/frame.h"
#include "output/printjob.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "platform/term/console.h"
#include "reports/committedorders.h"
#include "reports/listframe.h"
#include "reports/lists.h"
#include "startup/currency.h"

namespace qvrx {

namespace {

// `carried` nullopt: a page with no balance carried over (one that says the list could not read it).
int cashBookHeader(const ListRun& run, Date von, Date bis, std::optional<double> carried) {
    const std::string wg = listText("w_g");
    // A printed page after the first waits for the next sheet to be put in; a job written to a
    // file has no sheet to wait for.
    if (!ListRun::viewing() && run.pageNumber() > 1 && !jobWritesFiles())
        term::console().waitPrompt(std::string("Neue Seite einlegen ... ENTER ..."));
    sayCells({{1, 1, dtoc(today())},
              {2, 1, "Seite" + str(run.pageNumber(), 3, 0)},
              {3, 16, "Kassenbuch vom " + dtoc(von) + " bis " + dtoc(bis)},
              {4, 16, replicate("=", 40)},
              {5, 0, "Datum"},
              {5, 11, "Auftr."},
              {5, 18, "Text"},
              {5, 47, "Beleg"},
              {5, 55, wg + "-Einnahme"},
              {5, 68, wg + "-Ausgabe"},
              {6, 0, replicate("-", 79)}});
    if (!carried) return 6;
    return 7 + sayTotals(7, {{0, "Übertrag / " + wg}}, {{58, *carried, 8}});
}

// The balance after the last entry of a day, stored as that day's day-end record (one a day)
// when the tables still hold it: counted afresh under the record's lock, nothing stored for a
// day whose figures another workstation changed while the list ran, or whose entries a write
// step under way there holds (see storeListedCashDayEnd; `holder` then names where, "" when not
// known). From such a day on the list stores no later day either.
ListedDayEnd storeDayEnd(Date day, double balance, std::string& holder) {
    table::Table& entries = areaTable(1, "DRBUCH");
    table::areas().select(3);
    const ListedDayEnd stored = storeListedCashDayEnd(entries, day, balance, &holder);
    table::areas().select(1);
    return stored;
}

// The day-end line: a blank row before it, the balance ending where the carry-over ends.
void dayEndLine(ListRun& run, double balance) {
    run.next(sayTotals(run.next(2), {{0, "Endsumme / " + listText("w_g")}}, {{57, balance, 9}}) - 1);
}

// The line under the first day-end whose figure the books no longer hold: entries were booked
// while the list ran; it gives the books' balance, and the day-ends after it are the books' too.
void bookedMeanwhileLine(ListRun& run, double books) {
    run.next(sayTotals(run.next(), {{0, "Inzwischen gebucht! Endsumme laut Kassenbuch"}}, {{57, books, 9}}) - 1);
}

// The line under the first day-end the list could not store because another workstation is
// writing an entry in a step under way (nothing booked yet: the figure stands); the later days
// are not stored either.
void entryOpenLine(ListRun& run, const std::string& holder) {
    const std::string where = holder.empty() ? std::string("anderem Arbeitsplatz") : "Arbeitsplatz " + holder;
    sayAt(run.next(), 0, left("Tagesabschluss ab hier nicht gespeichert: Eintrag an " + where + " offen", 79));
}

// What a cash-book list says where it ends because what it would print next could not be read as
// committed within the bound: a save under way at another workstation (`holder`, "" when not
// known) had written the cash book. Nothing from there on is listed or stored.
std::vector<std::string> unreadLines(const std::string& holder) {
    return data::notReadLines("Liste hier abgebrochen", "das Kassenbuch", holder,
                              "Nichts mehr gelistet oder gespeichert - bitte später noch einmal drucken.");
}

// The same before the list has shown anything: a box, and nothing listed or stored.

// Reads the cash book's entries and day-ends as committed (data/committedread.h) for the list
// that stores day-ends from them: it waits for a save under way in the cash book (whose own moves
// of the day-ends would overtake what it stores), then `read` runs until what it read is proven
// so; false when a save under way at another workstation kept it from that within the bound
// (`holder` then says where).
bool readCashBook(table::Table& entries, table::Table& dayEnds, const std::function<void(data::CommittedRead&)>& read,
                  std::string& holder) {
    return data::readCommitted({&entries, &dayEnds}, read, "Das Kassenbuch", &holder, std::nullopt,
                               data::Saves::WaitedFor);
}

// The entries of one day of the list, as committed, and the balance of a day-end stored between
// the day listed before it and this one.
struct ListedDay {
    Date day;
    struct Row {
        Value auftrnr, tx, beleg;
        double in = 0, out = 0;
    };
    std::vector<Row> rows;
    std::optional<double> heldBetween;
};

// The first day from `from` up to `bis` that has live entries, with them (in the order of the
// date index) and the newest day-end after `after` and before that day (`dayEnds`); no
// rows when the range has no entry left. Read as committed by `walk`, a walk of the entries in
// the date index made in the pass: it goes on from where it stands (on the first record of the
// day after the one read before, as a seek of `from` would find it), so that the days of a pass
// are read in one walk, not a seek each; `walk` is left on the first record after the day read.
// The fields of an entry the list reads, their places looked up once a pass.
struct EntryFields {
    ListField datum{"DATUM"}, auftrnr{"AUFTRNR"}, tx{"TX"}, beleg{"BELEG"}, in{listText("e_n")}, out{listText("a_g")};
};

ListedDay readDay(data::CommittedWalk& walk, table::Table& entries, CashDayEndsAhead& dayEnds, Date from, Date bis,
                  Date after, EntryFields& f) {
    ListedDay out;
    for (; !walk.eof(); walk.skip()) {
        const Date datum = f.datum.of(entries).date();
        if (datum > bis) break;
        if (datum < from) continue;
        if (out.rows.empty()) out.day = datum;
        else if (datum != out.day) break;
        out.rows.push_back({f.auftrnr.of(entries), f.tx.of(entries), f.beleg.of(entries), f.in.of(entries).numOr(),
                            f.out.of(entries).numOr()});
    }
    if (!out.rows.empty()) out.heldBetween = dayEnds.between(after, out.day);
    return out;
}

// An entry's row: its date, order number, text, receipt number and the two amounts, each cell as
// sayAt writes it, the texts of the row written together (sayRowTexts: the checks of the output
// made once a row); a field that holds no text (the receipt number) is written as its value.
void entryRow(int r, const std::string& date, const ListedDay::Row& row) {
    std::array<RowText, 6> texts;
    std::size_t n = 0;
    const auto flush = [&] {
        if (n) sayRowTexts(r, std::span<const RowText>(texts.data(), n));
        n = 0;
    };
    const auto cell = [&](int col, const Value& v) {
        if (v.isString() && !v.isMemo()) {
            texts[n++] = {double(col), v.str()};
        } else {
            flush();
            sayAt(r, col, v);
        }
    };
    AmountCell in, out;
    texts[n++] = {0, date};
    cell(11, row.auftrnr);
    cell(18, row.tx);
    cell(48, row.beleg);
    texts[n++] = {58, in.of(row.in, 8, 2)};
    texts[n++] = {70, out.of(row.out, 8, 2)};
    flush();
}

}  // namespace

void DRBUCH() {
    RoutineFrame frame("DRBUCH");
    ListRun run("6.4  ", "Drucken Kassenbuch");
    if (!run.titleScreen()) return;

    run.declare("datvon", Value(today()));
    run.declare("datbis", Value(today()));
    ListRun::prompt(11, 15, "    Datum von ", "datvon");
    ListRun::prompt(12, 15, "    Datum bis ", "datbis");
    // Esc lists nothing and stores no day-end.
    if (run.selectionLeft()) return;
    run.endSelection(ListOrder::SelectionFirst);
    const Date von = vars::get("datvon").date(), bis = vars::get("datbis").date();
    run.declare("sugr1", Value(0.0));

    table::areas().select(1);
    DBAUFMACHEN("kbbuch", std::string_view("xkbbuch"));
    table::areas().select(3);
    DBAUFMACHEN("kbbetrag", std::string_view("xkbbetr"));
    table::Table& balances = areaTable(3, "DRBUCH");
    table::Table& entries = areaTable(1, "DRBUCH");

    // An end before the start selects nothing and stores nothing.
    if (bis < von) {
        ListRun::end();
        return;
    }

    // Every figure the list prints or stores is read as committed: the opening balance, each day's
    // entries and the books' balance it prints after a booking made meanwhile (readCashBook).
    // Where a save under way at another workstation keeps a read from that past the bound, the
    // list ends there and says so, and stores nothing more.
    std::string holder;

    // The opening balance: the newest day-end record before the range and the entries since.
    // Without any record, the running balances would start from 0 and replace the range's stored
    // day-ends with wrong figures, so the user decides whether they are stored at all.
    // Where the list ends early it says so under its own title, date and range, on the screen and
    // on its paper.
    const std::string range = "vom " + dtoc(von) + " bis " + dtoc(bis);
    std::optional<double> opening;
    if (!readCashBook(entries, balances,
                      [&](data::CommittedRead& read) { opening = cashBalanceThrough(balances, entries, addDays(von, -1), &read); },
                      holder)) {
        run.endEarly([&] { return cashBookHeader(run, von, bis, std::nullopt); }, range, unreadLines(holder));
        return;
    }
    double sugr1 = 0;
    bool store = true;
    if (opening) {
        sugr1 = *opening;
    } else {
        store = term::console().alert("Kein Tagesabschluss vor dem " + dtoc(von) +
                                          " gefunden;Der Anfangsbestand ist 0,00.;"
                                          "Tagesabschlüsse mit diesem Anfangsbestand speichern?",
                                      {"Speichern", "Nur auflisten"}) == 1;
    }

    table::areas().select(1);
    Date zgr1 = von;  // the day listed last
    const auto header = [&] { return cashBookHeader(run, von, bis, sugr1); };
    const auto unread = [&] { run.endEarly(header, range, unreadLines(holder)); };
    // The books' balance at the end of `day`, as committed; false when it could not be read so
    // (the list's end then said).
    const auto books = [&](Date day, std::optional<double>& balance) {
        if (readCashBook(entries, balances,
                         [&](data::CommittedRead& read) { balance = countedCashBalance(balances, entries, day, &read); },
                         holder))
            return true;
        unread();
        return false;
    };
    // An entry another workstation booked while the list ran (at a page pause) makes the listed
    // sums differ from the books: the list then stores nothing more, says so under the day-end
    // where it noticed it with the books' balance, and lists the books' balances from there on,
    // so that no filed page ends with a cash in hand the books do not hold. (Only where the list
    // opened from the books: from a chosen 0.00 there is nothing to count against.) False when
    // the list ended there (its end said).
    const bool fromTheBooks = store;
    const auto closeDay = [&](Date day) {
        if (fromTheBooks && !store) {
            std::optional<double> counted;
            if (!books(day, counted)) return false;
            if (counted) sugr1 = *counted;
        }
        dayEndLine(run, sugr1);
        if (!store) return true;
        std::string openAt;
        const ListedDayEnd stored = storeDayEnd(day, sugr1, openAt);
        store = stored == ListedDayEnd::Stored || stored == ListedDayEnd::TooLarge;
        if (store) return true;
        if (stored == ListedDayEnd::Open) {
            entryOpenLine(run, openAt);
            return true;
        }
        std::optional<double> counted;
        if (!books(day, counted)) return false;
        if (counted) {
            sugr1 = *counted;
            bookedMeanwhileLine(run, sugr1);
        }
        return true;
    };
    // The days are read as committed many in one pass, more with every pass. Where the list
    // pauses between its pages (on the screen, or for the next sheet), what it read ahead stands
    // after a pause only while nothing was written into the cash book and no step began or ended
    // there meanwhile (a booking made during the pause is read with the days after it).
    const bool pausesBetweenPages = ListRun::viewing() || !jobWritesFiles();
    std::deque<ListedDay> ahead;
    int aheadOfPage = -1;
    int aheadRows = 64;
    data::TablesLook look;
    const auto readAhead = [&](Date from, Date after) {
        ahead.clear();
        aheadOfPage = run.pageNumber();
        const int room = aheadRows;
        aheadRows = std::min(aheadRows * 2, 4096);
        look = data::TablesLook({&entries, &balances});
        return readCashBook(entries, balances,
                            [&](data::CommittedRead& read) {
                                ahead.clear();
                                EntryFields fields;
                                data::CommittedWalk walk(&read, entries, [&fields](const table::Table& t) {
                                    return cashDateKey(fields.datum.of(t).date());
                                });
                                walk.seek(cashDateKey(from));
                                CashDayEndsAhead dayEnds(balances, &read);
                                Date d = from, a = after;
                                for (int rows = 0; rows < room;) {
                                    ahead.push_back(readDay(walk, entries, dayEnds, d, bis, a, fields));
                                    if (ahead.back().rows.empty()) break;
                                    rows += int(ahead.back().rows.size()) + 2;
                                    a = ahead.back().day;
                                    d = addDays(a, 1);
                                }
                            },
                            holder);
    };
    // After a page's pause: read again from here unless nothing changed meanwhile.
    const auto aheadStands = [&] {
        if (!pausesBetweenPages || aheadOfPage == run.pageNumber()) return true;
        if (!look.unchanged()) return false;
        aheadOfPage = run.pageNumber();
        return true;
    };
    for (Date from = von;;) {
        // The next day, and a day-end between the day listed last (the day before the range at
        // first) and it; the day listed last is stored only below, and is not among them.
        const Date after = run.pageStarted() ? zgr1 : addDays(von, -1);
        if (ahead.empty() || !aheadStands()) {
            if (!readAhead(from, after)) {
                // A day closed before the list ends; where even that cannot be read, it ended there.
                if (!run.pageStarted() || closeDay(zgr1)) unread();
                return;
            }
        }
        const ListedDay day = std::move(ahead.front());
        ahead.pop_front();
        // A range without entries (left) has no day to close.
        if (day.rows.empty()) break;
        if (run.pageStarted()) {
            if (!closeDay(zgr1)) return;  // ended there, its end said
            run.next();
        }
        // A day-end stored for a day between the last one listed and this one holds entries that
        // were deleted since (they stand in no list any more): the running balance goes on from it.
        if (day.heldBetween) sugr1 = *day.heldBetween;
        const std::string date = dtoc(day.day);
        for (const ListedDay::Row& row : day.rows) {
            if (!run.pageTest(header)) return;
            entryRow(run.next(), date, row);
            sugr1 += row.in - row.out;
        }
        zgr1 = day.day;
        from = addDays(day.day, 1);
    }
    if (run.pageStarted() && !closeDay(zgr1)) return;
    ListRun::end();
}

namespace {

// What tells the two monthly summaries apart.
struct MonthlySummary {
    const char* routine;
    const char* unr;
    const char* ueb;
    const char* key;  // the field of the groups
    bool byText;      // per booking text (with its text), else per order number
};

constexpr MonthlySummary kByText{"DRBUCHSU", "6.5  ", "Drucken Kassenbuch nach Gruppen", "txnr", true};
constexpr MonthlySummary kByOrder{"DRBUCHAU", "6.6 ", "Drucken Kassenbuch nach Auftr-Nr", "auftrnr", false};

// The text of a booking-text number; one blank when it has none.
std::string bookingText(const std::string& txnr) {
    table::areas().select(2);
    table::Table& texts = areaTable(2, "DRBUCHSU");
    texts.seek(Value(txnr), false);
    std::string tx = texts.found() ? texts.get("TX").strOr() : std::string(" ");
    table::areas().select(1);
    return tx;
}

// The key the summary groups by: the booking-text number as stored, or the order number in the
// key form of the order indexes, so that an order typed as "4711" and as "  4711" is one group.
table::Expr groupKey(const MonthlySummary& l, table::Table& entries) {
    if (l.byText) return table::Expr(std::string(l.key));
    const int field = entries.fieldPos(l.key);
    return table::Expr(std::string(l.key), [&entries, field] { return Value(data::orderTextKey(entries.get(field).strOr())); });
}

// The rows of the summary go on below each other on one continuous page; on the screen they
// scroll after the last screen row, on the printer a row below the sheet's end goes onto the
// next sheet, where the heading is written again first.
class SummaryRows {
public:
    SummaryRows(double mo, double ja) : mo_(mo), ja_(ja) {}
    void heading() const {
        const std::string wg = listText("w_g");
        sayCells({{3, 10, "Tx"},
                  {3, 15, "Bezeichnung"},
                  {3, 49, "Einn./" + wg},
                  {3, 60, "Ausg./" + wg},
                  {3, 70, str(mo_, 2, 0)},
                  {3, 72, "/"},
                  {3, 73, str(ja_, 2, 0)}});
    }
    // The row of a line `step` rows below the last one.
    int next(int step) {
        zei_ += step;
        if (!ListRun::viewing() && zei_ > ListRun::pageLength() + 1) {
            NEUESEITE();
            heading();
            zei_ = 5;
        } else if (ListRun::viewing() && zei_ > 23) {
            // The rows below the heading scroll up by the rows that no longer fit.
            term::console().scroll(4, 0, 23, 79, zei_ - 23);
            zei_ = 23;
        }
        return zei_;
    }
    int row() const { return zei_; }
    void setRow(int r) { zei_ = r; }

private:
    double mo_, ja_;
    int zei_ = 6;
};

// The end of a summary: on the screen the wait for Enter, on the printer the last sheet out.
void endSummary(term::Console& con) {
    if (ListRun::viewing())
        con.waitPrompt(std::string("Weiter mit ENTER..."));
    else
        NEUESEITE();
    DRUCKER_AUS();
    ListRun::leave(ListLeave::Full);
}

void monthlySummary(const MonthlySummary& l) {
    RoutineFrame frame(l.routine);
    ListRun run(l.unr, l.ueb);
    if (!run.titleScreen()) return;

    run.declare("mo", Value(0.0));
    run.declare("ja", Value(0.0));
    run.declare("anfang", Value(0.0));
    term::Console& con = term::console();
    SAGE(18, 19, Value("Monat "));
    con.addGet(18, 26, term::blockForVariable("mo"), "mo", "##");
    SAGE(19, 19, Value("Jahr  "));
    con.addGet(19, 26, term::blockForVariable("ja"), "ja", "##");
    ListRun::prompt(20, 19, "Anfangs-Bestand", "anfang");
    if (run.selectionLeft()) return;
    run.endSelection(ListOrder::SelectionFirst);
    const double mo = vars::get("mo").numOr(), ja = vars::get("ja").numOr(), anfang = vars::get("anfang").numOr();

    // Both tables stay open shared; the groups come from an order of this run's own, made anew
    // by each read of the month (what other workstations write is no part of it).
    table::areas().select(1);
    DBAUFMACHEN("kbbuch", std::nullopt, std::string_view("S"));
    std::optional<TemporaryOrder> entryOrder;
    std::optional<TemporaryOrder> textOrder;
    if (l.byText) {
        table::areas().select(2);
        DBAUFMACHEN("kbtext", std::nullopt, std::string_view("S"));
        textOrder.emplace("txnr");
        table::areas().select(1);
    }
    table::Table& entries = areaTable(1, l.routine);

    // The month's entries in the order of their groups, read as committed (data/committedread.h):
    // beside a save under way at another workstation, as they stood before it, without a wait.
    struct MonthEntry {
        std::string key;
        double in = 0, out = 0;
    };
    std::vector<MonthEntry> ofTheMonth;
    std::string holder;
    const std::string receipt = listText("e_n"), payment = listText("a_g");
    const int wantedYear = int(ja);
    const auto groupOf = [&l](const table::Table& t) {
        return l.byText ? t.get(l.key).strOr() : data::orderTextKey(t.get(l.key).strOr());
    };
    const bool committed = data::readCommitted(
        {&entries},
        [&](data::CommittedRead& read) {
            ofTheMonth.clear();
            table::areas().select(1);
            entryOrder.reset();
            entryOrder.emplace(groupKey(l, entries));
            data::CommittedWalk walk(&read, entries, groupOf);
            for (walk.goTop(); !walk.eof(); walk.skip()) {
                const Date datum = entries.get("DATUM").date();
                // The year typed is its last two digits: 26 is 2026.
                if (double(month(datum)) != mo || year(datum) % 100 != wantedYear) continue;
                ofTheMonth.push_back({walk.key(), entries.get(receipt).numOr(), entries.get(payment).numOr()});
            }
        },
        "Das Kassenbuch", &holder);

    SummaryRows rows(mo, ja);
    const std::string wg = listText("w_g");
    rows.heading();
    if (sayTotals(5, {{15, "Anfangsbestand / " + wg}}, {{50, anfang, 8}}) > 1) rows.next(1);

    double sueing = 0, suausg = 0, gsueing = anfang, gsuausg = 0;
    std::string key = l.byText ? std::string("00") : space(6);
    std::string ztx = space(30);
    bool first = true;
    const auto groupLine = [&](int r) {
        const auto further = [&] { return rows.next(1); };
        if (l.byText)
            sayTotals(r, {{10, key}, {15, ztx}}, {{50, sueing, 8}, {60, suausg, 8}}, further);
        else
            sayTotals(r, {{15, "Auftrags-Nr " + key}}, {{50, sueing, 8}, {60, suausg, 8}}, further);
    };
    if (!committed) {
        // No figure of the month: where the list ends, and why.
        for (const std::string& line : unreadLines(holder)) sayAt(rows.next(1), 0, line);
        endSummary(con);
        return;
    }
    for (const MonthEntry& e : ofTheMonth) {
        if (e.key != key && !first) {
            groupLine(rows.row());
            rows.next(1);
            sueing = 0;
            suausg = 0;
        }
        key = e.key;
        if (l.byText && key != "  ") ztx = bookingText(key);
        first = false;
        sueing += e.in;
        gsueing += e.in;
        suausg += e.out;
        gsuausg += e.out;
    }
    groupLine(rows.row());
    const auto further = [&] { return rows.next(1); };
    sayTotals(rows.next(2), {}, {{49, gsueing, 9}, {59, gsuausg, 9}}, further);
    sayTotals(rows.next(2), {{15, "Endbestand / " + wg}}, {{59, gsueing - gsuausg, 9}}, further);

    endSummary(con);
}

}  // namespace

void DRBUCHSU() { monthlySummary(kByText); }

void DRBUCHAU() { monthlySummary(kByOrder); }

}  // namespace qvrx
