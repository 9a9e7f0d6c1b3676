/*
 * Checks RC4 and the password cipher built on it from the bottom up: the raw keystream, the hash
 * text that serves as key, then whole sealed blocks. RC4 XORs its keystream into the data, so
 * enciphering zero bytes lays the keystream bare, and many of the tests compare just that. Each
 * layer is the yardstick for the next: the RC4 helper is held against published vectors and then
 * used to judge encrypt, and encrypt in turn judges Keystream::apply. The random data is seeded,
 * so a failure comes back with the same bytes.
 */
#include "alg/cipher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "alg/abort.h"
#include "alg/rc4.h"
#include "support/tempdir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// "b2 39 63 05" -> {0xb2, 0x39, 0x63, 0x05}; blanks are ignored.
Bytes hexBytes(const std::string& hex) {
    Bytes out;
    // The digits are gathered first, so blanks may stand anywhere and keys written without blanks
    // go through the same code.
    std::string digits;
    for (const char c : hex) {
        if (c != ' ') {
            digits += c;
        }
    }
    // Takes two digits at a time. Writing the test as i + 1 < size keeps it right for an empty
    // string, where size - 1 would wrap around; an odd last digit is dropped, so "abc" gives only
    // 0xab.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Takes the characters as they are, without decoding: "90" becomes 0x39 0x30 here, but 0x90 in
// hexBytes. A NUL byte inside the text is kept.
Bytes asBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Gives the first n keystream bytes of the raw key by enciphering n zeros, since 0 XOR k is k. No
// password hashing takes place here.
Bytes rc4Keystream(const Bytes& key, std::size_t n) {
    Bytes out(n);
    alg::rc4Xor(key, Bytes(n), out);
    return out;
}

// The C++ standard fixes the output of mt19937_64, so a seed gives the same bytes on every
// platform. Each byte is the low 8 bits of one 64-bit draw.
Bytes randomBytes(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    Bytes out(n);
    for (auto& b : out) {
        b = static_cast<std::uint8_t>(rng());
    }
    return out;
}

// Copies n bytes starting at from. There is no bounds check, so from + n must not exceed the size
// of b.
Bytes slice(const Bytes& b, std::size_t from, std::size_t n) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
                 b.begin() + static_cast<std::ptrdiff_t>(from + n));
}

// One 16-byte sample of a keystream. The key and the stream are hex text for hexBytes, and the
// offset counts bytes from the start of the keystream.
struct Rfc6229Row {
    const char* key;
    std::size_t offset;
    const char* stream;
};

