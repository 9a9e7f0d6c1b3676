// The dry run and the run on the same trees: the same fate for every file the
// run reaches, and the same stop in the same words.
#include "alg/decide.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "alg/path.h"
#include "alg/plan.h"
#include "alg/syserror.h"
#include "jobrun.h"

namespace {

using alg::Outcome;
using jobrun::MiB;

// What the run's log says became of each file it was handed: a start line
// without an end line is the file it stopped at. A start line within a file
// names a member as the run switches to it.
std::map<std::string, std::optional<Outcome>> runFates(const jobrun::Job& job, bool doen) {
    // The word picks the direction whose lines are read. No prefix in ends begins another one,
    // since the colon or the next word tells them apart, so at most one outcome fits a message and
    // the order of the list does not matter.
    const std::string word = doen ? "vorl" : "back";
    const std::string start = "start " + word + " : ";
    const std::vector<std::pair<std::string, Outcome>> ends = {
        {"end " + word + " : ", Outcome::Handled},
        {"end " + word + " skip done : ", Outcome::Done},
        {"end " + word + " skip split: ", Outcome::PartFile},
        {"end " + word + " skip not regular: ", Outcome::NotRegular},
        {"end " + word + " skip unchanged: ", Outcome::Unchanged},
        {"end " + word + " skip link to directory: ", Outcome::LinkToDir},
        {"end " + word + " skip link: ", Outcome::LinkToFile},
        {"end " + word + " skip dangling link: ", Outcome::DanglingLink},
        {"end " + word + " link: ", Outcome::Handled},
    };
    std::map<std::string, std::optional<Outcome>> fates;
    // True between a file's first start line and its end line. Start lines met in that span are
    // ignored; otherwise a member would enter the map as a file the run had stopped at.
    bool within = false;
    for (const std::string& message : job.info()) {
        if (message.starts_with(start)) {
            if (!within) fates.emplace(message.substr(start.size()), std::nullopt);
            within = true;
            continue;
        }
        for (const auto& [prefix, outcome] : ends) {
            if (!message.starts_with(prefix)) continue;
            // "n/t PATH"
            const std::string rest = message.substr(prefix.size());
            // The path starts after the first space, so spaces within it survive: "2/5 /in/a
            // b.txt" gives /in/a b.txt. Indexing the map also adds a file whose end line had no
            // start line before it.
            fates[rest.substr(rest.find(' ') + 1)] = outcome;
            within = false;
        }
    }
    return fates;
}

// A regular file that every open refuses, root's included: its path is longer
// than the system takes, while its directory's is not.
class TooLongPath {
  public:
    // Each round adds 251 characters, a slash and a name of 250, until the directory plus the
    // file's name reaches PATH_MAX. With PATH_MAX at 4096 and a base of 30 characters, 16 rounds
    // give a directory path of 4046, which still opens, and a file path of 4297, which does not.
    explicit TooLongPath(const std::string& base) : dir_(base) {
        const std::string name(250, 'd');
        while (dir_.size() + name_.size() + 1 < PATH_MAX) {
            dir_ += "/" + name;
            scratch::makeDir(dir_);
        }
        const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
        // The name is resolved from the open directory, so only its own 250 characters count and
        // the file can be made although its full path is refused. The destructor removes it in the
        // same way.
        const int file = ::openat(fd, name_.c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0 || file < 0 || ::write(file, "x", 1) != 1) throw std::runtime_error("openat");
        ::close(file);
        ::close(fd);
    }
    ~TooLongPath() {
        const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd >= 0) {
            ::unlinkat(fd, name_.c_str(), 0);
            ::close(fd);
        }
    }
    TooLongPath(const TooLongPath&) = delete;
    TooLongPath& operator=(const TooLongPath&) = delete;

    std::string path() const { return dir_ + "/" + name_; }

  private:
    std::string dir_;
    const std::string name_ = std::string(250, 'f');
};

