/*
 * Wraps the POSIX file calls for opening, listing, creating and replacing files, with checks on
 * what a path really names. Failure shows as null, false, -1 or an empty result, and the functions
 * that open files leave the reason in errno. To replace a file, the caller creates the
 * replacement, writes it, closes it with the synced close and then renames it into place.
 */
#include "platform/fileio.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool Platform_IsRegularFile(const char* path)
{
    // stat follows symbolic links, so a link to a regular file counts as one.
    struct stat info;
    return path && stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool Platform_IsDirectory(const char* path)
{
    struct stat info;
    return path && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool Platform_PathExists(const char* path)
{
    struct stat info;
    return path && stat(path, &info) == 0;
}

FILE* Platform_OpenFile(const char* path, const char* mode)
{
    if (!path || !mode) {
        errno = EINVAL;
        return nullptr;
    }
    // Checked before opening so that a folder is never opened as a file and a pipe or a
    // device never blocks the open; checked again on the open handle in case the name
    // changed in between.
    struct stat info;
    bool reading = mode[0] == 'r';
    if (stat(path, &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
            return nullptr;
        }
    } else if (reading) {
        // A missing file ends every "r" mode here, "r+" included, with stat's errno left for the
        // caller; "w" and "a" go on to create it.
        return nullptr;
    }
    FILE* file = std::fopen(path, mode);
    if (!file) return nullptr;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(file);
        errno = EINVAL;
        return nullptr;
    }
    return file;
}

FILE* Platform_OpenOutputFile(const char* path, const char* mode)
{
    if (!path || !mode || (mode[0] != 'w' && mode[0] != 'a')) {
        errno = EINVAL;
        return nullptr;
    }
    // Unlike Platform_OpenFile this accepts pipes and devices. O_NONBLOCK makes opening a pipe
    // without a reader fail at once instead of hanging; it is cleared afterwards so that writes
    // block as usual.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (mode[0] == 'a' ? O_APPEND : O_TRUNC);
    const int fd = open(path, flags, 0666);
    if (fd < 0) return nullptr;
    const int status = fcntl(fd, F_GETFL);
    if (status >= 0) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    FILE* file = fdopen(fd, mode);
    if (!file) {
        // close may overwrite errno, so fdopen's reason is saved around it.
        const int reason = errno;
        close(fd);
        errno = reason;
    }
    return file;
}

int64_t Platform_FileLength(FILE* file)
{
    struct stat info;
    // Asking the descriptor leaves the read position alone, but bytes still in the stream's buffer
    // are not counted.
    if (!file || fstat(fileno(file), &info) != 0) return -1;
    return static_cast<int64_t>(info.st_size);
}

bool Platform_MakeDirectories(const char* path)
{
    if (!path || !path[0]) return false;
    std::string partial;
    for (const char* c = path;; ++c) {
        // Creates the path built so far at each slash and at the end: "a/b/c" makes "a", "a/b" and
        // "a/b/c". A leading slash is never created on its own.
        if ((*c == '/' || *c == 0) && !partial.empty() && partial != "/") {
            if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return false;
        }
        if (!*c) break;
        partial += *c;
    }
    // EEXIST also comes when a plain file has the name, so the result is checked to be a folder.
    return Platform_IsDirectory(path);
}

// Folds only A to Z and leaves other bytes alone, so the result does not depend on the locale.
static unsigned char FoldLower(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

// Ignores ASCII case, and a null or empty pattern matches everything. With "*.cfg" and "a.b.cfg",
// the star first takes "a", the match fails at "b", and the star grows until the final ".cfg"
// fits.
bool Platform_MatchPattern(const char* pattern, const char* name)
{
    if (!pattern || !pattern[0]) return true;
    // Greedy match with one back-track point: the last '*' seen.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || (*pattern && FoldLower(*pattern) == FoldLower(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            // Lets the last star take one more character and tries again from there.
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == 0;
}

static bool FoldedLess(const std::string& a, const std::string& b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = FoldLower(a[i]);
        unsigned char y = FoldLower(b[i]);
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    // Names that differ only in case are ordered by their bytes, "Config" before "config", so the
    // listing does not depend on readdir's order.
    return a < b;
}

std::vector<std::string> Platform_ListDirectory(const char* directory, const char* pattern, PlatformListKind kind)
{
    std::vector<std::string> names;
    DIR* folder = directory ? opendir(directory) : nullptr;
    if (!folder) return names;
    int descriptor = dirfd(folder);
    while (dirent* entry = readdir(folder)) {
        const char* name = entry->d_name;
        if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) continue;
        if (!Platform_MatchPattern(pattern, name)) continue;
        struct stat info;
        // Looks the name up relative to the open folder and follows links, so a link whose target
        // is gone is left out.
        if (fstatat(descriptor, name, &info, 0) != 0) continue;
        bool file = S_ISREG(info.st_mode);
        bool folder_entry = S_ISDIR(info.st_mode);
        if ((kind == PlatformListKind::Files && !file) || (kind == PlatformListKind::Directories && !folder_entry) ||
            (kind == PlatformListKind::Both && !file && !folder_entry))
            continue;
        names.emplace_back(name);
    }
    closedir(folder);
    std::sort(names.begin(), names.end(), FoldedLess);
    return names;
}

void Platform_MakeDirectory(const char* path) { mkdir(path, 0777); }

FILE* Platform_CreateReplacementFile(char* name_template, const char* replaces)
{
    // A file made read-only (a player's way to keep a config.cfg as it is) stays as it is, as a
    // write in place would leave it: the rename needs only the folder and would replace it.
    struct stat old_state;
    const bool exists = stat(replaces, &old_state) == 0 && S_ISREG(old_state.st_mode);
    // The mode bits are tested apart from access because access lets root write even a read-only
    // file.
    if (exists && ((old_state.st_mode & 0222) == 0 || access(replaces, W_OK) != 0)) {
        if ((old_state.st_mode & 0222) == 0) errno = EACCES;
        return nullptr;
    }
    // mkstemp writes the chosen name into name_template, which must be writable and end in XXXXXX.
    // The caller needs that name for the rename.
    int fd = mkstemp(name_template);
    if (fd < 0) return nullptr;
    // Keep the permissions of the file being replaced; a new file gets the usual ones.
    mode_t mode;
    if (exists) {
        mode = old_state.st_mode & 07777;
    } else {
        // The mask can only be read by setting it, so it is put back at once. With 022 a new file
        // gets 0644, where mkstemp alone would leave 0600.
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    FILE* stream = fdopen(fd, "wb");
    if (!stream) {
        int reason = errno;
        close(fd);
        unlink(name_template);
        errno = reason;
    }
    return stream;
}

bool Platform_CloseFileSynced(FILE* stream)
{
    // The order matters: the stream's buffer goes to the system, then to the disk, then the file
    // is closed. Each step runs even after a failure, so the stream is gone whatever the result.
    bool ok = fflush(stream) == 0;
    ok = fsync(fileno(stream)) == 0 && ok;
    ok = fclose(stream) == 0 && ok;
    return ok;
}

std::string Platform_LinkTarget(const char* path)
{
    struct stat info;
    if (!path || lstat(path, &info) != 0 || !S_ISLNK(info.st_mode)) return std::string();
    // Follows the whole chain of links to an absolute path. A link that leads nowhere gives an
    // empty string, just as a path that is no link does.
    char* resolved = realpath(path, nullptr);
    if (!resolved) return std::string();
    std::string target = resolved;
    std::free(resolved);
    return target;
}

void Platform_RemoveFile(const char* path) { unlink(path); }
