// Running whole jobs in the engine tests: one dojob call with fresh counters,
// its abort text, its log, and the bytes a sealed-file set must hold.
#pragma once

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "alg/abort.h"
#include "alg/cipher.h"
#include "alg/done.h"
#include "alg/fileio.h"
#include "alg/jobrunner.h"
#include "alg/path.h"
#include "alg/progress.h"
#include "scratch.h"
#include "support/snapshot.h"

namespace jobrun {

// Holds the caller's thread in a report long enough for the workers to end
// the items already handed to them: a report far behind its work.
inline void settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

inline constexpr std::int64_t MiB = 1048576;
inline constexpr std::int64_t SPLIT_1G = 1000000000;

// Runs f with standard output captured into echo; the text of the abort that
// ended it, or none.
template <class F>
std::optional<std::string> caught(F f, std::string& echo) {
    scratch::Stdout capture;
    std::optional<std::string> abortText;
    try {
        f();
    } catch (const alg::Abort& abort) {
        abortText = abort.message();
    }
    echo = capture.text();
    return abortText;
}

// One run of dojob, as the worker makes it: counters at 0, the abort caught at the top.
class Job {
  public:
    // jobs 0: the engine's default; adjust, when given, changes the setup last.
    Job(const std::string& in, const std::string& out, bool doen, const std::string& key,
        std::int64_t split, std::size_t jobs = 0,
        const std::function<void(alg::RunSetup&)>& adjust = {}) {
        scratch::Stdout capture;
        std::string password = key;  // wiped by the run
        alg::RunSetup setup{"", &tally};
        setup.choices.jobs = jobs;
        if (adjust) adjust(setup);
        try {
            alg::dojob(progress.jobtotal, progress.jobdone, progress.filetotal, progress.filedone,
                       in, out, doen, password, split, setup);
        } catch (const alg::Abort& abort) {
            abortText = abort.message();
        }
        echo = capture.text();
    }

    // The INFO messages of the run, in order.
    std::vector<std::string> info() const { return scratch::messages(echo, "INFO"); }
    std::vector<std::string> errors() const { return scratch::messages(echo, "ERROR"); }
    bool ok() const { return !abortText; }

    alg::Progress progress;
    alg::RunTally tally;
    std::optional<std::string> abortText;
    std::string echo;
};

inline Job sealTree(const std::string& in, const std::string& out, std::int64_t split = SPLIT_1G,
                    const std::string& key = "secret") {
    return Job(in, out, true, key, split);
}

inline Job openTree(const std::string& in, const std::string& out,
                    const std::string& key = "secret") {
    return Job(in, out, false, key, SPLIT_1G);
}

// An open that salvages: each damage heard by onDamage, the run ended by an
// abort that counts them.
inline Job salvageTree(const std::string& in, const std::string& out,
                       const std::function<void(const std::string&)>& onDamage) {
    return Job(in, out, false, "secret", SPLIT_1G, 0,
               [&](alg::RunSetup& setup) { setup.salvage = onDamage; });
}

// Reproducible bytes that differ from block to block.
inline std::string randomBytes(std::size_t n, std::uint64_t seed) {
    std::string out(n, '\0');
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 1;
    for (char& c : out) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x >> 56);
    }
    return out;
}

// The sealed stream of plain: encrypt of each block in turn.
inline std::string sealedStream(const std::string& plain, const std::string& key) {
    std::string out;
    for (std::size_t at = 0; at < plain.size(); at += MiB) {
        const std::size_t n = std::min<std::size_t>(MiB, plain.size() - at);
        const auto* begin = reinterpret_cast<const std::uint8_t*>(plain.data() + at);
        const std::vector<std::uint8_t> block = alg::encrypt({begin, n}, key);
        out.append(block.begin(), block.end());
    }
    return out;
}

inline std::int64_t fileSize(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return -1;
    return st.st_size;
}

// The sealed file and then part 0, 1, ... for as long as they exist.
inline std::vector<std::string> setMembers(const std::string& sealedPath) {
    std::vector<std::string> members{sealedPath};
    for (int k = 0; scratch::exists(sealedPath + "." + std::to_string(k)); ++k) {
        members.push_back(sealedPath + "." + std::to_string(k));
    }
    return members;
}

// Byte strings compared by their size and first difference: a printed diff of
// megabytes of binary data helps nobody, and its edit table can exhaust memory.
inline ::testing::AssertionResult sameBytes(const std::string& actual,
                                            const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    const auto [a, e] =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    return ::testing::AssertionFailure()
           << actual.size() << " bytes where " << expected.size()
           << " are expected; first difference at offset " << (a - actual.begin());
}

// Trees of files by relative path and content, compared name by name.
inline ::testing::AssertionResult sameFiles(const std::map<std::string, std::string>& actual,
                                            const std::map<std::string, std::string>& expected) {
    std::vector<std::string> actualNames;
    std::vector<std::string> expectedNames;
    for (const auto& entry : actual) actualNames.push_back(entry.first);
    for (const auto& entry : expected) expectedNames.push_back(entry.first);
    if (actualNames != expectedNames) {
        return ::testing::AssertionFailure()
               << ::testing::PrintToString(actualNames) << " where "
               << ::testing::PrintToString(expectedNames) << " are expected";
    }
    for (const auto& [name, content] : expected) {
        if (auto same = sameBytes(actual.at(name), content); !same) {
            return ::testing::AssertionFailure() << name << ": " << same.message();
        }
    }
    return ::testing::AssertionSuccess();
}

// text with each placeholder replaced by its value.
// Replaces each word by its value in one pass, the longest word first where
// two start at one place; a value put in is never searched again, so a path
// that happens to hold a word (a temporary "/tmp/x-INx") stays as it is.
inline std::string expand(const std::string& text,
                          const std::vector<std::pair<std::string, std::string>>& values) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const std::pair<std::string, std::string>* match = nullptr;
        for (const auto& value : values) {
            if (!value.first.empty() && text.compare(at, value.first.size(), value.first) == 0 &&
                (match == nullptr || value.first.size() > match->first.size())) {
                match = &value;
            }
        }
        if (match == nullptr) {
            out += text[at++];
        } else {
            out += match->second;
            at += match->first.size();
        }
    }
    return out;
}

inline std::string doneList(const std::string& out) {
    return scratch::readFileIfAny(out + "/" + alg::DONE_NAME);
}

}  // namespace jobrun
