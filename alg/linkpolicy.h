// What a seal does with a link: keeps it as a link (its target in the
// records), reads the file it leads to, or passes it over. A link to a
// directory is never followed.
#pragma once

namespace alg {

enum class LinkPolicy { Keep, Follow, Skip };

}  // namespace alg
