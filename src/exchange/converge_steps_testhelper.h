// The steps of the randomized exchange run of four offices: what users save through the
// program's own writers and how the offices exchange, drawn at random from a seed, and how a step
// reads in a failure message.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "data/modelrun_testhelper.h"
#include "exchange/converge_lines_testhelper.h"
#include "exchange/offices_testhelper.h"
#include "platform/core/numbers.h"

namespace qvrx::convergesteps {

using testing::lineAddedStep;
using testing::LineRow;
using testing::PaymentRow;

// ---- What the steps change -----------------------------------------------------------------------

struct TrackedField {
    const char* table;
    const char* tfile;
    const char* field;
};
inline const std::vector<TrackedField>& trackedFields() {
    static const std::vector<TrackedField> f = {
        {"best", "tbest", "NAME"}, {"best", "tbest", "VORNAME"}, {"best", "tbest", "BERUF"},
        {"vers", "tvers", "NAME1"}, {"vers", "tvers", "TEL"},    {"vv", "tvv", "NAME1"},
        {"vv", "tvv", "STRASSE"}};
    return f;
}
inline const std::vector<std::string>& valuePool() {
    static const std::vector<std::string> v = {"Abel", "Berg", "Cramer", "Dorn", "Alt"};
    return v;
}
inline const std::vector<LineRow>& rowPool() {
    static const std::vector<LineRow> r = {{"Sarg", 900}, {"Sarg", 950}, {"Urne", 300}, {"Kissen", 40},
                                           {"Grab", 500}, {"Blumen", 80}, {"Zeitung", 60}};
    return r;
}
inline const std::vector<std::string>& paidDates() {
    static const std::vector<std::string> d = {"", "01.03.2025", "15.02.2025"};
    return d;
}
inline std::string keyText(const std::string& table, int rec) {
    if (table == "vers") return testing::kAddressKeys[rec];
    const std::string order = strZero(testing::kCaseOrders[rec], 7, 0);
    return table == "vv" ? order + "/01" : order;
}
inline std::string officeName(int o) {
    static const char* names[] = {"Hauptbüro", "Filiale E", "Filiale DU", "Filiale GE"};
    return names[o];
}
inline std::string hms(int second) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", 10 + second / 3600, second / 60 % 60, second % 60);
    return buf;
}
inline std::string rowsText(const std::vector<LineRow>& rows) {
    if (rows.empty()) return "keine Zeile";
    std::string out = std::to_string(rows.size()) + (rows.size() == 1 ? " Zeile: " : " Zeilen: ");
    for (std::size_t i = 0; i < rows.size(); ++i) out += (i ? " / " : "") + rows[i].text;
    return out;
}
inline std::string sectionTitle(const std::string& s) {
    return s == "0" ? "Abschnitt I" : s == "2" ? "Abschnitt II" : s == "A" ? "Abschnitt III" : "Abschnitt " + s;
}
inline std::string money(double x) {
    std::ostringstream out;
    out << x;
    return out.str();
}

// ---- Steps ---------------------------------------------------------------------------------------

