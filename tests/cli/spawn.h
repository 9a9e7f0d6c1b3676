// Runs the real vorl-cli in a child process: its own session (no controlling
// terminal unless one is given), a chosen working directory and environment,
// standard input from a text, standard output and error caught in files.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace clitest {

struct Launch {
    std::string program = VORL_CLI_PATH;
    std::vector<std::string> args;  // after the program name
    std::string cwd;
    std::vector<std::string> env;  // NAME=value, nothing else
    // XDG_STATE_HOME of the child, under which vorl-cli keeps its log, unless
    // env sets it or HOME; empty: a directory of the child's own, gone after wait().
    std::string stateHome;
    std::string stdinText;
    // A terminal that becomes the child's controlling terminal (/dev/tty).
    std::optional<std::string> terminal;
    bool stderrOnTerminal = false;  // standard error is that terminal as well
    bool stdoutOnTerminal = false;  // and standard output
    // Standard output a pipe whose reading end is closed, as under "| head -c0".
    bool stdoutToClosedPipe = false;
    // Standard output this file instead (/dev/full).
    std::optional<std::string> stdoutFile;
    // The child's soft and hard limit on open descriptors.
    std::optional<unsigned> descriptorLimit;
    // Runs as this user and group instead of the test's own; program must be
    // where that user can reach it.
    std::optional<std::pair<uid_t, gid_t>> user;
    // Writes past this many bytes of a file fail with EFBIG, as on a full disk.
    std::optional<rlim_t> fileSizeLimit;
};

struct Finished {
    int status = -1;  // exit status, or -1 when the child did not exit normally
    int signal = 0;   // the signal that ended the child, if one did
    std::string out;  // empty when standard output was the terminal
    std::string err;  // empty when standard error was the terminal
};

class Child {
  public:
    explicit Child(const Launch& launch);
    // Sends sig to the child; harmless once it has exited, until wait().
    void kill(int sig);
    Finished wait();
    // wait(), but a child still running after limit is killed (SIGKILL) first.
    Finished waitWithin(std::chrono::milliseconds limit);
    pid_t id() const { return pid; }

  private:
    pid_t pid = -1;
    std::string outPath;
    std::string errPath;
};

// A child that hangs is killed well inside the test's own timeout: ctest's
// kill would reach the test, not the child in its own session.
inline constexpr std::chrono::minutes CHILD_LIMIT{5};

inline Finished runCli(const Launch& launch) {
    return Child(launch).waitWithin(CHILD_LIMIT);
}

// vorl-cli with args and --quiet in cwd, the password "pw" from its environment.
inline Launch quietLaunch(std::vector<std::string> args, const std::string& cwd) {
    Launch l;
    l.args = std::move(args);
    l.args.push_back("--quiet");
    l.cwd = cwd;
    l.env = {"VORL_PASSWORD=pw"};
    return l;
}

}  // namespace clitest
