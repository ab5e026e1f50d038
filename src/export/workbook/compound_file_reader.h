#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

// Reads one stream out of an OLE2 compound file (versions 3 and 4, the container of .xls
// files), every sector number, chain and size checked against the file, so that any bytes
// give the stream or a reason.
namespace workbook {

struct CompoundStream {
    std::optional<QByteArray> bytes;
    // Why there is none: a sentence for "the file cannot be read as a workbook: ...".
    QString problem;
};

// The first stream whose name is one of names (compared without case), in that order of
// preference.
CompoundStream ReadCompoundStream(QByteArrayView file, std::initializer_list<QStringView> names);

}  // namespace workbook
