#include "billing/invoicesave.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "billing/invoicelines.h"
#include "data/opener.h"
#include "exchange/snapshot.h"
#include "exchange/tfiles.h"
#include "exchange/trackedsave.h"
#include "masterdata/browsedialog.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/gui/msgbox.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/os/identity.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"
#include "state/session.h"
#include "ui/dialog.h"

namespace qvrx {

std::function<void(std::string_view step)> invoiceSaveProbe;

namespace {

constexpr int kCaseArea = 1;
constexpr int kOrderArea = 3;
constexpr int kCopyArea = 13;
constexpr int kTransferArea = exchange::kTransferArea;
constexpr int kLogArea = exchange::kLogArea;

// What sets the invoice's save apart from the statement's.
struct SaveKind {
    const char* routine;
    const char* busy;        // the box while another save holds a file
    const char* textField;   // the text a row check asks about
    const char* tooLong;     // "Die Rechnung" / "Die Aufstellung"
    const char* tooLongTitle;
    const char* markerField;  // where the openings look for the marks of superseded rows
    bool statement;
    const char* notSavedTitle;  // the box after giving up at the busy box
};

const SaveKind kInvoiceSave{"RECH3EINGABE", "Eine andere Rechnung wird jetzt gerade transferiert!\r\nIn 5 Sekunden OK klicken!",
                            "BEZEICH", "Die Rechnung", "Rechnung zu lang!", "BEZEICHF1", false,
                            "Rechnung nicht gespeichert"};
const SaveKind kStatementSave{"RECH5EINGABE", "Eine andere Aufstellung wird jetzt gerade transferiert!\r\nOK klicken.",
                              "BEZEICHF1", "Die Aufstellung", "Aufstellung zu lang!", "BEZEICH", true,
                              "Aufstellung nicht gespeichert"};

void probe(std::string_view step) {
    if (invoiceSaveProbe) invoiceSaveProbe(step);
}

// The three passes of the invoice's save: section I, section II, section III; the statement's
// single pass.
enum class Pass { I, II, III, Statement };

bool inPass(Pass pass, const std::string& rn) {
    if (pass == Pass::Statement) return rn == "3";
    if (pass == Pass::III) return rn == "A";
    if (rn == "A") return false;
    return val(rn).value == (pass == Pass::I ? 0 : 2);
}

bool written(const std::string& rn) { return inPass(Pass::I, rn) || inPass(Pass::II, rn) || inPass(Pass::III, rn); }

// An empty value for every field of the order lines.
Value emptyRow(int fields) { return Value::arrayOf(std::size_t(fields)); }

// Everything one save changed, so that a failure can take it back.
struct Journal {
    const char* markerField = "BEZEICHF1";
    std::vector<std::pair<std::uint32_t, Value>> superseded;  // record, former marker field
    std::vector<std::uint32_t> appended;
    std::uint32_t transferBefore = 0, logBefore = 0;

    void rollBack() {
        auto& wa = table::areas();
        if (table::Table* auftr = wa.table(kOrderArea)) {
            for (std::uint32_t rec : appended) {
                auftr->goTo(rec);
                if (!auftr->isLocked(rec)) auftr->addLock(rec);
                // A leftover of a failed save: out of sight of the recovery start as well, which
                // passes over rows marked "-" in the field its editor marks superseded rows in.
                auftr->put(markerField, Value("-"));
                auftr->deleteRecord();
            }
            for (auto it = superseded.rbegin(); it != superseded.rend(); ++it) {
                const auto& [rec, former] = *it;
                auftr->goTo(rec);
                auftr->put(markerField, former);
                auftr->recall();
            }
            auftr->commit();
        }
        for (auto [area, before] : {std::pair{kTransferArea, transferBefore}, std::pair{kLogArea, logBefore}}) {
            table::Table* t = wa.table(area);
            if (!t) continue;
            for (std::uint32_t r = before + 1; r <= t->lastRec(); ++r) {
                t->goTo(r);
                t->deleteRecord();
            }
            t->commit();
        }
    }
};

class Saver {
public:
    Saver(const SaveKind& kind, std::string cAuf)
        : kind_(kind), cAuf_(std::move(cAuf)), order_(val(cAuf_).value) {
        journal_.markerField = kind_.markerField;
    }

    InvoiceSaveResult run();
    InvoiceSaveResult runStatement(const Value& lastLoaded);

private:
    std::optional<InvoiceSaveResult> prepare();
    InvoiceSaveResult writeAll(const std::function<void()>& steps);
    void endOfBlock();
    void writeEmptyStatement(const Value& lastLoaded, bool removed);
    void finish();
    bool checkRows();
    std::size_t supersede(Pass pass);
    bool writeRows(Pass pass);
    void writeEmptySection(Pass pass);
    std::uint32_t appendTo(table::Table& t);
    std::vector<std::uint32_t> rowsOfPass(Pass pass);