// The published RC4 test vectors (RFC 6229): keystream of the raw key.
const Rfc6229Row RFC6229[] = {
    {"0102030405", 0, "b2 39 63 05 f0 3d c0 27 cc c3 52 4a 0a 11 18 a8"},
    {"0102030405", 16, "69 82 94 4f 18 fc 82 d5 89 c4 03 a4 7a 0d 09 19"},
    {"0102030405", 240, "28 cb 11 32 c9 6c e2 86 42 1d ca ad b8 b6 9e ae"},
    {"0102030405", 256, "1c fc f6 2b 03 ed db 64 1d 77 df cf 7f 8d 8c 93"},
    {"0102030405", 496, "42 b7 d0 cd d9 18 a8 a3 3d d5 17 81 c8 1f 40 41"},
    {"0102030405", 512, "64 59 84 44 32 a7 da 92 3c fb 3e b4 98 06 61 f6"},
    {"0102030405", 752, "ec 10 32 7b de 2b ee fd 18 f9 27 76 80 45 7e 22"},
    {"0102030405", 768, "eb 62 63 8d 4f 0b a1 fe 9f ca 20 e0 5b f8 ff 2b"},
    {"0102030405", 1008, "45 12 90 48 e6 a0 ed 0b 56 b4 90 33 8f 07 8d a5"},
    {"0102030405", 1024, "30 ab bc c7 c2 0b 01 60 9f 23 ee 2d 5f 6b b7 df"},
    {"0102030405", 1520, "32 94 f7 44 d8 f9 79 05 07 e7 0f 62 e5 bb ce ea"},
    {"0102030405", 1536, "d8 72 9d b4 18 82 25 9b ee 4f 82 53 25 f5 a1 30"},
    {"0102030405", 2032, "1e b1 4a 0c 13 b3 bf 47 fa 2a 0b a9 3a d4 5b 8b"},
    {"0102030405", 2048, "cc 58 2f 8b a9 f2 65 e2 b1 be 91 12 e9 75 d2 d7"},
    {"0102030405", 3056, "f2 e3 0f 9b d1 02 ec bf 75 aa ad e9 bc 35 c4 3c"},
    {"0102030405", 3072, "ec 0e 11 c4 79 dc 32 9d c8 da 79 68 fe 96 56 81"},
    {"0102030405", 4080, "06 83 26 a2 11 84 16 d2 1f 9d 04 b2 cd 1c a0 50"},
    {"0102030405", 4096, "ff 25 b5 89 95 99 67 07 e5 1f bd f0 8b 34 d8 75"},

    {"0102030405060708090a0b0c0d0e0f10", 0, "9a c7 cc 9a 60 9d 1e f7 b2 93 28 99 cd e4 1b 97"},
    {"0102030405060708090a0b0c0d0e0f10", 16, "52 48 c4 95 90 14 12 6a 6e 8a 84 f1 1d 1a 9e 1c"},
    {"0102030405060708090a0b0c0d0e0f10", 240, "06 59 02 e4 b6 20 f6 cc 36 c8 58 9f 66 43 2f 2b"},
    {"0102030405060708090a0b0c0d0e0f10", 256, "d3 9d 56 6b c6 bc e3 01 07 68 15 15 49 f3 87 3f"},
    {"0102030405060708090a0b0c0d0e0f10", 496, "b6 d1 e6 c4 a5 e4 77 1c ad 79 53 8d f2 95 fb 11"},
    {"0102030405060708090a0b0c0d0e0f10", 512, "c6 8c 1d 5c 55 9a 97 41 23 df 1d bc 52 a4 3b 89"},
    {"0102030405060708090a0b0c0d0e0f10", 752, "c5 ec f8 8d e8 97 fd 57 fe d3 01 70 1b 82 a2 59"},
    {"0102030405060708090a0b0c0d0e0f10", 768, "ec cb e1 3d e1 fc c9 1c 11 a0 b2 6c 0b c8 fa 4d"},
    {"0102030405060708090a0b0c0d0e0f10", 1008, "e7 a7 25 74 f8 78 2a e2 6a ab cf 9e bc d6 60 65"},
    {"0102030405060708090a0b0c0d0e0f10", 1024, "bd f0 32 4e 60 83 dc c6 d3 ce dd 3c a8 c5 3c 16"},
    {"0102030405060708090a0b0c0d0e0f10", 1520, "b4 01 10 c4 19 0b 56 22 a9 61 16 b0 01 7e d2 97"},
    {"0102030405060708090a0b0c0d0e0f10", 1536, "ff a0 b5 14 64 7e c0 4f 63 06 b8 92 ae 66 11 81"},
    {"0102030405060708090a0b0c0d0e0f10", 2032, "d0 3d 1b c0 3c d3 3d 70 df f9 fa 5d 71 96 3e bd"},
    {"0102030405060708090a0b0c0d0e0f10", 2048, "8a 44 12 64 11 ea a7 8b d5 1e 8d 87 a8 87 9b f5"},
    {"0102030405060708090a0b0c0d0e0f10", 3056, "fa be b7 60 28 ad e2 d0 e4 87 22 e4 6c 46 15 a3"},
    {"0102030405060708090a0b0c0d0e0f10", 3072, "c0 5d 88 ab d5 03 57 f9 35 a6 3c 59 ee 53 76 23"},
    {"0102030405060708090a0b0c0d0e0f10", 4080, "ff 38 26 5c 16 42 c1 ab e8 d3 c2 fe 5e 57 2b f8"},
    {"0102030405060708090a0b0c0d0e0f10", 4096, "a3 6a 4c 30 1a e8 ac 13 61 0c cb c1 22 56 ca cc"},

    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 0,
     "ea a6 bd 25 88 0b f9 3d 3f 5d 1e 4c a2 61 1d 91"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 16,
     "cf a4 5c 9f 7e 71 4b 54 bd fa 80 02 7c b1 43 80"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 240,
     "11 4a e3 44 de d7 1b 35 f2 e6 0f eb ad 72 7f d8"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 256,
     "02 e1 e7 05 6b 0f 62 39 00 49 64 22 94 3e 97 b6"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 496,
     "91 cb 93 c7 87 96 4e 10 d9 52 7d 99 9c 6f 93 6b"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 512,
     "49 b1 8b 42 f8 e8 36 7c be b5 ef 10 4b a1 c7 cd"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 752,
     "87 08 4b 3b a7 00 ba de 95 56 10 67 27 45 b3 74"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 768,
     "e7 a7 b9 e9 ec 54 0d 5f f4 3b db 12 79 2d 1b 35"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 1008,
     "c7 99 b5 96 73 8f 6b 01 8c 76 c7 4b 17 59 bd 90"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 1024,
     "7f ec 5b fd 9f 9b 89 ce 65 48 30 90 92 d7 e9 58"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 1520,
     "40 f2 50 b2 6d 1f 09 6a 4a fd 4c 34 0a 58 88 15"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 1536,
     "3e 34 13 5c 79 db 01 02 00 76 76 51 cf 26 30 73"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 2032,
     "f6 56 ab cc f8 8d d8 27 02 7b 2c e9 17 d4 64 ec"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 2048,
     "18 b6 25 03 bf bc 07 7f ba bb 98 f2 0d 98 ab 34"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 3056,
     "8a ed 95 ee 5b 0d cb fb ef 4e b2 1d 3a 3f 52 f9"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 3072,
     "62 5a 1a b0 0e e3 9a 53 27 34 6b dd b0 1a 9c 18"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 4080,
     "a1 3a 7c 79 c7 e1 19 b5 ab 02 96 ab 28 c3 00 b9"},
    {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 4096,
     "f3 e4 c0 a2 e0 2d 1d 01 f7 f0 a7 46 18 af 2b 48"},

    {"1ada31d5cf688221c109163908ebe51debb46227c6cc8b37641910833222772a", 0,
     "dd 5b cb 00 18 e9 22 d4 94 75 9d 7c 39 5d 02 d3"},
    {"1ada31d5cf688221c109163908ebe51debb46227c6cc8b37641910833222772a", 16,
     "c8 44 6f 8f 77 ab f7 37 68 53 53 eb 89 a1 c9 eb"},
    {"1ada31d5cf688221c109163908ebe51debb46227c6cc8b37641910833222772a", 240,
     "af 3e 30 f9 c0 95 04 59 38 15 15 75 c3 fb 90 98"},
    {"1ada31d5cf688221c109163908ebe51debb46227c6cc8b37641910833222772a", 256,
     "f8 cb 62 74 db 99 b8 0b 1d 20 12 a9 8e d4 8f 0e"},
    {"1ada31d5cf688221c109163908ebe51debb46227c6cc8b37641910833222772a", 496,
     "25 c3 00 5a 1c b8 5d e0 76 25 98 39 ab 71 98 ab"},
    {"1ada31d5cf688221c109163908ebe51debb46227c6cc8b37641910833222772a", 512,
     "9d cb c1 83 e8 cb 99 4b 72 7b 75 be 31 80 76 9c"},
    {"1ada31d5cf688221c109163908ebe51debb46227c6cc8b37641910833222772a", 752,
     "a1 d3 07 8d fa 91 69 50 3e d9 d4 49 1d ee 4e b2"},
    {"1ada31d5cf688221c109163908ebe51debb46227c6cc8b37641910833222772a", 768,
     "85 14 a5 49 58 58 09 6f 59 6e 4b cd 66 b1 06 65"},
    {"1ada31d5cf688221c109163908ebe51debb46227c6cc8b37641910833222772a", 1008,
     "5f 40 d5 9e c1 b0 3b 33 73 8e fa 60 b2 25 5d 31"},
    {"1ada31d5cf688221c109163908ebe51debb46227c6cc8b37641910833222772a", 1024,
     "34 77 c7 f7 64 a4 1b ac ef f9 0b f1 4f 92 b7 cc"},
    {"1ada31d5cf688221c109163908ebe51debb46227c6cc8b37641910833222772a", 1520,
     "ac 4e 95 36 8d 99 b9 eb 78 b8 da 8f 81 ff a7 95"},
    {"1ada31d5cf688221c109163908ebe51debb46227c6cc8b37641910833222772a", 1536,
     "8c 3c 13 f8 c2 38 8b b7 3f 38 57 6e 65 b7 c4 46"},
    {"1ada31d5cf688221c109163908ebe51debb46227c6cc8b37641910833222772a", 2032,
     "13 c4 b9 c1 df b6 65 79 ed dd 8a 28 0b 9f 73 16"},
    {"1ada31d5cf688221c109163908ebe51debb46227c6cc8b37641910833222772a", 2048,
     "dd d2 78 20 55 01 26 69 8e fa ad c6 4b 64 f6 6e"},
    {"1ada31d5cf688221c109163908ebe51debb46227c6cc8b37641910833222772a", 3056,
     "f0 8f 2e 66 d2 8e d1 43 f3 a2 37 cf 9d e7 35 59"},
    {"1ada31d5cf688221c109163908ebe51debb46227c6cc8b37641910833222772a", 3072,
     "9e a3 6c 52 55 31 b8 80 ba 12 43 34 f5 7b 0b 70"},
    {"1ada31d5cf688221c109163908ebe51debb46227c6cc8b37641910833222772a", 4080,
     "d5 a3 9e 3d fc c5 02 80 ba c4 a6 b5 aa 0d ca 7d"},
    {"1ada31d5cf688221c109163908ebe51debb46227c6cc8b37641910833222772a", 4096,
     "37 0b 1c 1f e6 55 91 6d 97 fd 0d 47 ca 1d 72 b8"},
};

