#pragma once

#include <QString>
#include <memory>

#include "sim_logger.h"
#include "sim_server.h"

// Simulated loggers for the test programs that drive mvlog's logger commands in-process. The
// chip layers choose their backend when first used, so every program linking this names a
// simulator folder of its own before any test runs; each test serves its loggers at device
// indexes and ports of its own.
QString SimFolderPath();

// A logger served at USB index or serial port `at` of that folder; null when it cannot start.
std::unique_ptr<SimServer> Serve(bool usb, unsigned at, std::shared_ptr<SimLogger> logger,
                                 const SimFaults& faults = {});

// Pulls the logger out and waits until its chip layer has told of the removal, so that the
// news cannot reach the next run, which would rightly take it for its own logger going away.
// Not for a test whose code under test listens to the removals itself: it takes their place.
void Unplug(std::unique_ptr<SimServer>& server, bool usb);
