// Shared fixture of the invoice editor tests: the dialog tests' drive C: and scripted input, a
// case (order 4711) in work area 1, the order lines with their index in work area 3, articles
// in area 6 and the series table, EUR leading; the invoice routines registered and the invoice
// print replaced by a probe that records its arguments.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "billing/caseeditor_testhelper.h"

namespace qvrx::testing {

// A save's step given up inside, as a wait there gives up when another workstation holds what it
// waits for past the bound: while this stands, the first write of the next step throws
// data::StepGaveUp naming `held` as held at another workstation (once). The step is taken back
// whole, as after any give-up.
class GiveUpInsideTheNextStep {
public:
    explicit GiveUpInsideTheNextStep(std::string held);
    ~GiveUpInsideTheNextStep();
    GiveUpInsideTheNextStep(const GiveUpInsideTheNextStep&) = delete;
    GiveUpInsideTheNextStep& operator=(const GiveUpInsideTheNextStep&) = delete;
    bool gaveUp() const;
};

class InvoiceTest : public CaseEditorTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The currency names of the leading currency ("D" or "E"), order lines included.
    static void currency(const char* dmeu);

    struct Line {
        double order;
        const char* rn;
        const char* kennz;
        const char* zeile;
        const char* art;
        const char* bez;
        double eur = 0;
        const char* bezf1 = "";
        bool deleted = false;
    };
    // Replaces the order lines (auftr, index xaufauf) and opens them in work area 3.
    void makeLines(const std::vector<Line>& rows);
    // The same lines here and at another office whose data directory is drive B: ("B:\XOTR\",
    // a folder beside drive C:); the lines stay open here in work area 3.
    void makeLinesHereAndAtTheOtherOffice(const std::vector<Line>& rows);

    struct Art {
        const char* nr;
        const char* bez;
        const char* kennz;
        const char* ausg = "1";
        const char* vat = "1";
        double eur = 0;
        double dm = 0;
    };
    // Replaces the articles (art, index xart_lei) and opens them in work area 6.
    void makeArt(const std::vector<Art>& rows);
    // The outside cost 5100's two text lines ("Sargträger", "Friedhof") in the articles.
    static void outsideCostTexts();
    // The case's invoice date (the empty date: none).
    void caseInvoiceDate(Date d);

    // The rows of a table in record order as "rn|kennz|zeile|art|bez|amount" (bez and art
    // without trailing blanks, the amount of b_g with two decimals), deleted rows left out.
    static std::vector<std::string> rows(table::Table& t);
    // The work copy in area 13.
    static std::vector<std::string> copyRows() { return rows(area(13)); }
    // Opens the editor for order 4711 (what it returns).
    static bool openEditor(const std::string& order = "  4711");
    // The work copy's file of order 4711.
    std::filesystem::path copyFile() const { return xotr() / "auf3004711.dbf"; }

    // The open editor's save (F10) given up inside its step (GiveUpInsideTheNextStep, the lines'
    // transfer table named). `whileBack` runs in the editor opened again after the give-up; then
    // F10 saves. `open` opens the editor (what it returns is expected true). Returns
    // every give-up text told meanwhile.
    std::vector<std::string> saveGivenUpInsideItsStep(const std::function<bool()>& open,
                                                      const std::function<void()>& whileBack);

    // Arguments of every call of the invoice print.
    static std::vector<std::vector<Value>>& printCalls();
};

}  // namespace qvrx::testing
