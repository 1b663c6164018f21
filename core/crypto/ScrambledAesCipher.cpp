/*
 * Builds the key and IV from their stored bytes with scrambledKey() on every call, caching
 * nothing, and passes both to decryptAes256Cbc().
 */
#include "ScrambledAesCipher.h"

#include "Aes256CbcDecryption.h"
#include "ScrambledKey.h"

QByteArray ScrambledAesCipher::key() const
{
    return scrambledKey(m_key.stored, m_key.seedA, m_key.seedB, m_key.seedC);
}

QByteArray ScrambledAesCipher::iv() const
{
    return scrambledKey(m_iv.stored, m_iv.seedA, m_iv.seedB, m_iv.seedC);
}

QByteArray ScrambledAesCipher::decrypt(const QByteArray &ciphertext) const
{
    return decryptAes256Cbc(ciphertext, key(), iv());
}
