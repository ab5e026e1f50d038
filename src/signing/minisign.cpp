/*
 * Implements minisign's key and signature files on top of libsodium's Ed25519 and BLAKE2b. A key
 * file is an untrusted comment followed by one base64 line. A signature file has four lines: an
 * untrusted comment, the base64 of algorithm, id and signature, the trusted comment, and the
 * base64 of a global signature over the signature and the comment. libsodium is initialised
 * lazily, once, through SodiumReady, which the key-making, signing and verifying functions check
 * first. All parsing goes through Lines and Base64, which tolerate CR LF and trailing blank lines
 * but reject any base64 error.
 */
#include "signing/minisign.h"

#include <sodium.h>

#include <QList>
#include <cstring>
#include <optional>

namespace {

constexpr char kEd[] = "Ed";
constexpr char kPrehashed[] = "ED";
constexpr char kBlake2[] = "B2";
// The secret key file: algorithm, key derivation, checksum algorithm, salt, two limits, then
// the id, the secret key and a checksum (left zero without a password, as minisign -W does).
constexpr int kSecretFileBytes = 2 + 2 + 2 + 32 + 8 + 8 + 8 + 64 + 32;
// 6 + 32 + 16 = 54. The id fills bytes 54 to 61, the secret key 62 to 125, and the checksum 126 to
// 157.
constexpr int kIdOffset = 2 + 2 + 2 + 32 + 8 + 8;

bool SodiumReady() {
    // The function-local static calls sodium_init only once. sodium_init returns 0 when it
    // initialises and 1 when already done, and both count as ready; -1 does not.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The two lines after the untrusted comment: lines of a key or signature file, CR LF or LF.
QList<QByteArray> Lines(const QByteArray& text) {
    // For example, "a\r\nb\r\n\n" splits into "a\r", "b\r", "", "". The CRs are then chopped and
    // the trailing empties dropped, leaving "a" and "b".
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray& line : lines)
        if (line.endsWith('\r')) line.chop(1);
    while (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

std::optional<QByteArray> Base64(const QByteArray& line) {
    // The line is trimmed first, so surrounding spaces are ignored. Any character that is not
    // base64 gives nullopt instead of a partial decode.
    const auto decoded =
        QByteArray::fromBase64Encoding(line.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

template <size_t N>
void CopyOut(const QByteArray& from, int offset, std::array<std::uint8_t, N>& to) {
    // No bounds are checked here. Every caller checks the decoded length first, so offset + N
    // stays within the source.
    std::memcpy(to.data(), from.constData() + offset, N);
}

template <size_t N>
void Append(QByteArray& to, const std::array<std::uint8_t, N>& from) {
    to.append(reinterpret_cast<const char*>(from.data()), qsizetype(N));
}

QByteArray Blake2b512(const QByteArray& bytes) {
    // crypto_generichash_BYTES_MAX is 64, so this is unkeyed BLAKE2b-512.
    QByteArray hash(crypto_generichash_BYTES_MAX, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(hash.data()), size_t(hash.size()),
                       reinterpret_cast<const unsigned char*>(bytes.constData()),
                       size_t(bytes.size()), nullptr, 0);
    return hash;
}

QByteArray Sign(const QByteArray& message, const SecretKey& secret) {
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.constData()),
                         size_t(message.size()), secret.data());
    return signature;
}

bool Verify(const QByteArray& signature, const QByteArray& message, const PublicKey& key) {
    // The length is checked first, so the verify never reads past a short signature.
    return signature.size() == crypto_sign_BYTES &&
           crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char*>(signature.constData()),
               reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()),
               key.data()) == 0;
}

}  // namespace

QString KeyIdText(const KeyId& id) {
    QString text;
    // Bytes are read from index 7 down to 0, which prints them as a little-endian number. Bytes 01
    // 02 … 08 become "0807060504030201".
    for (int i = 7; i >= 0; --i)
        text += QStringLiteral("%1").arg(id[size_t(i)], 2, 16, QLatin1Char('0'));
    return text.toUpper();
}

bool MakeKeyPair(StationKeyPair& pair) {
    if (!SodiumReady()) return false;
    // The id is random and independent of the key itself.
    randombytes_buf(pair.pub.id.data(), pair.pub.id.size());
    return crypto_sign_keypair(pair.pub.key.data(), pair.secret.data()) == 0;
}

