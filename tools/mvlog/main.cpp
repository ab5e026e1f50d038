#include <malloc.h>

#include <QStringList>

#include "mvlog_commands.h"

int main(int argc, char** argv) {
    // A PDF of a thousand pages builds each page's stream in a buffer of some megabytes that
    // is freed after the page: with glibc's defaults every page maps, zeroes and unmaps it
    // again, a third of the time of `print --text` or `report --readings`. Keeping such blocks
    // in the heap costs nothing a short-lived command would notice.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
    QStringList args;
    for (int i = 1; i < argc; ++i) args.append(QString::fromLocal8Bit(argv[i]));
    return RunMvlog(args, stdout, stderr);
}
