#include "platform/expr/vars.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/dates.h"
#include "platform/core/error.h"
#include "platform/expr/expr.h"

namespace qvrx {
namespace {

int errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const RuntimeError& e) {
        return e.info().genCode;
    }
    return 0;
}

class VarsTest : public ::testing::Test {
protected:
    void SetUp() override { vars::releaseAll(); }
    void TearDown() override { vars::releaseAll(); }
};

TEST_F(VarsTest, ThreeStatesOfAPublic) {
    EXPECT_FALSE(vars::exists("cOBver"));
    EXPECT_EQ(errorOf([] { vars::get("cOBver"); }), gen::NoVar);
    vars::declarePublic("cOBver");  // declared without a value: reads .F.
    EXPECT_TRUE(vars::exists("COBVER"));
    EXPECT_TRUE(vars::get("cobver").isLogical());
    EXPECT_FALSE(vars::get("cOBver").logical());
    vars::set("cOBver", Value("T1"));
    vars::declarePublic("cOBver");  // an existing variable keeps its value
    EXPECT_EQ(vars::get("cOBver").str(), "T1");
    vars::setPublic("cDatver", Value("C:\\XOTR\\"));
    EXPECT_TRUE(vars::publicExists("cDatver"));
    vars::release("cOBver");
    EXPECT_FALSE(vars::exists("cOBver"));
    EXPECT_TRUE(vars::exists("cDatver"));
}

TEST_F(VarsTest, PrivatesHideCallersAndPublicsUntilTheScopeEnds) {
    vars::setPublic("oFocSle", Value("public"));
    {
        PrivateScope outer;
        outer.declare("oFocSle", Value("form"));
        EXPECT_EQ(vars::get("oFocSle").str(), "form");
        {
            PrivateScope inner;
            EXPECT_EQ(vars::get("oFocSle").str(), "form");  // the caller's, by name
            vars::set("oFocSle", Value("changed by callee"));
            inner.declare("oFocSle");
            EXPECT_FALSE(vars::get("oFocSle").logical());
            vars::set("funk", Value("!"));  // not declared anywhere: a private of the innermost frame
            EXPECT_EQ(vars::get("funk").str(), "!");
        }
        EXPECT_EQ(vars::get("oFocSle").str(), "changed by callee");
        EXPECT_FALSE(vars::exists("funk"));
        EXPECT_FALSE(vars::publicExists("funk"));
    }
    EXPECT_EQ(vars::get("oFocSle").str(), "public");
}

TEST_F(VarsTest, ReleaseAllEmptiesEverythingButLeavesFramesOpen) {
    vars::setPublic("xfaktor", Value(1.95583));
    PrivateScope s;
    s.declare("nZei", Value(3));
    vars::set("cDFile2", Value("a.doc"));
    Slot<std::string> datver;
    Slot<std::string> pcName;
    vars::bindSlot("cDatver", datver);
    vars::bindSlot("cPCName", pcName, SlotBinding::ReadOnly);
    datver.set("C:\\XOTR\\");
    pcName.set("PC1");
    vars::releaseAll();
    for (const char* n : {"xfaktor", "nZei", "cDFile2", "cDatver"}) EXPECT_FALSE(vars::exists(n)) << n;
    EXPECT_EQ(vars::get("cPCName").str(), "PC1");  // session value survives
    EXPECT_EQ(errorOf([&] { datver.get(); }), gen::NoVar);
    // the frame is still usable
    s.declare("nZei", Value(4));
    EXPECT_EQ(vars::get("nZei").num(), 4);
    vars::unbindSlot("cDatver");
    vars::unbindSlot("cPCName");
}

