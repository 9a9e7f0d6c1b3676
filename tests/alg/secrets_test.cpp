// The password and its key text leave no copy in the process once the
// keystream is made, whether the run goes through or is refused.
#include <openssl/crypto.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "alg/cipher.h"
#include "jobrun.h"
#include "memscan.h"

namespace {

// A password made here at run time, so that no copy sits in the program's own data.
std::string freshPassword() {
    std::random_device seed;
    std::mt19937 random(seed());
    std::string password;
    password.reserve(64);
    for (int i = 0; i < 40; ++i) password += static_cast<char>('!' + random() % 90);
    return password;
}

TEST(Secrets, NeitherPasswordNorKeyTextStaysInMemory) {
    struct Case {
        const char* name;
        bool refused;
    };
    for (const Case c : {Case{"complete run", false}, Case{"refused run", true}}) {
        SCOPED_TRACE(c.name);
        scratch::Dir dir;
        scratch::makeDir(dir.path("in"));
        scratch::writeFile(dir.path("in/a.txt"), jobrun::randomBytes(3 * jobrun::MiB, 1));

        std::string password = freshPassword();
        const memscan::Masked maskedPassword(password);
        std::string keyText = alg::createHash(password);
        const memscan::Masked maskedKeyText(keyText);
        OPENSSL_cleanse(keyText.data(), keyText.size());
        // The search finds the password where it is and the key text nowhere yet.
        ASSERT_EQ(memscan::occurrences(maskedPassword), 1U);
        ASSERT_EQ(memscan::occurrences(maskedKeyText), 0U);

        alg::Progress p;
        {
            scratch::Stdout capture;
            try {
                alg::dojob(p.jobtotal, p.jobdone, p.filetotal, p.filedone,
                           c.refused ? "" : dir.path("in"), dir.path("out"), true, password,
                           jobrun::MiB);
            } catch (const alg::Abort&) {
            }
        }
        EXPECT_EQ(p.jobdone.load(), c.refused ? 0 : 1);
        EXPECT_EQ(password, std::string(password.size(), '\0'));
        EXPECT_EQ(memscan::occurrences(maskedPassword), 0U);
        EXPECT_EQ(memscan::occurrences(maskedKeyText), 0U);
    }
}

}  // namespace
