#include "recording/scramble.h"

namespace scramble {
namespace {

inline unsigned OffsetParity(std::size_t pos) {
    const unsigned p = unsigned(pos ^ (pos >> 8)) & 0x7F;
    return unsigned(__builtin_parity(p));
}

}  // namespace

std::uint8_t DeriveKey(std::uint8_t h1, std::uint8_t h2, std::uint8_t h3, std::uint8_t h4,
                       std::uint8_t h5) {
    return std::uint8_t((unsigned(h1) * h2 / h3 + unsigned(h4) * h5) % 256);
}

void Scramble(const char* plain, char* stored, std::size_t n, std::uint8_t key,
              std::uint8_t chain) {
    unsigned prev = chain;
    for (std::size_t i = 0; i < n; ++i) {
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
        const unsigned c = (s ^ prev ^ key ^ OffsetParity(kBodyOffset + i)) & 0x7F;
        plain[i] = char(c);
        prev = c;
    }
}

}  // namespace scramble