TEST(Rc4, MatchesThePublishedTestVectors) {
    for (const auto& row : RFC6229) {
        SCOPED_TRACE(std::string("key ") + row.key + " offset " + std::to_string(row.offset));
        // RC4 cannot jump ahead, so the stream is made from its start up to the end of the sample.
        // For offset 4096 that is 4112 bytes, of which the last 16 are compared.
        const auto stream = rc4Keystream(hexBytes(row.key), row.offset + 16);
        EXPECT_EQ(slice(stream, row.offset, 16), hexBytes(row.stream));
    }
}

// Passes one buffer as both input and output, so a byte written before its input was read would
// show up as a wrong value.
TEST(Rc4, TransformsInPlace) {
    const Bytes key = hexBytes("0102030405");
    Bytes data = randomBytes(1000, 1);
    // The call overwrites data, so the plain bytes are kept here to work out the expected result.
    const Bytes original = data;
    alg::rc4Xor(key, data, data);
    const Bytes stream = rc4Keystream(key, data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        // ASSERT ends the test at the first wrong byte instead of reporting up to a thousand of
        // them.
        ASSERT_EQ(data[i], original[i] ^ stream[i]) << "byte " << i;
    }
}

TEST(CreateHash, IsTheLowercaseHexMd5OfThePasswordBytes) {
    struct Row {
        // A std::string and not a char pointer, because one row holds a NUL byte: a pointer would
        // lose the length and end the password after "a".
        std::string password;
        std::string keyText;
    };
    const Row rows[] = {
        // The test suite of RFC 1321.
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // "密码" as its UTF-8 bytes.
        {"\xe5\xaf\x86\xe7\xa0\x81", "a8105204604a0b11e916f3879aae3b0b"},
        // A password with a NUL byte is hashed whole.
        {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
    };
    // The loop uses EXPECT, so a wrong row does not keep the later ones from being checked.
    for (const auto& row : rows) {
        EXPECT_EQ(alg::createHash(row.password), row.keyText)
            << "password \"" << row.password << '"';
    }
}

// The cipher key is the 32 characters of the key text, not the 16 digest bytes.
TEST(Encrypt, IsKeyedWithTheKeyTextCharacters) {
    const Bytes zeros(64);
    const Bytes sealed = alg::encrypt(zeros, "abc");
    // This text is the hash of "abc" from the CreateHash rows. Its 32 characters are used as the
    // RC4 key, beginning with '9' (0x39) and '0' (0x30).
    EXPECT_EQ(sealed, rc4Keystream(asBytes("900150983cd24fb0d6963f7d28e17f72"), 64));
    // The next two lines rule out the near misses: the 16 decoded bytes, beginning 0x90 0x01, and
    // the same text in upper case. Letter case matters because 'c' is 0x63 and 'C' is 0x43, which
    // makes another key and another keystream.
    EXPECT_NE(sealed, rc4Keystream(hexBytes("900150983cd24fb0d6963f7d28e17f72"), 64));
    EXPECT_NE(sealed, rc4Keystream(asBytes("900150983CD24FB0D6963F7D28E17F72"), 64));
}

// Keystream bytes of whole passwords from an independent RC4 and MD5, at the
// start and at the end of a block.
TEST(Encrypt, MatchesKnownKeystreamBytes) {
    struct Row {
        std::string password;
        std::size_t offset;
        const char* stream;
    };
    // The second offset reads the 16 bytes that end at 1048560 + 16 = 1048576, where a slip
    // anywhere earlier in the stream would have carried through. The two passwords cover the empty
    // string and bytes outside ASCII.
    const Row rows[] = {
        {"", 0, "3e 92 65 0f b3 e7 cc cb d6 a3 31 6b 91 dc 0c 4e"},
        {"", 1048560, "a5 98 88 ef db 80 6e f0 4f cc a0 df e4 16 fa 59"},
        {"\xe5\xaf\x86\xe7\xa0\x81", 0, "2b 10 80 6a ec ec bb eb c7 d8 57 0c 09 1b 0d 46"},
        {"\xe5\xaf\x86\xe7\xa0\x81", 1048560, "2b a0 dc 8d 24 23 4f 7b db 18 a1 f2 06 43 44 50"},
    };
    const Bytes zeros(alg::BLOCK_SIZE);
    for (const auto& row : rows) {
        SCOPED_TRACE("password \"" + row.password + "\" offset " + std::to_string(row.offset));
        const Bytes sealed = alg::encrypt(zeros, row.password);
        EXPECT_EQ(slice(sealed, row.offset, 16), hexBytes(row.stream));
        // A fresh buffer of zeros for each row, because apply changes it in place and a used one
        // would no longer show the bare keystream.
        Bytes block(alg::BLOCK_SIZE);
        alg::Keystream(row.password).apply(block);
        EXPECT_EQ(slice(block, row.offset, 16), hexBytes(row.stream));
    }
    // Data that is not zero, and far shorter than a block: 13 characters give 13 bytes. The first
    // is 'v', 0x76, and it seals to 0x5c, so the first keystream byte for "abc" is 0x76 XOR 0x5c =
    // 0x2a.
    EXPECT_EQ(alg::encrypt(asBytes("vorl antexium"), "abc"),
              hexBytes("5c 0d 29 f3 a6 7c 7d 69 bf 4c 66 b9 37"));
}

// The sizes cover no data, a single byte, and lengths just below and exactly at 1048576. Nothing
// may be added to the data or padded, so the sealed size has to equal the plain size.
TEST(Encrypt, DecryptUndoesItAndKeepsTheLength) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4095},
                                   std::size_t{1048575}, std::size_t{1048576}}) {
        SCOPED_TRACE("size " + std::to_string(size));
        // The size doubles as the seed, so each length gets its own repeatable data.
        const Bytes plain = randomBytes(size, size);
        const Bytes sealed = alg::encrypt(plain, "pass");
        ASSERT_EQ(sealed.size(), size);
        // Very short data is left out: two empty buffers are always equal, and a single byte stays
        // as it is whenever its keystream byte is 0.
        if (size > 16) {
            EXPECT_NE(sealed, plain);
        }
        EXPECT_EQ(alg::decrypt(sealed, "pass"), plain);
        // Sealing twice with one password also restores the data, because (p XOR k) XOR k is p.
        // Encrypt and decrypt are therefore the same transformation.
        EXPECT_EQ(alg::encrypt(sealed, "pass"), plain);
    }
}

