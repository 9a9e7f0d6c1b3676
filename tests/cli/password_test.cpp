/*
 * Checks where a password comes from and what is refused: getPassword takes it from a file,
 * standard input or the environment, and promptPassword asks for it on a terminal. The file tests
 * share a fixture that writes the bytes and keeps the last error. The prompt tests run the asker
 * in a thread or a child process while the test plays the user at the other end of a
 * pseudo-terminal. Failures come back as an empty optional with a CliError, whose usage flag sets
 * a missing source apart from one that failed.
 */
#include "cli/password.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "cli/fdio.h"
#include "pty.h"
#include "support/tempdir.h"

namespace {

class PasswordFile : public testing::Test {
  protected:
    // Each call overwrites the same file, so one test can try several contents in turn; a refusal
    // leaves its message in the fixture's error.
    std::optional<std::string> fromFile(const std::string& bytes) {
        scratch::writeFile(dir / "pw", bytes);
        cli::PasswordSources sources;
        sources.file = dir / "pw";
        return cli::getPassword(sources, error);
    }

    scratch::Dir dir;
    cli::CliError error;
};

struct FileCase {
    std::string bytes;
    std::string password;
};

// GoogleTest finds this by argument-dependent lookup. PrintToString escapes control characters, so
// the "\r" and "\n" that tell the cases apart stay visible in a failure.
void PrintTo(const FileCase& c, std::ostream* out) {
    *out << testing::PrintToString(c.bytes);
}

class PasswordFirstLine : public PasswordFile, public testing::WithParamInterface<FileCase> {};

TEST_P(PasswordFirstLine, IsTheFirstLineWithoutItsEnd) {
    const std::optional<std::string> password = fromFile(GetParam().bytes);
    ASSERT_TRUE(password) << error.message;
    EXPECT_EQ(*password, GetParam().password);
}

// Only the line end is cut: one "\n" and at most one "\r" right before it. So "two\r\r\n" keeps a
// "\r", a "\r" inside the line stays, and so do spaces. An empty file gives an empty password, not
// an error.
INSTANTIATE_TEST_SUITE_P(
    Files, PasswordFirstLine,
    testing::Values(FileCase{"secret\n", "secret"}, FileCase{"secret\r\n", "secret"},
                    FileCase{"secret", "secret"}, FileCase{"first\nsecond\n", "first"},
                    FileCase{"a\rb\r\n", "a\rb"}, FileCase{"two\r\r\n", "two\r"},
                    FileCase{" spaced out \n", " spaced out "}, FileCase{"\n", ""},
                    FileCase{"", ""}, FileCase{"密码\n", "密码"},
                    FileCase{std::string(1000, 'x') + "\nrest", std::string(1000, 'x')}));

TEST_F(PasswordFile, WinsOverTheEnvironment) {
    scratch::writeFile(dir / "pw", "from file\n");
    cli::PasswordSources sources;
    sources.file = dir / "pw";
    sources.env = "from env";
    EXPECT_EQ(cli::getPassword(sources, error), "from file");
}

// A named file that cannot be opened is final: the environment is set here too, and must not be
// used in its place.
TEST_F(PasswordFile, MissingOneIsAnErrorNamingIt) {
    cli::PasswordSources sources;
    sources.file = dir / "absent";
    sources.env = "from env";
    EXPECT_FALSE(cli::getPassword(sources, error));
    EXPECT_EQ(error.message, "open " + (dir / "absent") + ": No such file or directory");
    EXPECT_FALSE(error.usage);
}

TEST_F(PasswordFile, UnreadableOneIsAnErrorNamingIt) {
    cli::PasswordSources sources;
    // A directory can be opened for reading but not read, so the failure comes from the read step
    // and the message begins with "read" instead of "open".
    sources.file = dir.path();
    EXPECT_FALSE(cli::getPassword(sources, error));
    EXPECT_EQ(error.message, "read " + dir.path() + ": Is a directory");
}

TEST_F(PasswordFile, AFirstLineBeyondTheCapIsAnErrorNamingIt) {
    const std::string cap = std::to_string(cli::MAX_LINE);
    // The cap counts the password without its newline: exactly MAX_LINE bytes still pass, and one
    // more fails whether or not a newline follows.
    EXPECT_EQ(fromFile(std::string(cli::MAX_LINE, 'x') + "\n"), std::string(cli::MAX_LINE, 'x'));
    for (const std::string& bytes :
         {std::string(cli::MAX_LINE + 1, 'x'), std::string(cli::MAX_LINE + 1, 'x') + "\n"}) {
        EXPECT_FALSE(fromFile(bytes));
        EXPECT_EQ(error.message, "read " + (dir / "pw") + ": the first line is longer than " + cap +
                                     " bytes (1 MiB), more than a password holds");
    }
    // Without the cap this read would not end.
    cli::PasswordSources sources;
    // This device yields zero bytes without end and never a newline, so only the length limit can
    // stop the search for the line's end.
    sources.file = "/dev/zero";
    EXPECT_FALSE(cli::getPassword(sources, error));
    EXPECT_EQ(error.message, "read /dev/zero: the first line is longer than " + cap +
                                 " bytes (1 MiB), more than a password holds");
}

TEST(PasswordStdin, DashReadsTheFirstLineOfStandardInput) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The few bytes fit in the pipe's buffer, so writing them before anyone reads does not block.
    cli::writeAll(ends[1], "piped\r\nnot this\n");
    close(ends[1]);
    // Standard input belongs to the whole test process, so it is kept here and put back before the
    // result is checked.
    const int savedStdin = dup(STDIN_FILENO);
    dup2(ends[0], STDIN_FILENO);
    close(ends[0]);

