#include "billing/invoiceversions.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "billing/billing_testhelper.h"
#include "billing/ordersums_testhelper.h"
#include "billing/invoiceeditor.h"
#include "billing/invoicelines.h"
#include "data/schema.h"
#include "exchange/trackedsave.h"
#include "platform/core/dates.h"
#include "exchange/tfiles.h"
#include "platform/expr/vars.h"
#include "platform/table/table.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/routines.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/os/identity.h"
#include "platform/table/workareas.h"
#include "platform/term/boxlog.h"
#include "state/settings.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;
namespace gk = term::gkey;
namespace script = gui::script;

class InvoiceToolsTest : public testing::InvoiceTest {
protected:
    void SetUp() override {
        InvoiceTest::SetUp();
        settings().cSystem.set("3");
        previous_ = term::setBoxWatcher([this](const term::ShownBox& b) { boxes.push_back(b.title); });
    }
    void TearDown() override {
        term::setBoxWatcher(previous_);
        settings().cSystem.release();
        InvoiceTest::TearDown();
    }
    // The order's stored lines that are not deleted, as rows() shows them.
    static std::vector<std::string> stored() { return rows(area(3)); }
    // The first n rows of the work copy.
    static std::vector<std::string> firstRows(std::size_t n) {
        auto r = copyRows();
        r.resize(std::min(n, r.size()));
        return r;
    }
    // One save of the editor: the work copy edited, then F10.
    static void save(std::function<void(table::Table&)> edit = {}) {
        script::run([edit] {
            if (edit) edit(area(13));
            vars::set("lModi", Value(true));
        });
        script::key(gk::fn(10));
        EXPECT_TRUE(openEditor());
    }
    // Alt+F8, the save `wanted` (its line 1 counted from the list's top) put back with Alt+F9 and
    // Yes, Enter, F10. Then the lines stored are `expected`, and the sums shown and stored are
    // those added here from the expected lines by section.
    // `sectionsShown`, when given, takes what the list says of the sections the save holds.
    static void putBackAndCheck(int wanted, std::vector<std::string> expected, std::string* sectionsShown = nullptr) {
        script::key(gk::Alt + gk::fn(8));
        script::run([wanted, sectionsShown] {
            table::Table& list = area(21);
            int found = 0;
            for (list.goTop(); !list.eof(); list.skip(1))
                if (val(list.get("ZEILE").str()).value == 1 && ++found == wanted) break;
            ASSERT_EQ(found, wanted);
            if (sectionsShown) *sectionsShown = versionSections(invoiceKind(), 4711, list.recNo());
        });
        script::key(gk::Alt + gk::fn(9));
        script::answerMessageBox(gui::mb::ResYes);
        script::key(gk::Enter);
        std::vector<double> shown;
        script::run([&] {
            shown = {vars::get("nSummeI").num(), vars::get("nSummeII").num(), vars::get("nSummeIII").num(),
                     vars::get("nSumme").num()};
        });
        script::key(gk::fn(10));
        EXPECT_TRUE(openEditor());
        EXPECT_EQ(script::remaining(), 0u);
        std::vector<std::string> got = stored();
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);
        double want[3] = {0, 0, 0}, storedSums[3] = {0, 0, 0};
        for (const std::string& line : expected)
            want[line[0] == '2' ? 1 : line[0] == 'A' ? 2 : 0] += std::stod(line.substr(line.rfind('|') + 1));
        table::Table& lines = area(3);
        for (lines.goTop(); !lines.eof(); lines.skip(1)) {
            if (lines.deleted() || lines.get("AUFTRNR").num() != 4711) continue;
            const std::string rn = rTrim(lines.get("RN").str());
            storedSums[rn == "2" ? 1 : rn == "A" ? 2 : 0] += lines.get("BETRAGEU").num();
        }
        EXPECT_EQ(shown, (std::vector<double>{want[0], want[1], want[2], want[0] + want[1] + want[2]}));
        for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(storedSums[k], want[k]) << "section " << k + 1;
    }
    std::vector<std::string> boxes;
    term::BoxWatcher previous_;
};

