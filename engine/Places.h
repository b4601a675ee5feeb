// Paths as the system resolves them, for the protected directories: a place
// is known by where its path leads, not by how the path is spelled.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tidora {

// The directory a path leads to once every link, "." and ".." in it has been
// followed, named without any of them ("/home/u/keep", "C:\Users\u\keep").
// Empty when it leads to no directory.
std::string ResolveDirectoryPath(const std::string& path);

// A resolved path and every directory above it, the top first:
// "/", "/home", "/home/u" for "/home/u"; "C:\", "C:\Users" for "C:\Users".
std::vector<std::string> PathAndParents(const std::string& resolved);

// The same directory as other mounts show it: where a file system is
// mounted more than once (a bind mount of one of its directories), a
// resolved path below one mount is also a path below the others that hold
// that directory. Each as resolved paths go; none where there are no such
// mounts, and none on Windows.
std::vector<std::string> OtherMountedPaths(const std::string& resolved);

// The identity (device and id, as Directory gives them) of the directory a
// resolved path names; false when there is none. A directory its user may
// go through but not list has one too.
bool DirectoryIdentity(const std::string& resolved, uint64_t& device, uint64_t& id);

// The last component of a path ("u" for "/home/u"; empty for a root).
std::string LastComponent(const std::string& path);

// The user's trashes, as protected directories for a run that moves to the
// trash: the home trash by its path, and by name the ones other file systems
// keep at their top. What a trash holds, moved to the trash again, would get
// a second info file naming the trash as its origin, and its first one, with
// the real origin, would point at nothing.
std::vector<std::string> TrashDirectories();

// Whether the text names a directory by its name alone, to be matched at any
// depth (".git"), rather than giving its path.
bool IsBareName(const std::string& text);

}  // namespace tidora
