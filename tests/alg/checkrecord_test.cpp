// The check file's record: its text, its verifier, and the texts it refuses.
#include "alg/checkrecord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The example of the format's documentation, computed with another scrypt
// (Python's hashlib): password "abc", salt 00 01 ... 0f.
const std::string EXAMPLE =
    "version=1\n"
    "part-size=4000000000\n"
    "kdf=scrypt\n"
    "scrypt-n=32768\n"
    "scrypt-r=8\n"
    "scrypt-p=1\n"
    "salt=000102030405060708090a0b0c0d0e0f\n"
    "verifier=ec7648fe8a59d96496b559862d34f5361d0253c8ccda3b576c2b458a4a2f3139\n";

// Cheap enough for many records in one test.
constexpr alg::ScryptCost LOW_COST{1024, 8, 1};

// Funnels a password check into one bool for EXPECT_TRUE and EXPECT_FALSE. An error counts as no
// match, but it is also recorded as a failure here, so a caller expecting false cannot pass merely
// because the check broke down.
bool matches(const alg::CheckRecord& record, const std::string& key) {
    // Starts at true so that a passwordMatches which left it unset would look like a match and
    // fail the callers that expect a mismatch.
    bool same = true;
    alg::RecordKey recordKey{};
    const auto err = alg::passwordMatches(record, key, same, recordKey);
    EXPECT_FALSE(err) << *err;
    return !err && same;
}

TEST(CheckRecord, DocumentedExampleReadsBackAndKnowsItsPassword) {
    std::string why;
    const auto record = alg::parseCheckRecord(EXAMPLE, why);
    ASSERT_TRUE(record) << why;
    // 4000000000 is above 2147483647, so the field has to hold more than a signed 32-bit number.
    EXPECT_EQ(record->split, 4000000000);
    EXPECT_EQ(record->cost.n, 32768u);
    EXPECT_EQ(record->cost.r, 8u);
    EXPECT_EQ(record->cost.p, 1u);
    EXPECT_TRUE(matches(*record, "abc"));
    EXPECT_FALSE(matches(*record, "abd"));
    EXPECT_FALSE(matches(*record, ""));
    // Formatting must give back the very bytes that were parsed, line order and final line feed
    // included.
    EXPECT_EQ(alg::formatCheckRecord(*record), EXAMPLE);
}

// Version 2 takes 64 bytes from scrypt: the first 32 are version 1's verifier,
// so both versions check a password alike, and the record key comes from the
// other 32, which nothing stored reveals.
TEST(CheckRecord, BothVersionsShareTheVerifierAndTheRecordKey) {
    std::string why;
    std::string text = EXAMPLE;
    // "version=1" is nine characters, so the line feed after it stays in place.
    text.replace(0, 9, "version=2");
    const auto v1 = alg::parseCheckRecord(EXAMPLE, why);
    const auto v2 = alg::parseCheckRecord(text, why);
    ASSERT_TRUE(v1 && v2) << why;
    EXPECT_EQ(v1->version, 1);
    EXPECT_EQ(v2->version, 2);
    EXPECT_FALSE(alg::announcesRecords(*v1));
    EXPECT_TRUE(alg::announcesRecords(*v2));
    EXPECT_EQ(alg::formatCheckRecord(*v2), text);

    // Returns the verdict and the key together. Both start from fixed values on each call, so
    // nothing can leak from one password's check into the next.
    const auto keyOf = [](const alg::CheckRecord& record, const std::string& password) {
        bool same = false;
        alg::RecordKey key{};
        EXPECT_FALSE(alg::passwordMatches(record, password, same, key));
        return std::pair{same, key};
    };
    const auto [v1Matches, v1Key] = keyOf(*v1, "abc");
    const auto [v2Matches, v2Key] = keyOf(*v2, "abc");
    EXPECT_TRUE(v1Matches);
    EXPECT_TRUE(v2Matches);
    EXPECT_EQ(v1Key, v2Key);
    EXPECT_NE(v2Key, alg::RecordKey{});
    // Compares the key with the verifier's first bytes. This catches a record key taken from the
    // half of the scrypt output that is stored in the file.
    EXPECT_FALSE(std::equal(v2Key.begin(), v2Key.end(), v2->verifier.begin()));
    // A wrong password gives no key to work with.
    EXPECT_EQ(keyOf(*v2, "abd"), std::pair(false, alg::RecordKey{}));
}

