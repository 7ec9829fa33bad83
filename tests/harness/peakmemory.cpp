// orv-peakmemory <report file> <program> [arguments...]: runs the program as its child, waits for it and
// writes the child's peak resident size in KiB (as the kernel counted it for that very process) into the
// report file, one number and a line end. Exits with the child's exit code, or 128 + the signal that
// ended it; 127 when it could not start.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: orv-peakmemory <report file> <program> [arguments...]\n");
        return 127;
    }
    const pid_t child = fork();
    if (child < 0)
        return 127;
    if (child == 0) {
        execv(argv[2], argv + 2);
        std::fprintf(stderr, "orv-peakmemory: cannot start %s: %s\n", argv[2], std::strerror(errno));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR)
            return 127;
    FILE *report = std::fopen(argv[1], "w");
    if (!report)
        return 127;
    std::fprintf(report, "%ld\n", usage.ru_maxrss);
    std::fclose(report);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
