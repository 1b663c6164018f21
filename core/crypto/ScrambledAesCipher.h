#pragma once

#include <QByteArray>

#include <cstdint>
#include <span>

// An AES-256-CBC key and IV that the program keeps only in stored form: neither is
// stored whole, each is built at run time by scrambling its stored bytes with three
// seeds (scrambledKey()). The stored bytes must outlive the cipher: they are static
// tables of the file that describes it.
class ScrambledAesCipher
{
public:
    // Stored bytes and the seeds that turn them into the key or IV.
    struct Scrambled
    {
        std::span<const std::uint8_t> stored;
        std::uint32_t seedA = 0;
        std::uint32_t seedB = 0;
        std::uint32_t seedC = 0;
    };

    constexpr ScrambledAesCipher(Scrambled key, Scrambled iv)
        : m_key(key)
        , m_iv(iv)
    {
    }

    // 32 bytes; empty if the scrambler refuses the stored bytes.
    QByteArray key() const;
    // 16 bytes; empty if the scrambler refuses the stored bytes.
    QByteArray iv() const;

    // The plaintext inside ciphertext; a null array when it does not decrypt (a wrong
    // key, a cut file, bad padding).
    QByteArray decrypt(const QByteArray &ciphertext) const;

private:
    Scrambled m_key;
    Scrambled m_iv;
};
