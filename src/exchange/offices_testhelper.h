// Fixture of the exchange tests with a head office and three branches, and the program's own
// writers as users reach them: the case form's save, the address dialog and the text-mode address
// screen, the insurance-letter editor and the text-mode letters, the batch posting of payments,
// the invoice and statement editors' saves and the text-mode write-back of section I; and the
// exchange as the offices run it: a branch's start-up exchange and merge, the head office's intake
// of a branch's handed-over tables and its distribution.
//
// Office 0 is the head office (system 1, data directory T:\XOTR\); offices 1 to 3 are the branches
// E, DU and GE (systems 19, 18, 17), each with a drive C: of its own and its exchange folder
// T:\XOTR\<code>\ at the head office.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "exchange/exchange_testhelper.h"

namespace qvrx::testing {

// The records every office starts with.
inline constexpr double kCaseOrders[] = {123456, 234567};
inline constexpr const char* kAddressKeys[] = {"AOK01", "BEK02"};
inline constexpr double kLineOrder = 123456;

// One order line as the tests see it: its text and amount; the article number the editors need.
struct LineRow {
    std::string text;
    double amount = 0;
    bool operator==(const LineRow&) const = default;
};
// Section (as the exchange counts them: "0", "2", "A", "3") -> lines in row order.
using SectionLines = std::map<std::string, std::vector<LineRow>>;

// One payment of a batch: the letter (0 or 1), both amounts, the paid date ("" for today).
struct PaymentRow {
    int letter = 0;
    double dm = 0, eur = 0;
    std::string date;
};

class OfficesTest : public ExchangeTest {
protected:
    static constexpr int kOffices = 4;
    void SetUp() override;
    void TearDown() override;

    // Switches drive C:, the data directory and the system number to an office.
    void actAs(int office);
    // The offices' numbers as the head office knows them by their exchange folders.
    static int systemOf(int office) {
        static const int systems[] = {1, 19, 18, 17};
        return systems[office];
    }
    static std::string sys(int office) { return std::to_string(systemOf(office)); }
    static std::string codeOf(int office);
    // The directory that holds the office's tables ("XOTR").
    std::filesystem::path dataDir(int office) const;
    // The stamp store's files of an office with their contents, kept before a save; restoreStore
    // puts them back and leaves the save's note underway (a save killed before it wrote its
    // stamps), dropStore erases the store (an installation of a version without it).
    std::map<std::filesystem::path, std::string> keepStore(int office) const;
    void restoreStore(int office, const std::map<std::filesystem::path, std::string>& kept) const;
    void dropStore(int office) const;
    // The section history's file of an office, kept before a save; restoreHistory puts it back as
    // it was (erasing it where the save made it) and leaves the save's note underway: a save
    // killed before it wrote its sections' history.
    std::map<std::filesystem::path, std::string> keepHistory(int office) const;
    void restoreHistory(int office, const std::map<std::filesystem::path, std::string>& kept) const;
    // The head office's exchange folder of a branch, "T:\XOTR\<code>\".
    static std::string exchangeFolder(int office) { return "T:\\XOTR\\" + codeOf(office) + "\\"; }
    // The clock all offices read: second `second` after 10:00:00 of the test's day.
    void setClock(int second);
    std::string clockDate() const;

    // ---- the writers (at the office acting now) ----
    // The case form's save: one field of case `rec` (0 or 1).
    void caseSave(int rec, const std::string& field, const std::string& value);
    // The address dialog's change (ADRESSAEND) or the text-mode address screen's save (TRCKNG).
    void addressSave(int rec, const std::string& field, const std::string& value, bool dialog);
    // The insurance-letter editor's save (writeInsuranceLetters) or the text-mode letter mask's
    // save (TRCKNG) of letter `rec`.
    void letterSave(int rec, const std::string& field, const std::string& value, bool editor);
    // The batch posting of payments.
    void postPayments(const std::vector<PaymentRow>& rows);
    // The invoice editor's save: sections I, II and III as the work copy holds them.
    void invoiceSave(const std::vector<LineRow>& first, const std::vector<LineRow>& second,
                     const std::vector<LineRow>& third);
    // The statement editor's save.
    void statementSave(const std::vector<LineRow>& rows);
    // The text-mode write-back of section I: the lines stored, then the section sent as it stands.
    void writeBack(const std::vector<LineRow>& rows);

