// orv-portclaim <index>|any
//
// Claims a test port block as a test program does (testports.h), prints the block's index (0 when it got
// none) and holds it until its input ends, for tst_testports to run in another file system or user.
#include "testports.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: orv-portclaim <index>|any\n");
        return 2;
    }
    const auto block = std::strcmp(argv[1], "any") == 0 ? std::make_unique<TestPortBlock>()
                                                        : std::make_unique<TestPortBlock>(std::atoi(argv[1]));
    std::printf("%d\n", block->index());
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
    return 0;
}
