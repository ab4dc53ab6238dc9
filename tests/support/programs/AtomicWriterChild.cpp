// A writer at work in a process of its own, for the sweep tests: it starts the atomic file
// writer on the path it is given, writes a few bytes, prints "writing" and then waits until its
// input ends or it is killed, never committing.
#include "core/files/AtomicFile.h"

#include <QString>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: zd_atomic_writer_child <path>\n", stderr);
        return 2;
    }
    zd::AtomicFileWriter writer(QString::fromLocal8Bit(argv[1]), 0644, zd::TemporarySweep::OwnFolder);
    writer.write("partial");
    std::fputs("writing\n", stdout);
    std::fflush(stdout);
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}