TEST_F(InvoiceToolsTest, DuplicatesAreOfferedOnlyDirectlyBelowAnEqualRow) {
    makeLines({{4711, " ", "1", " 1", "1000", "Überführung", 100},
               {4711, " ", "1", " 2", "1000", "Überführung", 100},
               {4711, " ", "1", " 3", "1000", "Überführung", 60},
               {4711, " ", "1", " 4", "1200", "Sarg", 800},
               {4711, " ", "1", " 5", "1000", "Überführung", 100},
               {4711, " ", "1", " 6", "1000", "Andere", 1},
               {4711, " ", "1", " 7", "1250", "Andere", 2},
               {4711, " ", "1", " 8", "1250", "", 3},
               {4711, " ", "1", " 9", "1250", "", 4}});
    std::vector<std::string> after;
    std::vector<double> sums;
    bool lTrans = true, lModi = false;
    script::key(gk::Ctrl + gk::Shift + gk::Home);
    script::answerMessageBox(gui::mb::ResYes);  // row 2
    script::answerMessageBox(gui::mb::ResNo);   // row 3, compared with the deleted row 2
    script::answerMessageBox(gui::mb::ResNo);   // "Rechnung so übertragen?"
    script::run([&] {
        after = firstRows(8);
        sums = {vars::get("nSummeI").num(), vars::get("nSumme").num()};
        lTrans = vars::get("lTrans").logical();
        lModi = vars::get("lModi").logical();
    });
    // Answered No throughout: the closing question still sets lTrans.
    script::key(gk::Ctrl + gk::Shift + gk::Home);
    script::answerMessageBox(gui::mb::ResNo);   // row 3, now directly below row 1
    script::answerMessageBox(gui::mb::ResYes);
    script::run([&] { EXPECT_TRUE(vars::get("lTrans").logical()); });
    escAnswer(gui::mb::ResNo);
    EXPECT_TRUE(openEditor());
    EXPECT_EQ(boxes, (std::vector<std::string>{"Datensatz löschen", "Datensatz löschen", "Rechnung so übertragen?",
                                               "Datensatz löschen", "Rechnung so übertragen?",
                                               "Programm RECHNUNG beenden."}));
    EXPECT_EQ(after, (std::vector<std::string>{" |1| 1|1000|Überführung|100.00", " |1| 3|1000|Überführung|60.00",
                                               " |1| 4|1200|Sarg|800.00", " |1| 5|1000|Überführung|100.00",
                                               " |1| 6|1000|Andere|1.00", " |1| 7|1250|Andere|2.00",
                                               " |1| 8|1250||3.00", " |1| 9|1250||4.00"}));
    EXPECT_EQ(sums, (std::vector<double>{1070, 1070}));
    EXPECT_FALSE(lTrans);
    EXPECT_TRUE(lModi);
}

// An earlier version comes back with every line of its sections by the one section rule: the
// coffin of code "0" in section I and the grave of section III as well, and the sums and what F10
// stores follow them.
TEST_F(InvoiceToolsTest, AnEarlierVersionComesBackWithEveryLineOfItsSections) {
    makeLines({{4711, " ", "1", " 1", "1000", "Überführung", 100},
               {4711, "0", "1", " 2", "1200", "Sarg", 800},
               {4711, "2", "2", " 3", "3000", "Kranz", 90},
               {4711, "A", "2", " 4", "2850", "Grabstelle", 300}});
    save();  // version 1: Überführung 1, Sarg 2 ("0"), Kranz 3, Grabstelle 4
    save([](table::Table& copy) {
        for (copy.goTop(); !copy.eof(); copy.skip(1))
            if (rTrim(copy.get("BEZEICH").str()) != "Überführung") copy.deleteRecord();
    });  // version 2: Überführung 1
    ASSERT_EQ(stored(), (std::vector<std::string>{" |1| 1|1000|Überführung|100.00"}));

    // The list shows the lines of sections I, II and III with line numbers, save after save.
    std::vector<std::string> listed;
    script::key(gk::Alt + gk::fn(8));
    script::run([&] {
        table::Table& list = area(21);
        for (list.goTop(); !list.eof(); list.skip(1))
            listed.push_back(list.get("RN").str() + list.get("ZEILE").str() + rTrim(list.get("BEZEICH").str()));
        list.goTop();  // the older save
    });
    script::key(gk::Alt + gk::fn(9));
    script::answerMessageBox(gui::mb::ResYes);
    script::key(gk::Alt + gk::fn(9));  // the next save: declined
    script::answerMessageBox(gui::mb::ResNo);
    script::key(gk::Enter);
    std::vector<std::string> swapped;
    std::size_t count = 0;
    script::run([&] {
        swapped = firstRows(5);
        count = copyRows().size();
    });
    script::key(gk::fn(10));
    EXPECT_TRUE(openEditor());
    EXPECT_EQ(listed, (std::vector<std::string>{"  1Überführung", "0 2Sarg", "2 3Kranz", "A 4Grabstelle",
                                                "  1Überführung"}));
    EXPECT_EQ(swapped, (std::vector<std::string>{" |1| 1|1000|Überführung|100.00", "0|1| 2|1200|Sarg|800.00",
                                                 "2|2| 3|3000|Kranz|90.00", "A|2| 4|2850|Grabstelle|300.00",
                                                 " | |  |||0.00"}));
    EXPECT_EQ(count, 25u);
    // The second Alt+F9 was declined: the first one still counts, and F10 saved it whole.
    const std::vector<std::string> versionOne = {" |1| 1|1000|Überführung|100.00", "0|1| 2|1200|Sarg|800.00",
                                                 "2|2| 3|3000|Kranz|90.00", "A|2| 4|2850|Grabstelle|300.00"};
    EXPECT_EQ(stored(), versionOne);
    // The invoice the case now holds: the sections of version 1, summed here from its lines.
    const double sectionI = 100 + 800, sectionII = 90, sectionIII = 300;
    std::vector<double> sums;
    script::run([&] { sums = {vars::get("nSummeI").num(), vars::get("nSumme").num()}; });
    escAnswer(gui::mb::ResNo);
    EXPECT_TRUE(openEditor());
    EXPECT_EQ(sums, (std::vector<double>{sectionI, sectionI + sectionII + sectionIII}));
}

