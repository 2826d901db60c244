#include "survey/surveyprint.h"

#include <array>

#include "output/printjob.h"
#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx {

namespace {

constexpr int kFirstRow = 30;
constexpr int kBaseCol = 10;
constexpr int kBranchStep = 7;
constexpr int kStep = 14;

using Labels8 = std::array<const char*, 8>;
constexpr Labels8 kBranches = {"OB", "MH", "DU", "BOT", "E", "GE", "GL", "sonst."};
constexpr std::array<const char*, 5> kKinds = {"Behörde", "Vorvertr.", "Empf.", "Hausbestatter", "Neukunde"};
constexpr std::array<const char*, 3> kPlaces = {"Trauerhaus", "Zentrale", "Filiale"};
constexpr std::array<const char*, 4> kReasons = {"angerufen", "geklingelt", "KH/Heim", "Fil.besetzt"};
constexpr Labels8 kHeard = {"Internet",   "Tageszeit.", "Wochenanz.", "sonstiges",
                            "Filialnähe", "V-Karte",    "Örtliches",  "Gelbe Seiten"};
constexpr Labels8 kNumber = {"Internet",   "Tageszeit.", "Wochenanz.", "keinAnr/bekannt",
                             "Filialnähe", "V-Karte",    "Örtliches",  "Gelbe Seiten"};

// Every box of one question, box 1 first; returns the row of the last box.
template <std::size_t N>
int boxes(int row, int step, int answer, const std::array<const char*, N>& labels) {
    for (std::size_t i = 0; i < N; ++i) row = KREUZDR(row, step, int(i), answer, labels[i]);
    return row;
}

// A field of the current record of work area 1 (the empty value when the area is empty or the
// table lacks the field).
Value caseField(const char* name) {
    table::Table* t = table::areas().table(1);
    if (!t || t->fieldPos(name) == 0) return Value();
    return t->get(name);
}

}  // namespace

int KREUZDR(int row, int step, int boxIndex, int answer, const std::string& label) {
    const std::string mark = boxIndex + 1 == answer ? "x " : "o ";
    const int n = step > 10 && boxIndex > 3 ? boxIndex - 4 : boxIndex;
    const int col = kBaseCol + step * n;
    if (col == kBaseCol) ++row;
    SAGE(row, col, Value(mark + label));
    return row;
}

void STATISTIKSDR(const SurveyRecord& a, const std::string& sonst3) {
    RoutineFrame frame("STATISTIKSDR");
    DRUCKER_AN(Value(2));

    int row = kFirstRow;
    SAGE(row, kBaseCol, Value("Eine persönliche Frage an die Angehörigen"));
    row = boxes(row, kBranchStep, a.nG1a, kBranches);
    const std::array<const char*, 8> blanks = {" ", " ", " ", " ", " ", " ", " ", " "};
    row = boxes(row, kBranchStep, a.nG1b, blanks);

    // Kind of order, after a blank line; "Neukunde" stands alone on the next line.
    row = boxes(row + 1, kStep, a.nG2, kKinds);

    row += 2;
    SAGE(row, kBaseCol, Value("Gespr.zeit: "));
    SAGE(row, 24, Value("von: " + SurveyRecord::timeText(a.nAnf)));
    SAGE(row, 38, Value("bis: " + SurveyRecord::timeText(a.nEnd)));
    SAGE(row, 52, Value("Dat.: " + SurveyRecord::dateText(a.dDat)));

    // The place boxes follow their heading on the same line, one step right each: box k stands
    // at index k and carries the mark when the answer is k.
    row += 2;
    SAGE(row, kBaseCol, Value("Gespr.ort: "));
    for (int k = 1; k <= int(kPlaces.size()); ++k) row = KREUZDR(row, kStep, k, a.nG3 + 1, kPlaces[std::size_t(k - 1)]);
    SAGE(row + 1, 52, Value(a.cSONST2a));

    row += 3;
    SAGE(row, kBaseCol, Value("Das Gespräch ist zustande gekommen, weil der Kunde"));
    row = boxes(row, kStep, a.nG4, kReasons);
    SAGE(row + 1, 24, Value(a.cSONST2b));

    row += 3;
    SAGE(row, kBaseCol, Value("Wie wurden Sie auf uns aufmerksam?"));
    row = boxes(row, kStep, a.nG5, kHeard);
    SAGE(row + 1, 52, Value(sonst3));

    row += 3;
    SAGE(row, kBaseCol, Value("Wo haben Sie unsere Telefonnummer gefunden?"));
    row = boxes(row, kStep, a.nG6, kNumber);

    row += 3;
    SAGE(row, kBaseCol, Value("Name: " + caseField("NAME").strOr()));
    SAGE(row, 38, Value("Nr.: " + str(caseField("AUFTRNR").numOr(0), 6, 0)));
    const Value died = caseField("GESTORBEN");
    if (died.isDate() && !died.date().empty()) {
        row += 2;
        SAGE(row, kBaseCol, Value("Tag.: " + weekdayName(dow(died.date()))));
        SAGE(row, 38, Value("Datum: " + formatDate(died.date(), "dd.mm.yyyy")));
    }

    NEUESEITE();
    DRUCKER_AUS();
}

}  // namespace qvrx
