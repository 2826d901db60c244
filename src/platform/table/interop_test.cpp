// Tables written here are read identically by python3-dbf and python3-dbfread, and tables written
// by python3-dbf are read here (Debian packages, run with /usr/bin/python3).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "platform/core/dates.h"
#include "platform/table/table.h"
#include "platform/table/table_testutil.h"

// Checks table files in both directions against two Python libraries, run as child processes whose
// printed lines are compared with one shared list of expected rows. For our own tables the fixture
// writes three records, then a script made of the common formatter and a reader prints a structure
// line followed by the records. The other way round, Python writes the same three records and the
// last test reads them through Table, building the same text in C++. The Python formatter and that
// C++ string must therefore stay in step.
extern char** environ;

using namespace qvrx;
using namespace qvrx::table;
using namespace qvrx::table::testing;

namespace {

const char* kPython = "/usr/bin/python3";

// Runs python with a script and arguments (argument list, no shell); returns stdout, or "" with
// `ok` false when it could not run or failed.
std::string runPython(const std::string& script, const std::vector<std::string>& args, bool& ok) {
    ok = false;
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Only stdout goes into the pipe; stderr stays inherited, so a Python traceback appears in the
    // test's own output.
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<std::string> argv = {kPython, "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    // The pointers lead into the strings of argv, so argv must not change between here and the
    // spawn.
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawn(&pid, kPython, &fa, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent's write end has to be closed before reading: while it is open, read never reports
    // the end and the loop below hangs.
    close(fds[1]);
    std::string out;
    if (rc == 0) {
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, std::size_t(n));
        int st = 0;
        // Waiting comes after the pipe is drained, since a child that fills the pipe would block
        // and never exit.
        waitpid(pid, &st, 0);
        ok = WIFEXITED(st) && WEXITSTATUS(st) == 0;
    }
    close(fds[0]);
    return out;
}

// One line per record: deleted flag | name | amount | date | logical | memo (CR LF as \n).
const char* kFormat = R"(
def fmt(deleted, name, betrag, datum, aktiv, notiz):
    return '|'.join([
        '*' if deleted else ' ',
        (name or '').rstrip(),
        '%.2f' % (betrag or 0),
        datum.isoformat() if datum else '',
        'T' if aktiv else 'F',
        (notiz or '').replace('\r\n', '\\n'),
    ])
)";

// Deleted records come from a list of their own and are printed after the living ones. load=True
// makes both real lists that can be joined.
const char* kReadDbfread = R"(
import sys
from dbfread import DBF
t = DBF(sys.argv[1], encoding='cp850', load=True)
print(','.join('%s %s %d %d' % (f.name, f.type, f.length, f.decimal_count) for f in t.fields))
rows = [(r['__RECNO'] if '__RECNO' in r else 0, False, r) for r in t.records] + [(0, True, r) for r in t.deleted]
for _, d, r in rows:
    print(fmt(d, r['NAME'], r['BETRAG'], r['DATUM'], r['AKTIV'], r['NOTIZ']))
)";

// The sort is stable and False comes before True, so living records keep their file order and
// deleted ones go last.
const char* kReadDbf = R"(
import sys, dbf
t = dbf.Table(sys.argv[1], codepage='cp850')
t.open(dbf.READ_ONLY)
print(','.join(t.structure()))
rows = sorted([r for r in t], key=lambda r: dbf.is_deleted(r))
for r in rows:
    print(fmt(dbf.is_deleted(r), r.name, r.betrag, r.datum, r.aktiv, r.notiz))
t.close()
)";

const char* kWriteDbf = R"(
import sys, dbf, datetime
t = dbf.Table(sys.argv[1], 'NAME C(20); BETRAG N(8,2); DATUM D; AKTIV L; NOTIZ M', codepage='cp850', dbf_type='db3')
t.open(dbf.READ_WRITE)
t.append(('Müller ß Öl', 12.5, datetime.date(2024, 2, 29), True, 'Notiz äöü\r\nzweite Zeile'))
t.append(('Zweig', -3.25, None, False, ''))
t.append(('Gelöscht', 1, datetime.date(1999, 12, 31), False, 'weg'))
dbf.delete(t[2])
t.close()
)";

