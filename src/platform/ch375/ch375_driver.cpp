#include "platform/ch375/ch375.h"
#include "platform/sim_dir.h"

Ch375Driver& Ch375() {
    // Chosen once: a program either simulates or talks to real loggers for its whole run.
    static const std::unique_ptr<Ch375Driver> driver = [] {
        const QString dir = SimulationDir();
        return dir.isEmpty() ? MakeLibusbCh375Driver()
                             : MakeSimCh375Driver(dir.toLocal8Bit().constData());
    }();
    return *driver;
}