TEST(CheckRecord, MadeRecordsReadBackWithAFreshSaltEachTime) {
    for (const std::string& key :
         std::vector<std::string>{"", "pw", "密码 with spaces", std::string(1000, 'x')}) {
        // Cuts the thousand-character password to 20 bytes in the failure message. The UTF-8 one
        // is 18 bytes long, so it is shown whole.
        SCOPED_TRACE(key.substr(0, 20));
        alg::CheckRecord first;
        alg::CheckRecord second;
        alg::RecordKey firstKey{};
        alg::RecordKey secondKey{};
        ASSERT_FALSE(alg::makeCheckRecord(key, 1048576, LOW_COST, first, firstKey));
        ASSERT_FALSE(alg::makeCheckRecord(key, 1048576, LOW_COST, second, secondKey));
        // Password, size and cost are the same in both calls, so the differing keys and verifiers
        // can only come from the salt.
        EXPECT_NE(firstKey, secondKey);
        EXPECT_NE(first.salt, second.salt);
        EXPECT_NE(first.verifier, second.verifier);

        std::string why;
        const auto read = alg::parseCheckRecord(alg::formatCheckRecord(first), why);
        ASSERT_TRUE(read) << why;
        EXPECT_EQ(read->split, 1048576);
        EXPECT_EQ(read->salt, first.salt);
        EXPECT_EQ(read->verifier, first.verifier);
        EXPECT_TRUE(matches(*read, key));
        // One more character must be enough to fail, even after a thousand equal ones: a check
        // that read only the first 1000 bytes would accept this.
        EXPECT_FALSE(matches(*read, key + "x"));
    }
}

// Tries each prefix from the empty text up to the one that lacks only the last line feed. The full
// length is left out because that text is valid.
TEST(CheckRecord, EveryCutOfARecordIsRefused) {
    for (std::size_t length = 0; length < EXAMPLE.size(); ++length) {
        std::string why;
        EXPECT_FALSE(alg::parseCheckRecord(EXAMPLE.substr(0, length), why)) << length;
        EXPECT_FALSE(why.empty()) << length;
    }
}