struct Step {
    enum Kind { CaseSave, AddressSave, LetterSave, Payment, Invoice, Statement, WriteBack, BranchExchange, HeadIntake,
                Distribute, AddLine, Restore, NumbersLost, LoseSet, StrayFolder, HeadRestore } kind = CaseSave;
    int office = 0, later = 0;
    int field = 0, rec = 0;          // saves: trackedFields()[field], record 0 or 1
    std::string value, value2;       // value2: a case saved twice, the second field (field + 1)
    bool gui = false;                // the dialog or editor instead of the text mode
    std::vector<PaymentRow> payments;
    std::vector<LineRow> rows[3];    // invoice sections I, II, III; statement and write-back rows[0]
    bool cutFetch = false, cutHandOver = false;
    int abandonAfter = 0;
    // A save killed after its records, before its stamp store's write (the office's next save,
    // start or merge completes it); an exchange whose merge breaks off: the program killed there.
    bool kill = false;
    // Where a save is killed: 0 after its records, before its stamp store's write (its sections'
    // history, written after the store, is not written either); 1 after the store, before the
    // sections' history.
    int killAt = 0;
    // The distribution: the copy into one branch's pickup folder (1 to 3, 0 none) cut at a byte
    // (`cutPercent` of its first table); the set stays at the head office and is copied whole at
    // the next distribution. A branch's exchange: `again`, a set it merged already delivered into
    // its fetch folder once more.
    // The head office's numbers file lost (`NumbersLost`): deleted (`cutPercent` < 0) or cut at
    // `cutPercent` % of its bytes; its next intake or distribution rebuilds it.
    int cutFor = 0, cutPercent = 0;
    bool again = false;
    // A branch's exchange: its installation folder is backed up afterwards (`backup`). A restore
    // (`Restore`) puts the branch's last backup back in its place: the one taken at its last
    // exchange with `backup`, else the one taken when the run began; it is done a minute after the
    // branch's last save (its clock then stands past every stamp it gave).
    bool backup = false;
    // The head office's intake: `abandonAfter` > 0, broken off after that many triples and done
    // again at once; `swapSets`, the first two set folders in the branch's folder swapped by hand
    // before it (S000001 holding set 2 and the other way round).
    bool swapSets = false;
    // `LoseSet`: a set lost for good. At the head office (office 0) the next set a branch waits for,
    // removed from its outbox and every pickup folder; at a branch the next of its sets the head
    // office waits for, removed from the branch's outbox and its folder at the head office.
    // `StrayFolder`: a folder put into the branch's folder at the head office that is no set
    // (`stray` 0: a copy of its latest set renamed "S999999"; 1: an empty "S5" + five digits; 2:
    // "S1000000", no set's name).
    int stray = 0;
    // `HeadRestore`: the head office's data directory put back from its last backup (the branches'
    // exchange folders `T:\XOTR\<code>\` lie on as they are): the one taken after its last
    // distribution with `backup`, else the one taken when the run began; done a minute after its
    // last save.
};