    // ---- the exchange ----
    // A branch's start with the exchange (mode "O") and then its merge (mode "L"). `cutFetch`:
    // the first table of the first fetched set arrives cut short (the start-up exchange copies the
    // set again); `cutHandOver`: a table of the branch's set arrives cut short in its exchange
    // folder (the set stays in the branch's outbox and is copied again at the next exchange);
    // `abandonAfter` > 0: the merge is broken off after that many triples and done again at the
    // next start. Returns false when the fixture failed.
    bool branchExchange(int office, bool cutFetch = false, bool cutHandOver = false, int abandonAfter = 0);
    // The head office's intake of a branch's handed-over sets (menu 7).
    void headIntake(int office);
    // The head office's distribution into the branches' pickup folders (menu 7); `expectComplete`:
    // every set is expected to arrive whole in every pickup folder.
    void distribute(bool expectComplete = true);
    // Called with each file the next moves of sets write into a temporary set folder (the
    // hand-over, the fetch, the distribution), before the set is checked: a test cuts the file
    // at a byte (cutFile) or breaks the move off (throws) with it.
    std::function<void(const std::string& file)> moveFault;
    static void cutFile(const std::string& file, std::uintmax_t bytes);
    // A copy of a branch's whole installation folder (its backup), and that copy put back in its
    // place (the branch restored from the backup).
    std::filesystem::path keepDrive(int office, const std::string& name) const;
    void restoreDrive(int office, const std::filesystem::path& copy) const;
    // The head office's data directory put back from a copy (keepDrive(0, ...)), but for the
    // branches' exchange folders: the branches write them, and they lie on as they are.
    void restoreHeadOffice(const std::filesystem::path& copy) const;
    // The texts of `texts` that hold `part` (the notices and alerts a step showed).
    static std::vector<std::string> containing(const std::vector<std::string>& texts, const std::string& part);
    // Every office exchanges until every change has reached every office: every branch exchanges
    // and the head office takes each in and distributes, twice; then every branch fetches once
    // more. `afterEach` runs after each of those steps.
    void exchangeAll(const std::function<void()>& afterEach = {});
    // The case kLineOrder gets a second letter at every office ("02", code "B", 250.00 paid), and
    // its first letter the code "A", saved at the head office and distributed (a change of the code
    // known everywhere).
    void giveTheCaseTwoLetters();
    // The first step of the case form's "Löschen ... Ja": every letter and line of `order` not
    // deleted yet, deleted through deleteOrderRows (the letters' and lines' tables open in work
    // areas `letterArea` and `lineArea`).
    void deleteCaseRows(double order, int letterArea, int lineArea);
    // The last step of the case form's "Löschen": the case's mark recorded as its last change,
    // then the record deleted (the cases' table open in work area `area`, at any record).
    // `beforeSave` runs after the mark is in the record, before the save is tracked.
    void markAndDeleteCase(int area, std::uint32_t rec, const std::function<void()>& beforeSave = {});

    // ---- what an office holds ----
    std::string fieldAt(int office, const std::string& table, int rec, const std::string& field);
    double numberAt(int office, const std::string& table, int rec, const std::string& field);
    SectionLines linesAt(int office);
    // The conflict log's lines without their two user fields.
    std::set<std::string> conflictsAt(int office);
    // Every record of a table at an office, field by field (order lines sorted by their key).
    std::vector<std::vector<Value>> tableAt(int office, const std::string& table);
    // The first of the tables whose rows differ between the head office and a branch, field by
    // field ("<table> in <code>"), or nothing where every office holds them alike.
    std::optional<std::string> firstTableApart(std::initializer_list<const char*> tables);

    std::vector<std::string> boxesSeen;  // GUI boxes the writers showed

    // A table of the current office's data directory in a work area with its index files, as the
    // program's forms hold it (controlling: the first).
    table::Table& openIndexed(int area, const std::string& table);

private:
    std::filesystem::path root(int office) const;
    std::unique_ptr<table::Table> openAt(int office, const std::string& table);
    int second_ = 0;
};

// A lost value the conflict screen of the log `logPath` does not show whole, or nullopt: the value
// column of a decision's "verworfen" rows, read back piece by piece, gives the value the log holds
// (a section's lines one row each after the count).
std::optional<std::string> lostValueNotShown(const std::string& logPath);

// The bytes this process has read from files so far (the kernel's count, sparse parts included):
// what a step's reads cost, whichever layer reads and whatever file.
std::uint64_t bytesReadByProcess();

}  // namespace qvrx::testing

namespace qvrx::testing {

// One side of a decision as the conflict screen shows it: the office (its code), date and time of
// the change, and the value whole, its pieces joined again; of a section its lines, one per row;
// the user who made the change, as far as the column shows it.
struct ShownSide {
    std::string office, date, time, value;
    std::vector<std::string> lines;
    std::string user;
};
// One decision read back from the rows of the conflict screen (menu 7) as the administrator sees
// them: what it concerns ("Fall 123456", "Rechnung 123456"), the field or section, the office that
// decided it (its code), the value kept and the value lost.
struct ShownDecision {
    std::string subject, field, decidedBy;
    ShownSide kept, lost;
};
// The decisions the conflict screen shows for the log `logPath`, newest first.
std::vector<ShownDecision> decisionsShown(const std::string& logPath);
// A decision in one line, for a failure message.
std::string describeShown(const ShownDecision& d);

}  // namespace qvrx::testing
