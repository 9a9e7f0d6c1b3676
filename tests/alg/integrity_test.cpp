// Integrity records: the record file's reader, and opens that meet damage,
// old trees and resumed seals.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "alg/checkrecord.h"
#include "alg/hex.h"
#include "alg/integrity.h"
#include "cutsets.h"
#include "jobrun.h"
#include "support/damage.h"

namespace {

using jobrun::MiB;
using scratch::damageRecord;
using scratch::flipByte;
using scratch::swapFiles;
using scratch::swapRanges;
namespace fs = std::filesystem;

// Stands in for a MAC of 32 bytes as the record file writes it, 64 hex digits. A digit such as 'G'
// or 'g' gives text of the right length that must still be refused.
std::string mac(char digit) {
    return std::string(64, digit);
}

// The paths with a record, in byte order.
std::vector<std::string> recordPaths(const alg::RecordFile& file) {
    // Sorting makes the result independent of the order in which records iterates, so it can be
    // compared with a literal list.
    std::vector<std::string> paths;
    for (const auto& [path, record] : file.records) paths.emplace_back(path);
    std::sort(paths.begin(), paths.end());
    return paths;
}

// One text for the reader and what must come of it. A torn end is counted apart: the last line
// without its newline sets tornEnd and adds nothing to unreadLines.
struct ReaderCase {
    const char* name;
    std::string text;
    std::vector<std::string> paths;  // with a record, in any order
    std::int64_t unreadLines;
    // Block lines whose set line was not written yet are unread but not damage, since an append
    // cut short leaves just that.
    std::int64_t damagedLines;  // of those, the ones no kill leaves
    bool tornEnd;
};

constexpr alg::RecordFormat FORMATS[] = {alg::RecordFormat::One, alg::RecordFormat::Two};

std::string formatName(alg::RecordFormat format) {
    return "format " + std::to_string(static_cast<int>(format));
}

// Runs each text through three kinds of reader, which must agree: one that keeps whole records,
// one that keeps the names and one that keeps the entries. Damage to one record must not cost the
// reader another one further on.
TEST(RecordReader, KeepsWholeRecordsAndLosesOnlyWhatIsDamaged) {
    for (const alg::RecordFormat format : FORMATS) {
        SCOPED_TRACE(formatName(format));
        const std::string header(alg::recordsHeader(format));
        // A set of 5 bytes in one block: a "b" line with path, first block number and MAC, then
        // the "s" line with path, length, block count and MAC. The set line comes last and
        // completes the record.
        const std::string a =
            "b a.vorlantexium 1 " + mac('1') + "\ns a.vorlantexium 5 1 " + mac('2') + "\n";
        // A set of length 0 has no blocks and so no "b" line; its set line alone is a whole
        // record.
        const std::string empty = "s e.vorlantexium 0 0 " + mac('3') + "\n";
        // The counts follow from the lines. The first 20 characters of empty end after "0 0" with
        // no newline, so that end is torn and nothing is unread. A set line naming b after a block
        // line of a leaves two lines unread, of which one is damage. Without a header the reader
        // knows, each line counts as damage: a damaged header and the two lines of a give 3, and a
        // alone gives 2.
        const std::vector<ReaderCase> cases = {
            {"whole", header + a + empty, {"a.vorlantexium", "e.vorlantexium"}, 0, 0, false},
            {"torn last line", header + a + empty.substr(0, 20), {"a.vorlantexium"}, 0, 0, true},
            {"block lines without their set line",
             header + a.substr(0, a.find('\n') + 1) + empty,
             {"e.vorlantexium"},
             1,
             0,
             false},
            {"a line ended after a torn one",
             header + a.substr(0, 30) + "\n" + empty,
             {"e.vorlantexium"},
             1,
             1,
             false},
            {"block count against the length",
             header + "s x.vorlantexium 5 0 " + mac('4') + "\n",
             {},
             1,
             1,
             false},
            {"a set line for other block lines",
             header + "b a.vorlantexium 1 " + mac('1') + "\ns b.vorlantexium 5 1 " + mac('2') +
                 "\n",
             {},
             2,
             1,
             false},
            {"block lines out of order",
             header + "b a.vorlantexium 2 " + mac('1') + "\ns a.vorlantexium 5 1 " + mac('2') +
                 "\n",
             {},
             2,
             2,
             false},
            {"a MAC of other digits",
             header + "s e.vorlantexium 0 0 " + mac('G') + "\n",
             {},
             1,
             1,
             false},
            {"damaged header", "vorlantexium records\n" + a, {}, 3, 3, false},
            {"the header of a format to come", "vorlantexium records 3\n" + a, {}, 3, 3, false},
            {"no header at all", a, {}, 2, 2, false},
            {"empty file", "", {}, 0, 0, false},
        };
        for (const ReaderCase& c : cases) {
            SCOPED_TRACE(c.name);
            // Fed in two pieces cut anywhere: the reader joins lines across them.
            for (std::size_t cut : {std::size_t{0}, c.text.size() / 2, c.text.size()}) {
                // A cut at 0 or at the full size makes one of the two pieces empty, which must
                // change nothing; the cut at half the size can fall inside a line. Each cut needs
                // a new reader, as finish() ends the one before.
                alg::RecordReader reader;
                reader.feed(std::string_view(c.text).substr(0, cut));
                reader.feed(std::string_view(c.text).substr(cut));
                const alg::RecordFile file = reader.finish();
                // recordPaths sorts, so a case has to list its paths in byte order to compare
                // equal.
                EXPECT_EQ(recordPaths(file), c.paths);
                EXPECT_EQ(file.unreadLines, c.unreadLines);
                EXPECT_EQ(file.damagedLines, c.damagedLines);
                EXPECT_EQ(file.tornEnd, c.tornEnd);
                // The format can be told only from a good header, so the cases with a damaged,
                // foreign or absent one leave it unchecked.
                if (c.text.starts_with(header)) {
                    EXPECT_EQ(file.format, format);
                }
                // A reader of the names alone keeps the same sets.
                alg::RecordReader names(alg::RecordsKept::Names);
                names.feed(std::string_view(c.text).substr(0, cut));
                names.feed(std::string_view(c.text).substr(cut));
                EXPECT_EQ(names.finishNames().sets, c.paths);
                // A reader of the entries alone reads every line alike and keeps no record.
                alg::RecordReader entries(alg::RecordsKept::Entries);
                entries.feed(std::string_view(c.text).substr(0, cut));
                entries.feed(std::string_view(c.text).substr(cut));
                const alg::RecordFile kept = entries.finish();
                EXPECT_TRUE(kept.records.empty());
                EXPECT_EQ(kept.unreadLines, c.unreadLines);
                EXPECT_EQ(kept.damagedLines, c.damagedLines);
                EXPECT_EQ(kept.tornEnd, c.tornEnd);
            }
        }
    }
}

// The names alone, as list reads them: which sets have a record and which
// links and directories are kept, the same as the whole file says.
TEST(RecordReader, NamesAloneSayWhatTheWholeFileSays) {
    const std::string header(alg::recordsHeader(alg::NEW_RECORD_FORMAT));
    alg::TreeEntry dir;
    dir.kind = alg::EntryKind::Dir;
    dir.mode = 0755;
    alg::TreeEntry link;
    link.kind = alg::EntryKind::Link;
    link.target = {1, 2, 3};
    const alg::TreeEntry owner;  // a file's owner
    const alg::IntegrityRecord one{1, {alg::Mac{1}}, alg::Mac{2}};
    // Both lines are for the same path x, so the order in which a case joins them decides what x
    // is in the end: the later readable line wins.
    const std::string dLine = alg::entryLine("x", dir);
    const std::string fLine = alg::entryLine("x", owner);
    // Worked cases: dropping the last 3 characters of fLine takes its newline and two more, so
    // with a new newline it is a whole but damaged line, and the directory before it stays. "%78"
    // is the escaped form of x, so that file line replaces the directory x although the two spell
    // the path differently. Putting "q" at offset 2 spoils the kind of the link's line, and the
    // link is not kept.
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> sets;
        std::vector<std::string> kept;
    } cases[] = {
        {"a directory and a link", header + dLine + alg::entryLine("l%", link), {}, {"l%", "x"}},
        {"a file's owner only", header + fLine, {}, {}},
        {"a directory that became a file", header + dLine + fLine, {}, {}},
        {"a file that became a directory", header + fLine + dLine, {}, {"x"}},
        {"a damaged file line after a directory",
         header + dLine + fLine.substr(0, fLine.size() - 3) + "\n",
         {},
         {"x"}},
        {"a path written escaped",
         header + dLine + "e f %78" + fLine.substr(fLine.find(' ', 4)),
         {},
         {}},
        {"a damaged link line", header + alg::entryLine("l", link).replace(2, 1, "q"), {}, {}},
        {"records sealed out of name order",
         header + alg::recordLines("b", one) + alg::recordLines("a", one) +
             alg::recordLines("b", one),
         {"a", "b"},
         {}},
        {"a block MAC of other digits",
         header + "b a 1 " + mac('g') + "\ns a 1 1 " + mac('2') + "\n" + alg::recordLines("c", one),
         {"c"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        alg::RecordReader whole;
        whole.feed(c.text);
        const alg::RecordFile file = whole.finish();
        // The entries must come out the same whether or not the records are kept beside them.
        alg::RecordReader entriesOnly(alg::RecordsKept::Entries);
        entriesOnly.feed(c.text);
        const alg::RecordFile entries = entriesOnly.finish();
        EXPECT_TRUE(entries.records.empty());
        // Equal sizes together with each path found below mean that the two hold the same paths,
        // with none extra on either side.
        ASSERT_EQ(entries.entries.size(), file.entries.size());
        for (const auto& [path, entry] : file.entries) {
            ASSERT_TRUE(entries.entries.contains(path)) << path;
            EXPECT_EQ(entries.entries.at(path).mac, entry.mac) << path;
        }
        alg::RecordReader reader(alg::RecordsKept::Names);
        reader.feed(c.text);
        const alg::RecordNames names = reader.finishNames();
        // Records appended as b, a, b give the names a, b: sorted, and each name once however
        // often its set was sealed.
        EXPECT_EQ(names.sets, c.sets);
        // Collected in the order kept iterates, which must be by path: the first case writes x
        // before "l%" and expects "l%" first.
        std::vector<std::string> kept;
        for (const auto& [path, entry] : names.kept) {
            kept.push_back(path);
            // Checked with ASSERT because the next lines look the path up in the whole file's
            // entries and need it to be there.
            ASSERT_TRUE(file.entries.contains(path));
            EXPECT_EQ(entry.kind, file.entries.at(path).kind);
            EXPECT_EQ(entry.mode, file.entries.at(path).mode);
            EXPECT_EQ(entry.target, file.entries.at(path).target);
        }
        EXPECT_EQ(kept, c.kept);
        for (const std::string& set : c.sets) EXPECT_TRUE(names.hasRecord(set));
        // No case holds a set named z, so a hasRecord that said yes to everything would be caught
        // here.
        EXPECT_FALSE(names.hasRecord("z"));
    }
}

TEST(RecordReader, ReadsBackWhatIsWrittenAndTheLastRecordOfAPathWins) {
    // The length is one byte short of a full last block, so the block count rounds up to exactly 3
    // * MACS_PER_LINE, and the MACs have to be spread over several block lines and joined again by
    // the reader.
    alg::IntegrityRecord big{3 * alg::MACS_PER_LINE * MiB - 1, {}, {}};
    for (std::size_t i = 0; i < 3 * alg::MACS_PER_LINE; ++i) {
        // The first two bytes hold the block's index, low byte first, so block 258 begins 2, 1. A
        // MAC that ended up at another place would then show in the comparison.
        big.blocks.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)});
    }
    big.setMac[0] = 9;
    // Holds what could break a line into wrong fields: a space, a newline, a percent sign followed
    // by two digits, and a byte that is not valid UTF-8.
    const std::string odd = "sub dir/new\nline %41 \xff.vorlantexium";
    const alg::IntegrityRecord first{1, {alg::Mac{1}}, alg::Mac{2}};
    const alg::IntegrityRecord second{2, {alg::Mac{3}}, alg::Mac{4}};

    alg::RecordReader reader;
    reader.feed(std::string(alg::recordsHeader(alg::NEW_RECORD_FORMAT)) +
                alg::recordLines("big", big) + alg::recordLines(odd, first) +
                alg::recordLines(odd, second));
    const alg::RecordFile file = reader.finish();
    // Three records were written but two of them share a path, so two remain; the length 2 and the
    // MAC 4 checked below are those of the later one.
    ASSERT_EQ(file.records.size(), 2u);
    EXPECT_EQ(file.unreadLines, 0);
    EXPECT_EQ(file.records.at("big").blocks, big.blocks);
    EXPECT_EQ(file.records.at("big").length, big.length);
    EXPECT_EQ(file.records.at(odd).length, 2);
    EXPECT_EQ(file.records.at(odd).setMac, alg::Mac{4});
    // One field per path, whatever bytes it holds; lines of a bounded length.
    for (const std::string& line : scratch::lines(alg::recordLines(odd, first))) {
        // Cuts out the field between the line's kind and the next space. The name's own "%41" must
        // be written "%2541", or reading it back would turn it into "A"; the slash is left as it
        // is.
        EXPECT_EQ(line.substr(2, line.find(' ', 2) - 2),
                  "sub%20dir/new%0aline%20%2541%20%ff.vorlantexium");
    }
    for (const std::string& line : scratch::lines(alg::recordLines("big", big))) {
        // A MAC is 64 digits, so 70 characters per MAC leave six each for separators and for the
        // kind, path and number at the line's start.
        EXPECT_LE(line.size(), 70 * alg::MACS_PER_LINE);
    }
}