class InteropTest : public TempDirTest {
protected:
    void writeOurs() {
        Table::create(dir / "ours.dbf",
                      {{"NAME", 'C', 20, 0}, {"BETRAG", 'N', 8, 2}, {"DATUM", 'D', 8, 0}, {"AKTIV", 'L', 1, 0}, {"NOTIZ", 'M', 10, 0}});
        auto t = Table::open(dir / "ours.dbf", OpenMode::Exclusive);
        struct Row { const char* name; double betrag; Date d; bool aktiv; const char* notiz; bool del; };
        // The same data stands in kWriteDbf and expectedRows; change all three together. The
        // second row covers the empty date and memo, the third the deleted flag.
        Row rows[] = {
            {"Müller ß Öl", 12.5, makeDate(2024, 2, 29), true, "Notiz äöü\r\nzweite Zeile", false},
            {"Zweig", -3.25, Date{}, false, "", false},
            {"Gelöscht", 1, makeDate(1999, 12, 31), false, "weg", true},
        };
        for (const auto& r : rows) {
            t->appendBlank();
            t->put("NAME", r.name);
            t->put("BETRAG", r.betrag);
            t->put("DATUM", r.d);
            t->put("AKTIV", r.aktiv);
            t->put("NOTIZ", r.notiz);
            if (r.del) t->deleteRecord();
        }
        t->close();
    }
    // The memo's line break is a backslash and an n here, so each record stays on one output line
    // and lines() does not split it.
    const std::vector<std::string> expectedRows = {
        " |Müller ß Öl|12.50|2024-02-29|T|Notiz äöü\\nzweite Zeile",
        " |Zweig|-3.25||F|",
        "*|Gelöscht|1.00|1999-12-31|F|weg",
    };
    static std::vector<std::string> lines(const std::string& s) {
        std::vector<std::string> out;
        std::istringstream in(s);
        std::string l;
        while (std::getline(in, l)) out.push_back(l);
        return out;
    }
};

TEST_F(InteropTest, DbfreadReadsOurTables) {
    writeOurs();
    bool ok;
    auto out = lines(runPython(std::string(kFormat) + kReadDbfread, {(dir / "ours.dbf").string()}, ok));
    ASSERT_TRUE(ok);
    // Stops the test before out[0] and begin() + 1 are used on too short a list: one structure
    // line and three records.
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], "NAME C 20 0,BETRAG N 8 2,DATUM D 8 0,AKTIV L 1 0,NOTIZ M 10 0");
    EXPECT_EQ(std::vector<std::string>(out.begin() + 1, out.end()), expectedRows);
}

TEST_F(InteropTest, PythonDbfReadsOurTables) {
    writeOurs();
    bool ok;
    auto out = lines(runPython(std::string(kFormat) + kReadDbf, {(dir / "ours.dbf").string()}, ok));
    ASSERT_TRUE(ok);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], "name C(20),betrag N(8,2),datum D,aktiv L,notiz M");  // it reports names in lower case
    EXPECT_EQ(std::vector<std::string>(out.begin() + 1, out.end()), expectedRows);
}

TEST_F(InteropTest, WeReadTablesWrittenByPythonDbf) {
    bool ok;
    runPython(kWriteDbf, {(dir / "theirs.dbf").string()}, ok);
    ASSERT_TRUE(ok);
    auto t = Table::open(dir / "theirs.dbf");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->structure(), (Structure{{"NAME", 'C', 20, 0}, {"BETRAG", 'N', 8, 2}, {"DATUM", 'D', 8, 0},
                                         {"AKTIV", 'L', 1, 0}, {"NOTIZ", 'M', 10, 0}}));
    std::vector<std::string> got;
    for (t->goTop(); !t->eof(); t->skip()) {
        char amount[32];
        std::snprintf(amount, sizeof amount, "%.2f", t->get("BETRAG").num());
        Date d = t->get("DATUM").date();
        std::string ds = d.empty() ? "" : formatDate(d, "yyyy-mm-dd");
        std::string memo = t->get("NOTIZ").str();
        // The replacement holds no CR LF, so each pass removes one pair and the loop ends.
        for (std::size_t p; (p = memo.find("\r\n")) != std::string::npos;) memo.replace(p, 2, "\\n");
        got.push_back(std::string(t->deleted() ? "*" : " ") + "|" + trimmed(t->get("NAME")) + "|" + amount + "|" + ds +
                      "|" + (t->get("AKTIV").logical() ? "T" : "F") + "|" + memo);
    }
    EXPECT_EQ(got, expectedRows);
    // and we can go on writing into it
    t->close();
    t = Table::open(dir / "theirs.dbf", OpenMode::Exclusive);
    t->appendBlank();
    t->put("NAME", "Neu");
    t->put("NOTIZ", "neues Memo");
    t->close();
    auto out = lines(runPython(std::string(kFormat) + kReadDbfread, {(dir / "theirs.dbf").string()}, ok));
    ASSERT_TRUE(ok);
    ASSERT_EQ(out.size(), 5u);
    // Neu is the fourth record in the file but stands at index 3, after the structure line and two
    // living records, because the deleted one is printed last. BETRAG was never put and prints as
    // 0.00.
    EXPECT_EQ(out[3], " |Neu|0.00||F|neues Memo");
}

}  // namespace