// One edit to the valid example and the exact message it must cause. Only the first occurrence of
// find is replaced.
struct DamagedCase {
    std::string find;
    std::string replace;
    std::string why;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DamagedCase. The string is printed quoted and escaped, which keeps line feeds and carriage
// returns visible in the test's description.
void PrintTo(const DamagedCase& c, std::ostream* out) {
    *out << testing::PrintToString(c.replace);
}

const std::string COST_RANGE =
    "scrypt cost out of range (N a power of two from 2 to 1048576, r from 1 to 32, p from 1 to 16)";

const std::string CRLF_AT_1 =
    "line 1 ends with a carriage return (CRLF line ends): each line must end with a line feed "
    "alone";

class CheckRecordDamaged : public testing::TestWithParam<DamagedCase> {};

// The reason is compared word for word, so rewording a message in the parser means changing the
// table below as well.
TEST_P(CheckRecordDamaged, IsRefusedWithItsReason) {
    std::string text = EXAMPLE;
    const std::size_t at = text.find(GetParam().find);
    // Stops when the text to damage is not in the example; replace would otherwise throw on npos.
    ASSERT_NE(at, std::string::npos);
    text.replace(at, GetParam().find.size(), GetParam().replace);
    std::string why;
    EXPECT_FALSE(alg::parseCheckRecord(text, why));
    EXPECT_EQ(why, GetParam().why);
}

// Each case breaks one rule, or shows which rule is reported first. scrypt needs about 128*N*r
// bytes: N=131072 with r=32 takes 536870912 and is refused for memory, although its N*r*p is over
// the ceiling too. With r=8 it takes 134217728, which fits, so the product 131072*8*16 = 16777216
// is what gets refused. The part size 9223372036854775808 is 2^63, one more than a signed 64-bit
// number can hold.
INSTANTIATE_TEST_SUITE_P(
    Texts, CheckRecordDamaged,
    testing::Values(
        DamagedCase{"version=1\n", "", "line 1 is not \"version=2\""},
        DamagedCase{"version=1", "version=3",
                    "version 3 is not known here (this program reads versions 1 and 2)"},
        DamagedCase{"version=1", "version=02",
                    "version 02 is not known here (this program reads versions 1 and 2)"},
        DamagedCase{"version=1", "VERSION=1", "line 1 is not \"version=2\""},
        DamagedCase{"version=1\n", "version=1\r\n", CRLF_AT_1},
        DamagedCase{"\nkdf", "\r\nkdf",
                    "line 2 ends with a carriage return (CRLF line ends): each line must end "
                    "with a line feed alone"},
        DamagedCase{"part-size=4000000000", "part-size=04000000000",
                    "part-size is not a number of bytes"},
        DamagedCase{"part-size=4000000000", "part-size=-1", "part-size is not a number of bytes"},
        DamagedCase{"part-size=4000000000", "part-size=9223372036854775808",
                    "part-size is not a number of bytes"},
        DamagedCase{"part-size", "split", "line 2 does not begin with \"part-size=\""},
        DamagedCase{"kdf=scrypt", "kdf=argon2", "kdf \"argon2\" is not known here"},
        DamagedCase{"scrypt-n=32768\nscrypt-r=8\n", "scrypt-r=8\nscrypt-n=32768\n",
                    "line 4 does not begin with \"scrypt-n=\""},
        DamagedCase{"scrypt-n=32768", "scrypt-n=32767", COST_RANGE},
        DamagedCase{"scrypt-n=32768", "scrypt-n=2097152", COST_RANGE},
        DamagedCase{"scrypt-p=1", "scrypt-p=0", COST_RANGE},
        DamagedCase{"scrypt-n=32768\nscrypt-r=8", "scrypt-n=1048576\nscrypt-r=16",
                    "scrypt cost needs more than 268435456 bytes of memory"},
        // 14.8 s and 532 MB for every password tried.
        DamagedCase{"scrypt-n=32768\nscrypt-r=8\nscrypt-p=1",
                    "scrypt-n=131072\nscrypt-r=32\nscrypt-p=16",
                    "scrypt cost needs more than 268435456 bytes of memory"},
        DamagedCase{"scrypt-n=32768\nscrypt-r=8\nscrypt-p=1",
                    "scrypt-n=131072\nscrypt-r=8\nscrypt-p=16",
                    "scrypt cost N*r*p of 16777216 is above the ceiling of 4194304 (16 times "
                    "what this program writes)"},
        DamagedCase{"salt=00", "salt=", "salt is not 32 lowercase hexadecimal digits"},
        DamagedCase{"0a0b0c", "0A0B0C", "salt is not 32 lowercase hexadecimal digits"},
        DamagedCase{"verifier=ec", "verifier=xc",
                    "verifier is not 64 lowercase hexadecimal digits"},
        DamagedCase{"3139\n", "313900\n", "verifier is not 64 lowercase hexadecimal digits"},
        DamagedCase{"3139\n", "3139\nextra=1\n", "text after line 8"},
        DamagedCase{"3139\n", "3139", "line 8 has no line end"}));

// The ceiling itself is allowed: 65536*8*8 and 262144*1*16 are both exactly 4194304, while
// 65536*8*9 = 4718592 is over it. The last case has the largest N in range and a product of only
// 1048576.
TEST(CheckRecord, CostsUpToTheCeilingAreRead) {
    struct Case {
        std::string cost;
        bool read;
    };
    const std::vector<Case> cases = {
        {"scrypt-n=16384\nscrypt-r=8\nscrypt-p=2", true},   // what this program writes
        {"scrypt-n=65536\nscrypt-r=8\nscrypt-p=8", true},   // 16 times that
        {"scrypt-n=65536\nscrypt-r=8\nscrypt-p=9", false},  // beyond
        {"scrypt-n=262144\nscrypt-r=1\nscrypt-p=16", true},
        {"scrypt-n=1048576\nscrypt-r=1\nscrypt-p=1", true},
    };
    for (const Case& c : cases) {
        std::string text = EXAMPLE;
        const std::string old = "scrypt-n=32768\nscrypt-r=8\nscrypt-p=1";
        // The verifier no longer belongs to the new cost. That does no harm here, since parsing is
        // given no password to check it with.
        text.replace(text.find(old), old.size(), c.cost);
        std::string why;
        EXPECT_EQ(alg::parseCheckRecord(text, why).has_value(), c.read) << c.cost << ": " << why;
    }
}

}  // namespace
