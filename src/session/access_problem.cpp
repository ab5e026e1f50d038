#include "session/access_problem.h"

#include "platform/sim_dir.h"
#include "texts/own_texts.h"

QString UsbAccessProblem(const QString& node) {
    return LoadOwnText(OwnText::kUsbAccessDenied).arg(node);
}

QString SerialAccessProblem(int port, const Status& opened) {
    if (!opened.accessDenied()) return QString();
    return LoadOwnText(OwnText::kSerialAccessDenied).arg(SerialDevicePath(port));
}
