/*
 * Plays a head office and three branches inside one test process, each with its own data
 * directory, and drives the real save, exchange, merge and distribution code between them. SetUp
 * gives every office the same starting records. After that, actAs decides which office the process
 * is, so a save helper works on whichever office was chosen last. A branch's change travels by
 * branchExchange and headIntake to the head office, and from there by distribute and the next
 * branchExchange to the other branches. The helpers that read back then compare the offices'
 * tables, lines and conflict logs.
 */
#include "exchange/offices_testhelper.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "billing/insurancesave.h"
#include "billing/invoicesave.h"
#include "data/catalogue.h"
#include "data/install.h"
#include "masterdata/addresstracking.h"
#include "orders/batchpayments.h"
#include "exchange/conflictlog.h"
#include "exchange/merge.h"
#include "exchange/sets.h"
#include "exchange/snapshot.h"
#include "exchange/startup.h"
#include "exchange/tfiles.h"
#include "exchange/trackedsave.h"
#include "exchange/tracking.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/msgbox.h"
#include "platform/gui/script.h"
#include "platform/os/boundedread.h"
#include "platform/os/drives.h"
#include "platform/os/files.h"
#include "platform/table/workareas.h"
#include "platform/term/input.h"
#include "state/settings.h"

namespace qvrx::testing {

namespace {

// The numbers must stay distinct within a save: the table and the editor's work copy are open at
// once, letters in 2 and 12, order lines in 3 and 13.
constexpr int kCaseArea = 1, kLetterArea = 2, kLineArea = 3, kAddressArea = 5;
constexpr int kLetterCopyArea = 12, kLineCopyArea = 13, kBatchArea = 14;

// The date stays the same throughout and setClock moves only the time, so saves in different
// offices are ordered by their seconds alone.
const Date kDay = makeDate(2025, 3, 3);

// The order's lines every office starts with, numbered as the invoice editor numbers them
// (the statement on its own).
const SectionLines& startLines() {
    static const SectionLines s = {{"0", {{"Sarg", 900}, {"Urne", 300}}}, {"2", {{"Grab", 500}}},
                                   {"A", {{"Blumen", 80}}}, {"3", {{"Friedhof", 200}}}};
    return s;
}
// Section "0" is held in RN as a blank; the other section names are stored as they are.
std::string codeOfSection(const std::string& section) { return section == "0" ? " " : section; }

// Compares names in upper case, because a table may be spelled differently on a file system that
// tells case apart. Without a match, or without the directory, it returns `dir / name` unchanged,
// so a returned path does not prove that the file exists.
std::filesystem::path findFile(const std::filesystem::path& dir, const std::string& name) {
    if (!std::filesystem::exists(dir)) return dir / name;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (upper(e.path().filename().string()) == upper(name)) return e.path();
    return dir / name;
}

}  // namespace

// The head office, 0, has no code. The index is not checked, so `office` must lie between 0 and 3.
std::string OfficesTest::codeOf(int office) {
    static const char* codes[] = {"", "E", "DU", "GE"};
    return codes[office];
}

// Branch 1 is the fixture's drive C itself, so the roots of the head office and of the other
// branches are folders inside it: "head", "b2", "b3". Copying or removing a whole root of branch 1
// would therefore hit every office; the helpers below work on dataDir instead.
std::filesystem::path OfficesTest::root(int office) const {
    if (office == 0) return driveC() / "head";
    if (office == 1) return driveC();
    return driveC() / ("b" + std::to_string(office));
}

std::filesystem::path OfficesTest::dataDir(int office) const { return root(office) / "XOTR"; }

namespace {
// Collects the paths before anything is done with them, so that dropStore removes files without
// changing a directory that is still being walked.
std::vector<std::filesystem::path> storeFilesIn(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string n = upper(e.path().filename().string());
        if (n.starts_with("STEMPEL.") || n.starts_with("XSTEMPEL.")) out.push_back(e.path());
    }
    return out;
}
}  // namespace

