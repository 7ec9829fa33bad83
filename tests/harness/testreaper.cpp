// orv-testreaper <pid>:<start time> [folder]
//
// The watcher of one test program (testowner.h): waits until that program no longer runs, then ends every
// process whose environment carries ORV_TEST_OWNER=<pid>:<start time>, removes the program's temporary
// folder, and then itself. The folder goes only when it is a folder of this user's (not a link), on which
// its mark file names that program; the removal works below it by open folder handles and never follows a
// link or crosses into another file system, so nothing outside it can be reached. Plain C++ and the
// kernel's /proc only: it starts fast and runs apart from everything it watches.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// True while the process named by `mark` ("<pid>:<start time>") runs: the number is in use, by a process
// that has not ended, that started at that time (not a later one reusing the number).
bool runs(const std::string &mark)
{
    const std::string pid = mark.substr(0, mark.find(':'));
    const std::string start = mark.substr(mark.find(':') + 1);
    FILE *file = std::fopen(("/proc/" + pid + "/stat").c_str(), "r");
    if (!file)
        return false;
    char text[4096];
    const size_t size = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[size] = '\0';
    const char *rest = std::strrchr(text, ')');
    if (!rest || rest[1] == '\0')
        return false;
    rest += 2;
    if (*rest == 'Z' || *rest == 'X')
        return false;
    for (int field = 0; field < 19 && rest; ++field) {
        rest = std::strchr(rest, ' ');
        if (rest)
            ++rest;
    }
    return rest && std::strtoull(rest, nullptr, 10) == std::strtoull(start.c_str(), nullptr, 10);
}

// True when process `pid` carries `entry` ("NAME=value") in its environment (readable for this user's
// own processes only).
bool carries(const char *pid, const std::string &entry)
{
    const int fd = open((std::string("/proc/") + pid + "/environ").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string text;
    char buffer[8192];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        break;
    }
    close(fd);
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\0', at);
        const size_t length = (end == std::string::npos ? text.size() : end) - at;
        if (length == entry.size() && text.compare(at, length, entry) == 0)
            return true;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return false;
}

// Kills every process carrying `entry`; true when it found one.
bool killMarked(const std::string &entry)
{
    DIR *proc = opendir("/proc");
    if (!proc)
        return false;
    bool found = false;
    const pid_t self = getpid();
    while (dirent *item = readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(item->d_name, &end, 10);
        if (*end != '\0' || pid <= 0 || pid == self)
            continue;
        if (carries(item->d_name, entry) && kill(static_cast<pid_t>(pid), SIGKILL) == 0)
            found = true;
    }
    closedir(proc);
    return found;
}

// True when `folder` is a folder of this user's, not a link, whose mark file holds exactly `mark`.
bool markedBy(const std::string &folder, const std::string &mark)
{
    struct stat info;
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid())
        return false;
    const int fd = open((folder + "/.orv-test-owner").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[128];
    ssize_t size = -1;
    do {
        size = read(fd, text, sizeof text);
    } while (size < 0 && errno == EINTR);
    close(fd);
    return size >= 0 && mark.compare(0, std::string::npos, text, static_cast<size_t>(size)) == 0;
}

// Removes the entry `name` of the open folder `parent`, with everything below it when it is a folder on
// file system `device`. A link is removed as a link; a folder of another file system (a mount) is left.
void removeEntry(int parent, const char *name, dev_t device)
{
    struct stat info;
    if (fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISDIR(info.st_mode)) {
        unlinkat(parent, name, 0);
        return;
    }
    if (info.st_dev != device)
        return;
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES && info.st_uid == getuid()) {
        // A test may take its own rights from a folder; it is this user's, so they are given back.
        fchmodat(parent, name, 0700, 0);
        fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0)
        return;
    struct stat opened;
    if (fstat(fd, &opened) != 0 || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino) {
        close(fd);
        return;
    }
    if (opened.st_uid == getuid())
        fchmod(fd, 0700);
    DIR *entries = fdopendir(fd);
    if (!entries) {
        close(fd);
        return;
    }
    while (dirent *item = readdir(entries)) {
        if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0)
            removeEntry(fd, item->d_name, device);
    }
    closedir(entries);
    unlinkat(parent, name, AT_REMOVEDIR);
}

void removeFolder(const std::string &folder, const std::string &mark)
{
    if (!markedBy(folder, mark))
        return;
    const size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos || slash + 1 >= folder.size())
        return;
    const std::string parentPath = slash == 0 ? std::string("/") : folder.substr(0, slash);
    const std::string name = folder.substr(slash + 1);
    const int parent = open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return;
    struct stat info;
    if (fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode))
        removeEntry(parent, name.c_str(), info.st_dev);
    close(parent);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3 || !std::strchr(argv[1], ':')) {
        std::fprintf(stderr, "usage: orv-testreaper <pid>:<start time> [folder]\n");
        return 2;
    }
    const std::string mark = argv[1];
    // It keeps no folder of the program's in use.
    if (chdir("/") != 0)
        return 1;
    while (runs(mark))
        usleep(100 * 1000);
    // A process may start another while this looks: it looks again until a pass finds none.
    const std::string entry = std::string("ORV_TEST_OWNER=") + mark;
    for (int pass = 0; pass < 50 && killMarked(entry); ++pass) {
    }
    if (argc == 3)
        removeFolder(argv[2], mark);
    return 0;
}
