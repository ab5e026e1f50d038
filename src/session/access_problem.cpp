#include "session/access_problem.h"

#include "platform/sim_dir.h"
#include "texts/own_texts.h"

QString UsbAccessProblem(Ch375Driver& usb) {
    for (unsigned index = 0; index < kCh375MaxDevices; ++index) {
        const std::string node = usb.AccessDeniedNode(index);
        if (!node.empty())
            return LoadOwnText(OwnText::kUsbAccessDenied).arg(QString::fromStdString(node));
    }
    return QString();
}

QString SerialAccessProblem(int port, const Status& opened) {
    if (!opened.accessDenied()) return QString();
    return LoadOwnText(OwnText::kSerialAccessDenied).arg(SerialDevicePath(port));
}
