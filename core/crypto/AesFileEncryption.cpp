/*
 * Encrypts and decrypts whole byte arrays with AES in CBC, CFB or OFB chaining, one block at a
 * time through AesBlockCipher. CBC decryption first tries OpenSSL and falls back to the block
 * cipher when OpenSSL fails. The constructor fixes the mode, padding and key length. Each encode()
 * and decode() call checks the key and IV against them through acceptsKeyAndIv() before any work.
 * encode() pads through padded() and writes whole blocks. decode() keeps the padding and, outside
 * CBC, accepts a partial last block, writing only that block's bytes.
 */
#include "AesFileEncryption.h"

#include "AesBlockCipher.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace {

using Block = AesBlockCipher::Block;

// Any level other than Aes192 or Aes256 gives 16 bytes.
int keyLengthOf(int level)
{
    switch (level) {
    case AesFileEncryption::Aes192:
        return 24;
    case AesFileEncryption::Aes256:
        return 32;
    default:
        return 16;
    }
}

AesBlockCipher makeCipher(const QByteArray &key)
{
    // Callers check the key length with acceptsKeyAndIv() before building the cipher.
    return AesBlockCipher({reinterpret_cast<const std::uint8_t *>(key.constData()), std::size_t(key.size())});
}

// The (up to) 16 bytes at offset of data, zero-filled past its end.
Block blockAt(const QByteArray &data, qsizetype offset)
{
    Block block{};
    // When fewer than 16 bytes remain, only those are copied; the rest stay zero from the
    // value-initialised block.
    const qsizetype length = std::min<qsizetype>(AesBlockCipher::kBlockSize, data.size() - offset);
    std::memcpy(block.data(), data.constData() + offset, std::size_t(length));
    return block;
}

Block xorBlocks(const Block &a, const Block &b)
{
    Block out;
    for (int i = 0; i < AesBlockCipher::kBlockSize; ++i)
        out[i] = std::uint8_t(a[i] ^ b[i]);
    return out;
}

// Writes the first length bytes of block to out at offset.
void put(QByteArray &out, qsizetype offset, const Block &block, qsizetype length)
{
    std::memcpy(out.data() + offset, block.data(), std::size_t(length));
}

struct CbcContextFree
{
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};

// Any length other than 24 or 32 selects AES-128; decode() calls this only after the key length
// has matched the level.
const EVP_CIPHER *cbcCipherOf(qsizetype keyLength)
{
    switch (keyLength) {
    case 24:
        return EVP_aes_192_cbc();
    case 32:
        return EVP_aes_256_cbc();
    default:
        return EVP_aes_128_cbc();
    }
}

// CBC decryption of whole blocks through OpenSSL, which uses the processor's AES
// instructions where it has them: the board's datagrams at full rate are decrypted
// here. The padding stays, as decode() promises. A null array when OpenSSL fails.
QByteArray decodeCbc(const QByteArray &cipherText, const QByteArray &key, const QByteArray &iv)
{
    const std::unique_ptr<EVP_CIPHER_CTX, CbcContextFree> context(EVP_CIPHER_CTX_new());
    // With padding turned off and whole blocks in, OpenSSL writes exactly as many bytes as it
    // reads, so the output is sized to the input.
    QByteArray out(cipherText.size(), Qt::Uninitialized);
    int written = 0;
    const bool decrypted = context
                           && EVP_DecryptInit_ex(context.get(), cbcCipherOf(key.size()), nullptr,
                                                 reinterpret_cast<const unsigned char *>(key.constData()),
                                                 reinterpret_cast<const unsigned char *>(iv.constData()))
                                  == 1
                           && EVP_CIPHER_CTX_set_padding(context.get(), 0) == 1
                           && EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char *>(out.data()), &written,
                                                reinterpret_cast<const unsigned char *>(cipherText.constData()),
                                                int(cipherText.size()))
                                  == 1
                           && written == cipherText.size();
    // No final call is made, so all output must come from the one update. Any shortfall counts as
    // failure, and decode() falls back.
    if (!decrypted) {
        // Left on the thread's error queue, the reasons would be taken by its TLS
        // connections for their own.
        ERR_clear_error();
        return {};
    }
    return out;
}

} // namespace

