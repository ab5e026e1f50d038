#include "export/workbook/compound_file.h"

#include <QStringView>
#include <algorithm>

#include "export/workbook/byte_writer.h"
#include "export/workbook/compound_file_format.h"

namespace workbook {
namespace {

using namespace cfb;

constexpr qint64 kSectorSize = 512;
constexpr quint32 kEntriesPerSector = kSectorSize / 4;
// Past the FAT sectors the header lists, each DIFAT sector lists 127 more and the next one.
constexpr quint32 kDifatSlots = kEntriesPerSector - 1;
constexpr qint64 kMiniStreamCutoff = 4096;

constexpr quint32 kDifatSector = 0xFFFFFFFC;
constexpr quint32 kFatSector = 0xFFFFFFFD;
constexpr quint32 kNoStream = 0xFFFFFFFF;

quint32 CeilDiv(quint64 a, quint64 b) {
    return quint32((a + b - 1) / b);
}

void DirectoryEntry(ByteWriter& out, QStringView name, quint8 type, quint32 child, quint32 start,
                    quint32 size) {
    const qsizetype begin = out.Size();
    for (const QChar c : name) out.U16(c.unicode());
    out.Zeros(64 - (out.Size() - begin));
    out.U16(name.isEmpty() ? 0 : quint16((name.size() + 1) * 2));
    out.U8(type);
    // Black: one node per level is a valid red-black tree. Unused entries stay all zero.
    out.U8(type == 0 ? 0 : 1);
    out.U32(kNoStream);  // left sibling
    out.U32(kNoStream);  // right sibling
    out.U32(child);
    out.Zeros(16 + 4 + 8 + 8);  // class id, state bits, creation and modification times
    out.U32(start);
    out.U32(size);
    out.U32(0);  // the size's high half, zero in version 3
}

}  // namespace

CompoundFileFrame FrameWorkbookStream(qint64 streamSize) {
    const qint64 storedSize = std::max(streamSize, kMiniStreamCutoff);
    const quint32 streamSectors = CeilDiv(quint64(storedSize), kSectorSize);
    // The FAT maps every sector, its own and the DIFAT's included.
    quint32 fatSectors = 1;
    quint32 difatSectors = 0;
    for (;;) {
        difatSectors =
            fatSectors > kHeaderFatSlots ? CeilDiv(fatSectors - kHeaderFatSlots, kDifatSlots) : 0;
        const quint32 total = streamSectors + fatSectors + difatSectors + 1;
        if (quint64(fatSectors) * kEntriesPerSector >= total) break;
        ++fatSectors;
    }
    const quint32 firstFat = streamSectors;
    const quint32 firstDifat = firstFat + fatSectors;
    const quint32 directory = firstDifat + difatSectors;
    auto fatSectorAt = [&](quint32 i) { return firstFat + i; };

    ByteWriter head;
    head.Reserve(kSectorSize);
    head.Bytes(kSignature.data(), kSignature.size());
    head.Zeros(16);    // class id
    head.U16(0x003E);  // minor version
    head.U16(0x0003);  // major version 3: 512-byte sectors
    head.U16(0xFFFE);  // little-endian
    head.U16(9);       // sectors of 2^9 bytes
    head.U16(6);       // mini sectors of 2^6 bytes
    head.Zeros(6);
    head.U32(0);  // directory sectors: not counted in version 3
    head.U32(fatSectors);
    head.U32(directory);
    head.U32(0);  // transactions: none
    head.U32(quint32(kMiniStreamCutoff));
    head.U32(kEndOfChain);  // no mini FAT
    head.U32(0);
    head.U32(difatSectors > 0 ? firstDifat : kEndOfChain);
    head.U32(difatSectors);
    for (quint32 i = 0; i < kHeaderFatSlots; ++i)
        head.U32(i < fatSectors ? fatSectorAt(i) : kFreeSector);

    ByteWriter tail;
    const qint64 padding = qint64(streamSectors) * kSectorSize - streamSize;
    tail.Reserve(padding + qint64(fatSectors + difatSectors + 1) * kSectorSize);
    tail.Zeros(padding);

    // The FAT: the stream's chain, the FAT's and DIFAT's own sectors, the directory's.
    for (quint32 i = 0; i + 1 < streamSectors; ++i) tail.U32(i + 1);
    tail.U32(kEndOfChain);
    for (quint32 i = 0; i < fatSectors; ++i) tail.U32(kFatSector);
    for (quint32 i = 0; i < difatSectors; ++i) tail.U32(kDifatSector);
    tail.U32(kEndOfChain);
    const quint32 used = streamSectors + fatSectors + difatSectors + 1;
    for (quint32 i = used; i < fatSectors * kEntriesPerSector; ++i) tail.U32(kFreeSector);

    // The DIFAT: the FAT sectors past the header's 109, each sector ending with the next one.
    for (quint32 d = 0; d < difatSectors; ++d) {
        for (quint32 slot = 0; slot < kDifatSlots; ++slot) {
            const quint32 fat = kHeaderFatSlots + d * kDifatSlots + slot;
            tail.U32(fat < fatSectors ? fatSectorAt(fat) : kFreeSector);
        }
        tail.U32(d + 1 < difatSectors ? firstDifat + d + 1 : kEndOfChain);
    }

    // The directory: the root storage holding the one stream, then two unused entries.
    DirectoryEntry(tail, u"Root Entry", kRootEntry, 1, kEndOfChain, 0);
    DirectoryEntry(tail, u"Workbook", kStreamEntry, kNoStream, 0, quint32(storedSize));
    DirectoryEntry(tail, u"", 0, kNoStream, 0, 0);
    DirectoryEntry(tail, u"", 0, kNoStream, 0, 0);

    return {head.Take(), tail.Take()};
}

QByteArray WriteCompoundFile(const QByteArray& workbookStream) {
    const CompoundFileFrame frame = FrameWorkbookStream(workbookStream.size());
    return frame.head + workbookStream + frame.tail;
}

}  // namespace workbook