    cli::PasswordSources sources;
    sources.file = "-";
    sources.env = "from env";
    cli::CliError error;
    const std::optional<std::string> password = cli::getPassword(sources, error);

    dup2(savedStdin, STDIN_FILENO);
    close(savedStdin);
    EXPECT_EQ(password, "piped") << error.message;
}

TEST(PasswordEnv, IsTakenAsItStandsEmptyIncluded) {
    for (const std::string value : {"from env", "", " x\n"}) {
        cli::PasswordSources sources;
        sources.env = value;
        // A terminal that cannot be opened makes a wrong fall-through to the prompt fail at once
        // instead of waiting for someone to type.
        sources.terminal = "/nonexistent/tty";
        cli::CliError error;
        EXPECT_EQ(cli::getPassword(sources, error), value) << error.message;
    }
}

// Runs the four pairings of source and permission. The file holds a lone newline, which reads as
// an empty first line, so both sources deliver the same empty password and must meet the same
// rule.
TEST(PasswordEmpty, IsRefusedForASealUnlessAllowedFromEverySource) {
    scratch::Dir dir;
    scratch::writeFile(dir / "empty", "\n");
    const std::string refusal =
        "empty password: anyone could open what a seal with it makes; give "
        "--allow-empty-password to seal with it all the same";
    for (const bool fromFile : {false, true}) {
        for (const bool allowEmpty : {false, true}) {
            SCOPED_TRACE(std::string(fromFile ? "file" : "environment") +
                         (allowEmpty ? ", allowed" : ", refused"));
            cli::PasswordSources sources;
            if (fromFile) sources.file = dir / "empty";
            sources.env = "";
            sources.terminal = "/nonexistent/tty";
            sources.allowEmpty = allowEmpty;
            cli::CliError error;
            const std::optional<std::string> password = cli::getPassword(sources, error);
            EXPECT_EQ(password, allowEmpty ? std::optional<std::string>("") : std::nullopt);
            EXPECT_EQ(error.message, allowEmpty ? "" : refusal);
        }
    }
}

TEST(PasswordNoSource, WithoutATerminalIsAUsageError) {
    scratch::Dir dir;
    scratch::writeFile(dir / "plain", "not a terminal\n");
    // The first path opens but is no terminal, the second does not open at all; both count as
    // having nobody to ask.
    for (const std::string& terminal : {dir / "plain", dir / "absent"}) {
        cli::PasswordSources sources;
        sources.terminal = terminal;
        cli::CliError error;
        EXPECT_FALSE(cli::getPassword(sources, error)) << terminal;
        EXPECT_TRUE(error.usage) << terminal;
        EXPECT_EQ(error.message,
                  "no password: give --password-file FILE or set VORL_PASSWORD "
                  "(there is no terminal to ask on)");
    }
}