inline std::string describe(const Step& s) {
    std::ostringstream out;
    auto rows = [](const std::vector<LineRow>& r) {
        std::string t;
        for (std::size_t i = 0; i < r.size(); ++i) t += (i ? ", " : "") + r[i].text + " " + money(r[i].amount);
        return "[" + t + "]";
    };
    const std::string who = officeName(s.office) + ", " + std::to_string(s.later) + " s später: ";
    switch (s.kind) {
    case Step::CaseSave:
    case Step::AddressSave:
    case Step::LetterSave: {
        const TrackedField& f = trackedFields()[std::size_t(s.field)];
        out << who << (s.gui ? "Dialog " : "") << f.table << " Satz " << s.rec + 1 << " " << f.field << " := \""
            << s.value << "\"";
        if (!s.value2.empty())
            out << ", dann " << trackedFields()[std::size_t(s.field + 1)].field << " := \"" << s.value2 << "\"";
        break;
    }
    case Step::Payment:
        out << who << "Zahlungen gebucht:";
        for (const auto& p : s.payments)
            out << " Brief " << p.letter + 1 << " " << money(p.dm) << "/" << money(p.eur) << " am \"" << p.date << "\"";
        break;
    case Step::Invoice: out << who << "Rechnung gespeichert " << rows(s.rows[0]) << rows(s.rows[1]) << rows(s.rows[2]); break;
    case Step::Statement: out << who << "Aufstellung gespeichert " << rows(s.rows[0]); break;
    case Step::WriteBack: out << who << "Textmodus-Rechnung zurückgeschrieben " << rows(s.rows[0]); break;
    case Step::BranchExchange:
        out << officeName(s.office) << " tauscht aus" << (s.cutFetch ? ", Abholung abgeschnitten" : "")
            << (s.cutHandOver ? ", Übergabe abgeschnitten" : "")
            << (s.abandonAfter ? (s.kill ? ", Programm beim Mischen nach " : ", Mischen nach ") +
                                     std::to_string(s.abandonAfter) + " abgebrochen"
                               : "")
            << (s.again ? ", ein gemischter Satz noch einmal geliefert" : "")
            << (s.backup ? ", danach Datensicherung" : "");
        break;
    case Step::HeadRestore: out << "Hauptbüro aus seiner letzten Datensicherung zurückgespielt"; break;
    case Step::Restore: out << officeName(s.office) << " aus ihrer letzten Datensicherung zurückgespielt"; break;
    case Step::HeadIntake:
        out << "Hauptbüro übernimmt " << officeName(s.office) << (s.swapSets ? ", zwei Satzverzeichnisse vertauscht" : "")
            << (s.abandonAfter ? ", Mischen nach " + std::to_string(s.abandonAfter) + " abgebrochen und wieder aufgenommen" : "");
        break;
    case Step::Distribute:
        out << "Hauptbüro verteilt";
        if (s.cutFor > 0) out << ", Kopie nach " << officeName(s.cutFor) << " bei " << s.cutPercent << " % abgeschnitten";
        if (s.backup) out << ", danach Datensicherung";
        break;
    case Step::AddLine: out << who << "Zeile zur Aufstellung hinzugefügt " << rows(s.rows[0]); break;
    case Step::NumbersLost:
        out << "Hauptbüro: TTFL\\SAETZE.TXT "
            << (s.cutPercent < 0 ? std::string("gelöscht") : "bei " + std::to_string(s.cutPercent) + " % abgeschnitten");
        break;
    case Step::LoseSet:
        out << (s.office == 0 ? std::string("der nächste erwartete Satz des Hauptbüros")
                              : "der nächste erwartete Satz der " + officeName(s.office))
            << " geht für immer verloren";
        break;
    case Step::StrayFolder:
        out << "im Verzeichnis der " << officeName(s.office) << " liegt ein fremder Ordner "
            << (s.stray == 0 ? "S999999 (Kopie eines Satzes)" : s.stray == 1 ? "S5xxxxx (leer)" : "S1000000");
        break;
    }
    if (s.kill && s.kind != Step::BranchExchange)
        out << (s.killAt == 0 ? ", vor dem Schreiben der Stempel abgebrochen"
                              : ", nach den Stempeln vor dem Schreiben der Abschnittsgeschichte abgebrochen");
    return out.str();
}