TEST_F(VarsTest, TypedSlotsAreSeenByText) {
    Slot<std::string> datver;
    Slot<double> faktor;
    Slot<bool> direkt;
    Slot<Date> stichtag;
    Slot<Value> fonts;
    vars::bindSlot("cDatver", datver);
    vars::bindSlot("xfaktor", faktor);
    vars::bindSlot("lDirektDruck", direkt);
    vars::bindSlot("dStich", stichtag);
    vars::bindSlot("aFonts", fonts);

    EXPECT_FALSE(vars::exists("cDatver"));
    EXPECT_EQ(expr::type("cDatver"), "U");
    datver.declare();
    EXPECT_EQ(expr::type("cDatver"), "L");  // declared without a value
    EXPECT_EQ(datver.get(), "");
    datver.set("C:\\XOTR\\");
    datver.declare();  // keeps the value
    EXPECT_EQ(expr::evaluate("cDatver + 'BEST'").str(), "C:\\XOTR\\BEST");
    expr::evaluate("cDatver := 'T:\\XOTR\\'");
    EXPECT_EQ(datver.get(), "T:\\XOTR\\");
    expr::evaluate("xfaktor := 1.95583");
    EXPECT_DOUBLE_EQ(faktor.get(), 1.95583);
    Slot<Number> rate;
    vars::bindSlot("zschl_voll", rate);
    rate.set(Number{19, 5, 2});  // as read from a N(5,2) field
    EXPECT_EQ(expr::evaluate("Str(zschl_voll)").str(), "19.00");
    expr::evaluate("zschl_voll := Round(16, 1)");
    EXPECT_EQ(rate.get().decimals, 1);
    vars::unbindSlot("zschl_voll");
    expr::evaluate("lDirektDruck := .T.");
    EXPECT_TRUE(direkt.get());
    expr::evaluate("dStich := CTOD('01.02.2024')");
    EXPECT_EQ(stichtag.get(), makeDate(2024, 2, 1));
    expr::evaluate("aFonts := {1, 2}");
    EXPECT_EQ(fonts.get().arrayLen(), 2u);
    // a value of the wrong type is refused and the slot keeps its value
    EXPECT_EQ(errorOf([] { expr::evaluate("xfaktor := 'x'"); }), gen::Arg);
    EXPECT_DOUBLE_EQ(faktor.get(), 1.95583);
    // a private of the same name hides the slot for the routine's calls
    {
        PrivateScope s;
        s.declare("cDatver", Value("privat"));
        EXPECT_EQ(expr::evaluate("cDatver").str(), "privat");
        EXPECT_EQ(datver.get(), "T:\\XOTR\\");
    }
    datver.release();
    EXPECT_EQ(datver.getOr("dflt"), "dflt");
    for (const char* n : {"cDatver", "xfaktor", "lDirektDruck", "dStich", "aFonts"}) vars::unbindSlot(n);
}

TEST_F(VarsTest, ReadOnlySlotRefusesWrites) {
    Slot<std::string> user;
    vars::bindSlot("cUserName", user, SlotBinding::ReadOnly);
    user.set("hans");
    EXPECT_EQ(errorOf([] { vars::set("cUserName", Value("x")); }), gen::Arg);
    EXPECT_EQ(user.get(), "hans");
    vars::unbindSlot("cUserName");
}

TEST_F(VarsTest, ReferencesFollowTheVariable) {
    VarRef r;
    {
        PrivateScope s;
        s.declare("cFS", Value("10"));
        r = vars::ref("cfs");
        ASSERT_TRUE(r);
        {
            PrivateScope callee;
            callee.bindRef("r1", r);  // a by-reference parameter under another name
            vars::set("r1", Value("12"));
            EXPECT_EQ(vars::get("cFS").str(), "12");
        }
        EXPECT_TRUE(vars::exists("cFS"));  // the callee's binding did not release the caller's variable
        r->set(Value("14"));
        EXPECT_EQ(vars::get("cFS").str(), "14");
    }
    EXPECT_EQ(r->state(), VarState::Absent);
    EXPECT_EQ(errorOf([&] { r->get(); }), gen::NoVar);
    EXPECT_EQ(vars::ref("nosuch"), nullptr);
}

TEST_F(VarsTest, LookupsIgnoreCaseForShortAndLongNamesAlike) {
    // Names of the same length side by side, and names longer than a lookup keeps on the stack.
    const std::string longName(60, 'x');
    const std::string longUpper(60, 'X');
    const struct {
        std::string declared, spelled;
    } cases[] = {{"nZei", "NZEI"}, {"nSpa", "nspa"}, {"nPpS", "NpPs"}, {"nPpZ", "nppz"},
                 {longName, longUpper}, {longUpper + "y", longName + "Y"}};
    PrivateScope s;
    for (std::size_t i = 0; i < std::size(cases); ++i) s.declare(cases[i].declared, Value(double(i)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].spelled);
        ASSERT_TRUE(vars::exists(cases[i].spelled));
        EXPECT_EQ(vars::get(cases[i].spelled).num(), double(i));
        vars::set(cases[i].spelled, Value(double(i) + 10));
        EXPECT_EQ(vars::find(cases[i].declared)->num(), double(i) + 10);
    }
    vars::release(longUpper);
    EXPECT_FALSE(vars::exists(longName));
    EXPECT_TRUE(vars::exists(longName + "y"));
    vars::setPublic(longName + "_PUB", Value("p"));
    EXPECT_EQ(vars::get(longUpper + "_pub").str(), "p");
}