// The order of every section code (billing/ordersums_testhelper.h): saved whole, then emptied and
// saved again; the first version put back brings every line of sections I, II and III, the
// sections' sums shown and stored are those of the figures computed from the lines alone. The
// line of code "1", which no save writes, stays; the line of no section is no part of a version.
TEST_F(InvoiceToolsTest, TheOrderOfEverySectionCodeComesBackWithEverySum) {
    const testing::OrderSumsFigures f = testing::orderSumsFigures();
    std::vector<std::string> zeilen, texts;
    for (std::size_t k = 0; k < testing::orderSumsLines().size(); ++k) {
        zeilen.push_back(str(double(k + 1), 2));
        texts.push_back(testing::orderSumsText(int(k) + 1));
    }
    std::vector<Line> rows;
    for (std::size_t k = 0; k < testing::orderSumsLines().size(); ++k) {
        const testing::OrderSumsLine& l = testing::orderSumsLines()[k];
        rows.push_back({4711, l.rn, l.kennz, zeilen[k].c_str(), std::string(l.rn) == "3" ? "5000" : "1000",
                        texts[k].c_str(), l.euro, std::string(l.rn) == "3" ? texts[k].c_str() : "", l.deleted});
    }
    makeLines(rows);
    script::answerMessageBox(gui::mb::ResOk);  // the line of no section is said
    save();                                    // version 1: every line
    script::answerMessageBox(gui::mb::ResOk);  // said again as the editor opens anew
    save([](table::Table& copy) {
        for (copy.goTop(); !copy.eof(); copy.skip(1)) copy.deleteRecord();
    });  // version 2: nothing but the line of code "1", which stays stored
    std::vector<double> shown;
    script::key(gk::Alt + gk::fn(8));
    script::run([] { area(21).goTop(); });
    script::key(gk::Alt + gk::fn(9));
    script::answerMessageBox(gui::mb::ResYes);
    script::key(gk::Enter);
    script::run([&] {
        shown = {vars::get("nSummeI").num(), vars::get("nSummeII").num(), vars::get("nSummeIII").num(),
                 vars::get("nSumme").num()};
    });
    script::key(gk::fn(10));
    EXPECT_TRUE(openEditor());
    EXPECT_EQ(shown, (std::vector<double>{f.i, f.ii, f.iii, f.invoice()}));
    // The stored lines by section.
    double stored[3] = {0, 0, 0};
    table::Table& lines = area(3);
    for (lines.goTop(); !lines.eof(); lines.skip(1)) {
        if (lines.deleted() || lines.get("AUFTRNR").num() != 4711) continue;
        const std::string rn = rTrim(lines.get("RN").str());
        const int k = rn.empty() || rn == "0" || rn == "1" ? 0 : rn == "2" ? 1 : rn == "A" ? 2 : -1;
        if (k >= 0) stored[k] += lines.get("BETRAGEU").num();
    }
    EXPECT_DOUBLE_EQ(stored[0], f.i);
    EXPECT_DOUBLE_EQ(stored[1], f.ii);
    EXPECT_DOUBLE_EQ(stored[2], f.iii);
}

// A row whose code names no section is no part of any version: a version put back keeps the
// work copy's such row, as it keeps the rows of code "1".
TEST_F(InvoiceToolsTest, AVersionPutBackKeepsTheRowsNoVersionHolds) {
    makeLines({{4711, " ", "1", " 1", "1000", "Überführung", 100}});
    save();
    std::vector<std::string> swapped;
    script::run([] {
        table::Table& copy = area(13);
        copy.goTo(2);
        copy.put("AUFTRNR", Value(4711));
        copy.put("RN", Value("B"));
        copy.put("KENNZ", Value("1"));
        copy.put("ZEILE", Value(" 2"));
        copy.put("ZUGR_Z_ST", Value("1300"));
        copy.put("BEZEICH", Value("Urne"));
        copy.put("BETRAGEU", Value(40));
        copy.goTo(1);
        copy.put("BEZEICH", Value("Überführung neu"));
    });
    script::key(gk::Alt + gk::fn(8));
    script::run([] { area(21).goTop(); });
    script::key(gk::Alt + gk::fn(9));
    script::answerMessageBox(gui::mb::ResYes);
    script::key(gk::Enter);
    script::answerMessageBox(gui::mb::ResOk);  // the sums counted again: the row of no section is said
    script::run([&] { swapped = firstRows(3); });
    escAnswer(gui::mb::ResNo);
    EXPECT_TRUE(openEditor());
    EXPECT_EQ(swapped, (std::vector<std::string>{" |1| 1|1000|Überführung|100.00", "B|1| 2|1300|Urne|40.00",
                                                 " | |  |||0.00"}));
}

// The order's change log as an installation that never logged section III wrote it, from
// record `from` on: without the triples of section III and without the end of block (its saves
// wrote both into the transfer table only). Returns the records removed.
std::size_t asLoggedWithoutSectionThree(std::uint32_t from = 1) {
    auto log = table::Table::open(table::resolveTableName(exchange::dataDirectory() + exchange::changeLogName("auftr", 4711), ".dbf"),
                                  table::OpenMode::Exclusive);
    std::size_t removed = 0;
    for (std::uint32_t r = from; r + 2 <= log->lastRec(); r += 3) {
        log->goTo(r + 1);
        const bool sectionThree = log->get("RN").str() == "A";
        const bool endOfBlock = log->get("AUFTRNR").numOr(0) == 0;
        if (!sectionThree && !endOfBlock) continue;
        for (std::uint32_t k = r; k <= r + 2; ++k) {
            log->goTo(k);
            log->deleteRecord();
            ++removed;
        }
    }
    log->pack();
    log->close();
    return removed;
}

