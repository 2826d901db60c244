/*
 * Builds and takes down the surroundings in which the letter and form tests run. The base set-up
 * creates the installation, fills its tables, indexes them and only then opens them in work areas,
 * leaving order 123456 as the current record of area 1. The derived fixtures run that set-up too
 * and add either a recording launcher with scripted message boxes or a recording printer. Hooks,
 * settings, variables and work areas are shared beyond one fixture object, so the tear-downs take
 * their hooks out before they hand over to the base class.
 */
#include "letters/letters_testhelper.h"

#include <array>
#include <iterator>

#include "letters/templatelang.h"
#include "platform/expr/readonly.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "data/install.h"
#include "letters/routines.h"
#include "letters/templatelang.h"
#include "platform/core/clock.h"
#include "platform/core/dates.h"
#include "platform/expr/expr.h"
#include "platform/expr/vars.h"
#include "platform/gui/app.h"
#include "platform/gui/part.h"
#include "platform/gui/script.h"
#include "platform/os/drives.h"
#include "platform/os/programs.h"
#include "platform/print/backends.h"
#include "platform/term/boxlog.h"
#include "state/session.h"
#include "state/settings.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx::testing {

namespace {

std::filesystem::path tablePath(std::string_view name) {
    return table::resolveTableName("C:\\XOTR\\" + std::string(name), ".dbf");
}

// Appends one record per row and puts just the fields the row names; the others stay as
// appendBlank leaves them. The table must already exist, and it is closed again here because the
// exclusive open must not outlast the filling.
void fill(std::string_view name, const std::vector<std::vector<std::pair<const char*, Value>>>& rows) {
    auto t = table::Table::open(tablePath(name), table::OpenMode::Exclusive);
    for (const auto& row : rows) {
        t->appendBlank();
        for (const auto& [field, v] : row) t->put(std::string_view(field), v);
    }
    t->close();
}

// Leaves the given area selected, so the last call decides which area is current afterwards.
void open(int area, const char* table, const char* index) {
    table::areas().select(area);
    table::UseOptions o;
    o.indexes = {std::string("C:\\XOTR\\") + index};
    table::areas().use(std::string("C:\\XOTR\\") + table, o);
}

}  // namespace

void LettersTest::SetUp() {
    DriveCTest::SetUp();
    data::createInstallation();
    os::setDefaultDirectory("C:\\XOTR\\");
    vars::setPublic("cDatver", Value("C:\\XOTR\\"));
    expr::install();
    registerLetterRoutines();
    clock::setFake(makeDate(2024, 3, 12), 10 * 360000);
    // Every text the substitution reports lands in boxes_, which messagesInBoxes counts later.
    setTemplateMessage([this](const std::string& text) { boxes_.push_back(text); });

    // Order 654321 goes in first, so the case under test is not the first record and has to be
    // reached through the seek at the end.
    fill("best", {{{"AUFTRNR", Value(654321)}, {"NAME", Value("Anders")}},
                  {{"AUFTRNR", Value(123456)},
                   {"ANREDE", Value("Herr")},
                   {"NAME", Value("Müller")},
                   {"VORNAME", Value("Hans")},
                   {"GEB_DATUM", Value(makeDate(1940, 5, 3))},
                   {"GESTORBEN", Value(makeDate(2024, 3, 1))},
                   {"JAHRE", Value(83)},
                   {"ANSP_ANR", Value("Frau Dr.")},
                   {"ANSP_VNAME", Value("Erika")},
                   {"ANSP_NAME", Value("Schmidt")},
                   {"ANSP_STR", Value("Lindenweg 4")},
                   {"ANSP_ORT", Value("45127 Essen")},
                   {"EH_ANR", Value("Frau")},
                   {"EH_VNAME", Value("Anna")},
                   {"EH_NAME", Value("Müller")},
                   {"EH_STR", Value("Hauptstr. 1")},
                   {"EH_ORT", Value("45128 Essen")},
                   {"BEST_ART", Value("E")},
                   {"MESSETAG", Value("Freitag")},
                   {"MESSEDAT", Value(makeDate(2024, 3, 8))},
                   {"MESSEZEIT", Value(14.3)},
                   {"MESSEWO", Value("St. Josef")},
                   {"BUSZEIT", Value(9.5)}}});
    auto line = [](double nr, const char* neu, double eur, const char* text) {
        return std::vector<std::pair<const char*, Value>>{{"AUFTRNR", Value(nr)},
                                                          {"NEU", Value(neu)},
                                                          {"BETRAGEU", Value(eur)},
                                                          {"BEZEICHF1", Value(text)}};
    };
    // Order 123456 gets six lines, two of them under "g1" (100.5 + 20 = 120.5) and one with an
    // empty NEU; together they come to 1417. The 999 line belongs to the other order, so a sum
    // that fails to stop at the order number shows at once as 2416.
    fill("auftr", {line(123456, "g1", 100.5, "Sarg Eiche"), line(123456, "g1", 20, "Decke"),
                   line(123456, "gb", 1234.5, "Grabstelle"), line(123456, "gh", 5, "Gebühr"),
                   line(123456, "", 50, "Urne Kupfer"), line(123456, "g0", 7, "ohne Zuordnung"),
                   line(654321, "g1", 999, "Sarg Kiefer")});
    fill("vers", {{{"VERSKZ", Value("FH001")},
                   {"NAME1", Value("Friedhofsverwaltung")},
                   {"NAME2", Value("Essen-Mitte")},
                   {"STRASSE", Value("Am Friedhof 1")},
                   {"PLZ_ORT", Value("45127 Essen")}},
                  {{"VERSKZ", Value("KK123")},
                   {"NAME1", Value("AOK Rheinland")},
                   {"NAME2", Value("")},
                   {"STRASSE", Value("Postfach 9")},
                   {"PLZ_ORT", Value("40213 Düsseldorf")}}});
    // The indexes are built once the rows are in and the tables closed again, and before the opens
    // below, which name them.
    data::createCatalogueIndexes();
    open(3, "auftr", "xaufauf");
    open(5, "vers", "xverskz");
    // BEST is opened last so that area 1 stays the selected one.
    open(1, "best", "xauftrnr");
    table::areas().table(1)->seek(Value("123456"), false);
}

