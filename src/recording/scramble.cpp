/*
 * Scrambles and descrambles the recording body as a chain of 7-bit bytes: each output byte mixes
 * the current byte with the previous plain byte, the key and a parity bit of its file offset. The
 * parity comes from a 128-entry table built at compile time, and the key from DeriveKey. Both
 * directions carry the chain forward with the plain byte, so both must start from the same chain
 * value and the same offset.
 */
#include "recording/scramble.h"

namespace scramble {
namespace {

struct ParityTable {
    std::uint8_t parity[128] = {};
    constexpr ParityTable() {
        // Each entry is the XOR of a value's bits, so 15 (1111) gives 0 and 16 (10000) gives 1.
        for (unsigned v = 0; v < 128; ++v) {
            unsigned bits = 0;
            for (unsigned b = v; b; b >>= 1) bits ^= b & 1;
            parity[v] = std::uint8_t(bits);
        }
    }
};
constexpr ParityTable kParity;

// Parity of the low seven bits of the offset folded onto itself.
inline unsigned OffsetParity(std::size_t pos) {
    // Folding the high byte onto the low one lets offsets past 255 still vary; for offset 15 the
    // index is 15, parity 0.
    return kParity.parity[unsigned(pos ^ (pos >> 8)) & 0x7F];
}

}  // namespace

std::uint8_t DeriveKey(std::uint8_t h1, std::uint8_t h2, std::uint8_t h3, std::uint8_t h4,
                       std::uint8_t h5) {
    // The product is divided before the sum is added, with truncation: 10, 20, 3, 7, 9 give 200 /
    // 3 = 66, plus 63, which is 129.
    return std::uint8_t((unsigned(h1) * h2 / h3 + unsigned(h4) * h5) % 256);
}

void Scramble(const char* plain, char* stored, std::size_t n, std::uint8_t key,
              std::uint8_t chain) {
    unsigned prev = chain;
    for (std::size_t i = 0; i < n; ++i) {
        // The plain byte is read before stored[i] is written, which lets the two buffers be the
        // same.
        const unsigned c = static_cast<unsigned char>(plain[i]);
        const unsigned s = (c ^ prev ^ key ^ OffsetParity(kBodyOffset + i)) & 0x7F;
        stored[i] = char(s == 26 ? 0x9A : s);
        prev = c;
    }
}

void Descramble(const char* stored, char* plain, std::size_t n, std::uint8_t key,
                std::uint8_t chain) {
    unsigned prev = chain;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned s = static_cast<unsigned char>(stored[i]);
        // Masking to seven bits drops the high bit of a stored 0x9A, so it decodes as 26.
        const unsigned c = (s ^ prev ^ key ^ OffsetParity(kBodyOffset + i)) & 0x7F;
        plain[i] = char(c);
        prev = c;
    }
}

}  // namespace scramble