// A kill in the middle of an append leaves a torn piece: the next append cuts
// it off, so the file holds no line that reads as damage. A file keeps the
// format its header names, whatever a writer would make a new one as.
TEST(RecordFileAppend, CutsOffATornPieceBeforeItsLinesAndKeepsItsFormat) {
    const alg::IntegrityRecord first{1, {alg::Mac{1}}, alg::Mac{2}};
    const alg::IntegrityRecord second{2, {alg::Mac{3}}, alg::Mac{4}};
    for (const alg::RecordFormat format : FORMATS) {
        SCOPED_TRACE(formatName(format));
        // The writer asks for the format the file does not have, so the result shows whether the
        // file's header or the writer decided.
        const alg::RecordFormat other =
            format == alg::RecordFormat::One ? alg::RecordFormat::Two : alg::RecordFormat::One;
        const std::string header(alg::recordsHeader(format));
        const std::string whole = header + alg::recordLines("a", first);
        // Nine characters of b's lines are "b b 1 " and three digits of the MAC: after the append
        // b must be gone while a and c are read. A header cut at 7 characters names no format, so
        // that file counts as new, just as if there were none.
        const struct {
            const char* name;
            std::optional<std::string> before;  // none: no file
            std::vector<std::string> paths;
            bool keepsFormat;  // else the file is begun afresh, as the writer's format
        } cases[] = {
            {"torn within a line",
             whole + alg::recordLines("b", first).substr(0, 9),
             {"a", "c"},
             true},
            {"torn within the header", header.substr(0, 7), {"c"}, false},
            {"whole", whole, {"a", "c"}, true},
            {"no file", std::nullopt, {"c"}, false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            scratch::Dir dir;
            if (c.before) scratch::writeFile(dir / alg::RECORDS_NAME, *c.before);
            // Starts as the other format, so that where the file's own format is expected, a call
            // that left the variable untouched would fail.
            alg::RecordFormat found = other;
            ASSERT_FALSE(alg::recordFormatOf(dir.path(), found));
            // With no usable header the answer is the default for new files, which need not be
            // what the append below is told to write.
            EXPECT_EQ(found, c.keepsFormat ? format : alg::NEW_RECORD_FORMAT);
            ASSERT_FALSE(alg::appendRecords(dir.path(), other, {{"c", second}}));
            alg::RecordReader reader;
            reader.feed(scratch::readFile(dir / alg::RECORDS_NAME));
            const alg::RecordFile file = reader.finish();
            EXPECT_EQ(recordPaths(file), c.paths);
            // Zero unread lines shows that the torn piece was cut off and not merely ended with a
            // newline, which would leave a damaged line in the middle of the file.
            EXPECT_EQ(file.unreadLines, 0);
            EXPECT_FALSE(file.badHeader);
            EXPECT_FALSE(file.tornEnd);
            EXPECT_EQ(file.format, c.keepsFormat ? format : other);
        }
    }
}

TEST(RecordMac, DocumentedExampleReadsAsWritten) {
    // A fixed check record with a fixed salt and cost makes the key derived from the password
    // reproducible, so that each value below can be compared with a literal.
    const std::string check =
        "version=2\npart-size=4000000000\nkdf=scrypt\nscrypt-n=32768\nscrypt-r=8\n"
        "scrypt-p=1\nsalt=000102030405060708090a0b0c0d0e0f\n"
        "verifier=ec7648fe8a59d96496b559862d34f5361d0253c8ccda3b576c2b458a4a2f3139\n";
    std::string why;
    const auto record = alg::parseCheckRecord(check, why);
    ASSERT_TRUE(record) << why;
    bool matches = false;
    alg::RecordKey key{};
    // Fills in both matches and key. The MACs further down are made with this key, so a failure
    // has to stop the test here.
    ASSERT_FALSE(alg::passwordMatches(*record, "abc", matches, key));
    ASSERT_TRUE(matches);
    EXPECT_EQ(alg::hexText(key),
              "cc6a099f063e3cbe9f7dc680b7ba8f5ab618d813ba43646966180840b09b059d");

    const std::vector<std::uint8_t> sealed = {0x42, 0x07, 0x37, 0xf3, 0xe9, 0x17};
    // The same key and the same sealed bytes give different block MACs in the two formats. The set
    // MAC takes in the block MACs and differs too, while the set without blocks below has one MAC
    // for both formats.
    const struct {
        alg::RecordFormat format;
        const char* blockMac;
        const char* setMac;
    } examples[] = {
        {alg::RecordFormat::One, "4e13012f99e3dcef7545bbccbf381dcd638e5d01e379c226d172cbf2aef1dd2f",
         "a27f8f383e727b8c89b0af0d14557f8b6afb7edb0160f6179c32efd6f04bbb3b"},
        {alg::RecordFormat::Two, "484b98ffb11f3a43c732d3cf366339ae8c91c19d7fc51fbf7c8e0f0330dacbfd",
         "578bc0c42dd9eefe4c6fe2381e15afbd84d3c7e067fff79fd73426a371ec9b9d"},
    };
    EXPECT_EQ(alg::hexText(alg::blockDigest(sealed)),
              "611647b7c027ecd8e1cfae4b4391fa64b12e6dafce71b682bc53a11ac7261ac9");
    // Fed in pieces, block after block through one context, the same digest.
    alg::BlockHash hash;
    // The second round checks that finish() leaves the context as good as new; a rest of the first
    // block in it would change the digest.
    for (int block = 0; block < 2; ++block) {
        hash.add(std::span(sealed).first(2));
        hash.add(std::span(sealed).subspan(2));
        EXPECT_EQ(hash.finish(), alg::blockDigest(sealed));
    }
    for (const auto& example : examples) {
        SCOPED_TRACE(formatName(example.format));
        const alg::RecordMac mac(key, example.format);
        // Block numbers begin at 1. The block MACs have to be in place before the set MAC is made,
        // as that is computed from them, hence the assignment on the next line.
        alg::IntegrityRecord a{6, {mac.block("a.txt.vorlantexium", 1, sealed)}, {}};
        a.setMac = mac.set("a.txt.vorlantexium", 6, a.blocks);
        const alg::IntegrityRecord empty{0, {}, mac.set("sub dir/empty.vorlantexium", 0, {})};
        EXPECT_EQ(alg::recordLines("a.txt.vorlantexium", a) +
                      alg::recordLines("sub dir/empty.vorlantexium", empty),
                  std::string("b a.txt.vorlantexium 1 ") + example.blockMac +
                      "\ns a.txt.vorlantexium 6 1 " + example.setMac +
                      "\ns sub%20dir/empty.vorlantexium 0 0 "
                      "4483421749c14a19748da4b353df07aa2a80094e8e9e2dfc328aeed50ecd37f7\n");
        EXPECT_TRUE(alg::recordHolds(mac, "a.txt.vorlantexium", a));
        // The path goes into the MAC, so a record moved to another set's name does not hold even
        // though its blocks and length are unchanged.
        EXPECT_FALSE(alg::recordHolds(mac, "b.txt.vorlantexium", a));
        // In this format the block MAC can be made from the block's digest alone, so hashing the
        // bytes and applying the key may be done as two steps with the same result.
        if (example.format == alg::RecordFormat::Two) {
            EXPECT_EQ(mac.blockOfDigest("a.txt.vorlantexium", 1, alg::blockDigest(sealed)),
                      a.blocks[0]);
        }
    }
}

// Opens sealed trees after harming them. Each test starts with a freshly sealed tree; a test that
// needs several, or a given format, calls sealAgain before each harm, since the harm changes the
// sealed files in place.
class DamagedOpen : public CutSets {
  protected:
    void SetUp() override { sealPlain(sealed); }
    // The tree as sealed, its records of format: each sealed once and copied.
    void sealAgain(alg::RecordFormat format) {
        const std::string pristine =
            dir.path("pristine-" + std::to_string(static_cast<int>(format)));
        // The tree is sealed on the first call for a format; later calls only copy it, which
        // spares the table tests a full seal per case.
        if (!fs::exists(pristine)) sealPlain(pristine, format);
        // Removing back as well matters: plain files or a done list from the case before would
        // otherwise make the next open resume instead of starting over.
        for (const std::string& tree : {sealed, back}) fs::remove_all(tree);
        fs::copy(pristine, sealed, fs::copy_options::recursive);
    }

    std::string back = dir.path("back");
};

TEST_F(DamagedOpen, EndsTheRunNamingTheBlockBeforeAnyPlainFileOfTheSet) {
    const std::string a = set("a.bin");
    const std::string records = sealed + "/" + alg::RECORDS_NAME;
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::string text;
    };
    // The set a.bin has blocks 1 and 2 in its sealed file and blocks 3 and 4 in part 0, so offset
    // MiB + 100 of the part lies in block 4. The first block that fails is the one named: after a
    // swap of blocks 1 and 2 that is block 1. A part grown past its end fails at block 4, whose
    // bytes now run further than when it was sealed. The 18 characters cut from a are
    // "a.bin.vorlantexium".
    const std::vector<Case> cases = {
        {"first byte of a block", [&] { flipByte(a, MiB); }, a + ": block 2 is damaged"},
        {"middle byte of a block", [&] { flipByte(a, MiB / 2); }, a + ": block 1 is damaged"},
        {"last byte of a block", [&] { flipByte(a, MiB - 1); }, a + ": block 1 is damaged"},
        {"last, partial block", [&] { flipByte(a + ".0", MiB + 100); }, a + ": block 4 is damaged"},
        {"part file", [&] { flipByte(a + ".0", 0); }, a + ": block 3 is damaged"},
        {"truncated by its last block", [&] { fs::resize_file(a + ".0", MiB); },
         a + ": block 4 is missing: the set holds 3 of its record's 4 blocks"},
        {"extended", [&] { fs::resize_file(a + ".0", 2 * MiB + 1); }, a + ": block 4 is damaged"},
        {"two blocks swapped", [&] { swapRanges(a, 0, MiB, MiB); }, a + ": block 1 is damaged"},
        {"two sets' files swapped", [&] { swapFiles(set("c.bin"), set("d.bin")); },
         a.substr(0, a.size() - 18) + "c.bin.vorlantexium: block 1 is damaged"},
        {"record file deleted", [&] { fs::remove(records); }, a + ": it has no integrity record"},
        {"record damaged", [&] { damageRecord(sealed, "a.bin.vorlantexium"); },
         a + ": its integrity record is damaged"},
    };
    for (const alg::RecordFormat format : FORMATS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(formatName(format));
            sealAgain(format);
            // A fatal failure inside a helper returns from that helper alone, so the test has to
            // ask for it before it works on a tree that may be incomplete.
            ASSERT_FALSE(HasFatalFailure());
            c.damage();
            const jobrun::Job job = jobrun::openTree(sealed, back);
            EXPECT_EQ(job.abortText, c.text);
            EXPECT_EQ(job.errors(), std::vector<std::string>{c.text});
            const std::string damagedSet = c.text.substr(0, c.text.find(": "));
            // The 13 characters taken off are ".vorlantexium", which turns the sealed name found
            // before ": " into the plain file's name, such as a.bin under back.
            const std::string plainName =
                back + "/" + alg::baseName(damagedSet.substr(0, damagedSet.size() - 13));
            EXPECT_FALSE(scratch::exists(plainName));
            // No temporary with its damaged bytes stays behind either.
            for (const std::string& name : scratch::entriesOtherThanLogs(back)) {
                EXPECT_FALSE(name.ends_with(".tmp")) << name;
            }
            // A set listed as done would be passed over by the next open, so the damaged one must
            // be absent from the list.
            const alg::DoneSet listed = alg::peekDone(back);
            EXPECT_FALSE(listed.contains(damagedSet));
        }
    }
}

