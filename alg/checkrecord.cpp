#include "alg/checkrecord.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <algorithm>
#include <limits>
#include <span>
#include <vector>

#include "alg/decimal.h"
#include "alg/hex.h"

namespace alg {
namespace {

// Bounds on what a file may ask for, so that a planted record cannot make a
// run allocate or compute without end.
constexpr std::uint64_t MAX_N = std::uint64_t{1} << 20;
constexpr std::uint64_t MAX_R = 32;
constexpr std::uint64_t MAX_P = 16;
constexpr std::uint64_t MAX_MEMORY = std::uint64_t{256} << 20;
// scrypt's time grows with N * r * p: 16 times what this program writes is
// some 1.6 s per try of a password.
constexpr std::uint64_t MAX_WORK = 16 * SCRYPT_COST.n * SCRYPT_COST.r * SCRYPT_COST.p;

// The lines of a record, in this order.
constexpr std::array<std::string_view, 8> KEYS = {"version",  "part-size", "kdf",  "scrypt-n",
                                                  "scrypt-r", "scrypt-p",  "salt", "verifier"};

std::string cryptoError(const char* what) {
    char text[256] = "no detail";
    if (const unsigned long code = ERR_get_error(); code != 0) {
        ERR_error_string_n(code, text, sizeof text);
    }
    ERR_clear_error();
    return std::string(what) + " failed: " + text;
}

// What EVP_PBE_scrypt allocates: the p blocks of 128 r bytes and the table of N + 2.
std::uint64_t scryptMemory(const ScryptCost& cost) {
    return 128 * cost.r * (cost.n + 2 + cost.p);
}

// HKDF-SHA-256 of the seed with the record key's own label, so that the key
// differs from anything else ever taken from the same scrypt output.
[[nodiscard]] std::optional<std::string> expandRecordKey(std::span<const std::uint8_t> seed,
                                                         RecordKey& out) {
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* ctx = kdf != nullptr ? EVP_KDF_CTX_new(kdf) : nullptr;
    EVP_KDF_free(kdf);
    if (ctx == nullptr) return cryptoError("HKDF");
    char digest[] = "SHA256";
    char info[] = "vorlantexium record key";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string("digest", digest, 0),
        OSSL_PARAM_construct_octet_string("key", const_cast<std::uint8_t*>(seed.data()),
                                          seed.size()),
        OSSL_PARAM_construct_octet_string("info", info, sizeof info - 1),
        OSSL_PARAM_construct_end(),
    };
    const bool ok = EVP_KDF_derive(ctx, out.data(), out.size(), params) == 1;
    EVP_KDF_CTX_free(ctx);
    if (!ok) return cryptoError("HKDF");
    return std::nullopt;
}

// scrypt yields 64 bytes: the first 32 are the verifier (for version 1 as
// well, since scrypt's output is a prefix of any longer one), the last 32 the
// seed of the record key, which thus never lies beside the tree.
[[nodiscard]] std::optional<std::string> derive(const std::string& key, const CheckRecord& record,
                                                std::array<std::uint8_t, 32>& verifier,
                                                RecordKey& recordKey) {
    const ScryptCost& c = record.cost;
    std::array<std::uint8_t, 64> out{};
    if (EVP_PBE_scrypt(key.data(), key.size(), record.salt.data(), record.salt.size(), c.n, c.r,
                       c.p, scryptMemory(c), out.data(), out.size()) != 1) {
        return cryptoError("scrypt");
    }
    std::copy(out.begin(), out.begin() + 32, verifier.begin());
    auto err = expandRecordKey(std::span(out).subspan(32), recordKey);
    OPENSSL_cleanse(out.data(), out.size());
    return err;
}

struct Field {
    std::string_view key;
    std::string_view value;
};

// The lines of a record in order; the first one that is not "key=value" with
// its line end makes why.
std::optional<std::vector<Field>> splitFields(std::string_view text, std::string& why) {
    std::vector<Field> fields;
    for (std::size_t i = 0; i < KEYS.size(); ++i) {
        const std::string line = "line " + std::to_string(i + 1);
        const std::size_t end = text.find('\n');
        if (text.empty()) {
            why = line + " is missing";
            return std::nullopt;
        }
        if (end == std::string_view::npos) {
            why = line + " has no line end";
            return std::nullopt;
        }
        const std::string_view content = text.substr(0, end);
        const std::string prefix = std::string(KEYS[i]) + "=";
        if (!content.starts_with(prefix)) {
            why = line + " does not begin with \"" + prefix + "\"";
            return std::nullopt;
        }
        fields.push_back({KEYS[i], content.substr(prefix.size())});
        text.remove_prefix(end + 1);
    }
    if (!text.empty()) {
        why = "text after line " + std::to_string(KEYS.size());
        return std::nullopt;
    }
    return fields;
}

template <std::size_t N>
bool fixedHex(std::string_view text, std::array<std::uint8_t, N>& out) {
    const std::optional<std::vector<std::uint8_t>> bytes = hexBytes(text);
    if (!bytes || bytes->size() != N) return false;
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return true;
}

}  // namespace