// Keeps the whole bytes under the full path, so that restoreStore writes each file back under
// exactly the spelling it had.
std::map<std::filesystem::path, std::string> OfficesTest::keepStore(int office) const {
    std::map<std::filesystem::path, std::string> kept;
    for (const auto& p : storeFilesIn(dataDir(office))) {
        std::ifstream in(p, std::ios::binary);
        kept[p] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return kept;
}

void OfficesTest::restoreStore(int office, const std::map<std::filesystem::path, std::string>& kept) const {
    // Store files that came into being after keepStore are not in `kept`; they have to go first,
    // or newer files would stand beside the older ones.
    dropStore(office);
    for (const auto& [p, bytes] : kept) std::ofstream(p, std::ios::binary) << bytes;
    // A kill before the store's write leaves the save's note that it is underway (ownstamps.h).
    std::filesystem::path notes = dataDir(office) / "TTFL";
    // An existing folder is taken in whatever case it is spelled. Creating "TTFL" beside a "ttfl"
    // would give two folders where the file system tells case apart.
    for (const auto& e : std::filesystem::directory_iterator(dataDir(office)))
        if (upper(e.path().filename().string()) == "TTFL") notes = e.path();
    std::filesystem::create_directories(notes);
    std::ofstream(notes / "SPEICHERT.TXT", std::ios::binary) << "ABGEBROCHEN\r\n";
}

namespace {
std::vector<std::filesystem::path> historyFilesIn(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (upper(e.path().filename().string()).starts_with("ABSCHNIT.")) out.push_back(e.path());
    return out;
}
}  // namespace

std::map<std::filesystem::path, std::string> OfficesTest::keepHistory(int office) const {
    std::map<std::filesystem::path, std::string> kept;
    for (const auto& p : historyFilesIn(dataDir(office))) {
        std::ifstream in(p, std::ios::binary);
        kept[p] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return kept;
}

// Takes the history files back to the state keepHistory read: files added since are removed and
// the kept ones overwritten. It then leaves the same note of a broken-off save as restoreStore
// does.
void OfficesTest::restoreHistory(int office, const std::map<std::filesystem::path, std::string>& kept) const {
    for (const auto& p : historyFilesIn(dataDir(office)))
        if (!kept.count(p)) std::filesystem::remove(p);
    for (const auto& [p, bytes] : kept) std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    std::filesystem::path notes = dataDir(office) / "TTFL";
    for (const auto& e : std::filesystem::directory_iterator(dataDir(office)))
        if (upper(e.path().filename().string()) == "TTFL") notes = e.path();
    std::filesystem::create_directories(notes);
    std::ofstream(notes / "SPEICHERT.TXT", std::ios::binary) << "ABGEBROCHEN\r\n";
}

void OfficesTest::dropStore(int office) const {
    for (const auto& p : storeFilesIn(dataDir(office))) std::filesystem::remove(p);
}

void OfficesTest::SetUp() {
    ExchangeTest::SetUp();
    gui::ensureApplication();
    // Deleted records are out of sight, as the program runs.
    table::sets::setDeletedHidden(true);
    term::input().setInteractive(false);
    gui::script::clear();
    // A message box for which the test scripted no answer is answered with OK and noted in
    // boxesSeen, so the test goes on and can still check afterwards that no unexpected box came.
    gui::script::setAnswerMissingHandler([this] {
        boxesSeen.push_back("Box ohne Antwort");
        gui::script::answerMessageBox(gui::mb::ResOk);
    });
    // Every question of the exchange answered with its first button, as a user goes on.
    ui.reset();
    exchange::ExchangeUi hooks;
    hooks.notice = [this](const std::string& t) { notices.push_back(t); };
    hooks.alert = [this](const std::string& m, const std::vector<std::string>&, const std::string&) {
        alerts.push_back(m);
        return 1;
    };
    hooks.okCancel = [](const std::string&, const std::string&) { return true; };
    hooks.say = [](int, int, const std::string&) {};
    hooks.clear = [] {};
    hooks.waitKey = [this] { ++waits; };
    hooks.tone = [] {};
    ui = std::make_unique<exchange::ExchangeUiScope>(hooks);
    vars::setPublic("b_b_g", Value("bez_betrag"));
    vars::setPublic("b_b_gh", Value("bez_betreu"));
    vars::setPublic("lTrans", Value(true));
    // The branches DU and GE on drives of their own (E is the fixture's branch); each branch's
    // settings record holds its number.
    for (int office : {1, 2, 3}) {
        std::filesystem::create_directories(root(office));
        os::setDrive('C', root(office));
        // Branch 1 stands on the fixture's drive, where the installation must already exist: its
        // MWSTDAT is opened just below without being created here.
        if (office != 1) data::createInstallation();
        auto t = table::Table::open(os::resolvePath("C:\\XOTR\\MWSTDAT.DBF"), table::OpenMode::Exclusive);
        t->goTop();
        t->put("SYSTEM", Value(std::to_string(systemOf(office))));
        t->close();
    }
    // The loop left drive C on the last branch's folder; it goes back to the fixture's own before
    // the offices are filled.
    os::setDrive('C', root(1));
    // Every office gets the same rows in the same order, so one record number means the same
    // record everywhere. The save and read helpers rely on this: their `rec` counts from 0, and
    // `rec` 0 is record 1 in each office.
    for (int office = 0; office < kOffices; ++office) {
        actAs(office);
        for (double order : kCaseOrders) {
            addRecord("best", {{"AUFTRNR", Value(order)}, {"NAME", Value("Alt")}, {"VORNAME", Value("Alt")},
                               {"BERUF", Value("Alt")}, {"PLZ_ORT", Value("45127 Essen")}});
            addRecord("vv", {{"AUFTRNR", Value(order)}, {"BB", Value("01")}, {"NAME1", Value("Alt")},
                             {"STRASSE", Value("Alt")}, {"PLZ_ORT", Value("45127 Essen")}, {"BEZ_BETRAG", Value(0.0)},
                             {"BEZ_BETREU", Value(0.0)}});
        }
        for (const char* key : kAddressKeys)
            addRecord("vers", {{"VERSKZ", Value(key)}, {"NAME1", Value("Alt")}, {"TEL", Value("Alt")},
                               {"PLZ_ORT", Value("45127 Essen")}});
        // The number runs on across sections "0", "2" and "A" and starts again for "3": Sarg 1,
        // Urne 2, Grab 3, Blumen 4, then Friedhof 1. ZEILE holds it as text two characters wide.
        int zeile = 0;
        for (const char* section : {"0", "2", "A", "3"}) {
            if (std::string(section) == "3") zeile = 0;
            for (const auto& row : startLines().at(section))
                addRecord("auftr", {{"AUFTRNR", Value(kLineOrder)}, {"RN", Value(codeOfSection(section))},
                                    {"ZEILE", Value(str(double(++zeile), 2))}, {"ZUGR_Z_ST", Value("1000")},
                                    {"BEZEICH", Value(row.text)}, {"BEZEICHF1", Value(row.text)},
                                    {"BETRAG", Value(row.amount)}});
        }
    }
    // The exchange folders at the head office with their pickup folders, and the branches'
    // empty transfer tables handed over once (the hand-over appends from then on).
    for (int office = 1; office < kOffices; ++office) {
        std::filesystem::create_directories(dataDir(0) / codeOf(office) / "OB");
        // Empty loose tables, as a branch of an earlier version left them there: tests of the
        // intake's checks put rows into them.
        actAs(office);
        ASSERT_TRUE(exchange::appendOrCopySet("C:\\XOTR\\", exchangeFolder(office)));
    }
    setClock(0);
    actAs(0);
    // The pickup folders stood before the head office's first distribution (the share set up with
    // them): the administrator's word that they are the head office's, taken at its first intake
    // or distribution.
    std::filesystem::create_directories(dataDir(0) / "TTFL");
    std::ofstream(dataDir(0) / "TTFL" / "ABHOLORT.NEU").flush();
}

// The hooks are global and some hold this fixture's `this`, so they must be taken off before the
// fixture goes; a hook left behind would be called in the next test. Public variables and the
// hiding of deleted records are put back for the same reason.
void OfficesTest::TearDown() {
    exchange::afterFileMoved = nullptr;
    exchange::afterSetFileWritten = nullptr;
    exchange::duringOthersWait = nullptr;
    os::beforeOthersFileRead = nullptr;
    moveFault = nullptr;
    exchange::afterMergedTriple = nullptr;
    gui::script::setAnswerMissingHandler(nullptr);
    gui::script::clear();
    vars::release("b_b_g");
    vars::release("b_b_gh");
    vars::release("lTrans");
    // Tables are closed while the drives still point where they were opened; only then does drive
    // C go back to the fixture's folder for the base class.
    table::areas().closeAll();
    table::sets::setDeletedHidden(false);
    os::setDrive('C', root(1));
    ExchangeTest::TearDown();
}

// Makes the process the given office by pointing the data paths and the system number at it. All
// work areas are closed first, so a table reference obtained earlier is no longer usable
// afterwards. For the head office drive C is not moved: it stays with the branch that acted last,
// while the data paths go through T:.
void OfficesTest::actAs(int office) {
    table::areas().closeAll();
    if (office == 0) {
        settings().cDatver.set("T:\\XOTR\\");
        settings().cNetver.set("T:\\XOTR\\");
        settings().cOBver.set("");
    } else {
        os::setDrive('C', root(office));
        settings().cDatver.set("C:\\XOTR\\");
        settings().cNetver.set("C:\\XOTR\\");
        settings().cOBver.set(exchangeFolder(office));
    }
    settings().cSystem.set(std::to_string(systemOf(office)));
}

// Counts seconds from ten in the morning and passes hundredths on: setClock(1) gives 3600100, one
// second past ten. A test that wants one save to be later than another must move the clock itself.
void OfficesTest::setClock(int second) {
    second_ = second;
    clock::setFake(kDay, std::int64_t(36000 + second) * 100);
}

std::string OfficesTest::clockDate() const { return dtoc(kDay); }

// Opens the table with those of its indexes whose files exist, and sets the first as the order, or
// record order when there are none. The area stays selected, and the reference lasts only until
// the areas are closed.
table::Table& OfficesTest::openIndexed(int area, const std::string& name) {
    auto& wa = table::areas();
    wa.select(area);
    table::UseOptions opt;
    opt.mode = table::OpenMode::Shared;
    for (const auto& ix : data::indexesOf(name)) {
        const std::string file = settings().cDatver.get() + ix.file;
        if (os::exists(file + ".ntx")) opt.indexes.push_back(file);
    }
    EXPECT_TRUE(wa.use(settings().cDatver.get() + name, opt));
    table::Table& t = *wa.table(area);
    t.setOrder(opt.indexes.empty() ? 0 : 1);
    return t;
}

void OfficesTest::caseSave(int rec, const std::string& field, const std::string& value) {
    use(kCaseArea, "best");
    saveLikeForm(kCaseArea, std::uint32_t(rec + 1), {{field, Value(value)}});
    table::areas().closeAll();
}

// Without `dialog` the save goes the way of a form. With it, the record is read as an array, one
// field is changed there and the array is handed to ADRESSAEND, which must report 0. Positions in
// such an array count from 1, as fieldPos does.
void OfficesTest::addressSave(int rec, const std::string& field, const std::string& value, bool dialog) {
    table::Table& vers = use(kAddressArea, "vers");
    if (!dialog) {
        saveLikeForm(kAddressArea, std::uint32_t(rec + 1), {{field, Value(value)}});
    } else {
        table::areas().select(kAddressArea);
        vers.goTo(std::uint32_t(rec + 1));
        Value edited = Value::array(*SATZGET(kAddressArea, vers.recNo()).arr());
        edited.at(std::size_t(vers.fieldPos(field))) = Value(value);
        EXPECT_EQ(ADRESSAEND(edited), 0);
    }
    table::areas().closeAll();
}

// With `editor` the change goes through a work copy and writeInsuranceLetters instead of straight
// to the record. That way takes the letter and its case at the same `rec`, which holds for the
// records SetUp added, one letter for each case.
void OfficesTest::letterSave(int rec, const std::string& field, const std::string& value, bool editor) {
    if (!editor) {
        use(kLetterArea, "vv");
        saveLikeForm(kLetterArea, std::uint32_t(rec + 1), {{field, Value(value)}});
        table::areas().closeAll();
        return;
    }
    // The editor's work copy holds the order's letters (one here) with the field changed.
    table::Table& cases = use(kCaseArea, "best");
    cases.goTo(std::uint32_t(rec + 1));
    table::Table& vv = openIndexed(kLetterArea, "vv");
    vv.setOrder(0);
    vv.goTo(std::uint32_t(rec + 1));
    Value letter = Value::array(*SATZGET(kLetterArea, vv.recNo()).arr());
    letter.at(std::size_t(vv.fieldPos(field))) = Value(value);
    vv.setOrder(1);
    const std::string copy = settings().cDatver.get() + "ver2test";
    table::Table::create(table::resolveTableName(copy, ".dbf"), vv.structure());
    table::areas().select(kLetterCopyArea);
    ASSERT_TRUE(table::areas().use(copy, {.mode = table::OpenMode::Exclusive}));
    table::Table& c = *table::areas().table(kLetterCopyArea);
    c.appendBlank();
    // The whole letter is carried over, not just the changed field, since the copy stands for the
    // full letter the editor shows.
    for (int i = 1; i <= c.fieldCount(); ++i) c.put(i, letter.at(std::size_t(i)));
    c.commit();
    InsuranceSave save;
    save.cAuf = str(kCaseOrders[rec], 6, 0);
    // Ties the copy's single row to the record in "vv" it was made from.
    save.vvRecords = {std::uint32_t(rec + 1)};
    EXPECT_TRUE(writeInsuranceLetters(save));
    table::areas().closeAll();
    os::eraseFile(copy + ".dbf");
}

// Puts the rows into a batch table built like "vv" and has them posted in one go. A row finds its
// letter by order number and BB "01", the letter SetUp gave each case, and `letter` is an index
// into kCaseOrders. An empty date leaves BEZ_AM blank, and every row must be posted for the test
// to hold.
void OfficesTest::postPayments(const std::vector<PaymentRow>& rows) {
    table::Table& vv = openIndexed(kLetterArea, "vv");
    const std::string batchFile = settings().cDatver.get() + "ver2batch";
    table::Table::create(table::resolveTableName(batchFile, ".dbf"), vv.structure());
    table::areas().select(kBatchArea);
    ASSERT_TRUE(table::areas().use(batchFile, {.mode = table::OpenMode::Exclusive}));
    table::Table& b = *table::areas().table(kBatchArea);
    for (const auto& row : rows) {
        b.appendBlank();
        b.put("AUFTRNR", Value(kCaseOrders[row.letter]));
        b.put("BB", Value("01"));
        if (!row.date.empty()) b.put("BEZ_AM", Value(ctod(row.date)));
        b.put("BEZ_BETRAG", Value(row.dm));
        b.put("BEZ_BETREU", Value(row.eur));
    }
    b.commit();
    const batch::PostingResult r = batch_detail::postPaymentRows();
    EXPECT_EQ(r.rows, int(rows.size()));
    table::areas().closeAll();
    os::eraseFile(batchFile + ".dbf");
}

namespace {

// The order's lines in work area 3 with the order-line index, the case in area 1, and the editor's
// work copy in area 13 holding `rows` (code, text, amount).
void openForLineSave(const std::function<table::Table&(int, const std::string&)>& indexed,
                     const std::vector<std::pair<std::string, LineRow>>& rows, const std::string& copyFile) {
    table::Table& cases = indexed(kCaseArea, "best");
    cases.setOrder(0);
    cases.goTo(1);
    table::Table& lines = indexed(kLineArea, "auftr");
    table::Table::create(table::resolveTableName(copyFile, ".dbf"), lines.structure());
    table::areas().select(kLineCopyArea);
    EXPECT_TRUE(table::areas().use(copyFile, {.mode = table::OpenMode::Exclusive}));
    table::Table& copy = *table::areas().table(kLineCopyArea);
    // ZEILE is left blank in the copy, so the only numbering the save is given is the order in
    // which the rows were appended.
    for (const auto& [rn, row] : rows) {
        copy.appendBlank();
        copy.put("AUFTRNR", Value(kLineOrder));
        copy.put("RN", Value(rn));
        copy.put("ZUGR_Z_ST", Value("1000"));
        copy.put("BEZEICH", Value(row.text));
        copy.put("BEZEICHF1", Value(row.text));
        copy.put("BETRAG", Value(row.amount));
    }
    copy.commit();
    copy.goTop();
}

}  // namespace

// Saves the invoice's three sections together: `first` under the blank code, `second` under "2",
// `third` under "A". An empty list puts no row of that section into the copy. The statement,
// section "3", goes by statementSave.
void OfficesTest::invoiceSave(const std::vector<LineRow>& first, const std::vector<LineRow>& second,
                              const std::vector<LineRow>& third) {
    std::vector<std::pair<std::string, LineRow>> rows;
    for (const auto& r : first) rows.emplace_back(" ", r);
    for (const auto& r : second) rows.emplace_back("2", r);
    for (const auto& r : third) rows.emplace_back("A", r);
    const std::string copy = settings().cDatver.get() + "auf3test";
    // openForLineSave is a free function and cannot reach the fixture's openIndexed, so it gets it
    // wrapped in a lambda.
    openForLineSave([this](int a, const std::string& n) -> table::Table& { return openIndexed(a, n); }, rows, copy);
    EXPECT_EQ(saveInvoice(str(kLineOrder, 6, 0)), InvoiceSaveResult::Written);
    table::areas().closeAll();
    os::eraseFile(copy + ".dbf");
}

void OfficesTest::statementSave(const std::vector<LineRow>& rows) {
    std::vector<std::pair<std::string, LineRow>> typed;
    for (const auto& r : rows) typed.emplace_back("3", r);
    const std::string copy = settings().cDatver.get() + "auf5test";
    openForLineSave([this](int a, const std::string& n) -> table::Table& { return openIndexed(a, n); }, typed, copy);
    EXPECT_EQ(saveStatement(str(kLineOrder, 6, 0), Value()), InvoiceSaveResult::Written);
    table::areas().closeAll();
    os::eraseFile(copy + ".dbf");
}

// Replaces the lines of section "0" directly in the table, without the work copy and without
// saveInvoice: the old rows are marked deleted, the new ones appended and numbered from 1.
void OfficesTest::writeBack(const std::vector<LineRow>& rows) {
    table::Table& lines = openIndexed(kLineArea, "auftr");
    // Record order, so that the loop's record numbers do not depend on an index while rows are
    // being deleted and added.
    lines.setOrder(0);
    for (std::uint32_t r = 1; r <= lines.lastRec(); ++r) {
        lines.goTo(r);
        // Rows already deleted, rows of other orders and rows of other sections stay untouched.
        // The section is compared through sectionOfCode because section "0" is stored as a blank
        // RN.
        if (lines.deleted() || lines.get("AUFTRNR").numOr(0) != kLineOrder ||
            exchange::sectionOfCode(lines.get("RN").strOr()) != "0")
            continue;
        lines.deleteRecord();
    }
    int zeile = 0;
    for (const auto& row : rows) {
        lines.appendBlank();
        lines.put("AUFTRNR", Value(kLineOrder));
        lines.put("RN", Value(" "));
        lines.put("ZEILE", Value(str(double(++zeile), 2)));
        lines.put("ZUGR_Z_ST", Value("1000"));
        lines.put("BEZEICH", Value(row.text));
        lines.put("BEZEICHF1", Value(row.text));
        lines.put("BETRAG", Value(row.amount));
    }
    lines.commit();
    lines.setOrder(1);
    // The rows were written past the usual save, so the section is handed to the exchange
    // explicitly, and only once the new lines are committed.
    exchange::sendSectionsAsTheyStand(kLineOrder, {"0"});
    table::areas().closeAll();
}

// One connected start of a branch followed by the merge of what it fetched. Returns false when the
// start does not end in mode "L"; nothing is merged then. The two cuts damage one table of the
// move, and an `abandonAfter` above 0 breaks a first merge off at that many merged triples, before
// a second one runs.
bool OfficesTest::branchExchange(int office, bool cutFetch, bool cutHandOver, int abandonAfter) {
    actAs(office);
    const std::string handOver = upper(exchangeFolder(office)) + "~S";
    // Each flag lets its cut happen once. When the move is repeated, the same table passes
    // unharmed and the set can arrive whole.
    bool fetchCut = false, handOverCut = false;
    // The hook goes with this call, also when a move is broken off by a throw.
    struct Reset {
        // The hook refers to local variables of this call, so it must not outlive it.
        ~Reset() { exchange::afterSetFileWritten = nullptr; }
    } reset;
    // The first file of the move written into the temporary set folder arrives cut short: the
    // set is not made visible, and the move is done again (the fetch at once, the hand-over at
    // the next exchange).
    exchange::afterSetFileWritten = [&](const std::string& file) {
        const std::string t = upper(file);
        const bool table = t.ends_with(".DBF");
        if (cutHandOver && !handOverCut && table && t.rfind(handOver, 0) == 0) {
            handOverCut = true;
            // The hand-over loses a single byte and the fetch below loses half: of a table of 1000
            // bytes, 999 or 500 remain. Both a barely short and a badly short file are covered
            // this way.
            cutFile(file, std::filesystem::file_size(os::resolvePath(file)) - 1);
        }
        if (cutFetch && !fetchCut && table && t.rfind("C:\\XOTR\\OB\\~S", 0) == 0) {
            fetchCut = true;
            cutFile(file, std::filesystem::file_size(os::resolvePath(file)) / 2);
        }
        // The test's own fault comes last, so it sees the file as a cut may have left it.
        if (moveFault) moveFault(file);
    };
    const std::string mode = startupExchange("O");
    exchange::afterSetFileWritten = nullptr;
    if (mode != "L") return false;
    // The run check and the reloading of settings are replaced by nothing for the merges, then put
    // back below, so the settings made by actAs are not reloaded in between.
    exchange::StartupServices saved = exchange::startupServices();
    exchange::startupServices().checkRun = [] {};
    exchange::startupServices().reloadSettings = [] {};
    if (abandonAfter > 0) {
        int merged = 0;
        // Broken off in a table of records (the order lines are applied section by section).
        exchange::afterMergedTriple = [&](const std::string& table) {
            // Order lines are not counted, because the test on the name comes before the
            // increment. With `abandonAfter` 2 the merge breaks right after the second triple of
            // any other table; with fewer such triples it runs to its end.
            if (table != "auftr" && ++merged == abandonAfter) throw std::runtime_error("Mischen abgebrochen");
        };
        try {
            startupMerge("L");
        } catch (const std::runtime_error&) {
        }
        exchange::afterMergedTriple = nullptr;
        // The broken-off merge may have left tables open; they are closed as they would be if the
        // program had ended there, before the next merge starts.
        table::areas().closeAll();
    }
    // The (next) start merges what waits in the fetch folder.
    startupMerge("L");
    exchange::startupServices() = saved;
    table::areas().closeAll();
    return true;
}

// The head office takes in what the branch handed over. The test's move fault is in force for this
// one call only.
void OfficesTest::headIntake(int office) {
    actAs(0);
    exchange::afterSetFileWritten = moveFault;
    TTPRO5CS(exchangeFolder(office), "T:\\XOTR\\");
    exchange::afterSetFileWritten = nullptr;
    table::areas().closeAll();
}

// An earlier copy of the same name is replaced. The copy lies outside the data directory, so
// restoreDrive can remove that directory entirely and still find it.
std::filesystem::path OfficesTest::keepDrive(int office, const std::string& name) const {
    const std::filesystem::path copy = driveC() / ("kopie-" + name);
    std::filesystem::remove_all(copy);
    std::filesystem::copy(dataDir(office), copy, std::filesystem::copy_options::recursive);
    return copy;
}

void OfficesTest::restoreDrive(int office, const std::filesystem::path& copy) const {
    std::filesystem::remove_all(dataDir(office));
    std::filesystem::copy(copy, dataDir(office), std::filesystem::copy_options::recursive);
}

// Puts back the head office's own files but leaves the branches' exchange folders as they are now.
// The head office thus falls behind sets it has already laid out there, which is the state after a
// restore from a backup. restoreDrive, in contrast, would take those folders back too.
void OfficesTest::restoreHeadOffice(const std::filesystem::path& copy) const {
    table::areas().closeAll();
    std::set<std::string> branches;
    for (int b = 1; b < kOffices; ++b) branches.insert(codeOf(b));
    for (const auto& e : std::filesystem::directory_iterator(dataDir(0)))
        if (!branches.count(e.path().filename().string())) std::filesystem::remove_all(e.path());
    for (const auto& e : std::filesystem::directory_iterator(copy))
        if (!branches.count(e.path().filename().string()))
            std::filesystem::copy(e.path(), dataDir(0) / e.path().filename(), std::filesystem::copy_options::recursive);
}

std::vector<std::string> OfficesTest::containing(const std::vector<std::string>& texts, const std::string& part) {
    std::vector<std::string> out;
    for (const auto& t : texts)
        if (t.find(part) != std::string::npos) out.push_back(t);
    return out;
}

void OfficesTest::cutFile(const std::string& file, std::uintmax_t bytes) {
    std::filesystem::resize_file(os::resolvePath(file), bytes);
}

// Two full rounds and a last fetch, so that a change from any branch reaches all. A change in GE
// is taken in at the end of round one and distributed, then fetched by E and DU in round two; the
// last loop fetches the second distribution. `afterEach` runs after each branch exchange and each
// intake, but not after a distribution.
void OfficesTest::exchangeAll(const std::function<void()>& afterEach) {
    const auto step = [&] {
        if (afterEach) afterEach();
    };
    for (int round = 0; round < 2; ++round) {
        for (int b = 1; b < kOffices; ++b) {
            EXPECT_TRUE(branchExchange(b)) << codeOf(b);
            step();
            headIntake(b);
            step();
        }
        distribute();
    }
    for (int b = 1; b < kOffices; ++b) {
        EXPECT_TRUE(branchExchange(b)) << codeOf(b);
        step();
    }
}

// The second letter is added alike in every office without any exchange. Then the first letter's
// KENNZAB becomes "A" by a tracked save at the head office, one second after the start, and is
// exchanged to all. The clock stays at 1 afterwards, so a later save needs a higher second.
void OfficesTest::giveTheCaseTwoLetters() {
    for (int o = 0; o < kOffices; ++o) {
        actAs(o);
        addRecord("vv", {{"AUFTRNR", Value(testing::kLineOrder)}, {"BB", Value("02")}, {"NAME1", Value("Neu")},
                         {"STRASSE", Value("Neu")}, {"PLZ_ORT", Value("45127 Essen")}, {"KENNZAB", Value("B")},
                         {"BEZ_BETRAG", Value(250.0)}, {"BEZ_BETREU", Value(0.0)}});
    }
    actAs(0);
    setClock(1);
    letterSave(0, "KENNZAB", "A", false);
    exchangeAll();
    table::areas().closeAll();
}

// Both areas must already be open. The record numbers are gathered first and passed to
// deleteOrderRows, which gets the deletion itself as a callback; rows already deleted are left
// out.
void OfficesTest::deleteCaseRows(double order, int letterArea, int lineArea) {
    std::vector<std::uint32_t> letterRecs, lineRecs;
    for (const auto& [area, recs] : {std::pair{letterArea, &letterRecs}, std::pair{lineArea, &lineRecs}}) {
        table::Table& t = *table::areas().table(area);
        for (std::uint32_t r = 1; r <= t.lastRec(); ++r) {
            t.goTo(r);
            if (!t.deleted() && t.get("AUFTRNR").numOr(0) == order) recs->push_back(r);
        }
    }
    deleteOrderRows(order, letterRecs, lineRecs, [&] {
        for (const auto& [area, recs] : {std::pair{letterArea, &letterRecs}, std::pair{lineArea, &lineRecs}}) {
            table::Table& t = *table::areas().table(area);
            for (std::uint32_t r : *recs) {
                t.goTo(r);
                t.deleteRecord();
            }
            t.commit();
        }
    });
}

void OfficesTest::markAndDeleteCase(int area, std::uint32_t rec, const std::function<void()>& beforeSave) {
    table::areas().select(area);
    table::Table& cases = *table::areas().table(area);
    cases.goTo(rec);
    // Taken before the mark is set, since TRCKNG is given this as the state before the change.
    const Value before = SATZGET(area, rec);
    exchange::markForDeletion(cases);
    cases.commit();
    // Lets a test step in where the mark is already on disk but the change has not been tracked
    // yet.
    if (beforeSave) beforeSave();
    EXPECT_TRUE(TRCKNG(area, rec, before, "B"));
    // The hook or the tracking may have moved to another record, so the case is sought again
    // before it is deleted.
    cases.goTo(rec);
    cases.deleteRecord();
    cases.commit();
}

// With `expectComplete` false the result is ignored, for tests in which a distribution may fall
// short.
void OfficesTest::distribute(bool expectComplete) {
    actAs(0);
    exchange::afterSetFileWritten = moveFault;
    const bool complete = ZUMABHOLEN();
    exchange::afterSetFileWritten = nullptr;
    if (expectComplete) EXPECT_TRUE(complete);
    table::areas().closeAll();
}

// Opens the file by its path, without work areas or drive mapping, so looking at an office does
// not change which office the process is.
std::unique_ptr<table::Table> OfficesTest::openAt(int office, const std::string& name) {
    return table::Table::open(findFile(dataDir(office), name + ".dbf"), table::OpenMode::Shared, true);
}

// Dates come back as dtoc text and an empty date as an empty string; text loses its trailing
// blanks. numberAt serves for numeric fields.
std::string OfficesTest::fieldAt(int office, const std::string& name, int rec, const std::string& field) {
    auto t = openAt(office, name);
    t->goTo(std::uint32_t(rec + 1));
    const Value v = t->get(field);
    if (v.isDate()) return v.date().empty() ? std::string() : dtoc(v.date());
    return rTrim(v.strOr());
}

double OfficesTest::numberAt(int office, const std::string& name, int rec, const std::string& field) {
    auto t = openAt(office, name);
    t->goTo(std::uint32_t(rec + 1));
    return t->get(field).numOr(0);
}

// Lists the order's lines by section in the order of ZEILE, whatever their record order: records
// with 2 Urne and 1 Sarg give Sarg, Urne. The numbers themselves are dropped from the result, and
// a section without lines has no entry.
SectionLines OfficesTest::linesAt(int office) {
    std::map<std::string, std::vector<std::pair<int, LineRow>>> numbered;
    auto t = openAt(office, "auftr");
    for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
        t->goTo(r);
        if (t->deleted() || t->get("AUFTRNR").numOr(0) != kLineOrder) continue;
        numbered[exchange::sectionOfCode(t->get("RN").strOr())].push_back(
            {int(val(t->get("ZEILE").strOr()).value), {rTrim(t->get("BEZEICH").strOr()), t->get("BETRAG").numOr(0)}});
    }
    SectionLines out;
    for (auto& [section, rows] : numbered) {
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& row : rows) out[section].push_back(row.second);
    }
    return out;
}