TEST_F(DamagedOpen, SalvageWritesWhatCanBeReadAndNamesEveryDamage) {
    const std::string a = set("a.bin");
    // Offset MiB is the first byte of block 2, and offset 5 of part 0 lies in block 3: two damages
    // in one set, to be reported in block order.
    flipByte(a, MiB);
    flipByte(a + ".0", 5);
    std::vector<std::string> damage;
    const jobrun::Job job =
        jobrun::salvageTree(sealed, back, [&](const std::string& d) { damage.push_back(d); });
    const std::vector<std::string> expected = {a + ": block 2 is damaged",
                                               a + ": block 3 is damaged"};
    EXPECT_EQ(damage, expected);
    // Looks at the first two errors and not at the whole list, as the abort that ends the run is
    // an error of its own.
    EXPECT_EQ(job.errors().at(0), expected[0]);
    EXPECT_EQ(job.errors().at(1), expected[1]);
    ASSERT_TRUE(job.abortText);
    EXPECT_TRUE(job.abortText->starts_with("salvaged with damage: 2 damages found"))
        << *job.abortText;
    const std::string opened = scratch::readFile(back + "/a.bin");
    const std::string original = scratch::readFile(plain + "/a.bin");
    // The size must stay the same in spite of the damage, so that what follows a damaged block
    // keeps its place. Block 1 was not touched, and the first MiB therefore has to be identical.
    ASSERT_EQ(opened.size(), original.size());
    EXPECT_NE(opened, original);
    EXPECT_EQ(opened.substr(0, MiB), original.substr(0, MiB));
    EXPECT_TRUE(
        jobrun::sameBytes(scratch::readFile(back + "/c.bin"), scratch::readFile(plain + "/c.bin")));
}