std::uint32_t logRecords() {
    auto log = table::Table::open(table::resolveTableName(exchange::dataDirectory() + exchange::changeLogName("auftr", 4711), ".dbf"),
                                  table::OpenMode::Shared);
    const std::uint32_t n = log->lastRec();
    log->close();
    return n;
}

// The change logs an installation's saves wrote hold no line of section III (the costs the firm
// pre-finances): a version put back from them brings back sections I and II and keeps the
// section III lines as they stand. The swap once dropped them: the stored invoice lost its 300.00
// and its total fell from 400 to 100.
TEST_F(InvoiceToolsTest, AVersionFromALogWithoutSectionThreeKeepsTheSectionThreeLines) {
    makeLines({{4711, " ", "1", " 1", "1000", "Überführung", 100}, {4711, "A", "2", " 2", "2850", "Grabstelle", 300}});
    save();  // the first save: Überführung 100, Grabstelle 300
    save([](table::Table& copy) {
        copy.goTo(1);
        copy.put("BETRAGEU", Value(150));
    });  // the second save: Überführung 150
    ASSERT_GE(asLoggedWithoutSectionThree(), 6u);
    script::key(gk::Alt + gk::fn(8));
    script::run([] { area(21).goTop(); });  // the first save
    script::key(gk::Alt + gk::fn(9));
    script::answerMessageBox(gui::mb::ResYes);
    script::key(gk::Enter);
    std::vector<double> sums;
    script::run([&] { sums = {vars::get("nSummeI").num(), vars::get("nSummeIII").num(), vars::get("nSumme").num()}; });
    script::key(gk::fn(10));
    EXPECT_TRUE(openEditor());
    EXPECT_EQ(script::remaining(), 0u);
    std::vector<std::string> got = stored();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{" |1| 1|1000|Überführung|100.00", "A|2| 2|2850|Grabstelle|300.00"}));
    // Gesamt: the section I line of the version and the section III line kept, added here.
    const double sectionI = 100, sectionIII = 300;
    EXPECT_EQ(sums, (std::vector<double>{sectionI, sectionIII, sectionI + sectionIII}));
}

// The first save put back over what came after it. Each section the log records comes back
// exactly as the first save held it, an empty one too (sections I and II are in every save's
// log; section III once the order's log holds any triple of it, the empty-section one included,
// which the list never shows): what was added since goes, what was removed since comes back.
struct OrderLine {
    const char* rn;
    const char* kennz;
    const char* zeile;
    const char* art;
    const char* bez;
    double eur;
};

struct SwapCase {
    const char* name;
    std::vector<OrderLine> lines;               // the order's lines before the first save
    std::function<void(table::Table&)> first;   // the work copy's edit saved by the first save
    std::function<void(table::Table&)> later;   // the edit after it
    bool laterSaved;                            // saved as the second save, or left in the work copy
    std::vector<std::string> version;           // the lines the first save holds, as stored again
};

// A row typed into the first blank row of the work copy.
void typeRow(table::Table& copy, const char* rn, const char* kennz, const char* art, const char* bez, double eur) {
    for (copy.goTop(); !copy.eof(); copy.skip(1)) {
        if (copy.get("AUFTRNR").numOr(0) != 0) continue;
        copy.put("AUFTRNR", Value(4711));
        copy.put("RN", Value(rn));
        copy.put("KENNZ", Value(kennz));
        copy.put("ZUGR_Z_ST", Value(art));
        copy.put("BEZEICH", Value(bez));
        copy.put("BETRAGEU", Value(eur));
        copy.put("BETRAG", Value(roundHalfAway(eur * 1.95583, 2)));
        return;
    }
    FAIL() << "no blank row in the work copy";
}

void removeRow(table::Table& copy, const char* bez) {
    for (copy.goTop(); !copy.eof(); copy.skip(1))
        if (rTrim(copy.get("BEZEICH").str()) == bez) copy.deleteRecord();
}

void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.name; }

class VersionSwapTest : public InvoiceToolsTest, public ::testing::WithParamInterface<SwapCase> {};

const OrderLine kTransfer{" ", "1", " 1", "1000", "Überführung", 100};
const OrderLine kWreath{"2", "2", " 2", "4999", "Kranz", 90};
const OrderLine kGrave{"A", "2", " 3", "2850", "Grabstelle", 300};
const std::string kTransferStored = " |1| 1|1000|Überführung|100.00";

