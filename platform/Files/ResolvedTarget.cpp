#include "platform/Files/ResolvedTarget.hpp"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace berthkeep {

namespace {

namespace fs = std::filesystem;

struct Way {
    fs::path target;
    std::vector<std::string> folders;
};

// Looks `path` up name by name, as the kernel does: a link's names take the
// place of its own, from the folder it lies in (or the root), and ".." leaves
// the folder reached, not the one named. As many hops as the kernel follows;
// past them, or from the first name missing, the rest stays as written.
Way walk(const std::string& path) {
    Way way;
    std::error_code error;
    const fs::path whole = fs::absolute(path, error);
    const fs::path relative = whole.relative_path();
    std::deque<fs::path> names(relative.begin(), relative.end());
    fs::path folder = whole.root_path();
    for (int hops = 0; !names.empty();) {
        const fs::path name = names.front();
        names.pop_front();
        if (name.empty() || name == ".") {
            continue;
        }
        if (name == "..") {
            folder = folder.parent_path();
            continue;
        }
        if (std::find(way.folders.begin(), way.folders.end(), folder.string()) ==
            way.folders.end()) {
            way.folders.push_back(folder.string());
        }
        const fs::path next = folder / name;
        struct stat status {};
        if (::lstat(next.c_str(), &status) != 0) {
            fs::path rest = next;
            for (const auto& left : names) {
                rest /= left;
            }
            way.target = rest.lexically_normal();
            return way;
        }
        if (S_ISLNK(status.st_mode) && hops < 40) {
            const fs::path link = fs::read_symlink(next, error);
            if (!error) {
                ++hops;
                if (link.is_absolute()) {
                    folder = link.root_path();
                }
                const fs::path linked = link.relative_path();
                names.insert(names.begin(), linked.begin(), linked.end());
                continue;
            }
        }
        folder = next;
    }
    way.target = folder;
    return way;
}

} // namespace

std::string resolvedTarget(const std::string& path) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error)) || error) {
        return fs::path(path).lexically_normal().string();
    }
    return walk(path).target.string();
}

std::vector<std::string> foldersOnTheWay(const std::string& path) {
    return walk(path).folders;
}

} // namespace berthkeep
