// The target table of a merge and the small rules every part of the merges shares.
#include <algorithm>
#include <cmath>

#include "exchange/merge_detail.h"
#include "exchange/snapshot.h"
#include "exchange/tracking.h"
#include "platform/core/error.h"
#include "platform/core/numbers.h"
#include "platform/core/text.h"
#include "platform/table/table.h"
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
    // The fields' names and kinds, read once: the merge asks for them at every triple.
    static const std::set<std::string> keyNames = {"AUFTRNR", "VERSKZ", "BB", "RN", "KENNZ", "ZEILE"};
    for (int i = 1; i <= t_.fieldCount(); ++i) {
        names_.push_back(upper(t_.field(i).name));
        const std::string& name = names_.back();
        keyField_.push_back(keyNames.count(name) ? 1 : 0);
        tracking_.push_back(name == "TTDATUM" || name == "TTZEIT" || name == "TTUSER" || name == "TTFLAG" ? 1 : 0);
        if (name == "ZEILE" && !rowField_) rowField_ = i;
    }
    // The index whose key begins with the order number (the address key): every record of an
    // order (an address) stands together in it.
    for (int n = 1; n <= t_.orderCount() && filing_ == Filing::None; ++n) {
        std::string key;
        for (char c : lower(t_.orderKey(n)))
            if (c != ' ') key += c;
        if (base_ == "vers" ? key == "verskz" : key.starts_with("str(auftrnr,6,0)")) filing_ = base_ == "vers" ? Filing::Text : Filing::Str;
        else if (base_ != "vers" && key.starts_with("strzero(auftrnr,6,0)")) filing_ = Filing::StrZero;
        if (filing_ != Filing::None) order_ = n;
    }
    if (filing_ == Filing::None) {
        loadAll();
        return;
    }
    // Deleted cases and letters count (a change that arrives for them is decided on them), but
    // where the program hides deleted records a seek does not find them: they are looked for in
    // one pass over the deletion marks, in record order (every record filed under one key), the
    // file read in large pieces rather than one read per record.
    if ((cases() || base_ == "vv") && table::sets::deletedHidden()) {
        const table::KeptOrder all = t_.recordsInKeyOrder(table::Expr("1", [] { return Value(1.0); }));
        for (std::size_t i = 0; i < all.size(); ++i) {
            t_.goToInOrder(all, i);
            if (t_.deleted()) takeCurrent(all[i]);
        }
    }
    // Order lines without any value (a merge killed between an append and the writing of its
    // values) carry no order number: they are filed under order 0 and go now.
    if (lines()) loadFor(std::string());
}

Value Target::current() const {
    ArrayData out;
    out.reserve(std::size_t(t_.fieldCount()));
    for (int i = 1; i <= t_.fieldCount(); ++i) out.push_back(t_.get(i));
    return Value::array(std::move(out));
}

void Target::take(std::uint32_t rec) const {
    if (mapped_.count(rec)) return;
    t_.goTo(rec);
    takeCurrent(rec);
}

void Target::takeCurrent(std::uint32_t rec) const {
    if (!mapped_.insert(rec).second) return;
    // The record as the table stands on it now: read once, not again through SATZGET.
    takeRead(rec, t_.deleted(), current());
}

void Target::takeRead(std::uint32_t rec, bool deleted, const Value& v) const {
    if (deleted) {
        // Cases and letters deleted here: a change that arrives for them is decided on them.
        if (cases() || base_ == "vv") {
            const std::string key = keyOf(v);
            deletedKeys_.emplace(key, rec);
            keyOfRecord_[rec] = key;
        }
        return;
    }
    // A merge ended between an append and the writing of its values leaves an order line
    // without any value; no writer stores such a line, so the merge done again removes it.
    if (lines() && allEmpty(v)) {
        t_.goTo(rec);
        t_.deleteRecord();
        return;
    }
    const std::string key = keyOf(v);
    keys_.emplace(key, rec);
    keyOfRecord_[rec] = key;
}

void Target::loadAll() const {
    if (all_) return;
    all_ = true;
    for (std::uint32_t r = 1; r <= t_.lastRec(); ++r) take(r);
}

