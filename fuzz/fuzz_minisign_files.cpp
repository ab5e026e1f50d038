// Any bytes given as a public key, a secret key or a signature file are refused or read; a
// signature is never found valid for a file it was not made for.
#include <cstdint>
#include <cstdlib>

#include "signing/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    StationPublicKey pub;
    ReadPublicKeyFile(bytes, pub);
    StationKeyPair pair;
    if (ReadSecretKeyFile(bytes, pair) == KeyFileProblem::kNone &&
        SignFile("x", QStringLiteral("c"), pair).isEmpty())
        std::abort();
    static const StationPublicKey key = [] {
        StationKeyPair made;
        MakeKeyPair(made);
        return made.pub;
    }();
    if (VerifySignature("a file never signed", bytes, key).check == SignatureCheck::kValid)
        std::abort();
    return 0;
}
