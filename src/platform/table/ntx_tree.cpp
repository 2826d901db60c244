// The B-tree of an index file: comparing keys, searching (findGE/findLE), the walk that fills a
// cursor batch by batch, inserting with page splits, removing, and building a tree bottom-up from
// entries in order. Pages are read and written through ntx.cpp.
#include "platform/table/ntx.h"

#include <algorithm>
#include <cstring>

#include "platform/core/collation.h"
#include "platform/table/faults.h"
#include "platform/table/undolog.h"
#include "platform/table/tableerror.h"

namespace qvrx::table {

// A page that split: the entry that goes up to its parent, and the two fresh pages that take the
// parent's link to the old page and the link after that entry.
struct NtxIndex::Split {
    std::string key;
    std::uint32_t recno;
    std::uint32_t left;
    std::uint32_t right;
};

int NtxIndex::cmpKeys(std::string_view a, std::string_view b) const {
    std::size_t n = std::min(a.size(), b.size());
    int c = 0;
    if (info_.key.type == 'C') {
        const auto& w = collation::weights850();
        for (std::size_t i = 0; i < n; ++i) {
            int d = int(w[static_cast<unsigned char>(a[i])]) - int(w[static_cast<unsigned char>(b[i])]);
            if (d) {
                c = d;
                break;
            }
        }
    } else {
        c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    }
    return info_.descending ? -c : c;
}

int NtxIndex::comparePrefix(std::string_view entryKey, std::string_view seekKey) const {
    return cmpKeys(entryKey.substr(0, std::min(entryKey.size(), seekKey.size())), seekKey);
}

int NtxIndex::compare(std::string_view keyA, std::uint32_t recA, std::string_view keyB, std::uint32_t recB) const {
    int c = cmpKeys(keyA, keyB);
    if (c) return c;
    return recA < recB ? -1 : recA > recB ? 1 : 0;
}

int NtxIndex::cmpTarget(const Node& n, int i, std::string_view key, std::uint64_t recno) const {
    std::string_view k = std::string_view(n.keys).substr(std::size_t(i) * info_.key.len, info_.key.len);
    int c = cmpKeys(k.substr(0, std::min(k.size(), key.size())), key);
    if (c) return c;
    std::uint64_t r = n.rec[i];
    return r < recno ? -1 : r > recno ? 1 : 0;
}

// The number of the page's items before the target: those that sort below it, and those equal
// to it when `equalBefore` (a binary search of the page).
int NtxIndex::itemsBefore(const Node& n, std::string_view key, std::uint64_t recno, bool equalBefore) const {
    int lo = 0, hi = n.n();
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const int c = cmpTarget(n, mid, key, recno);
        if (c < 0 || (c == 0 && equalBefore)) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

bool NtxIndex::findGE(std::string_view key, std::uint64_t recno, bool strict, Entry& out) {
    return findNear(key, recno, strict, true, out);
}

bool NtxIndex::findLE(std::string_view key, std::uint64_t recno, bool strict, Entry& out) {
    return findNear(key, recno, strict, false, out);
}

// One way down the tree: in each page the items before the target are counted, and the item just
// after them (upward) or just before them (downward) is the best entry seen so far; the deeper
// pages can only come closer.
bool NtxIndex::findNear(std::string_view key, std::uint64_t recno, bool strict, bool upward, Entry& out) {
    beginOp(false);
    bool found = false;
    // Items equal to the target count as before it when looking upward past it, or downward
    // onto it.
    const bool equalBefore = upward ? strict : !strict;
    try {
        Visits seen(*this);
        std::uint32_t page = root_;
        for (int depth = 0; page; ++depth) {
            if (depth > 64) corrupt("Baum zu tief");
            seen.enter(page);
            const Node& n = load(page);
            const int lo = itemsBefore(n, key, recno, equalBefore);
            const int at = upward ? lo : lo - 1;
            if (at >= 0 && at < n.n()) {
                out.key.assign(n.keys, std::size_t(at) * info_.key.len, info_.key.len);
                out.recno = n.rec[at];
                found = true;
            }
            page = n.child[lo];
        }
    } catch (...) {
        endOp(false);
        throw;
    }
    endOp(false);
    return found;
}

// Goes down from `page` to the first (dir > 0) or last (dir < 0) entry of its subtree, keeping
// the way in the cursor's path. A path item (page, i) says: the next entry this page gives is
// item i (forward) or item i - 1 (backward), and everything on the near side of it is given.
void NtxIndex::descendEdge(Cursor& c, std::uint32_t page, int dir, Visits& seen) {
    while (page) {
        if (c.path.size() > 64) corrupt("Baum zu tief");
        seen.enter(page);
        const Node& n = load(page);
        const int at = dir > 0 ? 0 : n.n();
        const std::uint32_t child = n.child[std::size_t(at)];
        c.path.emplace_back(page, at);
        page = child;
    }
}

bool NtxIndex::fetch(Cursor& c, std::string_view key, std::uint32_t recno, int dir, std::size_t max) {
    beginOp(false);
    walking_ = true;
    try {
        // The way down is taken again unless the last fetch stopped at this entry of an
        // unchanged index.
        const bool goOn = c.dir == dir && !c.path.empty() && c.counter == counter_ && c.last.recno == recno &&
                          c.last.key == key;
        // The entries of the last batch are written over (their key texts keep their room), the
        // rest dropped at the end.
        std::size_t filled = 0;
        c.next = 0;
        Visits seen(*this);
        if (!goOn) {
            c.path.clear();
            std::uint32_t page = root_;
            while (page) {
                if (c.path.size() > 64) corrupt("Baum zu tief");
                seen.enter(page);
                const Node& n = load(page);
                const int lo = itemsBefore(n, key, recno, dir > 0);
                // forward: lo is the first item after the target; backward: the count before it
                const std::uint32_t child = n.child[std::size_t(lo)];
                c.path.emplace_back(page, lo);
                page = child;
            }
        } else {
            // Pages already on the path are not entered again by this fetch.
            for (const auto& step : c.path) seen.enter(step.first);
        }
        const std::size_t kl = std::size_t(info_.key.len);
        // The page at the end of the path, looked up in the cache once for all the items taken
        // from it (until the path changes, which may load pages and so empty the cache).
        const Node* leaf = nullptr;
        while (filled < max && !c.path.empty()) {
            auto& [page, at] = c.path.back();
            if (!leaf) leaf = &load(page);
            const Node& n = *leaf;
            if (dir > 0 ? at >= n.n() : at <= 0) {
                c.path.pop_back();
                leaf = nullptr;
                continue;
            }
            const int item = dir > 0 ? at : at - 1;
            if (filled == c.ahead.size()) c.ahead.emplace_back();
            Entry& e = c.ahead[filled++];
            if (e.key.size() != kl) e.key.resize(kl);
            std::memcpy(e.key.data(), n.keys.data() + std::size_t(item) * kl, kl);
            e.recno = n.rec[std::size_t(item)];
            at = dir > 0 ? at + 1 : at - 1;
            // The entries beyond this item begin in the subtree on its far side.
            const std::uint32_t child = n.child[std::size_t(dir > 0 ? item + 1 : item)];
            if (child) {
                descendEdge(c, child, dir, seen);
                leaf = nullptr;
            }
        }
        c.ahead.resize(filled);
        c.dir = dir;
        c.counter = counter_;
        if (!c.ahead.empty()) c.last = c.ahead.back();
        else c.path.clear();
    } catch (...) {
        walking_ = false;
        c.clear();
        endOp(false);
        throw;
    }
    walking_ = false;
    endOp(false);
    return !c.ahead.empty();
}

std::optional<NtxIndex::Split> NtxIndex::insertAt(std::uint32_t page, std::string_view key, std::uint32_t recno,
                                                  int depth, Visits& seen) {
    if (depth > 64) corrupt("Baum zu tief");
    seen.enter(page);
    Node n = load(page);
    std::size_t kl = std::size_t(info_.key.len);
    const int lo = itemsBefore(n, key, recno, true);
    if (lo > 0 && cmpTarget(n, lo - 1, key, recno) == 0) return std::nullopt;  // already there
    if (n.child[lo]) {
        auto sp = insertAt(n.child[lo], key, recno, depth + 1, seen);
        if (!sp) return std::nullopt;
        n.child[std::size_t(lo)] = sp->left;
        n.keys.insert(std::size_t(lo) * kl, sp->key);
        n.rec.insert(n.rec.begin() + lo, sp->recno);
        n.child.insert(n.child.begin() + lo + 1, sp->right);
    } else {
        n.keys.insert(std::size_t(lo) * kl, key);
        n.rec.insert(n.rec.begin() + lo, recno);
        n.child.insert(n.child.begin() + lo + 1, 0);
    }
    if (n.n() <= maxItems_) {
        store(page, n);  // the one write in place: the change is in from here on
        return std::nullopt;
    }
    int mid = n.n() / 2;
    Node left, right;
    left.child.assign(n.child.begin(), n.child.begin() + mid + 1);
    left.rec.assign(n.rec.begin(), n.rec.begin() + mid);
    left.keys = n.keys.substr(0, std::size_t(mid) * kl);
    right.child.assign(n.child.begin() + mid + 1, n.child.end());
    right.rec.assign(n.rec.begin() + mid + 1, n.rec.end());
    right.keys = n.keys.substr(std::size_t(mid + 1) * kl);
    // Both halves go to fresh pages; the old page stays as it is until the page above points
    // past it.
    Split sp{n.keys.substr(std::size_t(mid) * kl, kl), n.rec[mid], 0, 0};
    sp.left = newPage();
    store(sp.left, left);
    sp.right = newPage();
    store(sp.right, right);
    release(page);
    return sp;
}

void NtxIndex::insertEntry(std::string_view key, std::uint32_t recno) {
    Visits seen(*this);
    auto sp = insertAt(root_, key, recno, 0, seen);
    if (sp) {
        Node r;
        r.child = {sp->left, sp->right};
        r.rec = {sp->recno};
        r.keys = sp->key;
        std::uint32_t page = newPage();
        store(page, r);
        root_ = page;
    }
}

void NtxIndex::insert(std::string_view key, std::uint32_t recno) {
    if (key.size() != std::size_t(info_.key.len)) tableError(gen::Arg, "Schlüssellänge", "NTX", file_.path().string());
    if (info_.unique) {
        // A unique index keeps the first record of each key only.
        Entry e;
        if (findGE(key, 0, false, e) && cmpKeys(e.key, key) == 0) return;
    }
    beginOp(true);
    try {
        insertEntry(key, recno);
    } catch (...) {
        released_.clear();  // the change may not be in: its pages stay where they are
        endOp(true);
        throw;
    }
    endOp(true);
}

// Removes the largest entry of a subtree, returning it, and writes the pages it changed to fresh
// places: `copy` is the new place of `page`, for the page above to point at. Empty subtrees are
// skipped; an inner entry whose right subtree is empty is taken together with that subtree's link.
bool NtxIndex::takeMax(std::uint32_t page, Entry& out, std::uint32_t& copy, int depth, Visits& seen) {
    if (depth > 64) corrupt("Baum zu tief");
    seen.enter(page);
    Node n = load(page);
    std::size_t kl = std::size_t(info_.key.len);
    for (int k = n.n(); k >= 0; --k) {
        std::uint32_t below = 0;
        if (n.child[k] && takeMax(n.child[k], out, below, depth + 1, seen)) {
            n.child[k] = below;
        } else if (k > 0) {
            out.key = n.keys.substr(std::size_t(k - 1) * kl, kl);
            out.recno = n.rec[k - 1];
            n.keys.erase(std::size_t(k - 1) * kl, kl);
            n.rec.erase(n.rec.begin() + (k - 1));
            n.child.erase(n.child.begin() + k);
        } else {
            continue;
        }
        copy = newPage();
        store(copy, n);
        release(page);
        return true;
    }
    return false;
}

bool NtxIndex::removeAt(std::uint32_t page, std::string_view key, std::uint32_t recno, int depth, Visits& seen) {
    if (depth > 64) corrupt("Baum zu tief");
    seen.enter(page);
    Node n = load(page);
    std::size_t kl = std::size_t(info_.key.len);
    const int lo = itemsBefore(n, key, recno, false);
    if (lo < n.n() && cmpTarget(n, lo, key, recno) == 0) {
        Entry repl;
        std::uint32_t below = 0;
        if (n.child[lo] && takeMax(n.child[lo], repl, below, depth + 1, seen)) {
            // The subtree's changed pages stand in fresh places; this page, written in place,
            // takes them and the replacement at once.
            n.child[std::size_t(lo)] = below;
            std::memcpy(n.keys.data() + std::size_t(lo) * kl, repl.key.data(), kl);
            n.rec[lo] = repl.recno;
        } else {
            n.keys.erase(std::size_t(lo) * kl, kl);
            n.rec.erase(n.rec.begin() + lo);
            n.child.erase(n.child.begin() + lo);  // the empty left subtree (or the leaf's 0)
        }
        store(page, n);
        return true;
    }
    if (!n.child[lo]) return false;
    return removeAt(n.child[lo], key, recno, depth + 1, seen);
}

bool NtxIndex::remove(std::string_view key, std::uint32_t recno) {
    if (key.size() != std::size_t(info_.key.len)) return false;
    beginOp(true);
    bool ok = false;
    try {
        Visits seen(*this);
        ok = removeAt(root_, key, recno, 0, seen);
    } catch (...) {
        released_.clear();  // the change may not be in: its pages stay where they are
        endOp(true);
        throw;
    }
    endOp(true);
    return ok;
}

void NtxIndex::clear() {
    rebuild([this](Entry&) {
        setRecordCount(0);
        return false;
    });
}

// A build appends its pages one after the other behind the header and writes them in large
// pieces; they go to the file before the header that names the root.
std::uint32_t NtxIndex::buildPage(BuildState& st, const Node& n) {
    if (st.next > 0xFFFFF000ULL) tableError(gen::Limit, "Indexdatei zu groß", "NTX", file_.path().string());
    std::uint32_t page = static_cast<std::uint32_t>(st.next);
    st.next += kPageSize;
    std::size_t at = st.out.size();
    st.out.resize(at + kPageSize);
    encode(n, reinterpret_cast<unsigned char*>(st.out.data()) + at);
    if (st.out.size() >= 256 * 1024) writeBuilt(st);
    return page;
}

void NtxIndex::writeBuilt(BuildState& st) {
    if (!st.out.empty()) {
        faults::step("index write");
        UndoLog::beforeWrite(file_, st.outFirst, st.out.size());
        file_.writeAt(st.outFirst, st.out.data(), st.out.size());
    }
    pageAheadCount_ = 0;
    st.out.clear();
    st.outFirst = st.next;
}

void NtxIndex::beginBuild(BuildState& st) {
    st.next = allocPage();
    st.outFirst = st.next;
    st.out.reserve(256 * 1024 + kPageSize);
    st.levels.clear();
    st.levels.emplace_back();
    st.levels[0].child.push_back(0);
}

void NtxIndex::buildAdd(BuildState& st, std::string_view key, std::uint32_t recno, std::uint32_t child,
                        std::size_t level) {
    if (level >= st.levels.size()) {
        st.levels.emplace_back();
        st.levels.back().child.push_back(0);
    }
    Node& n = st.levels[level];
    if (n.n() < maxItems_) {
        n.child.back() = child;
        n.keys.append(key);
        n.rec.push_back(recno);
        n.child.push_back(0);
        return;
    }
    // Full: this page is done; its last link is the subtree just finished; the entry goes up.
    n.child.back() = child;
    std::uint32_t page = buildPage(st, n);
    n.child.assign(1, 0);
    n.rec.clear();
    n.keys.clear();
    buildAdd(st, key, recno, page, level + 1);
}

void NtxIndex::finishBuild(BuildState& st) {
    std::uint32_t below = 0;
    for (std::size_t level = 0; level < st.levels.size(); ++level) {
        Node& n = st.levels[level];
        n.child.back() = below;
        if (level == 0)
            for (auto& c : n.child) c = 0;
        below = buildPage(st, n);
    }
    writeBuilt(st);
    root_ = below;
}

}  // namespace qvrx::table
