#pragma once

#include <QtGlobal>

// The BIFF8 record types and values the engine's reader and writer share.
namespace workbook::biff8 {

inline constexpr quint16 kBof = 0x0809;
inline constexpr quint16 kEof = 0x000A;
inline constexpr quint16 kCodepage = 0x0042;
inline constexpr quint16 kWindow1 = 0x003D;
inline constexpr quint16 kFont = 0x0031;
inline constexpr quint16 kFormat = 0x041E;
inline constexpr quint16 kXf = 0x00E0;
inline constexpr quint16 kStyle = 0x0293;
inline constexpr quint16 kBoundSheet = 0x0085;
inline constexpr quint16 kSst = 0x00FC;
inline constexpr quint16 kContinue = 0x003C;
inline constexpr quint16 kDimensions = 0x0200;
inline constexpr quint16 kWindow2 = 0x023E;
inline constexpr quint16 kFilePass = 0x002F;
inline constexpr quint16 kDateMode = 0x0022;
inline constexpr quint16 kLabelSst = 0x00FD;
inline constexpr quint16 kLabel = 0x0204;
inline constexpr quint16 kNumber = 0x0203;
inline constexpr quint16 kRk = 0x027E;
inline constexpr quint16 kMulRk = 0x00BD;
inline constexpr quint16 kBoolErr = 0x0205;
inline constexpr quint16 kFormula = 0x0006;
inline constexpr quint16 kString = 0x0207;

// BOF: the version, and what the substream holds.
inline constexpr quint16 kVersion = 0x0600;
inline constexpr quint16 kGlobalsBof = 0x0005;
inline constexpr quint16 kWorksheetBof = 0x0010;

// Number formats from 164 on are the workbook's own; below, the ones every reader knows.
inline constexpr quint16 kFirstOwnFormat = 164;

}  // namespace workbook::biff8