// Being a set, the result ignores the order of the log and repeated lines. The call leaves the
// process acting as `office`.
std::set<std::string> OfficesTest::conflictsAt(int office) {
    actAs(office);
    std::set<std::string> out;
    for (const auto& line : conflictLines(settings().cDatver.get() + "TTFL\\KONFLIKTE.TXT")) out.insert(withoutUsers(line));
    return out;
}

// Compares each branch with the head office, value by value, and returns the first difference as
// for example "best in DU", or nothing when all agree. The loops stop at the first mismatch, so
// rows or fields of unequal number are never indexed past their end.
std::optional<std::string> OfficesTest::firstTableApart(std::initializer_list<const char*> tables) {
    for (const char* table : tables) {
        const auto head = tableAt(0, table);
        for (int o = 1; o < kOffices; ++o) {
            const auto other = tableAt(o, table);
            bool same = other.size() == head.size();
            for (std::size_t r = 0; same && r < head.size(); ++r) {
                same = other[r].size() == head[r].size();
                for (std::size_t f = 0; same && f < head[r].size(); ++f) same = other[r][f].identical(head[r][f]);
            }
            if (!same) return std::string(table) + " in " + codeOf(o);
        }
    }
    return std::nullopt;
}

std::vector<std::vector<Value>> OfficesTest::tableAt(int office, const std::string& name) {
    actAs(office);
    std::vector<std::vector<Value>> out = records(settings().cDatver.get() + name);
    // Order lines may lie at different record positions in two offices, so they are sorted by
    // order, RN, KENNZ and ZEILE before comparison. Other tables are compared in record order.
    // fieldPos counts from 1, the row vectors from 0, hence the subtraction.
    if (name == "auftr") {
        auto t = openAt(office, name);
        const int order = t->fieldPos("AUFTRNR") - 1, rn = t->fieldPos("RN") - 1, kennz = t->fieldPos("KENNZ") - 1,
                  zeile = t->fieldPos("ZEILE") - 1;
        std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
            return std::make_tuple(a[order].numOr(0), a[rn].strOr(), a[kennz].strOr(), a[zeile].strOr()) <
                   std::make_tuple(b[order].numOr(0), b[rn].strOr(), b[kennz].strOr(), b[zeile].strOr());
        });
    }
    return out;
}

