// A password read by vorl-cli leaves no copy behind once its text is wiped:
// not in the read buffer, not in buffers left behind as the text grew.
#include "cli/secret.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "cli/password.h"
#include "memscan.h"
#include "support/tempdir.h"

namespace {

// Writes the secret to path a byte at a time from its masked form, so that no
// whole copy is ever in this process apart from the one the program reads.
void writeUnmasked(const std::string& path, const std::vector<char>& masked) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    for (const char m : masked) {
        const char c = static_cast<char>(m ^ memscan::MASK);
        ASSERT_EQ(::write(fd, &c, 1), 1);
    }
    ASSERT_EQ(::write(fd, "\n", 1), 1);
    ::close(fd);
}

TEST(Secret, PasswordFromAFileLeavesNoCopyOnceWiped) {
    // Long enough for several reads and for the text to outgrow its first buffers.
    for (const std::size_t length : {20U, 300U, 5000U}) {
        SCOPED_TRACE(length);
        std::random_device seed;
        std::mt19937 random(seed());
        std::vector<char> masked;
        for (std::size_t i = 0; i < length; ++i) {
            masked.push_back(static_cast<char>(('!' + random() % 90) ^ memscan::MASK));
        }
        scratch::Dir dir;
        writeUnmasked(dir / "pw", masked);

        cli::PasswordSources sources;
        sources.file = dir / "pw";
        cli::CliError error;
        std::optional<std::string> password = cli::getPassword(sources, error);
        ASSERT_TRUE(password) << error.message;
        ASSERT_EQ(password->size(), length);
        // Its first bytes: a buffer left behind holds the start, not all of it.
        const memscan::Masked needle(std::string_view(*password).substr(0, 16));
        EXPECT_EQ(memscan::occurrences(needle), 1U);

        cli::wipe(*password);
        EXPECT_TRUE(password->empty());
        EXPECT_EQ(memscan::occurrences(needle), 0U);
    }
}

TEST(Secret, PasswordFromTheEnvironmentIsHandedOnNotCopied) {
    std::random_device seed;
    std::mt19937 random(seed());
    cli::PasswordSources sources;
    sources.env = cli::secretText();
    for (int i = 0; i < 40; ++i) {
        const char c = static_cast<char>('!' + random() % 90);
        cli::appendSecret(*sources.env, {&c, 1});
    }
    const memscan::Masked needle(*sources.env);
    cli::CliError error;
    std::optional<std::string> password = cli::getPassword(sources, error);
    ASSERT_TRUE(password);
    EXPECT_FALSE(sources.env);
    EXPECT_EQ(memscan::occurrences(needle), 1U);
    cli::wipe(*password);
    EXPECT_EQ(memscan::occurrences(needle), 0U);
}

TEST(Secret, WipeClearsTheWholeBuffer) {
    std::string text = cli::secretText();
    cli::appendSecret(text, "abcdef\r");
    text.pop_back();  // as a line's carriage return is dropped
    const char* buffer = text.data();
    const std::size_t capacity = text.capacity();
    cli::wipe(text);
    EXPECT_EQ(text.data(), buffer);
    for (std::size_t i = 0; i < capacity; ++i) EXPECT_EQ(buffer[i], '\0') << i;
}

}  // namespace
