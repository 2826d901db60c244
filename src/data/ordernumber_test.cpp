#include "data/ordernumber.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "data/committedread_testhelper.h"
#include "data/data_testhelper.h"
#include "data/stepwait.h"
#include "platform/core/value.h"
#include "platform/table/table.h"
#include "platform/table/workareas.h"

namespace qvrx::data {
namespace {

TEST(TypedOrderTest, TypedTextIntoTheKeyForms) {
    struct Case {
        const char* typed;
        TypedOrder::Kind kind;
        const char* plainKey;  // key of a right-aligned index
        const char* zeroKey;   // key of a zero-filled index
    };
    using K = TypedOrder::Kind;
    const Case cases[] = {
        {"4711  ", K::Number, "  4711", "004711"},  // typed from the left into the field
        {"  4711", K::Number, "  4711", "004711"},
        {" 4711 ", K::Number, "  4711", "004711"},
        {"004711", K::Number, "  4711", "004711"},
        {"815", K::Number, "   815", "000815"},
        {"999999", K::Number, "999999", "999999"},
        {"", K::Blank, "", ""},
        {"      ", K::Blank, "      ", "      "},
        {"47a", K::Invalid, "47a", "47a"},
        {"47 11", K::Invalid, "47 11", "47 11"},
        {"-4711", K::Invalid, "-4711", "-4711"},
        {"1234567", K::Invalid, "1234567", "1234567"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const TypedOrder o = parseTypedOrder(c.typed);
        EXPECT_EQ(o.kind, c.kind);
        if (o.valid()) {
            EXPECT_EQ(orderIndexKey(o.number), c.plainKey);
            EXPECT_EQ(orderIndexKey(o.number, true), c.zeroKey);
        }
    }
}

// A number a case can carry: one to six digits, never 0; every other text refused in the same
// words, naming what was typed.
TEST(TypedOrderTest, ACaseNumberIsOneToSixDigitsAndNotZero) {
    for (const char* taken : {"1", "4711", " 004711 ", "999999"}) EXPECT_EQ(orderNumberRefusal(taken), "") << taken;
    for (const char* refused : {"0", "000000", " 0 ", "", "   ", "47a", "47,5", "-4711", "1234567"}) {
        std::string shown = refused;
        while (!shown.empty() && shown.front() == ' ') shown.erase(0, 1);
        while (!shown.empty() && shown.back() == ' ') shown.pop_back();
        EXPECT_EQ(orderNumberRefusal(refused), "\"" + shown + "\" ist keine gültige Auftrags-Nr. (eine Zahl von 1 bis 999999).")
            << refused;
    }
}

class OrderIndexKeyTest : public testing::DriveCTest {};

// The seek with the helper's key finds the order typed from the left, in either key form.
TEST_F(OrderIndexKeyTest, SeekFindsTheOrderTypedFromTheLeft) {
    std::filesystem::create_directories(xotr());
    const auto file = xotr() / "best.dbf";
    table::Table::create(file, {{"AUFTRNR", 'N', 6, 0}, {"NAME", 'C', 20, 0}});
    auto t = table::Table::open(file, table::OpenMode::Exclusive);
    for (auto [nr, name] : {std::pair{4711, "Abel"}, {815, "Meier"}, {99999, "Zeh"}}) {
        t->appendBlank();
        t->put("AUFTRNR", Value(nr));
        t->put("NAME", Value(name));
    }
    t->createIndex(xotr() / "xplain.ntx", table::Expr("str(auftrnr,6,0)"));
    t->createIndex(xotr() / "xzero.ntx", table::Expr("strZero(auftrnr,6,0)"));
    // Right-aligned order number followed by a zero-filled part, like the letters' index.
    t->createIndex(xotr() / "xmixed.ntx", table::Expr("str(auftrnr,6,0) + StrZero(len(trim(name)),2,0)"));
    for (int order : {1, 2, 3}) {
        SCOPED_TRACE(order);
        t->setOrder(order);
        EXPECT_EQ(zeroFilledOrderIndex(*t), order == 2);
        for (const char* typed : {"4711  ", "815", "  815", "000815"}) {
            SCOPED_TRACE(typed);
            ASSERT_TRUE(t->seek(Value(typedOrderKey(typed, *t)), false));
            EXPECT_EQ(t->get("AUFTRNR").num(), parseTypedOrder(typed).number);
        }
        // Typed as it stands, "4711  " sorts behind every key and finds nothing.
        EXPECT_FALSE(t->seek(Value(std::string("4711  ")), false));
        EXPECT_FALSE(t->seek(Value(typedOrderKey("47a", *t)), false));
    }
}

// Whether a new case may take a number, as every create path asks it: taken by a case, or still
// carried by letters or lines of a case deleted without them, found through the tables'
// order-number indexes as well as, where a table has none, record by record; deleted rows and
// other numbers count for nothing. The record pointers stay where they stood.
TEST_F(OrderIndexKeyTest, ANewNumberIsFreeOnlyWhenNoCaseNoLetterAndNoLineCarriesIt) {
    std::filesystem::create_directories(xotr());
    const table::Structure rows = {{"AUFTRNR", 'N', 6, 0}, {"BB", 'C', 2, 0}};
    auto make = [&](int area, const char* name, const std::vector<std::pair<double, bool>>& numbers, const char* key) {
        const auto file = xotr() / (std::string(name) + ".dbf");
        table::Table::create(file, rows);
        auto t = table::Table::open(file, table::OpenMode::Exclusive);
        for (const auto& [n, deleted] : numbers) {
            t->appendBlank();
            t->put("AUFTRNR", Value(n));
            t->put("BB", Value("01"));
            if (deleted) t->deleteRecord();
        }
        if (key) t->createIndex(xotr() / (std::string(name) + ".ntx"), table::Expr(key));
        t->close();
        table::areas().select(area);
        table::UseOptions o;
        if (key) o.indexes = {(xotr() / (std::string(name) + ".ntx")).string()};
        ASSERT_TRUE(table::areas().use(file.string(), o));
        table::areas().table(area)->goTop();
    };
    const bool hidden = table::sets::deletedHidden();
    table::sets::setDeletedHidden(true);
    for (bool indexed : {true, false}) {
        SCOPED_TRACE(indexed ? "über die Indexe" : "Satz für Satz");
        table::areas().closeAll();
        make(1, "best", {{4711, false}, {4800, true}}, indexed ? "str(auftrnr,6,0)" : nullptr);
        make(2, "vv", {{1500, false}, {1600, true}, {1700, false}}, indexed ? "str(auftrnr,6,0) + StrZero(Val(bb),2,0)" : nullptr);
        make(3, "auftr", {{1700, false}, {1800, true}, {1900, false}}, indexed ? "str(auftrnr,6,0) + bb" : nullptr);
        const std::pair<double, const char*> cases[] = {
            {4711, "Schon belegt!"},
            {4800, ""},
            {1500, "Zur Nr. 1500 gibt es noch Versicherungsschreiben/Zahlungen!"},
            {1600, ""},
            {1700, "Zur Nr. 1700 gibt es noch Versicherungsschreiben/Zahlungen und Rechnungszeilen!"},
            {1800, ""},
            {1900, "Zur Nr. 1900 gibt es noch Rechnungszeilen!"},
            {2000, ""},
        };
        table::areas().table(2)->goTo(2);
        for (const auto& [number, refusal] : cases) EXPECT_EQ(newOrderNumberRefusal(number), refusal) << number;
        EXPECT_EQ(table::areas().table(1)->recNo(), 1u);
        EXPECT_EQ(table::areas().table(2)->recNo(), 2u);
        EXPECT_EQ(table::areas().table(3)->recNo(), 1u);
    }
    table::areas().closeAll();
    table::sets::setDeletedHidden(hidden);
}

}  // namespace
}  // namespace qvrx::data

namespace qvrx::data {
namespace {

// Two desks making a case of the same number at once, each as every create path does it: inside
// its step the case is appended, given the number, and then looks whether another record carries
// it (orderNumberTakenElsewhere); a case that finds it taken is removed again and its clerk told.
// Whatever order their appends, numbers and looks fall in, exactly one case stands with the
// number, and exactly one desk is told.
class SameNumberTest : public testing::DriveCTest {
protected:
    void SetUp() override {
        DriveCTest::SetUp();
        std::filesystem::create_directories(xotr());
        table::Table::create(cases(), {{"AUFTRNR", 'N', 6, 0}, {"NAME", 'C', 10, 0}});
        auto t = table::Table::open(cases(), table::OpenMode::Exclusive);
        t->appendBlank();
        t->put("AUFTRNR", Value(4700.0));
        t->createIndex(index(), table::Expr("str(auftrnr,6,0)"));
        t->close();
        previousNotice_ = setStepWaitNotice([](const std::string&) {});
    }
    void TearDown() override {
        setStepWaitNotice(previousNotice_);
        table::areas().closeAll();
        DriveCTest::TearDown();
    }

public:
    std::filesystem::path cases() const { return xotr() / "best.dbf"; }
    std::filesystem::path index() const { return xotr() / "xbest.ntx"; }

