// orv-testreaper <pid>:<start time>
//
// The watcher of one test program (testowner.h): waits until that program no longer runs, then ends every
// process whose environment carries ORV_TEST_OWNER=<pid>:<start time>, and then itself. Plain C++ and the
// kernel's /proc only: it starts fast and runs apart from everything it watches.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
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

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 || !std::strchr(argv[1], ':')) {
        std::fprintf(stderr, "usage: orv-testreaper <pid>:<start time>\n");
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
    return 0;
}
