#include "alg/plan.h"

#include <sys/stat.h>

#include "alg/abort.h"
#include "alg/cipher.h"
#include "alg/done.h"
#include "alg/path.h"
#include "alg/rundirs.h"
#include "alg/runsetup.h"
#include "alg/sealedset.h"
#include "alg/treewalk.h"

namespace alg {

namespace {

// The sealer's and opener's own decisions, taken from the file's status
// rather than from an open, since nothing may be touched.
void planFile(PlanRecord& record, const std::string& ss, const DirEntry& entry,
              const std::vector<DirEntry>& siblings, bool doen, std::int64_t split,
              const DoneSet& done) {
    if (done.contains(ss)) {
        record.outcome = Outcome::Done;
        return;
    }
    if (doen && isPartName(entry.name)) {
        record.outcome = Outcome::PartFile;
        return;
    }
    struct stat st {};
    if (::stat(ss.c_str(), &st) != 0) {
        record.problem = lastError("stat", ss).message();
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        record.outcome = Outcome::NotRegular;
        return;
    }
    if (doen) {
        record.target = sealedName(record.path);
        record.bytes = static_cast<std::int64_t>(st.st_size);
        record.members = sealMembers(sealedName(entry.name), record.bytes, split);
        return;
    }
    // As the opener names it: without the suffix, or whole when the word stands alone.
    record.target = record.path;
    if (record.target.ends_with(SEALED_SUFFIX)) {
        record.target.resize(record.target.size() - SEALED_SUFFIX.size());
    }
    const SetReading set = readSet(entry.name, static_cast<std::int64_t>(st.st_size), siblings);
    record.members = set.members;
    for (const SetMember& member : set.members) record.bytes += member.size;
    if (set.gap) record.problem = "missing part " + *set.gap;
    if (set.damaged) record.problem = "damaged set: " + *set.damaged + " is not whole blocks";
}

}  // namespace

std::vector<SetMember> sealMembers(const std::string& sealedBase, std::int64_t length,
                                   std::int64_t split) {
    std::vector<SetMember> members{{sealedBase, 0}};
    PartCursor cursor;
    for (std::int64_t at = 0; at < length; at += BLOCK_SIZE) {
        const std::int64_t block = std::min(BLOCK_SIZE, length - at);
        if (cursor.advance(block, split))
            members.push_back({partName(sealedBase, cursor.post - 1), 0});
        members.back().size += block;
    }
    return members;
}

PlanSummary planRun(const std::string& input, const std::string& output, bool doen,
                    std::int64_t split, const PlanSink& sink, const Selection* selection) {
    std::string refusal;
    const std::optional<RunDirs> dirs = tryRunDirs(input, output, refusal);
    if (!dirs) throw Abort(refusal);
    if (!doen) {
        if (auto unfinished = unfinishedSeal(dirs->input)) throw Abort(*unfinished);
    }
    const DoneSet done = peekDone(dirs->output);
    const FileClass wanted = doen ? FileClass::Plain : FileClass::Sealed;

    // The run lists the whole tree before it handles a file; so does the plan,
    // so that a tree it cannot walk gives no records at all.
    std::vector<PlanRecord> records;
    PlanSummary summary;
    const auto visit = [&](const std::string& path, const DirEntry& entry,
                           const std::vector<DirEntry>& siblings) {
        const std::string ss = cleanPath(path);
        PlanRecord record;
        record.path = relativePath(dirs->input, ss);
        if (classify(entry.name) != wanted) {
            record.outcome = passedOverAs(entry.name);
        } else {
            ++summary.jobtotal;
            planFile(record, ss, entry, siblings, doen, split, done);
            if (summary.stop.empty() && !record.problem.empty()) {
                summary.stop = record.path + ": " + record.problem;
            }
        }
        records.push_back(std::move(record));
    };
    std::optional<WalkFilter> filter;
    if (selection != nullptr) {
        filter.emplace(*selection, [&](const std::string& path, Selected why) {
            PlanRecord record;
            record.path = relativePath(dirs->input, cleanPath(path));
            record.outcome = leftOutAs(why);
            records.push_back(std::move(record));
        });
    }
    if (auto err = walkTree(dirs->input + "/", visit, filter ? &*filter : nullptr)) {
        throw Abort(err->message());
    }

    for (const PlanRecord& record : records) {
        summary.tally.add(record.outcome, record.bytes);
        sink(record);
    }
    return summary;
}

}  // namespace alg
