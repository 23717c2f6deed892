#pragma once

#include <string>
#include <vector>

namespace berthkeep {

// Where a write of `path` lands, and what a set-aside of it keeps: the path
// itself, or where its chain of symbolic links ends (which need not exist),
// as the system resolves it: a relative link from the folder it really lies
// in, whatever links led there.
std::string resolvedTarget(const std::string& path);

// Every folder the system looks a name up in on its way from `path` to the
// file it names, through every link, up to the first name missing: a link
// re-pointed or a folder replaced in any of them can change that file.
std::vector<std::string> foldersOnTheWay(const std::string& path);

} // namespace berthkeep