// Checks that the screen shows each discarded value in full by joining its rows again and
// comparing them with the log. Returns the first value that is not shown so, or nothing.
std::optional<std::string> lostValueNotShown(const std::string& logPath) {
    const auto entries = exchange::readConflictLog(logPath);
    const auto rows = exchange::conflictRows(entries);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The log runs oldest first and the rows newest first: with three entries, row block 0
        // belongs to entry 2.
        const exchange::ConflictEntry& e = entries[entries.size() - 1 - i];  // the screen: newest first
        const auto& shown = rows[i];
        auto lost = std::find_if(shown.begin(), shown.end(), [](const std::string& r) { return r.find("verworfen:") == 4; });
        if (lost == shown.end()) return "keine verworfen-Zeile für " + e.key + " " + e.field;
        std::vector<std::string> pieces;
        // Offset 53 is column 54, where a value starts. The rows are taken to the end of the
        // block, so the discarded side has to be its last part; a row too short for a value counts
        // as an empty piece.
        for (auto it = lost; it != shown.end(); ++it) pieces.push_back(it->size() > 53 ? it->substr(53) : std::string());
        std::string joined;
        // A section's value starts with a heading that ends in a colon and has one row for each
        // line: "X:", "a", "b" join to "X: a / b". Any other value was merely wrapped, and its
        // pieces join without anything between them.
        const bool section = e.field.starts_with("Abschnitt") && pieces.size() > 1 && pieces[0].ends_with(":");
        for (std::size_t k = 0; k < pieces.size(); ++k)
            joined += (k == 0 ? "" : section ? (k == 1 ? " " : " / ") : "") + pieces[k];
        if (joined != e.lostValue) return "gezeigt \"" + joined + "\", verworfen \"" + e.lostValue + "\"";
    }
    return std::nullopt;
}

