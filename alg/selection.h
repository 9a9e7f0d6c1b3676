// Which files of a tree a run takes: --exclude patterns and a --files-from
// list, matched against paths relative to the tree's root.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "alg/syserror.h"

namespace alg {

// One exclude rule, with the glob rules of rsync and rclone: "*" and "?" stay
// within a name, "[...]" is a class ("[!...]" or "[^...]" its complement),
// "**" crosses directories and "**/" also matches no directory at all, "\"
// quotes the next byte. A leading "/" anchors the rule at the tree's root;
// otherwise it matches any tail of the path made of whole names. A trailing
// "/" makes it a rule for directories only.
struct ExcludePattern {
    std::string text;  // as given
    std::string glob;  // without the anchor and the trailing "/"
    bool anchored = false;
    bool dirOnly = false;
};

// The rule for text, or the reason it is no rule ("" or an unclosed "[").
[[nodiscard]] std::optional<ExcludePattern> parseExcludePattern(std::string_view text,
                                                                std::string& error);

// Whether glob matches all of path (both relative, "/" between names).
bool globMatches(std::string_view glob, std::string_view path);

enum class Selected {
    Taken,
    Excluded,   // by a rule
    NotListed,  // missing from the --files-from list
};

class Selection {
  public:
    void exclude(ExcludePattern pattern) { excludes_.push_back(std::move(pattern)); }
    // Once a list is given, only the files it names are taken, and everything
    // below a directory it names.
    void list(std::string_view relativePath);
    // From now on a file is taken only when a list names it, even an empty list.
    void takeListedOnly();
    bool empty() const { return excludes_.empty() && !listed_; }

    // The fate of a file at relativePath; a rule that matches one of its
    // directories excludes it too.
    Selected select(std::string_view relativePath) const;
    // Whether a walk may pass the directory at relativePath over whole: a rule
    // excludes it, or a list names nothing in it.
    Selected selectDir(std::string_view relativePath) const;

  private:
    bool excludedAs(std::string_view path, bool isDir) const;
    bool listedUnder(std::string_view path) const;

    std::vector<ExcludePattern> excludes_;
    std::optional<std::set<std::string, std::less<>>> listed_;
};

// The lines of a pattern or list file, without the empty ones and those that
// begin with "#". A final line without a line feed counts; a carriage return
// that ends a line is dropped, since files written on Windows end every line so.
[[nodiscard]] std::optional<SysError> readListFile(const std::string& path,
                                                   std::vector<std::string>& lines);

}  // namespace alg
