/*
 * Fetches the password of a run from a file, the environment or a terminal. commandSources gathers
 * what is there and getPassword takes the first source in that order; promptPassword opens the
 * terminal, turns echo off and lets dialog put the questions through ask. Failures come back as an
 * empty optional with the reason in the CliError. asksOnTerminal has to be called before
 * getPassword, which moves the environment's value out of the sources.
 */
#include "cli/password.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "cli/echooff.h"
#include "cli/fdio.h"
#include "cli/secret.h"

namespace cli {

namespace {

// Reads errno as it stands, so it has to follow the failed call directly.
std::string errnoText(const std::string& operation, const std::string& path) {
    return operation + " " + path + ": " + std::strerror(errno);
}

[[nodiscard]] std::optional<std::string> readPasswordFile(const std::string& path,
                                                          CliError& error) {
    const bool fromStdin = path == "-";
    const int fd = fromStdin ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error.message = errnoText("open", path);
        return std::nullopt;
    }
    std::optional<std::string> line = readFirstLine(fd, error.message);
    if (!fromStdin) {
        close(fd);
    }
    if (!line) {
        error.message = "read " + path + ": " + error.message;
    }
    return line;
}

[[nodiscard]] std::optional<std::string> ask(int fd, std::string_view prompt, CliError& error) {
    writeAll(fd, prompt);
    std::optional<std::string> answer = readFirstLine(fd, error.message);
    // The user's Enter was not echoed.
    writeAll(fd, "\n");
    if (!answer) {
        error.message = "read terminal: " + error.message;
    }
    return answer;
}

// The questions on a terminal whose echo is off.
[[nodiscard]] std::optional<std::string> dialog(int fd, bool confirm, CliError& error) {
    std::optional<std::string> password = ask(fd, "Password: ", error);
    if (!password) {
        return std::nullopt;
    }
    // An empty answer is refused here whatever allowEmpty says, before a second question is asked.
    if (password->empty()) {
        error.message =
            "empty password; an empty one can be given with --password-file or VORL_PASSWORD";
        return std::nullopt;
    }
    if (!confirm) {
        return password;
    }
    std::optional<std::string> again = ask(fd, "Repeat password: ", error);
    // A failed second read also makes same false; ask has then already set error.message, so the
    // mismatch text is kept for two answers that differ.
    const bool same = again && *again == *password;
    if (again) {
        wipe(*again);
    }
    if (!same) {
        wipe(*password);
        if (again) {
            error.message = "the two passwords do not match";
        }
        return std::nullopt;
    }
    return password;
}

}  // namespace

bool asksOnTerminal(const PasswordSources& sources) {
    return !sources.file && !sources.env;
}

std::optional<std::string> promptPassword(const std::string& terminal, bool confirm,
                                          CliError& error, std::string_view notice) {
    // O_NOCTTY keeps the opened terminal from becoming the controlling one of the process.
    // Questions and answers both go through this descriptor, so redirected standard streams do not
    // matter.
    const int fd = open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || !isatty(fd)) {
        if (fd >= 0) {
            close(fd);
        }
        error.message =
            "no password: give --password-file FILE or set VORL_PASSWORD "
            "(there is no terminal to ask on)";
        error.usage = true;
        return std::nullopt;
    }
    std::optional<std::string> password;
    {
        // Lives in a block of its own, so that it is destroyed before close(fd) takes the
        // descriptor away.
        EchoOff echoOff(fd);
        if (echoOff.active()) {
            if (!notice.empty()) {
                writeAll(fd, std::string(notice) + "\n");
            }
            password = dialog(fd, confirm, error);
        } else {
            error.message = errnoText("tcsetattr", terminal);
        }
    }
    close(fd);
    return password;
}

PasswordSources commandSources(const std::optional<std::string>& file, bool confirm,
                               bool allowEmpty) {
    PasswordSources sources;
    sources.allowEmpty = allowEmpty;
    sources.file = file;
    // Taken out of the environment even when a file is given and will win, so that the value does
    // not stay there.
    if (char* env = std::getenv("VORL_PASSWORD")) {
        const std::size_t length = std::strlen(env);
        std::string value = secretText(length);
        value.append(env, length);
        // The environment block would keep it for the whole run.
        OPENSSL_cleanse(env, length);
        ::unsetenv("VORL_PASSWORD");
        sources.env = std::move(value);
    }
    sources.confirm = confirm;
    return sources;
}

std::optional<std::string> getPassword(PasswordSources& sources, CliError& error) {
    std::optional<std::string> password =
        sources.file  ? readPasswordFile(*sources.file, error)
        : sources.env ? std::exchange(sources.env, std::nullopt)
                      : promptPassword(sources.terminal, sources.confirm, error);
    // VORL_PASSWORD set to an empty string still counts as a source, so with allowEmpty false it
    // ends here and not at the prompt.
    if (password && password->empty() && !sources.allowEmpty) {
        error.message =
            "empty password: anyone could open what a seal with it makes; give "
            "--allow-empty-password to seal with it all the same";
        return std::nullopt;
    }
    return password;
}

}  // namespace cli
