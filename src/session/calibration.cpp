/*
 * Picks the reason Calibration Time is off from the kind's table for the line in use and, over
 * USB, from the identity's clock model. A settable kind wins over the clock-model check.
 */
#include "session/calibration.h"

#include "link/records.h"
#include "recording/logger_kind.h"

CalibrationOff CalibrationOffReason(int kind, const QString& identity, bool overUsb) {
    const LoggerKindInfo& info = KindInfo(kind);
    if (overUsb ? info.configurableUsb : info.configurableSerial)
        return CalibrationOff::kSetWithStart;
    if (overUsb && info.calibrationButton && ClockModelCode(identity) == kNoClockModel)
        return CalibrationOff::kNoClockRecord;
    return CalibrationOff::kNoReason;
}