    // One desk's making of case 4711, in parts: its step begun and the case appended blank; the
    // number written; the look (and the case removed where the number is taken); the step's end.
    struct Making {
        testing::Desk desk;
        std::uint32_t rec = 0;
        std::optional<bool> told;
    };
    void append(Making& m) {
        m.desk.run([&] {
            m.desk.step = std::make_unique<table::WriteStep>(xotr(), "Auftrag 4711 anlegen");
            table::Table& t = m.desk.table(cases(), index());
            ASSERT_TRUE(t.appendBlank());
            m.rec = t.recNo();
            t.commit();
        });
    }
    void number(Making& m) {
        m.desk.run([&] {
            table::Table& t = m.desk.table(cases(), index());
            t.goTo(m.rec);
            t.put("AUFTRNR", Value(4711.0));
            t.commit();
        });
    }
    void lookStart(Making& m) {
        m.desk.start([&] {
            table::Table& t = m.desk.table(cases(), index());
            m.told = orderNumberTakenElsewhere(t, m.rec, 4711);
            if (*m.told) {
                t.goTo(m.rec);
                t.deleteRecord();
                t.commit();
            }
        });
    }
    void end(Making& m) {
        m.desk.run([&] {
            m.desk.table(cases(), index()).commit();
            m.desk.step->commit();
            m.desk.step.reset();
            m.desk.table(cases(), index()).unlockAll();
        });
    }

private:
    StepWaitNotice previousNotice_;
};

TEST_F(SameNumberTest, TwoDesksMakingTheSameNumberAtOnceLeaveExactlyOneCase) {
    StepWaitBound bound(5);
    struct Case {
        const char* name;
        std::function<void(SameNumberTest&, Making&, Making&)> play;
    };
    const std::vector<Case> plays = {
        {"beide schreiben, dann sieht A zuerst nach (und wartet auf B)",
         [](SameNumberTest& f, Making& a, Making& b) {
             f.append(a), f.append(b), f.number(a), f.number(b);
             f.lookStart(a);
             f.lookStart(b);
             b.desk.finish();
             f.end(b);
             a.desk.finish();
             f.end(a);
         }},
        {"beide schreiben, dann sieht B zuerst nach",
         [](SameNumberTest& f, Making& a, Making& b) {
             f.append(a), f.append(b), f.number(a), f.number(b);
             f.lookStart(b);
             b.desk.finish();
             f.lookStart(a);
             f.end(b);
             a.desk.finish();
             f.end(a);
         }},
        {"A früher angehängt, aber B schreibt und sieht nach, bevor A die Nummer hat",
         [](SameNumberTest& f, Making& a, Making& b) {
             f.append(a), f.append(b), f.number(b);
             f.lookStart(b);
             b.desk.finish();
             f.number(a);
             f.lookStart(a);
             f.end(b);
             a.desk.finish();
             f.end(a);
         }},
        {"A ganz fertig, bevor B beginnt",
         [](SameNumberTest& f, Making& a, Making& b) {
             f.append(a), f.number(a), f.lookStart(a);
             a.desk.finish();
             f.end(a);
             f.append(b), f.number(b), f.lookStart(b);
             b.desk.finish();
             f.end(b);
         }},
        {"A sieht nach und bleibt unterwegs, B sieht nach",
         [](SameNumberTest& f, Making& a, Making& b) {
             f.append(a), f.number(a), f.lookStart(a);
             a.desk.finish();
             f.append(b), f.number(b), f.lookStart(b);
             b.desk.finish();
             f.end(b);
             f.end(a);
         }},
    };
    for (const Case& c : plays) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        std::optional<bool> toldA, toldB;
        {
            Making a, b;
            c.play(*this, a, b);
            toldA = a.told;
            toldB = b.told;
        }
        ASSERT_TRUE(toldA && toldB);
        EXPECT_NE(*toldA, *toldB) << "genau ein Arbeitsplatz erfährt, dass die Nummer vergeben ist";
        auto t = table::Table::open(cases(), table::OpenMode::Shared);
        int standing = 0;
        for (std::uint32_t r = 1; r <= t->lastRec(); ++r) {
            t->goTo(r);
            if (!t->deleted() && t->get("AUFTRNR").numOr() == 4711) ++standing;
        }
        EXPECT_EQ(standing, 1);
    }
}

}  // namespace
}  // namespace qvrx::data