const SwapCase kSwapCases[] = {
    {"AWreathOfSectionTwoAddedSince", {kTransfer}, {},
     [](table::Table& c) { typeRow(c, "2", "2", "4999", "Kranz", 90); }, true, {kTransferStored}},
    {"SectionTwoEmptiedSince", {kTransfer, kWreath}, {},
     [](table::Table& c) { removeRow(c, "Kranz"); }, true, {kTransferStored, "2|2| 2|4999|Kranz|90.00"}},
    {"SectionTwoLeftEmptyThenTypedAgain", {kTransfer, kWreath},
     [](table::Table& c) { removeRow(c, "Kranz"); },
     [](table::Table& c) { typeRow(c, "2", "2", "4999", "Kranz", 90); }, false, {kTransferStored}},
    {"AGraveOfSectionThreeAddedSince", {kTransfer}, {},
     [](table::Table& c) { typeRow(c, "A", "2", "2850", "Grabstelle", 300); }, true, {kTransferStored}},
    {"SectionThreeEmptiedSince", {kTransfer, kGrave}, {},
     [](table::Table& c) { removeRow(c, "Grabstelle"); }, true, {kTransferStored, "A|2| 2|2850|Grabstelle|300.00"}},
    // The log's one triple of section III is the empty-section triple of the first save.
    {"SectionThreeLeftEmptyThenTypedAgain", {kTransfer, kGrave},
     [](table::Table& c) { removeRow(c, "Grabstelle"); },
     [](table::Table& c) { typeRow(c, "A", "2", "2850", "Grabstelle", 300); }, false, {kTransferStored}},
    {"EverySectionChangedSince", {kTransfer, kWreath, kGrave}, {},
     [](table::Table& c) {
         c.goTo(1);
         c.put("BETRAGEU", Value(150));
         removeRow(c, "Kranz");
         typeRow(c, "2", "2", "4999", "Gesteck", 60);
         removeRow(c, "Grabstelle");
         typeRow(c, "A", "2", "2851", "Gebühr", 45);
     },
     true, {kTransferStored, "2|2| 2|4999|Kranz|90.00", "A|2| 3|2850|Grabstelle|300.00"}},
};

TEST_P(VersionSwapTest, TheFirstSavePutBackHoldsExactlyItsLines) {
    const SwapCase& c = GetParam();
    std::vector<Line> before;
    for (const OrderLine& l : c.lines) before.push_back({4711, l.rn, l.kennz, l.zeile, l.art, l.bez, l.eur});
    makeLines(before);
    save(c.first);
    if (c.laterSaved) {
        save(c.later);
    } else {
        script::run([&c] {
            c.later(area(13));
            vars::set("lModi", Value(true));
        });
    }
    putBackAndCheck(1, c.version);  // line 1 of the first save
}

INSTANTIATE_TEST_SUITE_P(Logs, VersionSwapTest, ::testing::ValuesIn(kSwapCases),
                         [](const ::testing::TestParamInfo<SwapCase>& i) { return std::string(i.param.name); });

// Saves logged both ways in one order's log: a save whose log holds no section III (written by
// an installation that never logged it) and one that logged it, in either order. A version put
// back brings back section III only where its own log records it; where its log cannot say, the
// work copy's section III lines stay. The order: "Überführung" 180.00 (I) and "Grabstelle"
// 300.00 (III) saved, then a wreath "Kranz" 90.00 (II) added and saved (the grave changed to
// 350.00 in some cases). Putting back the first save once dropped the grave when the second save
// had logged section III: 180.00 stored instead of 480.00.
struct MixedLogCase {
    const char* name;
    bool firstWithoutIII;   // the first save's log as an installation without section III wrote it
    bool secondWithoutIII;  // the same for the second save
    bool graveChanged;      // the second save changed the grave to 350.00
    int putBack;            // the save put back: 1 or 2
    std::vector<std::string> stored;  // the lines stored after F10, sorted
};

void PrintTo(const MixedLogCase& c, std::ostream* os) { *os << c.name; }

class MixedLogSwapTest : public InvoiceToolsTest, public ::testing::WithParamInterface<MixedLogCase> {};

const std::string kTransfer180 = " |1| 1|1000|Überführung|180.00";
const std::string kGrave300 = "A|2| 2|2850|Grabstelle|300.00";
const std::string kGrave350 = "A|2| 2|2850|Grabstelle|350.00";
const std::string kWreath90 = "2|2| 2|4999|Kranz|90.00";

const MixedLogCase kMixedLogCases[] = {
    // The first save says nothing of section III: the grave of the work copy stays.
    {"FirstWithoutThreeThenWithThree", true, false, false, 1, {kTransfer180, kGrave300}},
    {"FirstWithoutThreeThenWithThreeGraveChanged", true, false, true, 1, {kTransfer180, kGrave350}},
    // The first save logged section III: its grave comes back as it held it.
    {"FirstWithThreeThenWithoutThree", false, true, true, 1, {kTransfer180, kGrave300}},
    {"BothWithThree", false, false, true, 1, {kTransfer180, kGrave300}},
    // The second save says nothing of section III: the work copy's grave stays with its wreath.
    {"SecondWithoutThreePutBack", false, true, true, 2, {kTransfer180, kWreath90, "A|2| 3|2850|Grabstelle|350.00"}},
    {"BothWithoutThree", true, true, true, 1, {kTransfer180, kGrave350}},
};

TEST_P(MixedLogSwapTest, AVersionBringsBackSectionThreeOnlyWhereItsOwnLogRecordsIt) {
    const MixedLogCase& c = GetParam();
    makeLines({{4711, " ", "1", " 1", "1000", "Überführung", 180}, {4711, "A", "2", " 2", "2850", "Grabstelle", 300}});
    save();
    if (c.firstWithoutIII) ASSERT_GE(asLoggedWithoutSectionThree(), 6u);
    const std::uint32_t afterFirst = logRecords();
    save([&c](table::Table& copy) {
        typeRow(copy, "2", "2", "4999", "Kranz", 90);
        if (!c.graveChanged) return;
        for (copy.goTop(); !copy.eof(); copy.skip(1))
            if (rTrim(copy.get("BEZEICH").str()) == "Grabstelle") {
                copy.put("BETRAGEU", Value(350));
                copy.put("BETRAG", Value(roundHalfAway(350 * 1.95583, 2)));
            }
    });
    if (c.secondWithoutIII) ASSERT_GE(asLoggedWithoutSectionThree(afterFirst + 1), 6u);
    putBackAndCheck(c.putBack, c.stored);
}

