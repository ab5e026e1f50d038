#include "platform/file_status.h"

#include <QFileInfo>
#include <cerrno>

Status FileDeviceStatus(const QFileDevice& file) {
    const int systemError = errno;  // before the folder check below can change it
    if (!file.fileName().isEmpty() && QFileInfo(file.fileName()).isDir())
        return Status(StatusCode::kIoError, EISDIR);
    return Status(StatusCode::kIoError, systemError);
}