QString PublicKeyBase64(const StationPublicKey& key) {
    // "Ed", then the 8-byte id and the 32-byte key, make 42 bytes.
    QByteArray bytes(kEd, 2);
    Append(bytes, key.id);
    Append(bytes, key.key);
    return QString::fromLatin1(bytes.toBase64());
}

bool PublicKeyOfBase64(const QString& line, StationPublicKey& key) {
    // A blank comment line is added so the single line takes the file's two-line form.
    return ReadPublicKeyFile("untrusted comment: \n" + line.toLatin1() + '\n', key) ==
           KeyFileProblem::kNone;
}

QByteArray PublicKeyFile(const StationPublicKey& key) {
    return "untrusted comment: minisign public key " + KeyIdText(key.id).toLatin1() + '\n' +
           PublicKeyBase64(key).toLatin1() + '\n';
}

QByteArray SecretKeyFile(const StationKeyPair& pair) {
    QByteArray bytes(kEd, 2);
    // These two zero bytes are what ReadSecretKeyFile tests to tell an unencrypted key.
    bytes.append(2, '\0');  // no key derivation: not encrypted
    bytes.append(kBlake2, 2);
    // The salt and both limits are written as zeros.
    bytes.append(32 + 8 + 8, '\0');
    Append(bytes, pair.pub.id);
    Append(bytes, pair.secret);
    // The checksum is left zero.
    bytes.append(32, '\0');
    return "untrusted comment: minisign encrypted secret key\n" + bytes.toBase64() + '\n';
}

KeyFileProblem ReadPublicKeyFile(const QByteArray& text, StationPublicKey& key) {
    const QList<QByteArray> lines = Lines(text);
    // The file, or the base64 line alone as minisign -P takes it.
    const QByteArray line = lines.size() == 2 && lines[0].startsWith("untrusted comment:")
                                ? lines[1]
                            : lines.size() == 1 ? lines[0]
                                                : QByteArray();
    const auto bytes = Base64(line);
    // The decoded line must be exactly 42 bytes: algorithm, id and key.
    if (!bytes || bytes->size() != 2 + 8 + 32) return KeyFileProblem::kNotAKeyFile;
    if (!bytes->startsWith(kEd)) return KeyFileProblem::kAlgorithm;
    CopyOut(*bytes, 2, key.id);
    CopyOut(*bytes, 10, key.key);
    return KeyFileProblem::kNone;
}

KeyFileProblem ReadSecretKeyFile(const QByteArray& text, StationKeyPair& pair) {
    const QList<QByteArray> lines = Lines(text);
    if (lines.size() != 2 || !lines[0].startsWith("untrusted comment:"))
        return KeyFileProblem::kNotAKeyFile;
    const auto bytes = Base64(lines[1]);
    if (!bytes || bytes->size() != kSecretFileBytes) return KeyFileProblem::kNotAKeyFile;
    if (!bytes->startsWith(kEd)) return KeyFileProblem::kAlgorithm;
    // Nonzero key-derivation bytes mean the secret is password-protected.
    if (bytes->at(2) != 0 || bytes->at(3) != 0) return KeyFileProblem::kEncrypted;
    CopyOut(*bytes, kIdOffset, pair.pub.id);
    CopyOut(*bytes, kIdOffset + 8, pair.secret);
    // An Ed25519 secret key holds its public half in its last 32 bytes; it must be the one
    // its seed makes.
    if (!SodiumReady()) return KeyFileProblem::kDamaged;
    PublicKey derived{};
    SecretKey again{};
    // Only the first 32 bytes of the stored secret are read here, as the seed.
    crypto_sign_seed_keypair(derived.data(), again.data(), pair.secret.data());
    // sodium_memcmp compares in constant time. A mismatch means the stored public half is not the
    // one the seed makes.
    if (sodium_memcmp(derived.data(), pair.secret.data() + 32, 32) != 0)
        return KeyFileProblem::kDamaged;
    // The public key comes from the derivation, since the secret file carries no separate public
    // key.
    pair.pub.key = derived;
    // The regenerated secret copy is wiped. pair.secret stays with the caller.
    sodium_memzero(again.data(), again.size());
    return KeyFileProblem::kNone;
}