std::optional<std::string> makeCheckRecord(const std::string& key, std::int64_t split,
                                           const ScryptCost& cost, CheckRecord& record,
                                           RecordKey& recordKey) {
    record.version = CHECK_VERSION;
    record.split = split;
    record.cost = cost;
    if (RAND_bytes(record.salt.data(), static_cast<int>(record.salt.size())) != 1) {
        return cryptoError("RAND_bytes");
    }
    return derive(key, record, record.verifier, recordKey);
}

std::optional<std::string> passwordMatches(const CheckRecord& record, const std::string& key,
                                           bool& matches, RecordKey& recordKey) {
    std::array<std::uint8_t, 32> verifier{};
    if (auto err = derive(key, record, verifier, recordKey)) return err;
    matches = CRYPTO_memcmp(verifier.data(), record.verifier.data(), verifier.size()) == 0;
    if (!matches) OPENSSL_cleanse(recordKey.data(), recordKey.size());
    return std::nullopt;
}

std::string formatCheckRecord(const CheckRecord& record) {
    const std::array<std::string, KEYS.size()> values = {std::to_string(record.version),
                                                         std::to_string(record.split),
                                                         "scrypt",
                                                         std::to_string(record.cost.n),
                                                         std::to_string(record.cost.r),
                                                         std::to_string(record.cost.p),
                                                         hexText(record.salt),
                                                         hexText(record.verifier)};
    std::string text;
    for (std::size_t i = 0; i < KEYS.size(); ++i) {
        text += std::string(KEYS[i]) + "=" + values[i] + "\n";
    }
    return text;
}

std::optional<CheckRecord> parseCheckRecord(std::string_view text, std::string& why) {
    // Saved by an editor that writes CRLF line ends, every line would be wrong
    // in a way its own message would not make plain.
    if (const std::size_t cr = text.find('\r'); cr != std::string_view::npos) {
        why = "line " + std::to_string(std::count(text.begin(), text.begin() + cr, '\n') + 1) +
              " ends with a carriage return (CRLF line ends): each line must end with a line "
              "feed alone";
        return std::nullopt;
    }
    // The version first, on its own, so that a newer file is named as such.
    CheckRecord record;
    const std::size_t lineEnd = text.find('\n');
    const std::string_view first = text.substr(0, lineEnd);
    if (lineEnd != std::string_view::npos && first == "version=" + std::to_string(CHECK_VERSION)) {
        record.version = CHECK_VERSION;
    } else if (lineEnd != std::string_view::npos &&
               first == "version=" + std::to_string(CHECK_VERSION_NO_RECORDS)) {
        record.version = CHECK_VERSION_NO_RECORDS;
    } else if (text.starts_with("version=") && lineEnd != std::string_view::npos) {
        why = "version " + std::string(first.substr(8)) +
              " is not known here (this program reads versions " +
              std::to_string(CHECK_VERSION_NO_RECORDS) + " and " + std::to_string(CHECK_VERSION) +
              ")";
        return std::nullopt;
    } else {
        why = "line 1 is not \"version=" + std::to_string(CHECK_VERSION) + "\"";
        return std::nullopt;
    }
    const auto fields = splitFields(text, why);
    if (!fields) return std::nullopt;
    const auto value = [&](std::size_t i) { return (*fields)[i].value; };

    const auto split = decimal(value(1), std::numeric_limits<std::int64_t>::max());
    if (!split) {
        why = "part-size is not a number of bytes";
        return std::nullopt;
    }
    record.split = static_cast<std::int64_t>(*split);
    if (value(2) != "scrypt") {
        why = "kdf \"" + std::string(value(2)) + "\" is not known here";
        return std::nullopt;
    }
    const auto n = decimal(value(3), MAX_N);
    const auto r = decimal(value(4), MAX_R);
    const auto p = decimal(value(5), MAX_P);
    if (!n || *n < 2 || (*n & (*n - 1)) != 0 || !r || *r == 0 || !p || *p == 0) {
        why = "scrypt cost out of range (N a power of two from 2 to " + std::to_string(MAX_N) +
              ", r from 1 to " + std::to_string(MAX_R) + ", p from 1 to " + std::to_string(MAX_P) +
              ")";
        return std::nullopt;
    }
    record.cost = {*n, *r, *p};
    if (scryptMemory(record.cost) > MAX_MEMORY) {
        why = "scrypt cost needs more than " + std::to_string(MAX_MEMORY) + " bytes of memory";
        return std::nullopt;
    }
    if (const std::uint64_t work = *n * *r * *p; work > MAX_WORK) {
        why = "scrypt cost N*r*p of " + std::to_string(work) + " is above the ceiling of " +
              std::to_string(MAX_WORK) + " (16 times what this program writes)";
        return std::nullopt;
    }
    if (!fixedHex(value(6), record.salt)) {
        why = "salt is not 32 lowercase hexadecimal digits";
        return std::nullopt;
    }
    if (!fixedHex(value(7), record.verifier)) {
        why = "verifier is not 64 lowercase hexadecimal digits";
        return std::nullopt;
    }
    return record;
}

}  // namespace alg
