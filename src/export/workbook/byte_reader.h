#pragma once

#include <QByteArrayView>
#include <QtEndian>
#include <cstring>

// Little-endian fields read out of bytes, the counterpart of ByteWriter. The caller has checked
// that the field lies within the bytes.
namespace workbook {

inline quint16 U16(QByteArrayView bytes, qsizetype at) {
    return qFromLittleEndian<quint16>(bytes.data() + at);
}

inline quint32 U32(QByteArrayView bytes, qsizetype at) {
    return qFromLittleEndian<quint32>(bytes.data() + at);
}

inline quint64 U64(QByteArrayView bytes, qsizetype at) {
    return qFromLittleEndian<quint64>(bytes.data() + at);
}

inline double F64(QByteArrayView bytes, qsizetype at) {
    const quint64 bits = U64(bytes, at);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace workbook
