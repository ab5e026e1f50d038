/*
 * Turns the facts about a logger this user cannot open into a status text naming the device and
 * what to do. The USB variant can take given facts or ask the system for them.
 */
#include "session/access_problem.h"

#include "platform/sim_dir.h"
#include "texts/own_texts.h"

QString UsbAccessProblem(const QString& node, const UsbAccessFacts& facts) {
    // Replugging is advised when the rule is installed and the user is at the active seat or in
    // plugdev.
    OwnText text = OwnText::kUsbAccessReplug;
    // The missing rule is checked first, so it is reported even when the seat facts would also
    // fail.
    if (!facts.ruleInstalled)
        text = OwnText::kUsbAccessDenied;
    else if (!facts.atActiveSeat && !facts.inPlugdev)
        text = OwnText::kUsbAccessNotAtSeat;
    return LoadOwnText(text).arg(node);
}

QString UsbAccessProblem(const QString& node) {
    return UsbAccessProblem(node, UsbAccessFactsNow());
}

QString BridgeWithoutPortProblem(const QString& place) {
    return LoadOwnText(OwnText::kBridgeWithoutPort).arg(place);
}

QString UsbInUseProblem(const QString& node) {
    return LoadOwnText(OwnText::kUsbInUse).arg(node);
}

QString SerialAccessProblem(int port, const Status& opened) {
    // A port held elsewhere is reported before permission; any other open failure gives an empty
    // text.
    if (opened.code() == StatusCode::kInUse)
        return LoadOwnText(OwnText::kSerialInUse).arg(SerialDevicePath(port));
    if (!opened.accessDenied()) return QString();
    return LoadOwnText(OwnText::kSerialAccessDenied).arg(SerialDevicePath(port));
}