// The trees of one case, in a directory of their own.
struct Trees {
    // Must stay first: the paths below are initialised from it, and since members are destroyed in
    // reverse, tooLong can still reach its directory before dir's destructor runs.
    scratch::Dir dir;
    std::string src = dir.path("src");  // the plain tree an open's input is sealed from
    std::string in = dir.path("in");
    std::string out = dir.path("out");
    std::unique_ptr<TooLongPath> tooLong;
};

// One row of the table. Trailing fields left out of a row take the defaults given here, so a row
// that names no fate expects Handled and one that names no link policy follows links.
struct Case {
    std::string name;
    bool doen;
    // Changes the trees: for a seal, in (plain) and out; for an open, in (sealed) and out.
    std::function<void(Trees&)> make;
    // The text both stop with, IN, OUT and TOOLONG standing for paths, and
    // "LINK path" for the refusal of a link there.
    std::string stop;
    std::string file;  // the file whose fate the case is about, relative to in
    Outcome fate = Outcome::Handled;
    bool notAsRoot = false;  // permission bits do not stop root
    alg::LinkPolicy links = alg::LinkPolicy::Follow;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << (c.doen ? "seal: " : "open: ") << c.name;
}

void plainTree(const std::string& root) {
    scratch::makeDir(root);
    scratch::makeDir(root + "/sub");
    scratch::writeFile(root + "/a.txt", "plain");
    // At the 1 MiB cut the cases use, 2.5 MiB makes a set of several files, which gives them parts
    // .0 and .1 to disturb.
    scratch::writeFile(root + "/sub/b.bin", jobrun::randomBytes(5 * MiB / 2, 1));
    scratch::writeFile(root + "/empty", "");
}

// Plans the case, runs it, and holds the two side by side.
void expectAgreement(const Case& c) {
    SCOPED_TRACE(c.name);
    Trees t;
    plainTree(c.doen ? t.in : t.src);
    if (!c.doen) {
        ASSERT_TRUE(jobrun::sealTree(t.src, t.in, MiB).ok());
    }
    // Runs after the sealing, so that a case for an open changes the sealed tree and not its
    // source. t.in and t.out are read only afterwards, because a case may point them elsewhere.
    c.make(t);

    std::vector<alg::PlanRecord> records;
    alg::RunChoices choices;
    choices.links = c.links;
    // Planned before the run, which writes to out: a plan made afterwards would judge what the run
    // left there. The cut and the link policy must match those given to the job below, or the two
    // would answer different questions.
    const alg::PlanSummary plan = alg::planRun(
        t.in, t.out, c.doen, MiB, [&](const alg::PlanRecord& r) { records.push_back(r); }, choices);
    const jobrun::Job job(t.in, t.out, c.doen, "secret", MiB, 0,
                          [&](alg::RunSetup& setup) { setup.choices.links = c.links; });
    const auto fates = runFates(job, c.doen);

    std::string stop = jobrun::expand(
        c.stop, {{"TOOLONG", t.tooLong ? t.tooLong->path() : ""}, {"IN", t.in}, {"OUT", t.out}});
    if (stop.starts_with("LINK ")) stop = alg::linkRefusal(stop.substr(5)).message();
    EXPECT_EQ(plan.stopText, stop);
    EXPECT_EQ(job.abortText.value_or(""), stop);

    // Turns true at the record where the plan foresees the stop, or at once if the stop comes
    // before the first file. From then on the log must hold nothing of the records that follow, so
    // the walk relies on plan and run taking the files in the same order.
    bool stopped = plan.stopsBeforeFiles;
    bool found = false;
    for (const alg::PlanRecord& record : records) {
        // A directory is recorded after the files, handed to no worker.
        if (record.kind == alg::EntryKind::Dir) continue;
        const auto fate = fates.find(t.in + "/" + record.path);
        // Checked ahead of the stop, so a case can state the fate of a file the run never takes
        // up: with an OUTPUT that is a file, a.txt is still planned as Handled.
        if (record.path == c.file) {
            found = true;
            EXPECT_EQ(record.outcome, c.fate);
        }
        if (stopped || alg::passedOverByName(c.doen, alg::baseName(record.path))) {
            EXPECT_EQ(fate, fates.end()) << "the run took up " << record.path;
            continue;
        }
        ASSERT_NE(fate, fates.end()) << "the run never reached " << record.path;
        // The file with the problem is the one at which the run stops. It must have a start line
        // and no end line, hence a fate that is present but empty.
        if (!record.problem.empty()) {
            EXPECT_EQ(fate->second, std::nullopt) << "the run went past " << record.path;
            stopped = true;
            continue;
        }
        EXPECT_EQ(fate->second, record.outcome) << record.path;
    }
    EXPECT_TRUE(found || c.file.empty()) << c.file;
    // A stopped run may have gone through only part of the tree, so the counts are compared only
    // when both reach the end.
    if (stop.empty()) {
        EXPECT_EQ(job.tally.files, plan.tally.files);
        EXPECT_EQ(job.tally.bytes, plan.tally.bytes);
        EXPECT_EQ(job.tally.links, plan.tally.links);
        EXPECT_EQ(job.tally.dirs, plan.tally.dirs);
    }
}

