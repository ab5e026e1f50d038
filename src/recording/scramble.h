#pragma once

#include <cstddef>
#include <cstdint>

// The recording file's body is scrambled as one run of 7-bit characters: each byte is mixed
// with the previous plain byte, the file's key and the parity of its own file offset.
namespace scramble {

// Offset of the first body byte in the file.
constexpr std::size_t kBodyOffset = 15;

// Key derived from the five header numbers; h3 must not be 0.
std::uint8_t DeriveKey(std::uint8_t h1, std::uint8_t h2, std::uint8_t h3, std::uint8_t h4,
                       std::uint8_t h5);

// Scrambles n plain 7-bit bytes starting at file offset kBodyOffset. The value 26 is stored
// as 0x9A so that no stored byte reads as an end-of-file mark. plain and stored may be the
// same buffer.
void Scramble(const char* plain, char* stored, std::size_t n, std::uint8_t key, std::uint8_t chain);

// The inverse; only the low seven bits of a stored byte count.
void Descramble(const char* stored, char* plain, std::size_t n, std::uint8_t key,
                std::uint8_t chain);

}  // namespace scramble
