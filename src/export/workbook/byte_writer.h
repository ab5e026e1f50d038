#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <cstring>

namespace workbook {

// One growing buffer of little-endian fields, with places to fill in later.
class ByteWriter {
  public:
    void Reserve(qsizetype size) { m_bytes.reserve(size); }
    qsizetype Size() const { return m_bytes.size(); }

    // Each field goes straight into the grown buffer: QByteArray's append takes its general
    // insert path, and a workbook is written a few bytes at a time.
    void U8(quint8 v) { *Grow(1) = char(v); }
    void U16(quint16 v) {
        char* at = Grow(2);
        at[0] = char(v);
        at[1] = char(v >> 8);
    }
    void U32(quint32 v) {
        char* at = Grow(4);
        for (int i = 0; i < 4; ++i) at[i] = char(v >> (8 * i));
    }
    void Bytes(const char* data, qsizetype size) {
        if (size > 0) std::memcpy(Grow(size), data, size_t(size));
    }
    void Zeros(qsizetype count) { m_bytes.append(count, '\0'); }
    // The characters of a text as one byte each (all below 256) or as UTF-16LE, written in one
    // go: a workbook's string table is most of its bytes.
    void Latin1(QStringView text) {
        char* at = Grow(text.size());
        for (const QChar c : text) *at++ = char(c.unicode());
    }
    void Utf16(QStringView text) {
        char* at = Grow(text.size() * 2);
        for (const QChar c : text) {
            *at++ = char(c.unicode());
            *at++ = char(c.unicode() >> 8);
        }
    }

    void PatchU16(qsizetype at, quint16 v) {
        m_bytes[at] = char(v);
        m_bytes[at + 1] = char(v >> 8);
    }
    void PatchU32(qsizetype at, quint32 v) {
        PatchU16(at, quint16(v));
        PatchU16(at + 2, quint16(v >> 16));
    }

    QByteArray Take() { return std::move(m_bytes); }

  private:
    char* Grow(qsizetype count) {
        const qsizetype at = m_bytes.size();
        m_bytes.resize(at + count);
        return m_bytes.data() + at;
    }

    QByteArray m_bytes;
};

}  // namespace workbook