// The count covers the whole life of the process, so a test takes it before and after and uses the
// difference. Where the file cannot be read the result is 0.
std::uint64_t bytesReadByProcess() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

}  // namespace qvrx::testing

namespace qvrx::testing {

// Turns the conflict screen's rows back into fields, so that tests check what a user sees rather
// than what the log holds.
std::vector<ShownDecision> decisionsShown(const std::string& logPath) {
    // Columns of the screen's rows (characters, from 1): the decision's row names what it concerns,
    // the field and the deciding office; each side's rows its label, office, date, time, user and,
    // from column 54 on, its value over as many rows as it takes.
    auto column = [](const std::string& row, int from, int width) { return allTrim(substr(row, from, width)); };
    std::vector<ShownDecision> out;
    for (const auto& rows : exchange::conflictRows(exchange::readConflictLog(logPath))) {
        if (rows.empty()) continue;
        ShownDecision d{column(rows[0], 5, 24), column(rows[0], 29, 20), column(rows[0], 49, 5), {}, {}};
        std::vector<std::string> kept, lost, *pieces = nullptr;
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const std::string label = column(rows[i], 5, 11);
            // A row with neither label continues the side begun last, so `pieces` keeps pointing
            // at that side's list; rows before the first label are passed over.
            ShownSide* side = label == "gilt:" ? &d.kept : label == "verworfen:" ? &d.lost : nullptr;
            if (side) {
                side->office = column(rows[i], 16, 5);
                side->date = column(rows[i], 21, 11);
                side->time = column(rows[i], 32, 9);
                side->user = column(rows[i], 41, 13);
                pieces = side == &d.kept ? &kept : &lost;
            }
            if (pieces) pieces->push_back(substr(rows[i], 54));
        }
        for (auto [side, p] : {std::pair{&d.kept, &kept}, std::pair{&d.lost, &lost}}) {
            // The same joining as in lostValueNotShown, with a section's lines also kept singly in
            // `lines`, without the heading.
            const bool section = d.field.starts_with("Abschnitt") && p->size() > 1 && p->front().ends_with(":");
            for (std::size_t k = 0; k < p->size(); ++k) {
                side->value += (k == 0 ? "" : section ? (k == 1 ? " " : " / ") : "") + (*p)[k];
                if (section && k > 0) side->lines.push_back((*p)[k]);
            }
        }
        out.push_back(std::move(d));
    }
    return out;
}

// Date and user are left out of the text, so two decisions that differ only in those read the
// same.
std::string describeShown(const ShownDecision& d) {
    return d.subject + " " + d.field + " (entschieden in " + d.decidedBy + "): gilt \"" + d.kept.value + "\" " +
           d.kept.office + " " + d.kept.time + ", verworfen \"" + d.lost.value + "\" " + d.lost.office + " " + d.lost.time;
}

}  // namespace qvrx::testing