    const SaveKind& kind_;
    std::string cAuf_;
    double order_;
    double caseOrder_ = 0;
    table::Table* auftr_ = nullptr;
    table::Table* copy_ = nullptr;
    std::unique_ptr<exchange::TrackedSave> tracking_;
    Journal journal_;
    bool lTrans_ = true;
    int nZeile_ = 0;
};

// The row check: a row without order number but with article and text may join the order, a row
// of the order without article or text may be kept, every other row without order number goes.
bool Saver::checkRows() {
    table::Table& copy = *copy_;
    for (copy.goTop(); !copy.eof(); copy.skip(1)) {
        // Rows with code "1" stay as they are stored: nothing to ask about them.
        if (!kind_.statement && copy.get("RN").strOr() == "1" && copy.get("AUFTRNR").numOr(0) == order_) continue;
        const bool ours = copy.get("AUFTRNR").numOr(0) == order_;
        const bool art = !allTrim(copy.get("ZUGR_Z_ST").strOr()).empty();
        const bool bez = !allTrim(copy.get(kind_.textField).strOr()).empty();
        const std::string zeile = copy.get("ZEILE").strOr();
        if (!ours && art && bez) {
            if (gui::confirmBox(nullptr, "Zeile ergänzen+behalten=ja - Zeile löschen=nein",
                                "Zeile " + zeile + " hat noch keine Auftragsnummer!", gui::mb::YesNo,
                                gui::mb::Question) == gui::mb::ResYes)
                copy.put("AUFTRNR", Value(order_));
            else
                copy.deleteRecord();
        } else if (ours && (!art || !bez)) {
            if (gui::confirmBox(nullptr, "Zeile behalten=ja - Zeile löschen=nein",
                                "Zeile " + zeile + ": Artikelnr oder -bezeichnung ist leer!", gui::mb::YesNo,
                                gui::mb::Question) != gui::mb::ResYes) {
                copy.deleteRecord();
            } else if (kind_.statement) {
                // A kept statement row is an outside cost typed by hand.
                copy.put("RN", Value("3"));
                copy.put("KENNZ", Value("2"));
            }
        } else if (!ours) {
            copy.deleteRecord();
        }
    }
    copy.pack();

    // ZEILE holds two characters: more than 99 written rows cannot be stored.
    int count = 0;
    for (copy.goTop(); !copy.eof(); copy.skip(1))
        count += kind_.statement || written(copy.get("RN").strOr()) ? 1 : 0;
    if (count > 99) {
        gui::confirmBox(nullptr,
                        std::string(kind_.tooLong) + " hat " + std::to_string(count) +
                            " Zeilen, gespeichert werden können höchstens 99.\r\nEs wurde nichts gespeichert; "
                            "bitte kürzen Sie sie im Editor.",
                        kind_.tooLongTitle, gui::mb::Ok, gui::mb::Warning);
        return false;
    }
    return true;
}

// The stored rows of the order that a pass replaces, in index order.
std::vector<std::uint32_t> Saver::rowsOfPass(Pass pass) {
    std::vector<std::uint32_t> recs;
    table::Table& auftr = *auftr_;
    auftr.seek(Value(str(order_, 6)), false);
    for (; !auftr.eof() && auftr.get("AUFTRNR").numOr(0) == order_; auftr.skip(1))
        if (inPass(pass, auftr.get("RN").strOr())) recs.push_back(auftr.recNo());
    return recs;
}

// Marks the stored rows of a pass superseded; returns how many there were.
std::size_t Saver::supersede(Pass pass) {
    table::areas().select(kOrderArea);
    table::Table& auftr = *auftr_;
    const std::vector<std::uint32_t> recs = rowsOfPass(pass);
    for (std::uint32_t rec : recs) {
        auftr.goTo(rec);
        // The statement marks its superseded rows in BEZEICH, the invoice in BEZEICHF1.
        const Value former = auftr.get(kind_.markerField);
        journal_.superseded.emplace_back(rec, former);
        auftr.put(kind_.markerField, Value(pass == Pass::III ? "*" + rTrim(former.strOr()) : std::string("*")));
        auftr.deleteRecord();
        probe("superseded");
    }
    auftr.commit();
    return recs.size();
}

std::uint32_t Saver::appendTo(table::Table& t) {
    if (!t.appendBlank()) {
        ErrorInfo e;
        e.description = "Datensatz kann nicht angehängt werden";
        e.operation = "APPEND";
        e.genCode = gen::AppendLock;
        e.filename = t.path().string();
        throwError(e);
    }
    return t.recNo();
}

bool Saver::writeRows(Pass pass) {
    bool wrote = false;
    table::Table& copy = *copy_;
    table::Table& auftr = *auftr_;
    const Value fields = vars::get("aFelder");
    for (copy.goTop(); !copy.eof(); copy.skip(1)) {
        if (!inPass(pass, copy.get("RN").strOr())) continue;
        wrote = true;
        ++nZeile_;
        vars::set("nZeile", Value(nZeile_));
        copy.put("ZEILE", Value(str(double(nZeile_), 2)));
        table::areas().select(kCopyArea);
        Value aData2 = R3SATZLESE();
        table::areas().select(kOrderArea);
        const std::uint32_t rec = appendTo(auftr);
        journal_.appended.push_back(rec);
        Value aData1 = SATZGET(kOrderArea, rec);
        for (std::size_t n = 1; n <= fields.arrayLen(); ++n) auftr.put(fields.at(n).str(), aData2.at(n));
        auftr.commit();
        auftr.unlock(rec);
        table::areas().select(kOrderArea);
        Value aDataD = SATZDIFF(Value(13), aData1, aData2, "AUFTR", 0);
        vars::set("aData1", aData1);
        vars::set("aData2", aData2);
        vars::set("aDataD", aDataD);
        tracking_->row(SATZGET(kOrderArea, rec));
        probe("appended");
    }
    table::areas().select(kCopyArea);
    return wrote;
}

// "This section of this order has no lines": after state empty but for the order and the code.
void Saver::writeEmptySection(Pass pass) {
    Value row = emptyRow(auftr_->fieldCount());
    row.at(1) = Value(caseOrder_);
    row.at(std::size_t(auftr_->fieldPos("RN"))) = Value(pass == Pass::I ? " " : pass == Pass::II ? "2" : "A");
    tracking_->emptySection(Value::array(*row.arr()), row);
    table::areas().select(kCopyArea);
}

// Opens the transfer table and the change log, checks the rows and locks every row to be
// replaced; a result when the save ends there.
std::optional<InvoiceSaveResult> Saver::prepare() {
    auto& wa = table::areas();
    auftr_ = &areaTable(kOrderArea, kind_.routine);
    copy_ = &areaTable(kCopyArea, kind_.routine);
    table::Table* best = wa.table(kCaseArea);
    caseOrder_ = best ? best->get("AUFTRNR").numOr(0) : order_;
    lTrans_ = vars::get("lTrans").logical();
    copy_->goTop();

    // The rows are checked with the clerk first: the questions ask about the work copy, which is
    // this workstation's own, and no question may stand once the save's step has begun.
    wa.select(kCopyArea);
    if (!checkRows()) return InvoiceSaveResult::Refused;

    // The transfer table, the change log and the stamp store, held for the whole save: no other
    // save or transfer meanwhile.
    auto close = [&] {
        tracking_.reset();
        wa.select(kCopyArea);
    };
    // Given up at the busy box: nothing written, and the editor comes back with the work copy. Said
    // as the clerk sees it: the save of a print runs while the editor's window stands, which stays;
    // the save on leaving runs once it has closed, and it opens again.
    auto giveUp = [&] {
        close();
        gui::Part* shown = partVariable("oCB");
        const bool stands = shown && shown->topLevel() && shown->topLevel()->isVisible();
        gui::confirmBox(nullptr,
                        std::string(kind_.tooLong) + " wurde nicht gespeichert.\r\n" +
                            (stands ? "Sie bleibt mit allem Eingegebenen zum Bearbeiten geöffnet"
                                    : "Sie wird mit allem Eingegebenen wieder zum Bearbeiten geöffnet") +
                            "; speichern Sie später noch einmal.",
                        kind_.notSavedTitle, gui::mb::Ok, gui::mb::Warning);
        return InvoiceSaveResult::GivenUp;
    };
    tracking_ = std::make_unique<exchange::TrackedSave>("auftr", auftr_->structure());
    tracking_->setTransfer(lTrans_);
    const SaveKind& kind = kind_;
    if (!tracking_->hold(caseOrder_, [&kind] {
            return gui::confirmBox(nullptr, kind.busy, "", gui::mb::OkCancel, gui::mb::Warning) == gui::mb::ResOk;
        }))
        return giveUp();
    wa.select(kCopyArea);
    vars::set("aStructure", Value());
    Value names = Value::arrayOf(std::size_t(copy_->fieldCount()));
    for (int i = 1; i <= copy_->fieldCount(); ++i) names.at(std::size_t(i)) = Value(copy_->field(i).name);
    vars::set("aFelder", names);

    // Every row to be replaced locked before the first one changes.
    wa.select(kOrderArea);
    const std::vector<Pass> passes =
        kind_.statement ? std::vector<Pass>{Pass::Statement} : std::vector<Pass>{Pass::I, Pass::II, Pass::III};
    for (Pass pass : passes)
        for (std::uint32_t rec : rowsOfPass(pass)) {
            auftr_->goTo(rec);
            if (!auftr_->isLocked(rec)) SATZSP(nullptr);
        }
    wa.select(kCopyArea);

    journal_.transferBefore = tracking_->transferTable().lastRec();
    journal_.logBefore = tracking_->changeLog().lastRec();
    return std::nullopt;
}

void Saver::finish() {
    tracking_->finish();
    tracking_.reset();
    table::areas().select(kCopyArea);
}

// Runs the writing steps of a save and commits them; a failure takes every change back.
InvoiceSaveResult Saver::writeAll(const std::function<void()>& steps) {
    try {
        steps();
        auftr_->commit();
    } catch (...) {
        journal_.rollBack();
        // The save's triples are taken back: its stamps are not entered either.
        tracking_.reset();
        throw;
    }
    finish();
    return InvoiceSaveResult::Written;
}

// The end of block: a triple empty but for the tracking fields.
void Saver::endOfBlock() { tracking_->endOfBlock(); }

InvoiceSaveResult Saver::run() {
    if (auto ended = prepare()) return *ended;
    return writeAll([this] {
        for (Pass pass : {Pass::I, Pass::II}) {
            supersede(pass);
            if (!writeRows(pass)) writeEmptySection(pass);
        }
        endOfBlock();
        // A section III this save empties travels as its empty-section triple after the end of
        // block, like its rows, so that the other offices remove their lines too.
        const std::size_t removed = supersede(Pass::III);
        if (!writeRows(Pass::III) && removed > 0) writeEmptySection(Pass::III);
    });
}

InvoiceSaveResult Saver::runStatement(const Value& lastLoaded) {
    if (auto ended = prepare()) return *ended;
    return writeAll([this, &lastLoaded] {
        const std::size_t removed = supersede(Pass::Statement);
        if (!writeRows(Pass::Statement)) writeEmptyStatement(lastLoaded, removed > 0);
        endOfBlock();
    });
}

// No row left: the empty statement goes out when the opening had loaded a row with an article
// number or when this save removed stored rows (a removal must reach the other offices, whatever
// the last row held); its before state is the last loaded row, or the bare key without one.
void Saver::writeEmptyStatement(const Value& lastLoaded, bool removed) {
    const int art = auftr_->fieldPos("ZUGR_Z_ST");
    const std::size_t rn = std::size_t(auftr_->fieldPos("RN"));
    const bool loadedRow = lastLoaded.isArray() && std::size_t(art) <= lastLoaded.arrayLen() &&
                           rn <= lastLoaded.arrayLen();
    const bool loadedArticle = loadedRow && !allTrim(lastLoaded.at(std::size_t(art)).strOr()).empty();
    if (!loadedArticle && !removed) return;
    Value aData1 = loadedRow ? Value::array(*lastLoaded.arr()) : emptyRow(auftr_->fieldCount());
    if (!loadedRow || trim(aData1.at(rn).strOr()).empty()) aData1.at(rn) = Value("3");
    Value aData2 = emptyRow(auftr_->fieldCount());
    aData2.at(rn) = aData1.at(rn);
    aData1.at(1) = Value(caseOrder_);
    aData2.at(1) = Value(caseOrder_);
    table::areas().select(kOrderArea);
    const Value aDataD = SATZDIFF(Value(13), aData1, aData2, "AUFTR", 0);
    vars::set("aData1", aData1);
    vars::set("aData2", aData2);
    vars::set("aDataD", aDataD);
    tracking_->emptySection(aData1, aData2);
    table::areas().select(kCopyArea);
}

}  // namespace

InvoiceSaveResult saveInvoice(const std::string& cAuf) {
    RoutineFrame frame("RECH3EINGABE");
    return Saver(kInvoiceSave, cAuf).run();
}

InvoiceSaveResult saveStatement(const std::string& cAuf, const Value& lastLoaded) {
    RoutineFrame frame("RECH5EINGABE");
    return Saver(kStatementSave, cAuf).runStatement(lastLoaded);
}

}  // namespace qvrx
