// vorl-cli list: the sets of a sealed tree with their members and whether
// each has an integrity record, as text or JSON Lines; no password, nothing
// written.
#include <unistd.h>

#include <iostream>

#include <cstdio>

#include "alg/abort.h"
#include "alg/listing.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/json.h"
#include "cli/reportout.h"

namespace cli {

namespace {

// A gap is looked at first, so a set with both a gap and a damaged member shows only the gap here;
// setJson carries both.
std::string problem(const alg::SetReading& reading) {
    if (reading.gap) return "incomplete: " + *reading.gap + " is missing";
    if (reading.damaged) return "damaged: " + *reading.damaged + " is not a whole number of blocks";
    return "complete";
}

std::string setText(const alg::SetRecord& set) {
    std::string text = textName(set.path) + ": " + std::to_string(set.plainLength) + " bytes in " +
                       std::to_string(set.reading.members.size()) + " members, " +
                       problem(set.reading) + (set.hasRecord ? ", with a record" : ", no record") +
                       "\n";
    for (const alg::SetMember& member : set.reading.members) {
        text += "  " + textName(member.name) + " " + std::to_string(member.size) + "\n";
    }
    return text;
}

// The result is finished JSON, a quoted string or a bare null, so it has to go in through addRaw,
// as the members array does.
std::string optionalName(const std::optional<std::string>& name) {
    return name ? jsonString(*name) : "null";
}

std::string setJson(const alg::SetRecord& set) {
    std::string members = "[";
    for (const alg::SetMember& member : set.reading.members) {
        // The text starts as "[", so a size above 1 means that a member is already in it: the
        // first gets no comma, later ones do, and a set without members ends as "[]".
        members += members.size() > 1 ? "," : "";
        members += JsonObject().add("name", member.name).add("size", member.size).text();
    }
    members += "]";
    return JsonObject()
               .add("type", "set")
               .add("path", set.path)
               .add("plain_length", set.plainLength)
               .add("complete", set.complete())
               .addRaw("members", members)
               .addRaw("gap", optionalName(set.reading.gap))
               .addRaw("damaged", optionalName(set.reading.damaged))
               .add("record", set.hasRecord)
               .text() +
           "\n";
}

// "etc/localtime: link, owner 0:0" or "etc: directory 755, owner 0:0"; the
// target stays enciphered, for want of the password.
std::string entryText(const std::string& path, const alg::TreeEntry& entry) {
    std::string text = textName(path) + ": " + std::string(alg::entryKindName(entry.kind));
    if (entry.kind == alg::EntryKind::Dir) {
        // Room for the space, up to six octal digits and the closing zero: mode 0755 becomes "
        // 755", five bytes with the zero. snprintf cuts a longer value short instead of writing
        // past the array.
        char mode[8];
        std::snprintf(mode, sizeof mode, " %o", entry.mode);
        text += mode;
    }
    return text + ", owner " + std::to_string(entry.uid) + ":" + std::to_string(entry.gid) + "\n";
}

// The kind's name goes where setJson writes "set" and summaryJson "summary", so a reader can tell
// the lines apart by type.
std::string entryJson(const std::string& path, const alg::TreeEntry& entry) {
    JsonObject object;
    object.add("type", alg::entryKindName(entry.kind)).add("path", path);
    if (entry.kind == alg::EntryKind::Dir)
        object.add("mode", static_cast<std::int64_t>(entry.mode));
    return object.add("uid", static_cast<std::int64_t>(entry.uid))
               .add("gid", static_cast<std::int64_t>(entry.gid))
               .text() +
           "\n";
}

// The links and directories that the tree's records keep, by path, after its sets.
std::string entriesOf(const alg::TreeListing& tree, bool json) {
    std::string text;
    for (const auto& [path, entry] : tree.kept) {
        text += json ? entryJson(path, entry) : entryText(path, entry);
    }
    return text;
}

std::string summaryText(const alg::TreeListing& tree) {
    std::string text = "list: " + std::to_string(tree.sets) + " sets, " +
                       std::to_string(tree.members) + " members, " + std::to_string(tree.bytes) +
                       " bytes, " + std::to_string(tree.incomplete) + " incomplete, " +
                       std::to_string(tree.withoutRecord) + " without a record; ";
    text += tree.unfinishedSeal ? "a seal into this tree did not finish (its done list is there)"
                                : "no unfinished seal";
    return text + "\n";
}

std::string summaryJson(const alg::TreeListing& tree) {
    return JsonObject()
               .add("type", "summary")
               .add("sets", tree.sets)
               .add("members", tree.members)
               .add("bytes", tree.bytes)
               .add("incomplete", tree.incomplete)
               .add("without_record", tree.withoutRecord)
               .add("unfinished_seal", tree.unfinishedSeal)
               .text() +
           "\n";
}

}  // namespace

// Returns EXIT_OK once the whole listing is out, even when sets are incomplete or lack a record;
// an Abort, from the walk or from a failed write, gives EXIT_FAILED.
int runList(const Options& options) {
    // Nothing is logged, but a walk's "read dir fail:" lines go through the
    // echo; where they share standard output, each set's lines go out at once.
    const int echo = echoFd(options);
    Console console(echo, false);
    ReportOut out(console, echo, ReportOut::Batches::Always);
    // A write error comes back as text; turning it into an Abort lets the callback and the later
    // puts share one catch with the walk's own errors.
    const auto put = [&](const std::string& text) {
        if (auto err = out.put(text)) throw alg::Abort(*err);
    };
    try {
        const alg::TreeListing tree = alg::listTree(options.input, [&](const alg::SetRecord& set) {
            put(options.json ? setJson(set) : setText(set));
        });
        // Kept entries and totals come from the tree that listTree returns, so they can only
        // follow the sets, which are put during the walk.
        put(entriesOf(tree, options.json));
        put(options.json ? summaryJson(tree) : summaryText(tree));
        // Up to a batch of lines may still be held back; flushing inside the try makes a failure
        // of this last write count as a failed command.
        if (auto err = out.flush()) throw alg::Abort(*err);
    } catch (const alg::Abort& abort) {
        (void)out.flush();
        // The lines kept so far were flushed first, so the message follows them. flush empties its
        // text even after a failed write, so lines that failed are not tried twice.
        std::cerr << abort.message() << "\n";
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

}  // namespace cli
