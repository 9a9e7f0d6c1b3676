/*
 * Checks which argument lists make the program answer with text and which give no answer, so that
 * the window starts. A table pairs each list with the beginning of its answer, and a second test
 * looks for the settings path inside the help text.
 */
#include "main/commandline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CommandLine, HelpAndVersionAnswerAnythingElseStartsTheWindow) {
    // Help wins over version when both are given, options are found after unrelated arguments, and
    // "--helpful" must not pass for "--help". The last two rows cover a list holding just the
    // program name and an argument count of zero.
    const struct {
        std::vector<const char*> argv;
        std::string starts;  // the answer's beginning; empty: no answer
    } cases[] = {
        {{"vorl"}, ""},
        {{"vorl", "--help"}, "Usage: vorl "},
        {{"vorl", "-h"}, "Usage: vorl "},
        {{"vorl", "--version"}, "vorl "},
        {{"vorl", "--version", "--help"}, "Usage: vorl "},
        {{"vorl", "-platform", "offscreen", "--help"}, "Usage: vorl "},
        {{"vorl", "-platform", "offscreen"}, ""},
        {{"vorl", "--helpful"}, ""},
        {{"--help"}, ""},  // the program's own name
        {{}, ""},
    };
    for (const auto& c : cases) {
        const auto answer = vorlui::commandLineAnswer(static_cast<int>(c.argv.size()),
                                                      c.argv.data(), "/etc/x/vorl.conf");
        const std::string line = c.argv.empty() ? "" : c.argv.back();
        ASSERT_EQ(answer.has_value(), !c.starts.empty()) << line;
        if (answer) {
            EXPECT_TRUE(answer->starts_with(c.starts)) << *answer;
        }
    }
}

TEST(CommandLine, HelpNamesTheSettingsFileOnALineOfItsOwn) {
    const char* argv[] = {"vorl", "--help"};
    const auto answer = vorlui::commandLineAnswer(2, argv, "/etc/x/vorl.conf");
    ASSERT_TRUE(answer.has_value());
    EXPECT_NE(answer->find("\n  /etc/x/vorl.conf\n"), std::string::npos) << *answer;
}

}  // namespace