void Target::loadFor(const std::string& key) const {
    if (all_) return;
    // The order (address) the key belongs to, as the index files it.
    std::string group = key;
    Value seek;
    if (filing_ == Filing::Text) {
        // An empty key: the records of an empty address key, the whole field blank.
        const int pos = t_.fieldPos("VERSKZ");
        seek = Value(key.empty() && pos > 0 ? std::string(std::size_t(t_.field(pos).len), ' ') : key);
    } else {
        const std::string digits = key.substr(0, key.find('/'));
        const double order = digits.empty() ? 0 : val(digits).value;
        if (order < 0 || order > 999999 || order != std::trunc(order)) {
            loadAll();  // not filed under its own number
            return;
        }
        group = strZero(order, 7, 0);
        seek = Value(filing_ == Filing::StrZero ? strZero(order, 6, 0) : str(order, 6, 0));
    }
    if (!loaded_.insert(group).second) return;
    // The records filed under it, found through the index (then taken, which moves the pointer).
    const std::string prefix = seek.str();
    const auto filedAs = [&] {
        if (filing_ == Filing::Text) return t_.get("VERSKZ").strOr().substr(0, prefix.size());
        const double order = t_.get("AUFTRNR").numOr(0);
        return filing_ == Filing::StrZero ? strZero(order, 6, 0) : str(order, 6, 0);
    };
    // Each record is read as the walk stands on it (its mark and values), and taken after the
    // walk, which a line without any value removed would disturb.
    struct Found {
        std::uint32_t rec;
        bool deleted;
        Value values;
    };
    std::vector<Found> found;
    const int was = t_.order();
    t_.setOrder(order_);
    // (Address keys compared as the index orders them, whatever their case.)
    const std::string wanted = upper(prefix);
    for (bool at = t_.seek(seek, false); at && !t_.eof() && upper(filedAs()) == wanted; t_.skip(1))
        if (!mapped_.count(t_.recNo())) found.push_back({t_.recNo(), t_.deleted(), current()});
    t_.setOrder(was);
    std::uint32_t last = 0;
    for (const Found& f : found)
        if (mapped_.insert(f.rec).second) {
            takeRead(f.rec, f.deleted, f.values);
            last = f.rec;
        }
    // The table left on the last record taken, as reading each one there would leave it.
    if (last && t_.recNo() != last) t_.goTo(last);
}

void Target::forget(std::uint32_t rec, std::multimap<std::string, std::uint32_t>& keys) const {
    auto known = keyOfRecord_.find(rec);
    if (known == keyOfRecord_.end()) return;
    auto [from, to] = keys.equal_range(known->second);
    for (auto it = from; it != to; ++it)
        if (it->second == rec) {
            keys.erase(it);
            break;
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
        if (!except.empty() && except.count(fieldName(i))) continue;
        if (!isEmpty(v.at(std::size_t(i)))) return false;
    }
    return true;
}

bool Target::emptyApartFromKey(const Value& v) const {
    for (int i = 1; i <= t_.fieldCount(); ++i) {
        if (keyField_[std::size_t(i - 1)]) continue;
        if (!isEmpty(v.at(std::size_t(i)))) return false;
    }
    return true;
}

std::optional<std::uint32_t> Target::find(const std::string& key) const {
    loadFor(key);
    auto it = keys_.find(key);
    if (it == keys_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::uint32_t> Target::findDeleted(const std::string& key) const {
    loadFor(key);
    auto it = deletedKeys_.find(key);
    if (it == deletedKeys_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> Target::keysUnder(const std::string& prefix) const {
    if (prefix.empty()) loadAll();
    else loadFor(prefix);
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
    auto known = keyOfRecord_.find(rec);
    if (known == keyOfRecord_.end()) return;
    for (auto [it, to] = deletedKeys_.equal_range(known->second); it != to; ++it)
        if (it->second == rec) {
            keys_.emplace(it->first, rec);
            deletedKeys_.erase(it);
            break;
        }
}

std::uint32_t Target::append(const Value& after) {
    const std::string key = keyOf(after);
    // The order's records are read before the new one joins them (the index files it too).
    loadFor(key);
    appendStamped(t_, kBaseArea, after, "");
    const std::uint32_t rec = t_.recNo();
    mapped_.insert(rec);
    keys_.emplace(key, rec);
    keyOfRecord_[rec] = key;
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
    loadFor(prefix);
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
    forget(rec, keys_);
    keyOfRecord_.erase(rec);
}

void applyOne(Target& target, const Triple& t) {
    std::string key = target.keyOf(t.after);
    if (key.empty()) return;
    if (auto rec = target.find(key)) target.change(*rec, t.before, t.after);
    else target.append(t.after);
}

}  // namespace qvrx::exchange::merging
