#include "alg/durable.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "alg/abort.h"
#include "alg/fileio.h"
#include "alg/outputdir.h"
#include "jobrun.h"
#include "loggo/loggo.h"
#include "scratch.h"

namespace {

class DurableBatchTest : public ::testing::Test {
  protected:
    void SetUp() override { scratch::makeDir(out); }

    // A written output file, open as the sealer or opener leaves it.
    alg::File written(const std::string& path, const std::string& content = "x") {
        scratch::writeFile(path, content);
        alg::File file;
        EXPECT_FALSE(alg::openFile(path, O_WRONLY, 0, file));
        return file;
    }

    // A plain file's temporary in out, written, open as the opener leaves it.
    alg::File temporary(alg::Temporary& temp, const std::string& content, alg::TempKind kind) {
        alg::DirHandle root;
        EXPECT_FALSE(alg::openOutputRoot(out, root));
        alg::File file;
        EXPECT_FALSE(alg::createTemporary(root, temp, file, kind));
        std::size_t written = 0;
        EXPECT_FALSE(alg::writeAll(
            file, {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()},
            written));
        return file;
    }

    template <class F>
    std::optional<std::string> capture(F f) {
        return jobrun::caught(f, echoed);
    }

    // Flushes run on their own thread, and a batch is handed over only once
    // the one before it is done: the list, once it holds expected or after a
    // generous while, with calls to the batch as a run makes them meanwhile.
    std::string listOnceItHolds(const std::string& expected, alg::DurableBatch& batch) {
        for (int i = 0; i < 1000 && jobrun::doneList(out) != expected; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            capture([&] { batch.flushIfDue(); });
        }
        return jobrun::doneList(out);
    }

    scratch::Dir dir;
    std::string out = dir.path("out");
    std::string echoed;
};

const struct {
    const char* name;
    alg::TempKind kind;
} TEMP_KINDS[] = {{"unnamed where it can be", alg::TempKind::Any}, {"named", alg::TempKind::Named}};

TEST_F(DurableBatchTest, FinishedFilesAreMovedAndListedOnlyByTheFlush) {
    for (const auto& kind : TEMP_KINDS) {
        SCOPED_TRACE(kind.name);
        std::filesystem::remove_all(out);
        scratch::makeDir(out);
        alg::DurableBatch batch(out, std::chrono::hours(1));
        alg::Temporary temp;
        capture([&] {
            batch.keep(written(out + "/a.vorlantexium"));
            batch.finish("/in/a", written(out + "/a.vorlantexium.0"));
            alg::File plain = temporary(temp, "plain", kind.kind);
            batch.finish("/in/b.vorlantexium", std::move(plain), temp, "b");
        });
        EXPECT_FALSE(scratch::exists(out + "/vorlantexiumDONE"));
        EXPECT_FALSE(scratch::exists(out + "/b"));
        if (kind.kind == alg::TempKind::Named) {
            EXPECT_TRUE(temp.name.starts_with("vorlantexium-")) << temp.name;
            EXPECT_TRUE(scratch::exists(out + "/" + temp.name));
        }

        EXPECT_EQ(capture([&] { batch.flush(); }), std::nullopt);
        EXPECT_EQ(jobrun::doneList(out), "/in/a\n/in/b.vorlantexium\n");
        EXPECT_EQ(scratch::readFile(out + "/b"), "plain");
        std::vector<std::string> names = scratch::entriesOtherThanLogs(out);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"a.vorlantexium", "a.vorlantexium.0", "b",
                                                   "vorlantexiumDONE"}));
        EXPECT_EQ(scratch::messages(echoed, "INFO"),
                  (std::vector<std::string>{"save Done /in/a", "save Done /in/b.vorlantexium"}));

        // Nothing waits any more: a second flush writes nothing.
        capture([&] { batch.flush(); });
        EXPECT_EQ(jobrun::doneList(out), "/in/a\n/in/b.vorlantexium\n");
    }
}

