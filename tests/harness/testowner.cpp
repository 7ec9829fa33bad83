#include "testowner.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace TestOwner {

namespace {

// A function's own: the mark is set before main, maybe before this file's other statics are made.
QByteArray &storedMark()
{
    static QByteArray mark;
    return mark;
}

} // namespace

QByteArray markOf(long pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    FILE *file = std::fopen(path, "r");
    if (!file)
        return QByteArray();
    char text[4096];
    const size_t size = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[size] = '\0';
    // The fields after the command name (which may hold spaces and parentheses): state is the first,
    // the start time the 20th.
    const char *rest = std::strrchr(text, ')');
    if (!rest)
        return QByteArray();
    rest += 2;
    if (*rest == 'Z' || *rest == 'X')
        return QByteArray();
    for (int field = 0; field < 19 && rest; ++field) {
        rest = std::strchr(rest, ' ');
        if (rest)
            ++rest;
    }
    if (!rest)
        return QByteArray();
    const unsigned long long start = std::strtoull(rest, nullptr, 10);
    return QByteArray::number(static_cast<qlonglong>(pid)) + ':' + QByteArray::number(start);
}

QByteArray mark()
{
    return storedMark();
}

void watch()
{
    QByteArray &own = storedMark();
    if (!own.isEmpty())
        return;
    own = markOf(static_cast<long>(getpid()));
    if (own.isEmpty())
        return;

    // A temporary folder of the program's own, named by its mark in a file inside: everything it and its
    // programs make under TMPDIR (QTemporaryDir, install trees) lands there, and the watcher removes it
    // once the program is gone, also when it was killed before its own clean-up ran.
    std::string folder;
    const char *base = std::getenv("TMPDIR");
    folder = std::string(base && *base ? base : "/tmp") + "/orvt-XXXXXX";
    if (mkdtemp(&folder[0])) {
        const std::string markFile = folder + "/" + ownerFile();
        const int fd = open(markFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const bool marked = fd >= 0 && write(fd, own.constData(), static_cast<size_t>(own.size())) ==
                                           static_cast<ssize_t>(own.size());
        if (fd >= 0)
            close(fd);
        if (!marked) {
            unlink(markFile.c_str());
            rmdir(folder.c_str());
            folder.clear();
        }
    } else {
        folder.clear();
    }

    // The watcher's environment is this one without any test mark: it must not end itself, and no install
    // tree of this program takes it for one of its own processes.
    std::vector<std::string> keep;
    for (char **entry = environ; entry && *entry; ++entry) {
        if (std::strncmp(*entry, "ORV_TEST_", 9) != 0)
            keep.emplace_back(*entry);
    }
    std::vector<char *> envp;
    for (std::string &entry : keep)
        envp.push_back(&entry[0]);
    envp.push_back(nullptr);
    std::string program = ORV_TEST_REAPER;
    std::string owner = own.toStdString();
    std::vector<char *> argv{&program[0], &owner[0], nullptr};
    if (!folder.empty())
        argv.insert(argv.end() - 1, &folder[0]);

    // Twice forked and in a session of its own: not this program's child, so neither a kill of this
    // program's process tree nor of its process group reaches it. Between fork and exec only calls that
    // are safe in a copy of a program with threads.
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        if (fork() == 0) {
            // It holds none of this program's files or pipes open (CTest reads the program's output
            // until every writer is gone).
            const int null = open("/dev/null", O_RDWR);
            if (null >= 0) {
                dup2(null, 0);
                dup2(null, 1);
                dup2(null, 2);
            }
            for (int fd = 3; fd < 4096; ++fd)
                close(fd);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        _exit(0);
    }
    if (child > 0) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    setenv(variable(), own.constData(), 1);
    if (!folder.empty())
        setenv("TMPDIR", folder.c_str(), 1);
}

} // namespace TestOwner
