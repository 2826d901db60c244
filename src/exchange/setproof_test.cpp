// The head office's check value over a set: a set the head office made and proved before its
// check value was computed by the keyed hash it computes now is proven as before (a set and the
// key it was made with, kept under testdata/setproof/), and the keyed hash matches a published
// test vector whether fed whole or in uneven pieces.
//
// QVRX_WRITE_PROOF_FIXTURE=1 makes the fixture anew from a distribution of the head office (for
// review; the fixture kept in the repository was made by the build before the hash changed).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "exchange/offices_testhelper.h"
#include "exchange/setproof.h"
#include "exchange/sets.h"

namespace qvrx {
namespace {

namespace fs = std::filesystem;

const fs::path kFixture = fs::path(QVRX_EXCHANGE_TESTDATA) / "setproof";

class SetProofTest : public testing::OfficesTest {
protected:
    static std::string read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The head office's set 1 of a hundred saves of a case (its tables larger than one piece of
    // the check's reads) and the key it was proven with, written into the fixture's folder.
    void writeFixture() {
        actAs(0);
        for (int i = 1; i <= 100; ++i) {
            setClock(i);
            caseSave(i % 2, "NAME", "Name" + std::to_string(i));
        }
        distribute();
        ASSERT_TRUE(exchange::provenOwnSet("T:\\XOTR\\AUSGANG\\S000001\\", "T:\\XOTR\\"));
        fs::remove_all(kFixture);
        fs::create_directories(kFixture);
        fs::copy(dataDir(0) / "AUSGANG" / "S000001", kFixture / "S000001", fs::copy_options::recursive);
        fs::copy_file(dataDir(0) / "TTFL" / "SCHLUESSEL.DAT", kFixture / "SCHLUESSEL.DAT");
    }
    // The fixture's set under the head office's outbox as `name`, and its key as the head
    // office's key.
    void placeFixture(const std::string& name) {
        fs::create_directories(dataDir(0) / "AUSGANG");
        fs::remove_all(dataDir(0) / "AUSGANG" / name);
        fs::copy(kFixture / "S000001", dataDir(0) / "AUSGANG" / name, fs::copy_options::recursive);
        fs::create_directories(dataDir(0) / "TTFL");
        fs::remove(dataDir(0) / "TTFL" / "SCHLUESSEL.DAT");
        fs::copy_file(kFixture / "SCHLUESSEL.DAT", dataDir(0) / "TTFL" / "SCHLUESSEL.DAT");
        fs::permissions(dataDir(0) / "TTFL" / "SCHLUESSEL.DAT", fs::perms::owner_read | fs::perms::owner_write);
    }
};

// The set made and proven by the build before the check value's hash changed is whole and proven
// its own; the same set with one byte of a table changed (its manifest's checksum written anew,
// so that the set is whole) or proven under another key is not. Its tables are larger than one
// piece of the check's reads.
TEST_F(SetProofTest, ASetProvenByTheEarlierBuildIsStillProven) {
    if (std::getenv("QVRX_WRITE_PROOF_FIXTURE")) writeFixture();
    ASSERT_TRUE(fs::exists(kFixture / "S000001" / "SATZ.TXT")) << kFixture;
    const std::string manifest = read(kFixture / "S000001" / "SATZ.TXT");
    ASSERT_NE(manifest.find("PRUEFWERT="), std::string::npos);
    ASSERT_GT(fs::file_size(kFixture / "S000001" / "tbest.dbf"), 65536u * 2);

    actAs(0);
    placeFixture("S000001");
    EXPECT_TRUE(exchange::checkSet("T:\\XOTR\\AUSGANG\\S000001\\").whole);
    EXPECT_TRUE(exchange::provenOwnSet("T:\\XOTR\\AUSGANG\\S000001\\", "T:\\XOTR\\"));

    // One byte of the table changed, past its first piece, and its checksum in the manifest with it.
    placeFixture("S000009");
    const fs::path table = dataDir(0) / "AUSGANG" / "S000009" / "tbest.dbf";
    std::string bytes = read(table);
    const std::size_t at = bytes.size() - 100;
    bytes[at] = bytes[at] == 'X' ? 'Y' : 'X';
    std::ofstream(table, std::ios::binary | std::ios::trunc) << bytes;
    std::uint64_t fnv = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) fnv = (fnv ^ c) * 0x100000001b3ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fnv));
    std::string changed = manifest;
    const auto line = changed.find("DATEI=tbest.dbf;");
    ASSERT_NE(line, std::string::npos);
    changed.replace(changed.find("FNV=", line) + 4, 16, hex);
    std::ofstream(dataDir(0) / "AUSGANG" / "S000009" / "SATZ.TXT", std::ios::binary | std::ios::trunc) << changed;
    EXPECT_TRUE(exchange::checkSet("T:\\XOTR\\AUSGANG\\S000009\\").whole);
    EXPECT_FALSE(exchange::provenOwnSet("T:\\XOTR\\AUSGANG\\S000009\\", "T:\\XOTR\\"));

    // Under another key the true set proves nothing.
    {
        std::ofstream out(dataDir(0) / "TTFL" / "SCHLUESSEL.DAT", std::ios::binary | std::ios::trunc);
        out << std::string(exchange::kProofKeyBytes, 'k');
    }
    EXPECT_FALSE(exchange::provenOwnSet("T:\\XOTR\\AUSGANG\\S000001\\", "T:\\XOTR\\"));
}

// The keyed check value against a published test vector of HMAC-SHA-256 (a 32-byte key
// 0x01..0x20, 50 bytes 0xcd), fed whole and in uneven pieces; its hex text and back.
TEST(KeyedCheckTest, TheCheckValueIsTheStandardKeyedHash) {
    exchange::ProofKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i + 1);
    const std::string expected = "372efcf9b40b35c2115b1346903d2ef42fced46f0846e7257bb156d3d7b30d3f";
    const std::string message(50, '\xcd');
    exchange::KeyedCheck whole(key);
    whole.add(message);
    const exchange::Digest d = whole.finish();
    EXPECT_EQ(exchange::digestText(d), expected);
    exchange::KeyedCheck pieces(key);
    for (std::size_t at = 0, n = 1; at < message.size(); at += n, n += 3)
        pieces.add(message.data() + at, std::min(n, message.size() - at));
    EXPECT_EQ(exchange::digestText(pieces.finish()), expected);
    const auto back = exchange::digestOf(expected);
    ASSERT_TRUE(back);
    EXPECT_TRUE(exchange::sameDigest(*back, d));
    EXPECT_FALSE(exchange::digestOf(expected.substr(1) + "g"));
}

}  // namespace
}  // namespace qvrx