TEST_F(VarsTest, APrivateBoundToAPublicReadsThePublic) {
    vars::setPublic("oPrinterPS", Value("device"));
    PrivateScope s;
    s.bindRef("oDev", vars::ref("OPRINTERPS"));
    EXPECT_EQ(vars::get("odev").str(), "device");
    vars::setPublic("oPrinterPS", Value("other"));
    EXPECT_EQ(vars::find("ODEV")->str(), "other");
    vars::release("oPrinterPS");
    EXPECT_FALSE(vars::find("oDev"));  // the public is gone, the binding sees it absent
}

TEST_F(VarsTest, PrivatesPerThreadPublicsShared) {
    PrivateScope s;
    s.declare("prog", Value("main"));
    vars::setPublic("nCounter", Value(0));
    std::vector<std::thread> threads;
    std::vector<int> sawMainPrivate(4, -1);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &sawMainPrivate] {
            sawMainPrivate[std::size_t(t)] = vars::exists("prog") ? 1 : 0;
            PrivateScope own;
            own.declare("prog", Value(t));
            for (int i = 0; i < 200; ++i) vars::setPublic("cLast", Value(t));
            EXPECT_EQ(vars::get("prog").num(), t);
        });
    }
    for (auto& th : threads) th.join();
    for (int v : sawMainPrivate) EXPECT_EQ(v, 0);
    EXPECT_EQ(vars::get("prog").str(), "main");
    EXPECT_TRUE(vars::get("cLast").isNumber());
}

// What a lookup answers, as text: "absent", or the value's type and contents, and which variable
// a reference reaches.
std::string answerOf(const std::optional<Value>& v) {
    if (!v) return "absent";
    if (v->isString()) return "C:" + v->str();
    if (v->isNumber()) return "N:" + std::to_string(v->num());
    if (v->isLogical()) return v->logical() ? "L:T" : "L:F";
    return "other";
}

// A remembered lookup answers as a fresh one does, after every kind of change to the store: it
// was consulted before each change, so a resolution it kept too long shows up as a difference.
TEST_F(VarsTest, RememberedLookupsFollowEveryChangeOfTheVisibleVariables) {
    vars::Lookup seen("nZei");
    Slot<double> slot;
    std::vector<std::unique_ptr<PrivateScope>> scopes;
    VarRef kept;
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"nothing yet", [] {}},
        {"public declared", [] { vars::declarePublic("nZei"); }},
        {"public assigned", [] { vars::setPublic("NZEI", Value(1)); }},
        {"scope opened", [&] { scopes.push_back(std::make_unique<PrivateScope>()); }},
        {"private hides the public", [&] { scopes.back()->declare("nzei", Value(2)); }},
        {"private assigned by name", [] { vars::set("nZei", Value(3)); }},
        {"empty nested scope", [&] { scopes.push_back(std::make_unique<PrivateScope>()); }},
        {"nested private", [] { vars::declarePrivate("nZei", Value(4)); }},
        {"nested private declared again", [] { vars::declarePrivate("nZei"); }},
        {"nested private released", [] { vars::release("nZei"); }},
        {"declared again after release", [] { vars::declarePrivate("nZei", Value(5)); }},
        {"nested scope ended", [&] { scopes.pop_back(); }},
        {"outer private released", [] { vars::release("nZei"); }},
        {"public released", [] { vars::release("nZei"); }},
        {"assignment makes a private", [] { vars::set("nZei", Value(6)); }},
        {"other name bound", [&] {
             kept = vars::ref("nZei");
             scopes.push_back(std::make_unique<PrivateScope>());
             vars::setPublic("nSpa", Value(7));
             scopes.back()->bindRef("nZei", vars::ref("nSpa"));
         }},
        {"bound public assigned", [] { vars::setPublic("nSpa", Value(8)); }},
        {"bound public released", [] { vars::release("nSpa"); }},
        {"binding scope ended", [&] { scopes.pop_back(); }},
        {"scopes ended", [&] { scopes.clear(); }},
        {"slot bound", [&] { vars::bindSlot("nZei", slot); }},
        {"slot declared", [&] { slot.declare(); }},
        {"slot assigned", [&] { slot.set(9); }},
        {"slot released", [&] { slot.release(); }},
        {"slot unbound", [] { vars::unbindSlot("nZei"); }},
        {"public again", [] { vars::setPublic("nZei", Value(10)); }},
        {"public released by another thread",
         [] { std::thread([] { vars::release("nZei"); }).join(); }},
        {"public made by another thread",
         [] { std::thread([] { vars::setPublic("nZei", Value(11)); }).join(); }},
        {"private again", [&] {
             scopes.push_back(std::make_unique<PrivateScope>());
             scopes.back()->declare("nZei", Value(12));
         }},
        {"release all", [] { vars::releaseAll(); }},
    };
    std::string lastAnswer = answerOf(seen.find());
    VarRef lastRef = seen.ref();
    std::uint64_t lastStamp = seen.stamp();
    for (const auto& [what, change] : steps) {
        SCOPED_TRACE(what);
        change();
        EXPECT_EQ(answerOf(seen.find()), answerOf(vars::find("nZei")));
        EXPECT_EQ(seen.ref(), vars::ref("nZei"));
        EXPECT_EQ(answerOf(seen.find()), answerOf(vars::find("nZei")));  // and again, remembered
        // Whatever answers differently has a new stamp; asking again changes nothing.
        const std::uint64_t stamp = seen.stamp();
        if (answerOf(seen.find()) != lastAnswer || seen.ref() != lastRef) {
            EXPECT_NE(stamp, lastStamp);
        }
        EXPECT_EQ(seen.stamp(), stamp);
        lastAnswer = answerOf(seen.find());
        lastRef = seen.ref();
        lastStamp = stamp;
    }
    EXPECT_TRUE(kept);
}

