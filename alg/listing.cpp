#include "alg/listing.h"

#include "alg/abort.h"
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
    TreeListing tree;
    if (auto err = listSets(*root, sink, tree)) throw Abort(err->message());
    return tree;
}

}  // namespace alg
