/*
 * Computes an HMAC over bytes fed in pieces, keeps the 32-byte key for it in a file, and turns
 * digests to hex and back. A caller gets the key from proofKey, builds a KeyedCheck with it, adds
 * the content in a fixed order and takes the digest from finish; digestOf and sameDigest then
 * compare it with a stored text. Failures of the key file or of a malformed text come back as
 * nullopt, so a caller must test before using the value.
 */
#include "exchange/setproof.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

#include "platform/os/drives.h"
#include "platform/os/files.h"

namespace qvrx::exchange {

namespace {

// Loops because getrandom may deliver fewer bytes than asked or be interrupted by a signal. On
// false the buffer may be partly filled and must not be used.
bool randomBytes(unsigned char* out, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::getrandom(out + done, count - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

// Reads the key from an open descriptor: a regular file of exactly the key's length.
std::optional<ProofKey> keyFrom(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != off_t(kProofKeyBytes)) return std::nullopt;
    ProofKey key{};
    std::size_t done = 0;
    while (done < key.size()) {
        const ssize_t n = ::pread(fd, key.data() + done, key.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        // Zero here means the file shrank after fstat measured it; a partial key is refused.
        if (n <= 0) return std::nullopt;
        done += std::size_t(n);
    }
    return key;
}

}  // namespace

// Defined here so that the header needs no Qt types.
struct KeyedCheck::Mac {
    QMessageAuthenticationCode code;
    explicit Mac(const ProofKey& key)
        : code(QCryptographicHash::Sha256,
               QByteArray(reinterpret_cast<const char*>(key.data()), qsizetype(key.size()))) {}
};

KeyedCheck::KeyedCheck(const ProofKey& key) : mac_(std::make_unique<Mac>(key)) {}

// Defaulted here, not in the header, because unique_ptr can delete Mac only where it is a complete
// type.
KeyedCheck::~KeyedCheck() = default;

void KeyedCheck::add(const void* bytes, std::size_t count) {
    // In pieces a qsizetype holds whatever the platform's size.
    const char* p = static_cast<const char*>(bytes);
    while (count > 0) {
        const std::size_t n = std::min<std::size_t>(count, std::size_t(1) << 30);
        mac_->code.addData(p, qsizetype(n));
        p += n;
        count -= n;
    }
}

Digest KeyedCheck::finish() {
    const QByteArray value = mac_->code.result();
    Digest d{};
    std::memcpy(d.data(), value.constData(), std::min<std::size_t>(d.size(), std::size_t(value.size())));
    return d;
}

std::optional<ProofKey> proofKey(const std::string& dataDir, bool make) {
    const auto path = os::tryResolvePath(dataDir + std::string(kProofKeyName));
    if (!path) return std::nullopt;
    // O_NONBLOCK keeps the open from hanging on a FIFO, which keyFrom then refuses as not regular.
    int fd = ::open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        auto key = keyFrom(fd);
        ::close(fd);
        // An existing file that keyFrom refuses gives nullopt even with `make`: it is never
        // replaced.
        return key;
    }
    // Only a missing file leads to making one; a link at the name fails with another error and
    // ends here.
    if (errno != ENOENT || !make) return std::nullopt;
    os::makeDirectory(dataDir + "TTFL");
    ProofKey key{};
    if (!randomBytes(key.data(), key.size())) return std::nullopt;
    // Made once: a name another process took meanwhile is never written through.
    fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno != EEXIST) return std::nullopt;
        // With `make` false this second call only reads, so the recursion ends after one step.
        return proofKey(dataDir, false);
    }
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < key.size()) {
        const ssize_t n = ::write(fd, key.data() + done, key.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += std::size_t(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    // A partly written file is removed, since its wrong length would make every later call fail.
    if (!ok) {
        ::unlink(path->c_str());
        return std::nullopt;
    }
    return key;
}

std::string digestText(const Digest& d) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : d) {
        // High half first: 0xaf gives "af".
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::optional<Digest> digestOf(std::string_view text) {
    if (text.size() != 64) return std::nullopt;
    Digest d{};
    for (std::size_t i = 0; i < 32; ++i) {
        int v = 0;
        for (int k = 0; k < 2; ++k) {
            const char c = text[2 * i + std::size_t(k)];
            // Upper-case digits are refused, so each digest has exactly one accepted text.
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0) return std::nullopt;
            // "4f" gives 4, then 4 * 16 + 15 = 79.
            v = v * 16 + digit;
        }
        d[i] = static_cast<unsigned char>(v);
    }
    return d;
}

bool sameDigest(const Digest& a, const Digest& b) {
    unsigned char diff = 0;
    // Differences are gathered with OR and no early exit, which keeps the running time independent
    // of the contents.
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string randomIdentity() {
    std::array<unsigned char, 8> bytes{};
    if (!randomBytes(bytes.data(), bytes.size())) {
        // No random source: the moment and the process stand in (still unlike any earlier one).
        const auto now = std::uint64_t(::time(nullptr)) ^ (std::uint64_t(::getpid()) << 40);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(now >> (8 * i));
    }
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace qvrx::exchange
