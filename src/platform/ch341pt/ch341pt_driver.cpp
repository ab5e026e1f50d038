#include "platform/ch341pt/ch341pt.h"
#include "platform/sim_dir.h"

Ch341PtDriver::~Ch341PtDriver() = default;

Ch341PtDriver& Ch341Pt() {
    // Chosen once: a program either simulates or talks to real loggers for its whole run.
    static const std::unique_ptr<Ch341PtDriver> driver = [] {
        const QString dir = SimulationDir();
        return dir.isEmpty() ? MakeSysfsCh341PtDriver() : MakeSimCh341PtDriver(dir);
    }();
    return *driver;
}
