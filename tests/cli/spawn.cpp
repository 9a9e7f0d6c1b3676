/*
 * Starts a program in its own session with the streams, user, limits and environment a Launch asks
 * for, then collects how it ended and what it wrote. The Child constructor makes a temporary
 * directory and forks; the parent returns at once, while the child sets itself up and calls
 * execve. Captured output goes to files in that directory, so a child that writes much cannot
 * block on an unread pipe. wait() reaps the child, reads those files and removes the directory, so
 * it serves one call per child; waitWithin ends in it too.
 */
#include "spawn.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "support/tempdir.h"

namespace clitest {

namespace {

int openOrDie(const std::string& path, int flags) {
    // Runs in the forked child, where _exit leaves the buffers and exit handlers copied from the
    // parent alone. Status 126 stands for a failed set-up, 127 for a failed execve.
    const int fd = open(path.c_str(), flags, 0600);
    if (fd < 0) {
        _exit(126);
    }
    return fd;
}

void moveTo(int fd, int target) {
    // When the descriptor already is the target, closing it would shut the very stream being set
    // up.
    if (fd != target) {
        dup2(fd, target);
        close(fd);
    }
}

// The pointers lead into the strings, so texts must stay alive and unchanged until execve, which
// also needs the null at the end.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

}  // namespace

Child::Child(const Launch& launch) {
    std::string capture = "/tmp/vorl-cli-capture-XXXXXX";
    if (mkdtemp(capture.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    outPath = capture + "/out";
    errPath = capture + "/err";
    const std::string inPath = capture + "/in";
    scratch::writeFile(inPath, launch.stdinText);

    // Everything the child needs is made before the fork.
    std::vector<std::string> argv = {launch.program};
    argv.insert(argv.end(), launch.args.begin(), launch.args.end());
    std::vector<std::string> env = launch.env;
    if (std::none_of(env.begin(), env.end(), [](const std::string& e) {
            return e.starts_with("XDG_STATE_HOME=") || e.starts_with("HOME=");
        })) {
        std::string stateHome = launch.stateHome;
        if (stateHome.empty()) {
            // Never the state of the user who runs the tests.
            stateHome = capture + "/state";
            std::filesystem::create_directory(stateHome);
            if (launch.user) {
                // mkdtemp makes the directory 0700; 0711 lets the other user pass through to the
                // state directory without listing what lies beside it.
                if (::chown(stateHome.c_str(), launch.user->first, launch.user->second) != 0 ||
                    ::chmod(capture.c_str(), 0711) != 0) {
                    throw std::runtime_error("cannot hand " + stateHome + " over");
                }
            }
        }
        env.push_back("XDG_STATE_HOME=" + stateHome);
    }
    std::vector<char*> argvp = pointers(argv);
    std::vector<char*> envp = pointers(env);

    pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid > 0) {
        return;
    }
    // Makes the child a session leader without a controlling terminal, which TIOCSCTTY needs
    // below.
    setsid();
    if (launch.terminal) {
        const int tty = openOrDie(*launch.terminal, O_RDWR);
        ioctl(tty, TIOCSCTTY, 0);
        if (launch.stderrOnTerminal) {
            dup2(tty, STDERR_FILENO);
        }
        if (launch.stdoutOnTerminal) {
            dup2(tty, STDOUT_FILENO);
        }
        if (tty > STDERR_FILENO) {
            close(tty);
        }
    }
    moveTo(openOrDie(inPath, O_RDONLY), STDIN_FILENO);
    if (launch.stdoutToClosedPipe) {
        int ends[2];
        if (pipe(ends) != 0) {
            _exit(126);
        }
        close(ends[0]);
        moveTo(ends[1], STDOUT_FILENO);
    } else if (launch.stdoutFile) {
        moveTo(openOrDie(*launch.stdoutFile, O_WRONLY), STDOUT_FILENO);
    } else if (!launch.stdoutOnTerminal) {
        moveTo(openOrDie(outPath, O_WRONLY | O_CREAT | O_TRUNC), STDOUT_FILENO);
    }
    if (!launch.stderrOnTerminal) {
        moveTo(openOrDie(errPath, O_WRONLY | O_CREAT | O_TRUNC), STDERR_FILENO);
    }
    // Groups go before the user, since setuid gives up the right to change them. The capture files
    // are already open by now, so the new user needs no access to them.
    if (launch.user && (setgroups(0, nullptr) != 0 || setgid(launch.user->second) != 0 ||
                        setuid(launch.user->first) != 0)) {
        _exit(126);
    }
    // Set after the redirections, so that a low limit binds the program and not this set-up.
    if (launch.descriptorLimit) {
        const struct rlimit limit = {*launch.descriptorLimit, *launch.descriptorLimit};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            _exit(126);
        }
    }
    if (chdir(launch.cwd.c_str()) != 0) {
        _exit(126);
    }
    if (launch.fileSizeLimit) {
        // Ignored, the signal leaves the write to fail instead of ending the child.
        const rlimit limit{*launch.fileSizeLimit, *launch.fileSizeLimit};
        if (signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            _exit(126);
        }
    }
    execve(argvp[0], argvp.data(), envp.data());
    _exit(127);
}

void Child::kill(int sig) {
    ::kill(pid, sig);
}

Finished Child::waitWithin(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    siginfo_t info{};
    // WNOWAIT leaves the child to wait() below.
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // The loop ends here without reaping, and wait() then reports SIGKILL as the signal.
            kill(SIGKILL);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return wait();
}

Finished Child::wait() {
    int status = 0;
    Finished finished;
    if (waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status)) finished.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) finished.signal = WTERMSIG(status);
    }
    // A child killed before it opened them left none.
    finished.out = scratch::readFileIfAny(outPath);
    finished.err = scratch::readFileIfAny(errPath);
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(outPath).parent_path(), ignored);
    return finished;
}

}  // namespace clitest
