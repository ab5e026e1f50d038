#include <signal.h>

#include <QStringList>
#include <cerrno>
#include <ctime>

#include "sim_cli.h"
#include "sim_server.h"

int main(int argc, char** argv) {
    // Blocked before any thread starts, so that only the wait below takes them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    QStringList args;
    for (int i = 1; i < argc; ++i) args.append(QString::fromLocal8Bit(argv[i]));
    return RunLoggerSim(args, stdout, stderr, [&stop](SimServer& server) {
        // Until a signal comes, or the removal fault has pulled the logger out.
        const timespec tick{0, 200 * 1000 * 1000};
        while (!server.Removed()) {
            const int s = sigtimedwait(&stop, nullptr, &tick);
            if (s == SIGINT || s == SIGTERM) return;
        }
    });
}