// `numbersLost`: now and then the head office's numbers file is deleted or cut at a byte (drawn
// only then, so that the runs without it play the same steps as before).
inline std::vector<Step> randomSteps(testing::ModelRandom& rnd, std::uint64_t count, bool numbersLost = false) {
    std::vector<Step> steps;
    auto rows = [&](int most) {
        std::vector<LineRow> r;
        for (int k = rnd.below(most + 1); k > 0; --k) r.push_back(rnd.pick(rowPool()));
        return r;
    };
    for (std::uint64_t i = 0; i < count; ++i) {
        Step s;
        if (numbersLost && rnd.chance(4)) {
            s.kind = Step::NumbersLost;
            s.cutPercent = rnd.chance(30) ? -1 : rnd.below(100);
            steps.push_back(s);
            continue;
        }
        s.later = rnd.chance(30) ? 0 : rnd.below(4);
        const int kind = rnd.below(100);
        if (kind < 12) {
            s.kind = Step::BranchExchange;
            s.office = 1 + rnd.below(3);
            s.cutFetch = rnd.chance(15);
            s.cutHandOver = rnd.chance(25);
            s.abandonAfter = rnd.chance(25) ? 1 + rnd.below(8) : 0;
            s.kill = s.abandonAfter > 0 && rnd.chance(50);
            s.again = rnd.chance(15);
            s.backup = rnd.chance(25);
        } else if (kind < 20) {
            s.kind = Step::HeadIntake;
            s.office = 1 + rnd.below(3);
            s.abandonAfter = rnd.chance(20) ? 1 + rnd.below(8) : 0;
            s.swapSets = rnd.chance(15);
        } else if (kind < 26) {
            s.kind = Step::Distribute;
            if (rnd.chance(25)) {
                s.cutFor = 1 + rnd.below(3);
                s.cutPercent = rnd.below(100);
            }
        } else if (kind < 28) {
            s.kind = Step::Restore;
            s.office = 1 + rnd.below(3);
            s.later = 60;
        } else {
            s.office = rnd.below(4);
            const int w = rnd.below(8);
            if (w < 3) {
                s.field = rnd.below(int(trackedFields().size()));
                s.rec = rnd.below(2);
                s.value = rnd.pick(valuePool());
                const std::string table = trackedFields()[std::size_t(s.field)].table;
                s.kind = table == "best" ? Step::CaseSave : table == "vers" ? Step::AddressSave : Step::LetterSave;
                s.gui = s.kind != Step::CaseSave && rnd.chance(50);
                // The case form saving the same case twice: first name, then surname.
                if (s.kind == Step::CaseSave && s.field < 2 && rnd.chance(40)) s.value2 = rnd.pick(valuePool());
            } else if (w == 3) {
                s.kind = Step::Payment;
                for (int k = 1 + rnd.below(2); k > 0; --k) {
                    const double dm = rnd.pick(std::vector<double>{10, 25.5, 100, 50});
                    s.payments.push_back({rnd.below(2), dm, dm / 2, rnd.pick(paidDates())});
                }
            } else if (w == 4 || w == 5) {
                s.kind = Step::Invoice;
                s.rows[0] = rows(2);
                s.rows[1] = rows(1);
                s.rows[2] = rows(2);
            } else if (w == 6 && rnd.chance(50)) {
                s = lineAddedStep(s, int(i));
            } else if (w == 6) {
                s.kind = Step::Statement;
                s.rows[0] = rows(2);
                if (s.rows[0].empty()) s.rows[0].push_back(rnd.pick(rowPool()));
            } else {
                s.kind = Step::WriteBack;
                s.rows[0] = rows(2);
            }
            s.kill = rnd.chance(12);
            if (s.kill) s.killAt = rnd.below(2);
        }
        steps.push_back(s);
    }
    return steps;
}

// The steps of randomSteps, the same for the same seed, with sets lost for good and stray folders
// put in between at random places (about one step in `every`).
inline std::vector<Step> randomStepsWithLosses(testing::ModelRandom& rnd, std::uint64_t count, int every = 8) {
    std::vector<Step> steps = randomSteps(rnd, count);
    std::vector<Step> out;
    for (const Step& s : steps) {
        if (rnd.below(every) == 0) {
            Step lost;
            if (rnd.chance(70)) {
                lost.kind = Step::LoseSet;
                lost.office = rnd.below(4);
            } else {
                lost.kind = Step::StrayFolder;
                lost.office = 1 + rnd.below(3);
                lost.stray = rnd.below(3);
            }
            out.push_back(lost);
        }
        out.push_back(s);
    }
    return out;
}

// The steps of randomSteps, the same for the same seed, with the head office restored from a backup
// put in between at random places (about one step in `every`); a distribution now and then backs
// the head office up afterwards.
inline std::vector<Step> randomStepsWithHeadRestores(testing::ModelRandom& rnd, std::uint64_t count, int every = 10) {
    std::vector<Step> steps = randomSteps(rnd, count);
    std::vector<Step> out;
    for (Step s : steps) {
        if (rnd.below(every) == 0) {
            Step restore;
            restore.kind = Step::HeadRestore;
            restore.later = 60;
            out.push_back(restore);
        }
        if (s.kind == Step::Distribute) s.backup = rnd.chance(40);
        out.push_back(s);
    }
    return out;
}

}  // namespace qvrx::convergesteps
