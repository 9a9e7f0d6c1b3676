/*
 * Walks a sealed tree, builds a SetRecord for each sealed file and hands it to the caller's sink
 * while the totals gather in a TreeListing. listSets does the walk and returns its error; listTree
 * loads the record names first, wraps the sink to look each set up in them, and turns errors into
 * Abort.
 */
#include "alg/listing.h"

#include "alg/abort.h"
#include "alg/integrity.h"
#include "alg/path.h"
#include "alg/rundirs.h"
#include "alg/runsetup.h"
#include "alg/sealedset.h"
#include "alg/treewalk.h"

namespace alg {

std::optional<SysError> listSets(const std::string& root, const SetSink& sink, TreeListing& tree) {
    tree = TreeListing{};
    tree.root = root;
    tree.unfinishedSeal = unfinishedSeal(root).has_value();
    const auto visit = [&](const std::string& path, const DirEntry& entry,
                           const std::vector<DirEntry>& siblings) {
        if (classify(entry.name) != FileClass::Sealed) return;
        SetRecord set{relativePath(root, path), readSet(entry.name, entry.size, siblings), 0};
        set.plainLength = setLength(set.reading);
        ++tree.sets;
        // A set with both a gap and a damaged member still adds only one.
        tree.incomplete += set.complete() ? 0 : 1;
        tree.members += static_cast<std::int64_t>(set.reading.members.size());
        tree.bytes += set.plainLength;
        sink(set);
    };
    return walkTree(root, visit);
}

TreeListing listTree(const std::string& sealed, const SetSink& sink) {
    std::string refusal;
    const std::optional<std::string> root = tryRunDir(sealed, "sealed", refusal);
    if (!root) throw Abort(refusal);
    std::optional<RecordNames> records;
    if (auto err = loadRecordNames(*root, records)) throw Abort(err->message());
    std::int64_t withoutRecord = 0;
    TreeListing tree;
    const auto withRecord = [&](const SetRecord& set) {
        SetRecord listed = set;
        // With no records loaded, every set counts as being without one.
        listed.hasRecord = records && records->hasRecord(set.path);
        withoutRecord += listed.hasRecord ? 0 : 1;
        sink(listed);
    };
    if (auto err = listSets(*root, withRecord, tree)) throw Abort(err->message());
    // Stored after the walk, because listSets resets tree when it starts.
    tree.withoutRecord = withoutRecord;
    if (records) tree.kept = std::move(records->kept);
    return tree;
}

}  // namespace alg
