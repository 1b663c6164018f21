// Reads arbitrary bytes as the encrypted files the program downloads: a firmware
// image, the toolchain package and the version information, each decrypted with its
// own key. What does not decrypt is refused, and no failure is left on the thread's
// OpenSSL error queue, where the thread's TLS connections would take it for theirs.

#include "FirmwareCipher.h"
#include "ToolchainPackage.h"
#include "VersionInfoCipher.h"

#include <openssl/err.h>

#include <cstddef>
#include <cstdint>

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void check(const QByteArray &ciphertext, const QByteArray &plaintext)
{
    require(ERR_peek_error() == 0);
    // AES-CBC with its padding: whole blocks in, at least one byte of padding off.
    if (!plaintext.isNull())
        require(ciphertext.size() % 16 == 0 && plaintext.size() < ciphertext.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    check(bytes, FirmwareCipher::decrypt(bytes));
    check(bytes, ToolchainPackage::decrypt(bytes));
    check(bytes, VersionInfoCipher::decrypt(bytes));
    return 0;
}