TEST_F(DurableBatchTest, AFullBatchFlushesByItself) {
    alg::DurableBatch batch(out, std::chrono::hours(1));
    std::string expected;
    capture([&] {
        for (std::size_t i = 0; i < batch.maxFiles(); ++i) {
            const std::string name = "/in/f" + std::to_string(i);
            batch.finish(name, written(out + "/f" + std::to_string(i)));
            expected += name + "\n";
            if (i + 1 < batch.maxFiles()) {
                ASSERT_FALSE(scratch::exists(out + "/vorlantexiumDONE")) << i;
            }
        }
    });
    EXPECT_EQ(listOnceItHolds(expected, batch), expected);
}

// A temporary's directory stays open with it: one of its own counts as a file.
TEST_F(DurableBatchTest, TemporariesInDirectoriesOfTheirOwnFillTheBatchTwiceAsFast) {
    alg::DurableBatch batch(out, std::chrono::hours(1));
    const std::size_t count = batch.maxFiles() / 2;
    ASSERT_GT(count, 0u);
    alg::DirHandle root;
    ASSERT_FALSE(alg::openOutputRoot(out, root));
    std::string expected;
    capture([&] {
        for (std::size_t i = 0; i < count; ++i) {
            const std::string sub = out + "/d" + std::to_string(i);
            alg::DirHandle subDir;
            bool made = false;
            ASSERT_FALSE(alg::openDirBelow(root, sub, 0777, subDir, made));
            alg::Temporary temp;
            alg::File file;
            ASSERT_FALSE(alg::createTemporary(subDir, temp, file));
            const std::string name = "/in/d" + std::to_string(i) + "/b.vorlantexium";
            batch.finish(name, std::move(file), std::move(temp), "b");
            expected += name + "\n";
            if (i + 1 < count) {
                ASSERT_FALSE(scratch::exists(out + "/d" + std::to_string(i) + "/b")) << i;
            }
        }
    });
    // Moved to their names by the batch's own flush; listed by a later one.
    const std::string last = out + "/d" + std::to_string(count - 1) + "/b";
    for (int i = 0; i < 1000 && !scratch::exists(last); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(scratch::exists(last));
    EXPECT_EQ(jobrun::doneList(out), "");
    EXPECT_EQ(capture([&] { batch.flush(); }), std::nullopt);
    EXPECT_EQ(jobrun::doneList(out), expected);
}

// Files moved to their final names are listed only after a later flush has
// taken the names to the disk: the next batch's, or when none follows within
// the longest wait, one of the names alone. Either way in the order finished.
TEST_F(DurableBatchTest, MovedFilesAreListedAfterTheFlushThatFollowsTheirMove) {
    const struct {
        const char* what;
        std::chrono::milliseconds maxWait;
        bool batchFollows;
    } cases[] = {
        {"with the next batch", std::chrono::hours(1), true},
        {"alone when no batch follows", std::chrono::milliseconds(20), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(out);
        scratch::makeDir(out);
        // Two descriptors to a batch: a temporary and its directory fill one.
        alg::DurableBatch batch(out, c.maxWait, 2 * alg::DurableBatch::OPEN_BATCHES);
        ASSERT_EQ(batch.maxFiles(), 2u);
        alg::Temporary temp;
        capture([&] {
            alg::File plain = temporary(temp, "plain", alg::TempKind::Any);
            batch.finish("/in/b.vorlantexium", std::move(plain), temp, "b");
        });
        for (int i = 0; i < 1000 && !scratch::exists(out + "/b"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(scratch::readFile(out + "/b"), "plain");
        std::string expected = "/in/b.vorlantexium\n";
        if (c.batchFollows) {
            EXPECT_EQ(jobrun::doneList(out), "");
            capture([&] {
                batch.finish("/in/c", written(out + "/c.vorlantexium"));
                batch.finish("/in/d", written(out + "/d.vorlantexium"));
            });
            expected += "/in/c\n/in/d\n";
        }
        EXPECT_EQ(listOnceItHolds(expected, batch), expected);
    }
}

// Made before its output directory, the batch cannot watch that directory's
// file system as a whole: each file is then asked for its own write-back
// errors, and the batch is flushed and listed all the same.
TEST_F(DurableBatchTest, ABatchMadeBeforeItsOutputStillFlushesAndLists) {
    std::filesystem::remove_all(out);
    alg::DurableBatch batch(out, std::chrono::hours(1));
    scratch::makeDir(out);
    alg::Temporary temp;
    const auto text = capture([&] {
        batch.keep(written(out + "/a.vorlantexium"));
        batch.finish("/in/a", written(out + "/a.vorlantexium.0"));
        alg::File plain = temporary(temp, "plain", alg::TempKind::Any);
        batch.finish("/in/b.vorlantexium", std::move(plain), temp, "b");
        batch.flush();
    });
    EXPECT_EQ(text, std::nullopt);
    EXPECT_EQ(jobrun::doneList(out), "/in/a\n/in/b.vorlantexium\n");
    EXPECT_EQ(scratch::readFile(out + "/b"), "plain");
}

TEST_F(DurableBatchTest, ABatchThatWaitedLongEnoughFlushesAtTheNextFile) {
    alg::DurableBatch batch(out, std::chrono::milliseconds(1));
    capture([&] {
        batch.keep(written(out + "/a.vorlantexium"));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Parts of a set that is not finished are made durable, but list nothing.
        batch.flushIfDue();
    });
    capture([&] {
        batch.finish("/in/a", written(out + "/a.vorlantexium.0"));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        batch.flushIfDue();
    });
    EXPECT_EQ(listOnceItHolds("/in/a\n", batch), "/in/a\n");
}

TEST_F(DurableBatchTest, AnAbortElsewhereStillListsWhatWasFinished) {
    capture([&] {
        alg::DurableBatch batch(out);
        batch.finish("/in/a", written(out + "/a"));
        alg::showErrorStr("a later file failed");
    });
    EXPECT_EQ(jobrun::doneList(out), "/in/a\n");
}

// The batch goes away while an abort unwinds; a log that fails then must not
// end the process, and what reached the list stays listed.
TEST_F(DurableBatchTest, ALogThatFailsWhileAnAbortUnwindsLeavesTheProcessRunning) {
    const std::string logDir = dir.path("logs");
    scratch::makeDir(logDir);
    loggo::Ini(loggo::Config{loggo::LEVEL_DEBUG, "vorl", 2, logDir});
    const auto text = capture([&] {
        alg::DurableBatch batch(out, std::chrono::hours(1));
        batch.finish("/in/a", written(out + "/a"));
        std::filesystem::remove_all(logDir);
        throw alg::Abort("a later file failed");
    });
    EXPECT_EQ(text, "a later file failed");
    EXPECT_EQ(jobrun::doneList(out), "/in/a\n");
}

TEST_F(DurableBatchTest, AFailedFlushAbortsAndListsNothingOfItsBatch) {
    const std::string target = out + "/b";
    for (const auto& kind : TEMP_KINDS) {
        SCOPED_TRACE(kind.name);
        std::filesystem::remove_all(out);
        scratch::makeDir(out);
        alg::Temporary temp;
        const auto text = capture([&] {
            alg::DurableBatch batch(out);
            batch.finish("/in/a", written(out + "/a"));
            alg::File plain = temporary(temp, "new", kind.kind);
            batch.finish("/in/b.vorlantexium", std::move(plain), temp, "b");
            // Appears while the file waits; it is never replaced.
            scratch::writeFile(target, "theirs");
            batch.flush();
        });
        EXPECT_EQ(text, temp.name.empty()
                            ? "link " + target + ": File exists"
                            : "rename " + out + "/" + temp.name + " " + target + ": File exists");
        EXPECT_EQ(scratch::messages(echoed, "ERROR"), std::vector<std::string>{*text});
        // Not even the batch's sound file, nor a retry when the batch goes away.
        EXPECT_EQ(jobrun::doneList(out), "");
        EXPECT_EQ(scratch::readFile(target), "theirs");
    }
}

// A large batch is moved by several threads at once: each file still gets
// its own name and content, every one is listed in the order finished, and
// of several failed moves the first file's is the one the run reports.
TEST_F(DurableBatchTest, ALargeBatchIsMovedWholeAndItsFirstFailureIsTheOneReported) {
    constexpr std::size_t COUNT = 520;
    const struct {
        const char* name;
        std::vector<std::size_t> taken;  // files whose names are someone else's already
    } cases[] = {
        {"every file moved", {}},
        {"failures far apart: the lowest file's is reported", {COUNT - 1, 300, 301}},
        {"the very first fails", {0, COUNT / 2}},
    };
    const auto target = [](std::size_t i) { return "p" + std::to_string(i); };
    for (const auto& kind : TEMP_KINDS) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
            std::filesystem::remove_all(out);
            scratch::makeDir(out);
            for (std::size_t i : c.taken) scratch::writeFile(out + "/" + target(i), "theirs");
            std::vector<alg::Temporary> temps(COUNT);
            std::string expected;
            const auto text = capture([&] {
                alg::DurableBatch batch(out, std::chrono::hours(1), 2 * COUNT * 8);
                ASSERT_GE(batch.maxFiles(), COUNT + 1);
                for (std::size_t i = 0; i < COUNT; ++i) {
                    alg::File plain = temporary(temps[i], "plain " + std::to_string(i), kind.kind);
                    const std::string name = "/in/" + target(i) + ".vorlantexium";
                    batch.finish(name, std::move(plain), temps[i], target(i));
                    expected += name + "\n";
                }
                batch.flush();
            });
            if (c.taken.empty()) {
                EXPECT_EQ(text, std::nullopt);
                EXPECT_EQ(jobrun::doneList(out), expected);
            } else {
                const std::size_t first = *std::min_element(c.taken.begin(), c.taken.end());
                const std::string path = out + "/" + target(first);
                EXPECT_EQ(text, temps[first].name.empty()
                                    ? "link " + path + ": File exists"
                                    : "rename " + out + "/" + temps[first].name + " " + path +
                                          ": File exists");
                EXPECT_EQ(jobrun::doneList(out), "");
            }
            for (std::size_t i = 0; i < COUNT; ++i) {
                const bool taken = std::find(c.taken.begin(), c.taken.end(), i) != c.taken.end();
                const std::string path = out + "/" + target(i);
                if (taken) {
                    EXPECT_EQ(scratch::readFile(path), "theirs") << i;
                } else if (c.taken.empty()) {
                    EXPECT_EQ(scratch::readFile(path), "plain " + std::to_string(i)) << i;
                }
            }
        }
    }
}

TEST_F(DurableBatchTest, AFailedFlushOnItsThreadAbortsTheNextCallAndListsNothingMore) {
    const std::string target = out + "/b";
    scratch::writeFile(target, "theirs");
    alg::Temporary temp;
    const auto text = capture([&] {
        alg::DurableBatch batch(out, std::chrono::milliseconds(0));
        // Handed over at once; its move fails on the flusher's thread.
        alg::File plain = temporary(temp, "new", alg::TempKind::Any);
        batch.finish("/in/b.vorlantexium", std::move(plain), temp, "b");
        batch.keep(written(out + "/c.vorlantexium"));
        batch.finish("/in/c", written(out + "/c.vorlantexium.0"));
        batch.flush();
    });
    EXPECT_EQ(text, (temp.name.empty() ? "link " : "rename " + out + "/" + temp.name + " ") +
                        target + ": File exists");
    EXPECT_EQ(jobrun::doneList(out), "");
    EXPECT_EQ(scratch::readFile(target), "theirs");
}

// What fails on the flusher's thread reaches the run with its own text: an
// error the flush answered, and an abort it threw, here the log's own.
TEST_F(DurableBatchTest, AFailureOnTheFlushersThreadAbortsWithItsOwnText) {
    const std::string logDir = dir.path("logs");
    scratch::makeDir(logDir);
    loggo::Ini(loggo::Config{loggo::LEVEL_DEBUG, "vorl", 2, logDir});
    struct Case {
        const char* what;
        void (*arrange)(const std::string& out, const std::string& logDir);
        std::string start;  // of the abort's text
        std::string end;
    };
    const std::vector<Case> cases = {
        {"the done list cannot be opened",
         [](const std::string& output, const std::string&) {
             scratch::makeDir(output + "/vorlantexiumDONE");
         },
         "open " + out + "/vorlantexiumDONE", ": Is a directory"},
        {"the log cannot be written",
         [](const std::string&, const std::string& logs) { std::filesystem::remove_all(logs); },
         "open " + logDir + "/vorl_", ": No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange(out, logDir);
        const auto text = capture([&] {
            alg::DurableBatch batch(out, std::chrono::milliseconds(0));
            batch.finish("/in/a", written(out + "/a"));  // handed over at once
            batch.flush();
        });
        ASSERT_TRUE(text);
        EXPECT_TRUE(text->starts_with(c.start)) << *text;
        EXPECT_TRUE(text->ends_with(c.end)) << *text;
        std::filesystem::remove_all(out);
        scratch::makeDir(out);
        std::filesystem::create_directories(logDir);
    }
}

// A sealed file that carries its source's time is passed over by the next
// seal: it takes that time only once its line is on disk, never from a batch
// whose flush failed.
TEST_F(DurableBatchTest, ASealedFileTakesItsTimeOnlyAfterItsLine) {
    const struct timespec sourceTime { 1000000000, 123456789 };
    const auto carriesSourceTime = [&] {
        struct stat st {};
        EXPECT_EQ(::stat((out + "/a.vorlantexium").c_str(), &st), 0);
        return st.st_mtim.tv_sec == sourceTime.tv_sec && st.st_mtim.tv_nsec == sourceTime.tv_nsec;
    };
    for (const bool listable : {true, false}) {
        SCOPED_TRACE(listable ? "the line is written" : "the done list cannot be written");
        std::filesystem::remove_all(out);
        scratch::makeDir(out);
        if (!listable) scratch::makeDir(out + "/vorlantexiumDONE");
        alg::DirHandle root;
        ASSERT_FALSE(alg::openOutputRoot(out, root));
        const auto text = capture([&] {
            alg::DurableBatch batch(out, std::chrono::hours(1));
            batch.keep(written(out + "/a.vorlantexium"));
            batch.finish("/in/a", written(out + "/a.vorlantexium.0"), {}, {}, std::nullopt,
                         alg::SealedTime{root, "a.vorlantexium", sourceTime});
            EXPECT_FALSE(carriesSourceTime()) << "before its flush";
            batch.flush();
        });
        EXPECT_EQ(text.has_value(), !listable) << text.value_or("");
        EXPECT_EQ(carriesSourceTime(), listable);
        if (listable) {
            EXPECT_EQ(jobrun::doneList(out), "/in/a\n");
        }
    }
}

}  // namespace

namespace {

// Before 5.8 syncfs returns no write-back error of the files it flushed:
// there each file must be asked through its own descriptor.
TEST(SyncfsErrors, OnlyKernelsFromFiveEightOnAreTrustedToReportWriteBackErrors) {
    const struct {
        const char* release;
        bool trusted;
    } cases[] = {
        {"4.19.0-27-amd64", false},
        {"5.7.19", false},
        {"4.100.3", false},
        {"5.8.0", true},
        {"5.10.0-28-amd64", true},
        {"6.1.0-18-amd64", true},
        {"7.3.0-fc-v793", true},
        {"10.0", true},
        {"5", false},
        {"", false},
        {"linux", false},
        {"5.x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(alg::syncfsReportsWriteErrors(c.release), c.trusted) << c.release;
    }
}

}  // namespace