// A salvage cut short, here by a plain file in the way of a later set: what
// it wrote with damage stays unlisted, so an open that resumes meets the
// damage again instead of passing the set over as done.
TEST_F(DamagedOpen, ASalvagedSetWithDamageIsNeverListedAsDone) {
    flipByte(set("a.bin"), MiB);
    scratch::makeDir(back);
    // The sets are opened in the order a, c, d, so the run gets through a.bin and c.bin before
    // this file stops it.
    scratch::writeFile(back + "/d.bin", "in the way");
    const jobrun::Job job = jobrun::salvageTree(sealed, back, [](const std::string&) {});
    ASSERT_TRUE(job.abortText);
    EXPECT_NE(job.abortText->find(back + "/d.bin"), std::string::npos) << *job.abortText;
    EXPECT_TRUE(scratch::exists(back + "/a.bin"));
    const alg::DoneSet listed = alg::peekDone(back);
    EXPECT_FALSE(listed.contains(set("a.bin")));
    EXPECT_TRUE(listed.contains(set("c.bin")));

    const jobrun::Job resumed = jobrun::openTree(sealed, back);
    // The resumed open fails at a.bin and does not get as far as the file in the way, which shows
    // that a.bin is opened again.
    EXPECT_EQ(resumed.abortText, set("a.bin") + ": block 2 is damaged");
}

