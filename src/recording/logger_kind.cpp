/*
 * Keeps one constant row per logger kind, stored at the index equal to its kind number, and
 * answers every question about kinds from that table. KindInfo and KindCapacity look a row up by
 * number and fall back to the kind-0 row. KindFromIdentity and IsIdentityStart scan every row's
 * prefixes to recognise an identity, and SerialConfigLayout hands out the kind-4 configuration
 * layout that all serial configuration payloads share.
 */
#include "recording/logger_kind.h"

#include <array>
#include <cstring>

namespace {

// clang-format off
constexpr std::array<LoggerKindInfo, kLoggerKindCount> kKinds = {{
    {kKindNone, {nullptr, nullptr}, "X0000000000", -1, 2,
     false, false, false, false, false, false, false, false, false, false, false, 0, 0, 0,
     {35, 0, 19, -1, -1, 0, -1, -1, false, -1, -1, -1, -1, -1},
     {0, -1, -1, -1, -1, -1, false, -1, -1},
     {5, 7, 5, 7}},
    // "U": temperature with alarm limits, USB only.
    {kKindTemp, {"U", nullptr}, "U2500012345", 63, 2,
     false, true, true, true, false, false, false, false, false, true, false, 0, 0, 0,
     {40, 0, 19, 32, 25, 2, 27, 29, true, -1, -1, 38, -1, 44},
     {40, 18, 31, 25, 27, 29, true, -1, -1},
     {5, 7, 5, 7}},
    // "D", "i": temperature only, both lines.
    {kKindTempShort, {"D", "i"}, "D5000012345", 62, 2,
     false, false, false, false, false, false, true, true, true, false, true, 7, 32, 0,
     {35, 35, 19, 27, 25, 1, -1, -1, false, -1, -1, 33, -1, 39},
     {0, -1, -1, -1, -1, -1, false, -1, -1},
     {2, 4, 3, 7}},
    // "UT": temperature with alarm limits, both lines.
    {kKindTempLimits, {"UT", nullptr}, "UT990012345", 64, 2,
     false, true, true, true, true, true, true, true, false, true, false, 10, 64, 42,
     {40, 41, 19, 26, 32, 2, 34, 36, false, -1, -1, 38, -1, 44},
     {40, 18, 25, 32, 34, 36, false, 38, -1},
     {5, 7, 5, 7}},
    // "UTH": temperature and humidity with alarm limits, both lines.
    {kKindTempHumi, {"UTH", nullptr}, "UTH00012345", 65, 4,
     true, true, true, true, true, true, true, false, false, true, false, 10, 64, 52,
     {50, 51, 19, 26, 32, 2, 34, 36, false, 38, 40, 42, 48, 54},
     {42, 18, 25, 32, 34, 36, false, 38, 40},
     {5, 7, 10, 14}},
}};
// clang-format on

}  // namespace

const LoggerKindInfo& KindInfo(int kind) {
    // Row i holds kind i, so the number indexes the table directly; 0, negatives and 5 or more all
    // land on the kind-0 row, whose prefixes are null and whose flags are all false.
    return kind > 0 && kind < kLoggerKindCount ? kKinds[std::size_t(kind)] : kKinds[0];
}

const ConfigLayout& SerialConfigLayout() {
    return kKinds[kKindTempHumi].config;
}

int KindFromIdentity(const QString& id) {
    // The longest prefix that matches names the kind ("UTH" before "UT" before "U").
    int best = kKindNone;
    // The best length only grows, so the table's order does not matter: "UTH12" matches "U" (1),
    // then "UT" (2), then "UTH" (3) and ends as kind 4; "UX" stops at kind 1, and an identity with
    // no known prefix stays kKindNone.
    qsizetype bestLength = 0;
    for (const LoggerKindInfo& k : kKinds) {
        for (const char* prefix : k.prefixes) {
            // Kind 0 has no prefixes, and single-prefix kinds leave their second slot null.
            if (!prefix) continue;
            const qsizetype n = qsizetype(std::strlen(prefix));
            if (n > bestLength && id.startsWith(QLatin1String(prefix, n))) {
                best = k.kind;
                bestLength = n;
            }
        }
    }
    return best;
}

bool IsIdentityStart(char c) {
    for (const LoggerKindInfo& k : kKinds)
        for (const char* prefix : k.prefixes)
            if (prefix && prefix[0] == c) return true;
    return false;
}

int KindCapacity(int kind) {
    // Integer division: two bytes per reading give 32767, and the four bytes of a
    // temperature-humidity pair give 16383.
    return 0xFFFF / KindInfo(kind).bytesPerReading;
}
