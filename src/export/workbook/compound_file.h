#pragma once

#include <QByteArray>
#include <QtGlobal>

// The OLE2 compound file (version 3, 512-byte sectors) around one stream named "Workbook",
// the container an .xls file is.
namespace workbook {

// What goes before and after the stream's bytes: the file is head + stream + tail. The tail
// pads the stream to whole sectors, and to 4096 bytes at least: a shorter stream would belong
// in the mini stream, which several readers do not read.
struct CompoundFileFrame {
    QByteArray head;
    QByteArray tail;
};

CompoundFileFrame FrameWorkbookStream(qint64 streamSize);

// The whole file at once.
QByteArray WriteCompoundFile(const QByteArray& workbookStream);

}  // namespace workbook