void occupy(const std::string& out, const std::string& path, bool asDirectory) {
    scratch::makeDir(out);
    if (alg::dirName(path) != ".")
        std::filesystem::create_directories(out + "/" + alg::dirName(path));
    if (asDirectory) {
        scratch::makeDir(out + "/" + path);
    } else {
        // Ten bytes against the five of a.txt: the lengths differ, so the plan can foresee the
        // clash without comparing contents.
        scratch::writeFile(out + "/" + path, "in the way");
    }
}

// Fine as a plain name but not once sealed: 245 bytes and the 13 of .vorlantexium make 258, over
// the usual 255 for one name, while 242 just fit. It is defined ahead of CASES, whose
// initialisation reads it.
const std::string LONG_NAME(245, 'n');

// Names have to stay distinct within a direction, since caseName turns them into test names. The
// same name may serve once for a seal and once for an open, as "an OUTPUT that is a file" does.
const std::vector<Case> CASES = {
    {"a plain tree with the tool's own files", true,
     [](Trees& t) {
         scratch::writeFile(t.in + "/x.bin.vorlantexium.0", "part");
         scratch::writeFile(t.in + "/old.vorlantexium", "sealed");
         scratch::writeFile(t.in + "/vorlantexiumTMP", "state");
         ASSERT_EQ(::mkfifo((t.in + "/fifo").c_str(), 0600), 0);
     },
     "", "x.bin.vorlantexium.0", Outcome::PartFile},
    {"a file in the done list", true,
     [](Trees& t) {
         scratch::makeDir(t.out);
         scratch::writeFile(t.out + "/vorlantexiumDONE", t.in + "/a.txt\n");
     },
     "", "a.txt", Outcome::Done},
    {"a done list that is a FIFO", true,
     [](Trees& t) {
         scratch::makeDir(t.out);
         // Opening a FIFO for reading normally waits for a writer, so a list read without a look
         // at its type would hang the test instead of failing it.
         ASSERT_EQ(::mkfifo((t.out + "/vorlantexiumDONE").c_str(), 0600), 0);
     },
     "done list OUT/vorlantexiumDONE is not a regular file", "a.txt"},
    {"a done list that is a link", false,
     [](Trees& t) {
         scratch::makeDir(t.out);
         // The target does not exist, so an ordinary creating open would follow the link and make
         // the file outside OUTPUT.
         scratch::makeLink(t.dir.path("elsewhere"), t.out + "/vorlantexiumDONE");
     },
     "OUT/vorlantexiumDONE is a symbolic link: not writing through it", "a.txt.vorlantexium"},
    {"a dangling link, a link loop and a link to a directory", true,
     [](Trees& t) {
         scratch::makeLink(t.in + "/nowhere", t.in + "/dangling");
         scratch::makeLink(t.in + "/loop", t.in + "/loop");
         scratch::makeLink(t.in + "/sub", t.in + "/dirlink");
     },
     "", "dangling", Outcome::DanglingLink},
    {"a link to a directory, followed", true,
     [](Trees& t) { scratch::makeLink(t.in + "/sub", t.in + "/dirlink"); }, "", "dirlink",
     Outcome::LinkToDir},
    {"links kept", true,
     [](Trees& t) {
         scratch::makeLink("nowhere", t.in + "/dangling");
         scratch::makeLink("sub", t.in + "/dirlink");
         scratch::makeLink(t.in + "/a.txt", t.in + "/filelink");
     },
     "", "dirlink", Outcome::Handled, false, alg::LinkPolicy::Keep},
    {"links skipped, each by its kind", true,
     [](Trees& t) {
         scratch::makeLink("nowhere", t.in + "/dangling");
         scratch::makeLink("sub", t.in + "/dirlink");
         scratch::makeLink(t.in + "/a.txt", t.in + "/filelink");
     },
     "", "filelink", Outcome::LinkToFile, false, alg::LinkPolicy::Skip},
    {"a name too long for its set", true,
     [](Trees& t) { scratch::writeFile(t.in + "/sub/" + LONG_NAME, "x"); },
     "file name too long to seal: IN/sub/" + LONG_NAME +
         " (245 bytes; the names of its set leave room for 242)",
     "sub/" + LONG_NAME},
    {"a sealed name taken by a directory in OUTPUT", true,
     [](Trees& t) { occupy(t.out, "a.txt.vorlantexium", true); },
     "open OUT/a.txt.vorlantexium: Is a directory", "a.txt"},
    {"a part's name taken by a directory in OUTPUT", true,
     [](Trees& t) { occupy(t.out, "sub/b.bin.vorlantexium.1", true); },
     "open OUT/sub/b.bin.vorlantexium.1: Is a directory", "sub/b.bin"},
    {"an output directory's name taken by a file", true,
     [](Trees& t) { occupy(t.out, "sub", false); }, "mkdir OUT/sub: Not a directory", "sub/b.bin"},
    {"a file that cannot be opened", true,
     [](Trees& t) { t.tooLong = std::make_unique<TooLongPath>(t.in + "/sub"); },
     "open TOOLONG: File name too long", ""},
    {"an OUTPUT that is a file", true, [](Trees& t) { scratch::writeFile(t.out, "file"); },
     "mkdir OUT: Not a directory", "a.txt"},
    {"a sealed tree", false, [](Trees&) {}, "", "sub/b.bin.vorlantexium"},
    {"an OUTPUT that is a file", false, [](Trees& t) { scratch::writeFile(t.out, "file"); },
     "mkdir OUT: Not a directory", "a.txt.vorlantexium"},
    {"links in a sealed tree", false,
     [](Trees& t) {
         scratch::makeLink(t.in + "/nowhere", t.in + "/dangling.vorlantexium");
         scratch::makeLink(t.in + "/loop.vorlantexium", t.in + "/loop.vorlantexium");
         scratch::makeLink(t.in + "/sub", t.in + "/dir.vorlantexium");
     },
     "", "dangling.vorlantexium", Outcome::NotRegular},
    {"a set with a part missing", false,
     [](Trees& t) { ::unlink((t.in + "/sub/b.bin.vorlantexium.0").c_str()); },
     "missing part IN/sub/b.bin.vorlantexium.0", ""},
    {"a part that is no regular file", false,
     [](Trees& t) {
         // The part has to go first, since mkfifo does not replace an existing name.
         const std::string part = t.in + "/sub/b.bin.vorlantexium.0";
         ::unlink(part.c_str());
         ASSERT_EQ(::mkfifo(part.c_str(), 0600), 0);
     },
     "part is not a regular file IN/sub/b.bin.vorlantexium.0", "sub/b.bin.vorlantexium"},
    {"OUTPUT holds another a.txt", false, [](Trees& t) { occupy(t.out, "a.txt", false); },
     "open OUT/a.txt: File exists", "a.txt.vorlantexium"},
    {"OUTPUT holds a directory at a.txt", false, [](Trees& t) { occupy(t.out, "a.txt", true); },
     "open OUT/a.txt: File exists", "a.txt.vorlantexium"},
    {"OUTPUT holds the same a.txt", false,
     [](Trees& t) {
         scratch::makeDir(t.out);
         // The very bytes the open would write, so here neither side stops, unlike in the two
         // cases before.
         scratch::writeFile(t.out + "/a.txt", "plain");
     },
     "", "a.txt.vorlantexium"},
    {"an output directory's name taken by a file", false,
     [](Trees& t) { occupy(t.out, "sub", false); }, "mkdir OUT/sub: Not a directory",
     "sub/b.bin.vorlantexium"},
    {"a file without read permission", true,
     [](Trees& t) { ASSERT_EQ(::chmod((t.in + "/a.txt").c_str(), 0), 0); },
     "open IN/a.txt: Permission denied", "a.txt", Outcome::Handled, true},
    {"an OUTPUT without write permission", true,
     [](Trees& t) {
         scratch::makeDir(t.out);
         ASSERT_EQ(::chmod(t.out.c_str(), 0555), 0);
     },
     "open OUT/vorlantexiumLOCK: Permission denied", "a.txt", Outcome::Handled, true},
    {"an OUTPUT to make in a directory without write permission", false,
     [](Trees& t) {
         const std::string locked = t.dir.path("locked");
         scratch::makeDir(locked);
         ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
         // Nothing exists at the new path, so the run has to make it and fails in locked. OUT in
         // the expected text follows along, being filled in from t.out after this has run.
         t.out = locked + "/out";
     },
     "mkdir OUT: Permission denied", "a.txt.vorlantexium", Outcome::Handled, true},
};