// The stamp of a remembered lookup stays while nothing happens to its variable (also while
// other variables change and empty scopes open and close) and changes with every assignment,
// even of the same value, by name, through a reference, through the slot from C++ or on another
// thread, and with a declaration or a release.
TEST_F(VarsTest, AStampChangesWithEveryAssignmentOfItsVariableAndOnlyThen) {
    Slot<double> slot;
    vars::bindSlot("nPpS", slot);
    slot.set(10);
    vars::setPublic("cLPT", Value("LPTA"));
    PrivateScope outer;
    outer.declare("nZei", Value(1));
    vars::Lookup route("cLPT"), step("nPpS"), row("nZei");
    std::vector<vars::Lookup*> all = {&route, &step, &row};
    std::vector<std::uint64_t> seen;
    for (auto* l : all) seen.push_back(l->stamp());
    std::uint64_t count = vars::changeCount();
    const auto changed = [&] {
        std::vector<bool> c;
        bool any = false;
        for (std::size_t i = 0; i < all.size(); ++i) {
            const std::uint64_t now = all[i]->stamp();
            c.push_back(now != seen[i]);
            any = any || now != seen[i];
            seen[i] = now;
        }
        // The store's count moves with every stamp (and may move for other changes too).
        if (any) {
            EXPECT_NE(vars::changeCount(), count);
        }
        count = vars::changeCount();
        return c;
    };
    using C = std::vector<bool>;
    EXPECT_EQ(changed(), (C{false, false, false}));
    { PrivateScope empty; }
    vars::setPublic("nSpa", Value(3));
    vars::set("cText", Value("x"));  // a private of the outer scope: another name
    EXPECT_EQ(changed(), (C{false, false, false}));
    vars::set("cLPT", Value("LPTA"));
    EXPECT_EQ(changed(), (C{true, false, false}));
    slot.set(10);
    EXPECT_EQ(changed(), (C{false, true, false}));
    vars::set("nPpS", Value(12));
    EXPECT_EQ(changed(), (C{false, true, false}));
    vars::ref("nZei")->set(Value(2));
    EXPECT_EQ(changed(), (C{false, false, true}));
    std::thread([] { vars::setPublic("cLPT", Value("LPT1")); }).join();
    EXPECT_EQ(changed(), (C{true, false, false}));
    slot.release();
    EXPECT_EQ(changed(), (C{false, true, false}));
    slot.declare();
    EXPECT_EQ(changed(), (C{false, true, false}));
    vars::release("nZei");
    EXPECT_EQ(changed(), (C{false, false, true}));
    vars::set("nZei", Value(2));  // a new private in the innermost frame
    EXPECT_EQ(changed(), (C{false, false, true}));
    EXPECT_EQ(vars::find("nPpS")->logical(), false);
    vars::unbindSlot("nPpS");
}

// A lookup object used on another thread answers with that thread's frames, not with what it
// remembered from the first.
TEST_F(VarsTest, RememberedLookupsOnAnotherThreadSeeThatThreadsPrivates) {
    vars::setPublic("cText", Value("public"));
    vars::Lookup seen("cText");
    PrivateScope s;
    s.declare("cText", Value("main"));
    EXPECT_EQ(seen.find()->str(), "main");
    std::string onOther, afterOwn;
    std::thread([&] {
        onOther = seen.find()->str();
        PrivateScope own;
        own.declare("cText", Value("other"));
        afterOwn = seen.find()->str();
    }).join();
    EXPECT_EQ(onOther, "public");
    EXPECT_EQ(afterOwn, "other");
    EXPECT_EQ(seen.find()->str(), "main");
    EXPECT_EQ(seen.ref(), vars::ref("cText"));
}

}  // namespace
}  // namespace qvrx
