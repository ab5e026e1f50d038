#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

// Ed25519 keys and detached signatures in minisign's file formats, so that anybody can check
// what this program signed with `minisign -V`, and this program can check what minisign
// signed. Widget-free; libsodium does the cryptography.

using KeyId = std::array<std::uint8_t, 8>;
using PublicKey = std::array<std::uint8_t, 32>;
using SecretKey = std::array<std::uint8_t, 64>;

struct StationPublicKey {
    KeyId id{};
    PublicKey key{};
};

struct StationKeyPair {
    StationPublicKey pub;
    SecretKey secret{};
};

// The key id as minisign prints it: the eight bytes as a little-endian number, 16 upper-case
// hex digits.
QString KeyIdText(const KeyId& id);

// A new key pair with a random id. False when the system has no randomness to give.
bool MakeKeyPair(StationKeyPair& pair);

// The files: "untrusted comment: ...\n" and one base64 line. The secret key is written
// unencrypted (minisign -W), for a station that signs unattended.
QByteArray PublicKeyFile(const StationPublicKey& key);
QByteArray SecretKeyFile(const StationKeyPair& pair);
// The public key's base64 line alone, as `minisign -P` takes it, and read back.
QString PublicKeyBase64(const StationPublicKey& key);
bool PublicKeyOfBase64(const QString& line, StationPublicKey& key);

enum class KeyFileProblem {
    kNone,
    kNotAKeyFile,  // no comment line and base64 line, or the wrong length
    kAlgorithm,    // not an Ed25519 key
    kEncrypted,    // a secret key with a password, which an unattended station cannot type
    kDamaged,      // the public half does not belong to the secret half
};
KeyFileProblem ReadPublicKeyFile(const QByteArray& text, StationPublicKey& key);
KeyFileProblem ReadSecretKeyFile(const QByteArray& text, StationKeyPair& pair);

// A detached signature of `file` in minisign's format: the file prehashed with BLAKE2b-512
// ("ED", minisign's default), the trusted comment (one line) signed with the signature.
QByteArray SignFile(const QByteArray& file, const QString& trustedComment,
                    const StationKeyPair& pair);

enum class SignatureCheck {
    kValid,
    kNotASignature,  // not the four lines of a signature file
    kOtherKey,       // made with a key of another id
    kDoesNotMatch,   // the file, the signature or its trusted comment was changed
};

struct SignatureResult {
    SignatureCheck check = SignatureCheck::kNotASignature;
    QString trustedComment;
    bool prehashed = false;  // "ED"; false for the legacy "Ed"
    KeyId id{};
};

// The id of the key a signature file names; none when it is not a signature.
std::optional<KeyId> SignatureKeyId(const QByteArray& signature);

// Checks a signature file against the file's bytes and a public key, prehashed or legacy.
SignatureResult VerifySignature(const QByteArray& file, const QByteArray& signature,
                                const StationPublicKey& key);

// A plain Ed25519 signature of a short message (an audit entry's hash), and its check.
QByteArray SignMessage(const QByteArray& message, const StationKeyPair& pair);
bool VerifyMessage(const QByteArray& signature, const QByteArray& message,
                   const StationPublicKey& key);