class Agreement : public ::testing::TestWithParam<Case> {};

TEST_P(Agreement, PlanAndRunAgreeOnEveryFateAndOnTheStop) {
    if (GetParam().notAsRoot && ::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    expectAgreement(GetParam());
}

// "a sealed tree" as OpenASealedTree.
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = info.param.doen ? "Seal" : "Open";
    bool upper = true;
    for (const char c : info.param.name) {
        // Anything but a letter or digit is dropped, as it has no place in a test name, and
        // capitalises what comes next: "links skipped, each by its kind" becomes
        // SealLinksSkippedEachByItsKind. The cast matters because isalnum is undefined for a
        // negative char.
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Trees, Agreement, ::testing::ValuesIn(CASES), caseName);

// The expected texts stand paths in for words; a temporary directory's random
// name may hold one of the words ("/tmp/vorl-test-QINTGT"), which must stay.
TEST(ExpectedText, APathPutInForAWordIsNotSearchedAgain) {
    EXPECT_EQ(jobrun::expand("open TOOLONG and IN/x",
                             {{"TOOLONG", "/tmp/t-QINTGT/long"}, {"IN", "/tmp/t-QINTGT/in"}}),
              "open /tmp/t-QINTGT/long and /tmp/t-QINTGT/in/x");
    // One word may begin another: %crlf must become R as a whole, not C followed by rlf, although
    // %c comes first in the list.
    EXPECT_EQ(jobrun::expand("%c and %crlf", {{"%c", "C"}, {"%crlf", "R"}}), "C and R");
}

// What the dry run cannot know: whether a file of the right length at an
// open's output holds the same bytes takes the password to tell.
TEST(DryRun, AnOpenOutputOfTheSameLengthIsComparedOnlyByTheRun) {
    Trees t;
    plainTree(t.src);
    ASSERT_TRUE(jobrun::sealTree(t.src, t.in, MiB).ok());
    scratch::makeDir(t.out);
    // Five bytes, like the "plain" that a.txt was sealed from, but different ones, so the length
    // gives no hint of the clash.
    scratch::writeFile(t.out + "/a.txt", "PLAIN");

    const alg::PlanSummary plan = alg::planRun(t.in, t.out, false, MiB, [](const auto&) {});
    EXPECT_EQ(plan.stop, "");
    const jobrun::Job job = jobrun::openTree(t.in, t.out);
    EXPECT_EQ(job.abortText, "open " + t.out + "/a.txt: File exists");
    EXPECT_EQ(scratch::readFile(t.out + "/a.txt"), "PLAIN");
}

}  // namespace
