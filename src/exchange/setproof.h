// The head office's proof that a set is its own: a check value over the set's content (its
// manifest and every byte of its files), keyed by a secret that only the head office holds. The
// secret lies in the head office's own data directory (`TTFL\SCHLUESSEL.DAT`), outside every
// exchange folder a branch can read or write; it is made once, as a regular file of the head
// office (never through a link), readable by the program's user alone. A branch can copy a set of
// the head office, but it cannot make one: a set whose check value does not match (or that has
// none, as every set made before the secret existed) is not provably the head office's.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qvrx::exchange {

// The secret's file in the head office's data directory.
inline constexpr std::string_view kProofKeyName = "TTFL\\SCHLUESSEL.DAT";
inline constexpr std::size_t kProofKeyBytes = 32;

using ProofKey = std::array<unsigned char, kProofKeyBytes>;
using Digest = std::array<unsigned char, 32>;

// A keyed check value (HMAC with SHA-256) fed in pieces, computed by the toolkit's implementation
// (QMessageAuthenticationCode with QCryptographicHash::Sha256).
class KeyedCheck {
public:
    explicit KeyedCheck(const ProofKey& key);
    ~KeyedCheck();
    KeyedCheck(const KeyedCheck&) = delete;
    KeyedCheck& operator=(const KeyedCheck&) = delete;
    void add(const void* bytes, std::size_t count);
    void add(std::string_view bytes) { add(bytes.data(), bytes.size()); }
    Digest finish();

private:
    struct Mac;
    std::unique_ptr<Mac> mac_;
};

// The key of the head office whose data directory is `dataDir` (with a trailing backslash):
// read when it lies there as a regular file of the right length; with `make`, made when missing
// (created exclusively, never through a link, mode 0600, from the system's random source).
// nullopt when there is none (or it cannot be made or read).
std::optional<ProofKey> proofKey(const std::string& dataDir, bool make);

// Hex text of a digest (64 lower-case digits), and back.
std::string digestText(const Digest& d);
std::optional<Digest> digestOf(std::string_view text);
// Compares two digests in a time that does not depend on where they differ.
bool sameDigest(const Digest& a, const Digest& b);

// A random identity of 16 hex digits (the system's random source).
std::string randomIdentity();

}  // namespace qvrx::exchange
