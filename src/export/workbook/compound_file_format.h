#pragma once

#include <QByteArrayView>
#include <QtGlobal>

// The OLE2 compound file's values its reader, its writer and the fuzz target share.
namespace workbook::cfb {

inline constexpr QByteArrayView kSignature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
inline constexpr quint32 kEndOfChain = 0xFFFFFFFE;
inline constexpr quint32 kFreeSector = 0xFFFFFFFF;
// FAT sectors the header lists itself.
inline constexpr quint32 kHeaderFatSlots = 109;
inline constexpr qsizetype kDirectoryEntrySize = 128;
// Directory entry types.
inline constexpr quint8 kStreamEntry = 2;
inline constexpr quint8 kRootEntry = 5;

}  // namespace workbook::cfb