// The message hook goes first because its lambda holds this fixture's address. The tables are
// closed before the base class takes its part down.
void LettersTest::TearDown() {
    setTemplateMessage({});
    table::areas().closeAll();
    table::areas().select(1);
    vars::releaseAll();
    clock::useRealClock();
    DriveCTest::TearDown();
}

void expectGolden(const std::string& name, const std::string& html) {
    const std::string path = std::string(QVRX_LETTERS_TESTDATA) + "/forms/" + name;
    // Only the presence of the variable counts, so a value of 0 writes too. Nothing is compared in
    // that case and the test passes this point.
    if (std::getenv("QVRX_WRITE_GOLDEN")) {
        std::ofstream(path, std::ios::binary) << html;
        return;
    }
    std::ifstream f(path, std::ios::binary);
    // A missing golden file ends this function only; the calling test runs on with the failure
    // recorded.
    ASSERT_TRUE(f) << path;
    std::stringstream s;
    s << f.rdbuf();
    EXPECT_EQ(html, s.str()) << name;
}

// Adds up the messages named in full and the number a box gives for the rest: three named ones and
// "... und 7 weitere Meldungen" make 10. Each search resumes one character after the last hit, so
// repeated texts in one box all count.
int LettersTest::messagesInBoxes() const {
    int n = 0;
    for (const std::string& box : boxes_) {
        for (std::size_t at = box.find(kPlaceholderError); at != std::string::npos; at = box.find(kPlaceholderError, at + 1))
            ++n;
        for (std::size_t at = box.find("Die Textvorlage "); at != std::string::npos; at = box.find("Die Textvorlage ", at + 1))
            ++n;
        const std::size_t more = box.find("... und ");
        // 8 is the length of "... und ", so atoi starts at the digits; it yields 0 when none
        // follow.
        if (more != std::string::npos) n += std::atoi(box.c_str() + more + 8);
    }
    return n;
}

// Writes to whichever record area 1 stands on, so a test that has moved the pointer changes
// another case.
void LettersTest::setCase(const std::string& field, const Value& v) {
    table::Table* t = table::areas().table(1);
    t->put(std::string_view(field), v);
    t->commit();
}

void LetterWriterTest::SetUp() {
    gui::ensureApplication();
    LettersTest::SetUp();
    os::resetProgramConfiguration();
    // The start is recorded before onStart runs, and refuseStarts is read after it, so onStart can
    // decide about the very start it is handling. It runs for refused starts as well.
    os::setLauncher([this](const std::vector<std::string>& argv, bool) {
        starts.push_back(argv);
        if (onStart) onStart(argv);
        os::StartResult r;
        r.started = !refuseStarts;
        if (refuseStarts) r.error = std::make_error_code(std::errc::no_such_file_or_directory);
        return r;
    });
    term::setBoxWatcher([this](const term::ShownBox& b) { shown.push_back(b.text); });
    // Called when a box finds no queued answer; it queues the OK itself, so an unexpected box does
    // not stall the test.
    gui::script::setAnswerMissingHandler([] { gui::script::answerMessageBox(1); });
    settings().cSystem.set("3");
    settings().za05.set("");
    session().za05x.set("");
    settings().cTextProg.set("soffice");
    settings().nTracking.set(1);
    term::input().setScriptedModifiers(0);
}