AesFileEncryption::AesFileEncryption(int level, int mode, int padding)
    : m_mode(mode)
    , m_padding((padding >= ZeroPadding && padding <= Iso7816Padding) ? padding : ZeroPadding)
    , m_keyLength(keyLengthOf(level))
{
}

bool AesFileEncryption::acceptsKeyAndIv(const QByteArray &key, const QByteArray &iv) const
{
    // A key of another length would make the key expansion read past its end.
    return (m_mode == Cbc || m_mode == Cfb || m_mode == Ofb) && iv.size() == kBlockSize && key.size() == m_keyLength;
}

QByteArray AesFileEncryption::padded(const QByteArray &plain) const
{
    // The number of bytes needed to reach a multiple of 16: 20 bytes give 12, and 32 bytes give 0.
    qsizetype n = (kBlockSize - plain.size() % kBlockSize) % kBlockSize;
    QByteArray out = plain;
    switch (m_padding) {
    case Pkcs7Padding:
        // PKCS#7 always adds at least one byte, so an input that fills its last block gains 16
        // bytes of value 16.
        if (n == 0)
            n = kBlockSize;
        out.append(n, char(n));
        break;
    case Iso7816Padding:
        // As with zero padding, a full last block gets no 0x80 marker.
        if (n > 0) {
            out.append(char(0x80));
            out.append(n - 1, '\0');
        }
        break;
    default:
        out.append(n, '\0');
        break;
    }
    return out;
}

QByteArray AesFileEncryption::encode(const QByteArray &plain, const QByteArray &key, const QByteArray &iv) const
{
    if (!acceptsKeyAndIv(key, iv))
        return {};
    const AesBlockCipher cipher = makeCipher(key);
    const QByteArray input = padded(plain);
    QByteArray out(input.size(), Qt::Uninitialized);

    // The IV starts the chain in every mode. CFB and OFB use only the encrypt direction of the
    // cipher.
    Block chain = blockAt(iv, 0);
    for (qsizetype offset = 0; offset < input.size(); offset += kBlockSize) {
        const Block block = blockAt(input, offset);
        Block result;
        // CBC and CFB chain on the ciphertext block just produced. OFB chains on the keystream
        // alone, so its output never feeds back.
        switch (m_mode) {
        case Cbc:
            result = cipher.encrypt(xorBlocks(block, chain));
            chain = result;
            break;
        case Cfb:
            result = xorBlocks(block, cipher.encrypt(chain));
            chain = result;
            break;
        default: // Ofb
            chain = cipher.encrypt(chain);
            result = xorBlocks(block, chain);
            break;
        }
        put(out, offset, result, kBlockSize);
    }
    return out;
}

QByteArray AesFileEncryption::decode(const QByteArray &cipherText, const QByteArray &key, const QByteArray &iv) const
{
    if (!acceptsKeyAndIv(key, iv))
        return {};
    // CBC has no defined result for a partial block; refuse rather than guess.
    if (m_mode == Cbc && cipherText.size() % kBlockSize != 0)
        return {};
    // OpenSSL counts lengths in int, so arrays above that limit go through the software path
    // below. So does empty input, which yields an empty result either way.
    if (m_mode == Cbc && !cipherText.isEmpty() && cipherText.size() <= std::numeric_limits<int>::max())
        if (QByteArray plain = decodeCbc(cipherText, key, iv); !plain.isNull())
            return plain;
    // Also reached when OpenSSL fails.
    const AesBlockCipher cipher = makeCipher(key);
    QByteArray out(cipherText.size(), Qt::Uninitialized);

    Block chain = blockAt(iv, 0);
    for (qsizetype offset = 0; offset < cipherText.size(); offset += kBlockSize) {
        const qsizetype length = std::min<qsizetype>(kBlockSize, cipherText.size() - offset);
        const Block block = blockAt(cipherText, offset);
        Block result;
        switch (m_mode) {
        case Cbc:
            result = xorBlocks(cipher.decrypt(block), chain);
            // The next block chains on this ciphertext block, not on the decrypted result.
            chain = block;
            break;
        case Cfb:
            result = xorBlocks(block, cipher.encrypt(chain));
            chain = block;
            break;
        default: // Ofb
            chain = cipher.encrypt(chain);
            result = xorBlocks(block, chain);
            break;
        }
        // For a partial last block (CFB or OFB only), just its own bytes are written, so the
        // output length equals the input length.
        put(out, offset, result, length);
    }
    return out;
}
