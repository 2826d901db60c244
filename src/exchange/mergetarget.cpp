// The target table of a merge and the small rules every part of the merges shares.
#include <algorithm>

#include "exchange/merge_detail.h"
#include "exchange/snapshot.h"
#include "exchange/tracking.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/table/workareas.h"

namespace qvrx::exchange::merging {

bool sameValue(const Value& a, const Value& b) {
    if (a.isString() && b.isString()) return rTrim(a.str()) == rTrim(b.str());
    if (a.isNil() || b.isNil()) return isEmpty(a) && isEmpty(b);
    return a.identical(b);
}

bool sameRecords(const std::vector<Value>& a, const std::vector<Value>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].arrayLen() != b[i].arrayLen()) return false;
        for (std::size_t j = 1; j <= a[i].arrayLen(); ++j)
            if (!a[i].at(j).identical(b[i].at(j))) return false;
    }
    return true;
}

Target::Target(table::Table& t, std::string base) : t_(t), base_(std::move(base)) {
    for (t_.goTo(1); t_.recNo() <= t_.lastRec() && !t_.eof(); t_.goTo(t_.recNo() + 1)) {
        if (t_.deleted()) {
            // Cases and letters deleted here: a change that arrives for them is decided on them.
            if (cases() || base_ == "vv") deletedKeys_.emplace(keyOf(SATZGET(kBaseArea, t_.recNo())), t_.recNo());
            continue;
        }
        Value v = SATZGET(kBaseArea, t_.recNo());
        // A merge ended between an append and the writing of its values leaves an order line
        // without any value; no writer stores such a line, so the merge done again removes it.
        if (lines() && allEmpty(v)) {
            t_.deleteRecord();
            continue;
        }
        keys_.emplace(keyOf(v), t_.recNo());
    }
}

Value Target::field(const Value& v, std::string_view name) const {
    int p = t_.fieldPos(name);
    return (p > 0 && v.isArray() && std::size_t(p) <= v.arrayLen()) ? v.at(std::size_t(p)) : Value();
}

void Target::setField(const Value& v, std::string_view name, const Value& x) const {
    int p = t_.fieldPos(name);
    if (p > 0 && v.isArray() && std::size_t(p) <= v.arrayLen()) v.at(std::size_t(p)) = x;
}

std::string Target::text(const Value& v) { return v.isString() ? rTrim(v.str()) : std::string(); }

std::string Target::orderText(const Value& v) const { return strZero(field(v, "AUFTRNR").numOr(0), 7, 0); }

std::string Target::keyOf(const Value& v) const {
    return recordKeyText(base_ == "vbest" ? "best" : base_, [&](std::string_view name) { return field(v, name); });
}

long Target::orderOf(const Value& v) const { return long(field(v, "AUFTRNR").numOr(0)); }

std::string Target::sectionOf(const Value& v) const { return sectionOfCode(text(field(v, "RN"))); }

bool Target::allEmpty(const Value& v, const std::set<std::string>& except) const {
    for (int i = 1; i <= t_.fieldCount(); ++i) {
        if (except.count(upper(t_.field(i).name))) continue;
        if (!isEmpty(v.at(std::size_t(i)))) return false;
    }
    return true;
}

bool Target::emptyApartFromKey(const Value& v) const {
    static const std::set<std::string> keyNames = {"AUFTRNR", "VERSKZ", "BB", "RN", "KENNZ", "ZEILE"};
    for (int i = 1; i <= t_.fieldCount(); ++i) {
        if (keyNames.count(upper(t_.field(i).name))) continue;
        if (!isEmpty(v.at(std::size_t(i)))) return false;
    }
    return true;
}

std::optional<std::uint32_t> Target::find(const std::string& key) const {
    auto it = keys_.find(key);
    if (it == keys_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::uint32_t> Target::findDeleted(const std::string& key) const {
    auto it = deletedKeys_.find(key);
    if (it == deletedKeys_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> Target::keysUnder(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto* keys : {&keys_, &deletedKeys_})
        for (auto it = keys->lower_bound(prefix); it != keys->end() && it->first.starts_with(prefix); ++it)
            if (std::find(out.begin(), out.end(), it->first) == out.end()) out.push_back(it->first);
    return out;
}

void Target::recall(std::uint32_t rec) {
    t_.goTo(rec);
    if (!t_.deleted()) return;
    t_.recall();
    for (auto it = deletedKeys_.begin(); it != deletedKeys_.end(); ++it)
        if (it->second == rec) {
            keys_.emplace(it->first, rec);
            deletedKeys_.erase(it);
            break;
        }
}

std::uint32_t Target::append(const Value& after) {
    appendStamped(t_, kBaseArea, after, "");
    const std::uint32_t rec = t_.recNo();
    keys_.emplace(keyOf(after), rec);
    return rec;
}

void Target::write(std::uint32_t rec, const Value& changed) { FELDPUT(kBaseArea, rec, changed); }

void Target::change(std::uint32_t rec, const Value& before, const Value& after) {
    if (emptyApartFromKey(before)) {
        SATZPUT(kBaseArea, rec, after, "");
        return;
    }
    ArrayData changed(std::size_t(t_.fieldCount()));
    for (int i = 1; i <= t_.fieldCount(); ++i)
        if (!before.at(std::size_t(i)).identical(after.at(std::size_t(i)))) changed[std::size_t(i - 1)] = after.at(std::size_t(i));
    FELDPUT(kBaseArea, rec, Value::array(std::move(changed)));
}

std::vector<std::uint32_t> Target::section(long order, const std::string& cls) const {
    const std::string prefix = strZero(double(order), 7, 0) + "/";
    std::vector<std::uint32_t> out;
    for (auto it = keys_.lower_bound(prefix); it != keys_.end() && it->first.starts_with(prefix); ++it) {
        const std::size_t end = it->first.find('/', prefix.size());
        const std::string rn = it->first.substr(prefix.size(), end - prefix.size());
        if (sectionOfCode(rn) == cls) out.push_back(it->second);
    }
    return out;
}

void Target::remove(std::uint32_t rec) {
    t_.goTo(rec);
    t_.deleteRecord();
    for (auto it = keys_.begin(); it != keys_.end(); ++it)
        if (it->second == rec) {
            keys_.erase(it);
            break;
        }
}

void applyOne(Target& target, const Triple& t) {
    std::string key = target.keyOf(t.after);
    if (key.empty()) return;
    if (auto rec = target.find(key)) target.change(*rec, t.before, t.after);
    else target.append(t.after);
}

}  // namespace qvrx::exchange::merging