TEST(PasswordNoSource, OutsideAnyTerminalSessionIsAUsageError) {
    // A new session has no controlling terminal, so /dev/tty cannot be opened.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A freshly forked child does not lead a process group, which setsid requires. Doing this
        // in the child also leaves the test runner in its own session.
        setsid();
        cli::CliError error;
        cli::PasswordSources none;
        const bool refused = !cli::getPassword(none, error) && error.usage;
        // The verdict travels as the exit status, since expectations failing in the child would
        // not reach the parent. _exit skips the exit handlers and stdio buffers inherited from the
        // runner.
        _exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

struct PromptCase {
    bool confirm;
    std::vector<std::string> answers;
    std::optional<std::string> password;
    std::string error;
};

void PrintTo(const PromptCase& c, std::ostream* out) {
    *out << (c.confirm ? "twice:" : "once:");
    for (const std::string& answer : c.answers) {
        *out << " '" << answer << "'";
    }
}

class PasswordPrompt : public testing::TestWithParam<PromptCase> {
  protected:
    clitest::Pty pty;
};

TEST_P(PasswordPrompt, AsksWithoutEchoAndGivesTheTerminalBack) {
    const PromptCase& c = GetParam();
    ASSERT_TRUE(pty.echoOn());
    cli::CliError error;
    std::optional<std::string> password;
    // promptPassword blocks until an answer is typed, so it runs beside this thread, which types.
    // Its results may be read only after the join.
    std::thread asker([&] { password = cli::promptPassword(pty.slaveName, c.confirm, error); });

    std::string shown;
    const std::vector<std::string> prompts = {"Password: ", "Repeat password: "};
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
        // Waiting for the prompt text before looking at the echo and typing keeps the two sides in
        // step.
        const std::string upTo = pty.readUntil(prompts[i]);
        ASSERT_TRUE(upTo.ends_with(prompts[i])) << upTo;
        EXPECT_FALSE(pty.echoOn()) << "echo on while asking";
        shown += upTo;
        pty.type(c.answers[i] + "\n");
    }
    asker.join();
    // The empty marker is never found, so this collects whatever else arrives within 200 ms, where
    // a late echo would show.
    shown += pty.readUntil("", std::chrono::milliseconds(200));

    EXPECT_EQ(password, c.password);
    EXPECT_EQ(error.message, c.error);
    EXPECT_FALSE(error.usage);
    EXPECT_TRUE(pty.echoOn()) << "echo not given back";
    for (const std::string& answer : c.answers) {
        // An empty answer would be found in any text, so searching for it would always fail.
        if (!answer.empty()) {
            EXPECT_EQ(shown.find(answer), std::string::npos) << "answer echoed: " << shown;
        }
    }
    struct sigaction interrupt {};
    // With a null new action, sigaction only reports the handler in place.
    sigaction(SIGINT, nullptr, &interrupt);
    EXPECT_EQ(interrupt.sa_handler, SIG_DFL) << "signal handler left behind";
}

// A mismatch and an empty answer both fail without being usage errors. The empty one is refused at
// the prompt although a file or the environment may give it.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, PasswordPrompt,
    testing::Values(
        PromptCase{false, {"hunter2"}, "hunter2", ""},
        PromptCase{true, {"hunter2", "hunter2"}, "hunter2", ""},
        PromptCase{true, {"hunter2", "hunter3"}, std::nullopt, "the two passwords do not match"},
        PromptCase{false,
                   {""},
                   std::nullopt,
                   "empty password; an empty one can be given with --password-file or "
                   "VORL_PASSWORD"}));

// The prompt runs in a child because the signal must really kill it. SIGTERM, ignored beforehand,
// must leave it waiting, while SIGINT must end it with the echo restored first.
TEST(PasswordPromptSignal, InterruptGivesTheEchoBack) {
    clitest::Pty pty;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // An ignored signal stays ignored while the prompt waits.
        signal(SIGTERM, SIG_IGN);
        cli::CliError error;
        (void)cli::promptPassword(pty.slaveName, false, error);  // the signal ends it
        // Reached only if the prompt returns; the parent then sees a normal exit and fails at
        // WIFSIGNALED.
        _exit(3);
    }
    const std::string upTo = pty.readUntil("Password: ");
    ASSERT_TRUE(upTo.ends_with("Password: ")) << upTo;
    EXPECT_FALSE(pty.echoOn());
    kill(child, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child is still running.
    ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << "an ignored signal ended the prompt";
    kill(child, SIGINT);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    // The parent's own open slave end keeps the terminal and its mode alive after the child is
    // gone, so the echo can still be checked.
    EXPECT_TRUE(pty.echoOn());
}

}  // namespace
