/*
 * Works out the directory for the log and checks that it can take files before a run depends on
 * it. homeDir finds the home that defaultLogDir can fall back on, and prepareLogDir checks the
 * resulting path or one the user chose. An empty string stands for "no place found" throughout,
 * and prepareLogDir turns it into a message.
 */
#include "cli/logdir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "alg/fileio.h"

namespace cli {

namespace {

constexpr const char* APP_DIR = "vorlantexium";
constexpr const char* CHOOSE = "choose a directory with --log-dir DIR";

}  // namespace

std::string defaultLogDir(const char* stateHome, const std::string& home) {
    // A relative value would put the log wherever the command happens to run.
    if (stateHome != nullptr && stateHome[0] == '/') return std::string(stateHome) + "/" + APP_DIR;
    if (home.empty()) return "";
    // A home of /home/u gives /home/u/.local/state/vorlantexium; the look at the last character
    // keeps a home of / from giving two slashes.
    return home + (home.back() == '/' ? "" : "/") + ".local/state/" + APP_DIR;
}

std::string homeDir() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no limit to name, hence the fallback. The strings of entry
    // point into this buffer, so pw_dir is copied into the returned string before the buffer goes.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with found null when the user has no entry, so both are checked.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr) {
        return "";
    }
    return found->pw_dir;
}

std::optional<std::string> prepareLogDir(const std::string& dir, bool chosen) {
    if (dir.empty()) {
        return std::string("no log directory: neither XDG_STATE_HOME nor HOME is set; ") + CHOOSE;
    }
    if (chosen) {
        struct stat st {};
        if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            return "--log-dir '" + dir + "' is not a directory";
        }
    } else if (auto err = alg::mkdirAll(dir, 0700)) {
        return "cannot make the log directory " + dir + ": " + err->message() + "; " + CHOOSE;
    }
    // Log files are made on the first line; a run must not find out half way.
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
        const std::string reason = std::strerror(errno);
        return chosen ? "cannot write log files into --log-dir '" + dir + "': " + reason
                      : "cannot write log files into " + dir + ": " + reason + "; " + CHOOSE;
    }
    return std::nullopt;
}

}  // namespace cli