// A wrong password is not reported: decrypt returns data of the right length with other contents.
// Callers cannot learn from its result alone whether the password was right.
TEST(Encrypt, WrongPasswordGivesOtherBytesOfTheSameLength) {
    const Bytes plain = randomBytes(100000, 7);
    const Bytes opened = alg::decrypt(alg::encrypt(plain, "right"), "wrong");
    ASSERT_EQ(opened.size(), plain.size());
    EXPECT_NE(opened, plain);
}

// The keystream restarts at every block: equal blocks seal to equal bytes
// wherever they stand, unlike one keystream running over the whole stream.
TEST(Encrypt, EqualBlocksSealToEqualBytes) {
    const Bytes a = randomBytes(alg::BLOCK_SIZE, 1);
    const Bytes b = randomBytes(alg::BLOCK_SIZE, 2);
    EXPECT_EQ(alg::encrypt(a, "pw"), alg::encrypt(a, "pw"));
    // Sealing another block between two calls for the same one shows whether the RC4 state
    // survives a call. If it did, the second result for a would differ from the first.
    const Bytes first = alg::encrypt(a, "pw");
    (void)alg::encrypt(b, "pw");
    EXPECT_EQ(alg::encrypt(a, "pw"), first) << "state carried over from an earlier call";

    // Lays the blocks out as a, b, a, so that equal plain bytes stand at offset 0 and at twice
    // BLOCK_SIZE.
    Bytes stream = a;
    stream.insert(stream.end(), b.begin(), b.end());
    stream.insert(stream.end(), a.begin(), a.end());
    Bytes continuing(stream.size());
    // Seals all three blocks with a single unbroken keystream under the key encrypt uses for "pw".
    // The only difference left is that the keystream does not restart.
    alg::rc4Xor(asBytes(alg::createHash("pw")), stream, continuing);
    // The third block is a again, but here it meets the keystream from 2 * BLOCK_SIZE onwards, so
    // it must not equal a sealed by itself.
    EXPECT_NE(slice(continuing, 2 * alg::BLOCK_SIZE, alg::BLOCK_SIZE), first);
}