TEST_F(DamagedOpen, TreesSealedBeforeRecordsOpenAsBeforeWithOneWarning) {
    scratch::asTreeWithoutRecords(sealed);
    // The damage is real but there is no record to hold it against, so the run must succeed with
    // one warning for the three sets together, and a.bin comes out different.
    flipByte(set("a.bin"), 3);
    const jobrun::Job job = jobrun::openTree(sealed, back);
    ASSERT_TRUE(job.ok()) << *job.abortText;
    EXPECT_EQ(scratch::messages(job.echo, "WARN"),
              std::vector<std::string>{
                  "3 sets have no integrity record: damage to them cannot be detected"});
    EXPECT_EQ(job.tally.withoutRecord, 3);
    // What the format cannot tell goes through as it always did.
    EXPECT_NE(scratch::readFile(back + "/a.bin"), scratch::readFile(plain + "/a.bin"));
}

// A resumed seal appends in the format of the record file it finds, never a
// second one: the sealed-again set's record holds under that file's header.
TEST_F(DamagedOpen, AResumedSealKeepsTheRecordsAndASealedAgainFileReplacesItsOwn) {
    for (const alg::RecordFormat format : FORMATS) {
        SCOPED_TRACE(formatName(format));
        sealAgain(format);
        ASSERT_FALSE(HasFatalFailure());
        // A seal cut off after a.bin and c.bin, as its done list shows.
        const std::string changed = jobrun::randomBytes(MiB + 3, 99);
        // The done list holds plain input paths, one per line. As d.bin is not among them, the
        // resumed run seals it again although its sealed file exists.
        scratch::writeFile(sealed + "/" + alg::DONE_NAME, plain + "/a.bin\n" + plain + "/c.bin\n");
        scratch::writeFile(plain + "/d.bin", changed);
        const std::string before = scratch::readFile(sealed + "/" + alg::RECORDS_NAME);

        const jobrun::Job resumed = jobrun::sealTree(plain, sealed, 2 * MiB);
        ASSERT_TRUE(resumed.ok()) << *resumed.abortText;
        const std::string after = scratch::readFile(sealed + "/" + alg::RECORDS_NAME);
        EXPECT_TRUE(after.starts_with(before));
        // The search starts at offset 1 to step over the header at the start of the file; any
        // other find would be a second header in the middle.
        EXPECT_EQ(after.find("vorlantexium records", 1), std::string::npos);
        // The set's own line closes its record; the entries of the tree follow it.
        std::vector<std::string> added = scratch::lines(after.substr(before.size()));
        // Lines that begin with "e " describe the tree's entries and come after the records, so
        // they have to go before the last line can be taken for the set's own.
        std::erase_if(added, [](const std::string& line) { return line.starts_with("e "); });
        ASSERT_FALSE(added.empty());
        // 21 characters are "s ", the 18 of the sealed name and the space after it, so a longer
        // name that merely begins alike does not pass.
        EXPECT_EQ(added.back().substr(0, 21), "s d.bin.vorlantexium ");

        const jobrun::Job opened = jobrun::openTree(sealed, back);
        ASSERT_TRUE(opened.ok()) << *opened.abortText;
        // The record file now has two records for d.bin. The open succeeds because the later one
        // counts; the earlier one no longer fits the new sealed bytes.
        EXPECT_TRUE(jobrun::sameBytes(scratch::readFile(back + "/d.bin"), changed));
    }
}

}  // namespace