QByteArray SignFile(const QByteArray& file, const QString& trustedComment,
                    const StationKeyPair& pair) {
    if (!SodiumReady()) return {};
    // The file is signed through its BLAKE2b-512 hash ("ED"). The global signature then covers the
    // signature followed by the comment bytes, which binds the comment to this signature.
    const QByteArray signature = Sign(Blake2b512(file), pair.secret);
    const QByteArray comment = trustedComment.toUtf8();
    const QByteArray global = Sign(signature + comment, pair.secret);
    // "ED", the 8-byte id and the 64-byte signature make a 74-byte line.
    QByteArray line(kPrehashed, 2);
    Append(line, pair.pub.id);
    line += signature;
    return "untrusted comment: signature from minisign secret key\n" + line.toBase64() +
           "\ntrusted comment: " + comment + '\n' + global.toBase64() + '\n';
}

namespace {

constexpr char kTrustedComment[] = "trusted comment: ";

// The signature file's lines and its decoded signature line and global signature, when it is
// one in minisign's format.
struct SignatureParts {
    QList<QByteArray> lines;
    QByteArray signatureLine;
    QByteArray global;
};

std::optional<SignatureParts> ParseSignature(const QByteArray& text) {
    SignatureParts parts;
    parts.lines = Lines(text);
    // Exactly four lines are required, with both comment prefixes in place.
    if (parts.lines.size() != 4 || !parts.lines[0].startsWith("untrusted comment:") ||
        !parts.lines[2].startsWith(kTrustedComment))
        return std::nullopt;
    const auto signatureLine = Base64(parts.lines[1]);
    const auto global = Base64(parts.lines[3]);
    // The signature line must decode to 2 + 8 + 64 = 74 bytes and the global signature to 64.
    if (!signatureLine || !global || signatureLine->size() != 2 + 8 + 64 || global->size() != 64)
        return std::nullopt;
    const QByteArray algorithm = signatureLine->left(2);
    // Both the legacy "Ed" and the prehashed "ED" algorithms are accepted.
    if (algorithm != kEd && algorithm != kPrehashed) return std::nullopt;
    parts.signatureLine = *signatureLine;
    parts.global = *global;
    return parts;
}

}  // namespace

std::optional<KeyId> SignatureKeyId(const QByteArray& text) {
    const auto parts = ParseSignature(text);
    if (!parts) return std::nullopt;
    KeyId id{};
    CopyOut(parts->signatureLine, 2, id);
    return id;
}

SignatureResult VerifySignature(const QByteArray& file, const QByteArray& text,
                                const StationPublicKey& key) {
    SignatureResult result;
    const auto parts = ParseSignature(text);
    if (!parts || !SodiumReady()) return result;
    result.prehashed = parts->signatureLine.left(2) == kPrehashed;
    CopyOut(parts->signatureLine, 2, result.id);
    // The comment is kept as the raw bytes after the prefix, untrimmed, because the global
    // signature covers exactly those bytes.
    const QByteArray comment = parts->lines[2].mid(int(std::strlen(kTrustedComment)));
    result.trustedComment = QString::fromUtf8(comment);
    // The id and comment are already filled in when a foreign key id returns early, before any
    // cryptographic check.
    if (result.id != key.id) {
        result.check = SignatureCheck::kOtherKey;
        return result;
    }
    // The 64 bytes after the 2-byte algorithm and the 8-byte id.
    const QByteArray signature = parts->signatureLine.mid(10);
    // A legacy "Ed" signature covers the file bytes directly, without the hash.
    const bool fileOk = Verify(signature, result.prehashed ? Blake2b512(file) : file, key.key);
    const bool commentOk = Verify(parts->global, signature + comment, key.key);
    // Both the file signature and the comment signature must verify for kValid.
    result.check = fileOk && commentOk ? SignatureCheck::kValid : SignatureCheck::kDoesNotMatch;
    return result;
}

QByteArray SignMessage(const QByteArray& message, const StationKeyPair& pair) {
    if (!SodiumReady()) return {};
    // The message is signed as is, without the BLAKE2b prehash that SignFile applies.
    return Sign(message, pair.secret);
}

bool VerifyMessage(const QByteArray& signature, const QByteArray& message,
                   const StationPublicKey& key) {
    return SodiumReady() && Verify(signature, message, key.key);
}