TEST(Keystream, GivesTheBytesOfEncryptForEverySizeAndPlace) {
    // A single const object serves all the rows, long and short in turn. Each apply must therefore
    // begin at the first keystream byte and leave the stored stream as it was.
    const alg::Keystream keystream("pass");
    struct Row {
        std::size_t offset;  // where the span starts inside its buffer
        std::size_t size;
    };
    // Odd offsets and lengths matter to code that XORs several bytes at once: it must cope with a
    // span that starts off a word boundary and with a leftover tail. A span of 17 bytes, for
    // instance, is two 8-byte words and one byte more.
    const Row rows[] = {{0, 0},       {0, 1},      {0, 4095},    {0, 1048575}, {0, 1048576},
                        {1, 1},       {3, 4095},   {7, 1048575}, {1, 1048576}, {5, 17},
                        {13, 100003}, {31, 65537}, {63, 1048576}};
    for (const auto& row : rows) {
        SCOPED_TRACE("offset " + std::to_string(row.offset) + " size " + std::to_string(row.size));
        const Bytes plain = randomBytes(row.size, row.size + row.offset);
        // Surrounds the span with 0x5a guard bytes: offset of them before it and 8 after it. For
        // offset 5 and size 17 the buffer has 30 bytes, with the span at 5 to 21 and guards at 0
        // to 4 and 22 to 29.
        Bytes buffer(row.offset + row.size + 8, 0x5a);
        std::copy(plain.begin(), plain.end(),
                  buffer.begin() + static_cast<std::ptrdiff_t>(row.offset));
        keystream.apply(std::span(buffer).subspan(row.offset, row.size));
        // Encrypt works from plain, a separate buffer, so the expected bytes do not depend on
        // where the span lies.
        EXPECT_EQ(slice(buffer, row.offset, row.size), alg::encrypt(plain, "pass"));
        // The guards must still hold 0x5a on both sides. An apply that rounded its start down or
        // its end up to a whole word would alter them, though the bytes inside the span were
        // right.
        for (std::size_t i = 0; i < row.offset; ++i) {
            ASSERT_EQ(buffer[i], 0x5a) << "byte before the span changed";
        }
        for (std::size_t i = row.offset + row.size; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], 0x5a) << "byte after the span changed";
        }
    }
}

// A fixture in a temporary directory of its own: the abort writes its log line
// into the working directory.
class KeystreamAbort : public testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test and destroys it afterwards, so as a member the
    // directory exists for the whole test body.
    scratch::Dir dir;
};

// One byte over BLOCK_SIZE is the smallest length that must be refused; exactly BLOCK_SIZE is
// accepted in the tests above. The refusal arrives as an exception, so it can be caught here.
TEST_F(KeystreamAbort, RefusesASpanLongerThanABlock) {
    const alg::Keystream keystream("pass");
    Bytes data(alg::BLOCK_SIZE + 1, 0x11);
    EXPECT_THROW(keystream.apply(data), alg::Abort);
    // The data must be untouched after the throw, which means the length has to be checked before
    // the first byte is changed. XORing one block and then failing would leave the caller with
    // half-sealed data.
    EXPECT_EQ(data, Bytes(alg::BLOCK_SIZE + 1, 0x11));
}

}  // namespace