INSTANTIATE_TEST_SUITE_P(Logs, MixedLogSwapTest, ::testing::ValuesIn(kMixedLogCases),
                         [](const ::testing::TestParamInfo<MixedLogCase>& i) { return std::string(i.param.name); });

// An office that exchanges. Case 4711 holds "Überführung" 180.00 (I), "Kranz" 90.00 (II) and
// "Grabstelle" 300.00 (III): a window save; in text mode the clerk writes section II back with the
// wreath at 95.00 (its lines numbered from 1, sent as that one section and its end of block); a
// second window save raises the transport to 200.00. Then, unsaved in the work copy, the transport
// at 210.00 and the grave at 350.00, and one save put back. Each save brings back exactly the
// sections it sent; every other section stays as the work copy holds it. Putting back the
// write-back once left "Kranz 95.00" alone: the transport and the pre-financed grave were gone.
struct WriteBackCase {
    const char* name;
    int putBack;            // the save put back, counted from the list's top
    const char* sections;   // what the list says that save holds
    std::vector<std::string> stored;
};

void PrintTo(const WriteBackCase& c, std::ostream* os) { *os << c.name; }

class WriteBackVersionTest : public InvoiceToolsTest, public ::testing::WithParamInterface<WriteBackCase> {
protected:
    void SetUp() override {
        InvoiceToolsTest::SetUp();
        settings().nTracking.set(1);
    }
    void TearDown() override {
        settings().nTracking.release();
        InvoiceToolsTest::TearDown();
    }
};

// Amounts in the work copy (both currencies), by the line's text.
void setAmount(table::Table& copy, const char* bez, double eur) {
    for (copy.goTop(); !copy.eof(); copy.skip(1))
        if (rTrim(copy.get("BEZEICH").str()) == bez) {
            copy.put("BETRAGEU", Value(eur));
            copy.put("BETRAG", Value(roundHalfAway(eur * 1.95583, 2)));
        }
}

const WriteBackCase kWriteBackCases[] = {
    {"TheFirstWindowSave", 1, "I+II+III",
     {" |1| 1|1000|Überführung|180.00", "2|2| 2|4999|Kranz|90.00", "A|2| 3|2850|Grabstelle|300.00"}},
    {"TheTextModeWriteBackOfSectionTwo", 2, "II",
     {" |1| 1|1000|Überführung|210.00", "2|2| 2|4999|Kranz|95.00", "A|2| 3|2850|Grabstelle|350.00"}},
    {"TheSecondWindowSave", 3, "I+II+III",
     {" |1| 1|1000|Überführung|200.00", "2|2| 2|4999|Kranz|95.00", "A|2| 3|2850|Grabstelle|300.00"}},
};

TEST_P(WriteBackVersionTest, EachSavePutBackBringsBackTheSectionsItSentAndKeepsTheOthers) {
    const WriteBackCase& c = GetParam();
    makeLines({{4711, " ", "1", " 1", "1000", "Überführung", 180},
               {4711, "2", "2", " 2", "4999", "Kranz", 90},
               {4711, "A", "2", " 3", "2850", "Grabstelle", 300}});
    save();
    // The write-back as it stores and sends section II: the section's lines replaced, numbered
    // from 1, then the section sent as it stands.
    makeLines({{4711, " ", "1", " 1", "1000", "Überführung", 180},
               {4711, "2", "2", " 1", "4999", "Kranz", 95},
               {4711, "A", "2", " 3", "2850", "Grabstelle", 300}});
    table::areas().select(3);
    exchange::sendSectionsAsTheyStand(4711, {exchange::sectionOfCode("2")});
    table::areas().select(1);
    save([](table::Table& copy) { setAmount(copy, "Überführung", 200); });
    script::run([] {
        setAmount(area(13), "Überführung", 210);
        setAmount(area(13), "Grabstelle", 350);
        vars::set("lModi", Value(true));
    });
    std::string sections;
    putBackAndCheck(c.putBack, c.stored, &sections);
    EXPECT_EQ(sections, c.sections);
}

INSTANTIATE_TEST_SUITE_P(Saves, WriteBackVersionTest, ::testing::ValuesIn(kWriteBackCases),
                         [](const ::testing::TestParamInfo<WriteBackCase>& i) { return std::string(i.param.name); });

// A change log as earlier versions wrote it, kept as it was: saves of the editors without the end
// of block and without section III, the first with section II empty and no empty-section triple
// for it; then a one-section write-back of section II with its end of block. (And a log of the
// whole case's transfer.) The stored invoice: "Überführung" 180.00, "Kranz" 95.00, "Grabstelle"
// 300.00; unsaved in the work copy the transport at 210.00 and the grave at 350.00. An editor save
// records sections I and II, an empty one included; the write-back section II alone; no save put
// back speaks of section III.

// The log's triples: a line (before state empty but for its key), or the end of block.
struct LoggedTriple {
    const char* time;
    const char* rn;
    const char* kennz;
    const char* zeile;
    const char* art;
    const char* bez;
    double eur;
};

struct EarlierLogCase {
    const char* name;
    std::vector<LoggedTriple> log;
    int putBack;
    const char* sections;
    std::vector<std::string> stored;
};