// The launcher and the box watcher hold this object's address and must be gone before it is
// destroyed. The missing-answer handler is removed before the script is cleared.
void LetterWriterTest::TearDown() {
    term::input().setScriptedModifiers(0);
    gui::script::setAnswerMissingHandler({});
    gui::script::clear();
    term::setBoxWatcher({});
    os::setLauncher({});
    os::resetProgramConfiguration();
    settings().cSystem.release();
    settings().za05.release();
    session().za05x.release();
    settings().cTextProg.release();
    settings().nTracking.release();
    LettersTest::TearDown();
}

// A file that cannot be opened gives "", the same as an empty one, so a test that cares must check
// for existence separately.
std::string LetterWriterTest::fileBytes(const std::string& name) const {
    std::ifstream in(os::resolvePath("C:\\XOTR\\" + name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void LetterWriterTest::writeBytes(const std::string& name, const std::string& bytes) const {
    std::ofstream(os::resolvePath("C:\\XOTR\\" + name), std::ios::binary) << bytes;
}

// Converts to the tm conventions, years from 1900 and months from 0: 12 March 2024 becomes 124, 2,
// 12. The -1 lets mktime work out daylight saving for that day.
void LetterWriterTest::setWriteTime(const std::string& name, Date day, int hour, int minute, int second) const {
    std::tm local{};
    local.tm_year = year(day) - 1900;
    local.tm_mon = month(day) - 1;
    // Qualified because the parameter day hides the function of that name.
    local.tm_mday = qvrx::day(day);
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    const auto moment = std::chrono::system_clock::from_time_t(std::mktime(&local));
    std::filesystem::last_write_time(os::resolvePath("C:\\XOTR\\" + name), std::chrono::file_clock::from_sys(moment));
}

void LetterWriterTest::answers(std::initializer_list<int> results) {
    for (int r : results) gui::script::answerMessageBox(r);
}

std::string LetterWriterTest::memo() {
    table::Table* t = table::areas().table(1);
    // Going to the record it already stands on reloads it, so a memo written elsewhere is seen
    // without moving the pointer.
    t->goTo(t->recNo());
    return t->get("NOTIZ").strOr();
}

void FormsTest::SetUp() {
    LettersTest::SetUp();
    gui::ensureApplication();
    gui::desktop().overrideSize({1024, 768});
    print::PrinterRoute route;
    route.kind = print::PrinterRoute::Kind::Recording;
    route.recording = std::make_shared<print::Recording>();
    print::setPrinterRoute(route);
    vars::setPublic("CRLF", Value("\r\n"));
    // The scope opens after the base set-up and is held by pointer so that TearDown can end it at
    // a chosen moment.
    scope_ = std::make_unique<PrivateScope>();
    scope_->declare("cAusfuell", Value("PDF"));
}

void FormsTest::TearDown() {
    // The private scope must end before the base class releases all variables.
    scope_.reset();
    print::setPrinterRoute({});
    LettersTest::TearDown();
}

namespace {
// Built at compile time from the standard list plus one slot, so names added to kTemplateWritable
// are carried over by themselves. The extra name is in upper case although the variable is
// declared as nZaehl.
constexpr auto kCountingWritable = [] {
    std::array<std::string_view, std::size(kTemplateWritable) + 1> names{};
    std::size_t n = 0;
    for (std::string_view w : kTemplateWritable) names[n++] = w;
    names[n] = "NZAEHL";
    return names;
}();
}  // namespace

// Replaces the whole rule, hence the code words and the size limit are passed again unchanged.
EvaluationCounter::EvaluationCounter() {
    expr::attachReadOnlyRule(templatePolicy(), {kCountingWritable, kCodeWords, kFileTextSizeLimit});
    scope_.declare("nZaehl", Value(0));
}

// Puts back the standard list, not the one found at construction, so two counters must not
// overlap. scope_ is destroyed after this body, when templates can no longer write the variable.
EvaluationCounter::~EvaluationCounter() {
    expr::attachReadOnlyRule(templatePolicy(), {kTemplateWritable, kCodeWords, kFileTextSizeLimit});
}

double EvaluationCounter::count() const { return vars::get("nZaehl").num(); }

void EvaluationCounter::reset() { vars::set("nZaehl", Value(0)); }

}  // namespace qvrx::testing