void PrintTo(const EarlierLogCase& c, std::ostream* os) { *os << c.name; }

class EarlierLogVersionTest : public InvoiceToolsTest, public ::testing::WithParamInterface<EarlierLogCase> {};

void writeEarlierLog(const std::vector<LoggedTriple>& triples) {
    const fs::path path =
        table::resolveTableName(exchange::dataDirectory() + exchange::changeLogName("auftr", 4711), ".dbf");
    fs::create_directories(path.parent_path());
    table::Table::create(path, exchange::changeLogStructureOf(exchange::transferStructureOf(data::tableStructure("auftr"))));
    auto log = table::Table::open(path, table::OpenMode::Exclusive);
    for (const LoggedTriple& t : triples) {
        const bool endOfBlock = t.rn == nullptr;
        for (int k = 0; k < 3; ++k) {
            log->appendBlank();
            if (!endOfBlock) {
                log->put("AUFTRNR", Value(4711));
                log->put("RN", Value(t.rn));
                log->put("KENNZ", Value(t.kennz));
                log->put("ZEILE", Value(t.zeile));
                if (k > 0) {
                    log->put("ZUGR_Z_ST", Value(t.art));
                    log->put("BEZEICH", Value(t.bez));
                    log->put("BETRAGEU", Value(t.eur));
                    log->put("BETRAG", Value(roundHalfAway(t.eur * 1.95583, 2)));
                }
            }
            if (k == 1 || endOfBlock) {
                log->put("TTDATUM", Value(makeDate(2026, 12, 1)));
                log->put("TTZEIT", Value(t.time));
                log->put("TTUSER", Value("3"));
            }
        }
    }
    log->commit();
    log->close();
}

const LoggedTriple kEndOfBlock10{"10:10:00", nullptr, nullptr, nullptr, nullptr, nullptr, 0};
const std::vector<LoggedTriple> kEarlierLog = {{"10:00:00", " ", "1", " 1", "1000", "Überführung", 150},
                                               {"10:05:00", " ", "1", " 1", "1000", "Überführung", 180},
                                               {"10:05:00", "2", "2", " 2", "4999", "Kranz", 90},
                                               {"10:10:00", "2", "2", " 1", "4999", "Kranz", 95},
                                               kEndOfBlock10};

const EarlierLogCase kEarlierLogCases[] = {
    {"AnEditorSaveWithSectionTwoEmptyAndUnlogged", kEarlierLog, 1, "I+II",
     {" |1| 1|1000|Überführung|150.00", "A|2| 2|2850|Grabstelle|350.00"}},
    {"AnEditorSaveOfBothSections", kEarlierLog, 2, "I+II",
     {" |1| 1|1000|Überführung|180.00", "2|2| 2|4999|Kranz|90.00", "A|2| 3|2850|Grabstelle|350.00"}},
    {"AOneSectionWriteBack", kEarlierLog, 3, "II",
     {" |1| 1|1000|Überführung|210.00", "2|2| 2|4999|Kranz|95.00", "A|2| 3|2850|Grabstelle|350.00"}},
    // The whole case's transfer: in one stamp sections I and II, the statement and section III,
    // each its own send. Sections I and II put back; section III is no part of that send.
    {"TheWholeCasesTransferSendsSectionThreeApart",
     {{"10:10:00", " ", "1", " 1", "1000", "Überführung", 150},
      {"10:10:00", "2", "2", " 2", "4999", "Kranz", 90},
      kEndOfBlock10,
      {"10:10:00", "3", "2", " 1", "5100", "Friedhof", 40},
      kEndOfBlock10,
      {"10:10:00", "A", "2", " 3", "2850", "Grabstelle", 250},
      kEndOfBlock10},
     1, "I+II",
     {" |1| 1|1000|Überführung|150.00", "2|2| 2|4999|Kranz|90.00", "A|2| 3|2850|Grabstelle|350.00"}},
};

TEST_P(EarlierLogVersionTest, EachSavePutBackBringsBackTheSectionsItRecorded) {
    const EarlierLogCase& c = GetParam();
    makeLines({{4711, " ", "1", " 1", "1000", "Überführung", 180},
               {4711, "2", "2", " 1", "4999", "Kranz", 95},
               {4711, "A", "2", " 3", "2850", "Grabstelle", 300}});
    writeEarlierLog(c.log);
    script::run([] {
        setAmount(area(13), "Überführung", 210);
        setAmount(area(13), "Grabstelle", 350);
        vars::set("lModi", Value(true));
    });
    std::string sections;
    putBackAndCheck(c.putBack, c.stored, &sections);
    EXPECT_EQ(sections, c.sections);
}

INSTANTIATE_TEST_SUITE_P(Logs, EarlierLogVersionTest, ::testing::ValuesIn(kEarlierLogCases),
                         [](const ::testing::TestParamInfo<EarlierLogCase>& i) { return std::string(i.param.name); });

TEST_F(InvoiceToolsTest, EscInTheVersionsWindowKeepsTheWorkCopyAndTheChangesMadeBefore) {
    makeLines({{4711, " ", "1", " 1", "1000", "Überführung", 100}, {4711, " ", "1", " 2", "1200", "Sarg", 800}});
    save();
    // A change, then the versions window: a version put in and Esc.
    script::run([] {
        table::Table& copy = area(13);
        copy.goTo(2);
        copy.put("BEZEICH", Value("Sarg Eiche"));
        vars::set("lModi", Value(true));
    });
    script::key(gk::Alt + gk::fn(8));
    script::run([] { area(21).goTop(); });
    script::key(gk::Alt + gk::fn(9));
    script::answerMessageBox(gui::mb::ResYes);
    script::key(gk::Esc);
    std::vector<std::string> back;
    script::run([&] { back = firstRows(2); });
    script::key(gk::fn(10));
    EXPECT_TRUE(openEditor());
    EXPECT_EQ(back, (std::vector<std::string>{" |1| 1|1000|Überführung|100.00", " |1| 2|1200|Sarg Eiche|800.00"}));
    EXPECT_EQ(stored(), back);
}

TEST_F(InvoiceToolsTest, WithoutAChangeLogOrALineTheWindowChangesNothing) {
    makeLines({{4711, " ", "1", " 1", "1000", "Überführung", 100}});
    // No log yet: the user is told.
    script::key(gk::Alt + gk::fn(8));
    script::answerMessageBox(gui::mb::ResOk);
    escAnswer(gui::mb::ResNo);
    EXPECT_TRUE(openEditor());
    EXPECT_EQ(boxes, (std::vector<std::string>{"Keine Vorversionen vorhanden!", "Programm RECHNUNG beenden."}));
    // A log whose saves left the invoice empty lists nothing; Alt+F9 then does nothing.
    save([](table::Table& copy) {
        for (copy.goTop(); !copy.eof(); copy.skip(1)) copy.deleteRecord();
    });
    boxes.clear();
    bool empty = false;
    std::size_t count = 0;
    script::key(gk::Alt + gk::fn(8));
    script::run([&] { empty = area(21).eof(); });
    script::key(gk::Alt + gk::fn(9));
    script::key(gk::Enter);
    script::run([&] { count = copyRows().size(); });
    escAnswer(gui::mb::ResNo);
    EXPECT_TRUE(openEditor());
    EXPECT_TRUE(empty);
    EXPECT_EQ(count, 25u);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Programm RECHNUNG beenden."}));
}

// Closing never drops the amount typed into the row: F10 in it, F10 in a sum field and the close
// box each store it (after the row routine's question) before the invoice is written back.
TEST_F(InvoiceToolsTest, ClosingStoresTheAmountTypedWhereverTheWindowIsClosedFrom) {
    makeLines({{4711, " ", "1", " 1", "1000", "Überführung", 100}});
    std::vector<std::string> written;
    invoiceWriteBack = [&](const std::string&) { written.push_back(copyRows()[0]); };
    struct Case {
        const char* name;
        std::function<void()> leave;
        std::string row;
    };
    const std::vector<Case> cases = {
        {"F10 in the amount field", [] {
             script::keyTo("BETRAGEU", gk::fn(10));
             script::answerMessageBox(gui::mb::ResYes);  // "Die Zeile ist nicht leer!"
         }, " |1| 1|1000|Überführung|77.00"},
        {"F10 in a sum field", [] {
             script::keyTo("Summe1", gk::fn(10));
             script::answerMessageBox(gui::mb::ResYes);
         }, " |1| 1|1000|Überführung|77.00"},
        {"the close box", [] {
             script::close();
             script::answerMessageBox(gui::mb::ResYes);
         }, " |1| 1|1000|Überführung|77.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        written.clear();
        script::run([] { vars::set("lModi", Value(true)); });
        retype("BETRAGEU", "77");
        c.leave();
        EXPECT_TRUE(openEditor());
        EXPECT_EQ(written, std::vector<std::string>{c.row});
    }
}

TEST_F(InvoiceToolsTest, AltF8LeftWithoutAVersionKeepsWhatIsSaved) {
    makeLines({{4711, " ", "1", " 1", "1000", "Überführung", 100}});
    save();
    std::vector<std::string> written;
    invoiceWriteBack = [&](const std::string&) { written.push_back(copyRows()[0]); };
    struct Case {
        const char* name;
        std::function<void()> leave;
    };
    const std::vector<Case> cases = {{"F10", [] { script::key(gk::fn(10)); }},
                                     {"the close box", [] { script::close(); }},
                                     {"Esc, Yes", [] { escAnswer(gui::mb::ResYes); }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        written.clear();
        script::run([] {
            area(13).goTop();
            area(13).put("BEZEICH", Value("Überführung neu"));
            vars::set("lModi", Value(true));
        });
        script::key(gk::Alt + gk::fn(8));
        script::key(gk::Esc);
        c.leave();
        EXPECT_TRUE(openEditor());
        EXPECT_EQ(written, std::vector<std::string>{" |1| 1|1000|Überführung neu|100.00"});
    }
}

TEST_F(InvoiceToolsTest, AltGPrintsTheInvoiceSheetThroughTheRegistry) {
    std::vector<std::vector<Value>> calls;
    routines::add("BLATTDRG", [&](Args& a) -> Value {
        calls.emplace_back(a.values().begin(), a.values().end());
        return Value(0);
    });
    script::key(gk::alt('G'));
    escAnswer(gui::mb::ResNo);
    EXPECT_TRUE(openEditor());
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].size(), 9u);
    EXPECT_EQ(calls[0][0].str(), "Bl_r");
    EXPECT_EQ(calls[0][5].str(), "P");
    EXPECT_EQ(calls[0][6].str(), "O");
}

}  // namespace
}  // namespace qvrx
