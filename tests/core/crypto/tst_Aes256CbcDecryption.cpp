/*
 * Checks decryptAes256Cbc against input encrypted by OpenSSL's own EVP calls in the same process.
 * Each row gives ciphertext, key, IV and the expected plain text, where a null expectation means
 * the call must refuse. Each call starts from an empty OpenSSL error queue and must leave it
 * empty.
 */
#include "Aes256CbcDecryption.h"
#include "RegisteredTest.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <QTest>

#include <memory>

// AES-256-CBC decryption through OpenSSL: what decrypts, what does not, and that a
// failure leaves nothing on the thread's OpenSSL error queue, where the thread's TLS
// connections would take it for a failure of their own.
class tst_Aes256CbcDecryption : public QObject
{
    Q_OBJECT

    static QByteArray key(char fill = 'k') { return QByteArray(32, fill); }
    static QByteArray iv() { return QByteArray(16, 'i'); }

    // Encrypted with PKCS#7 padding by OpenSSL's encryption.
    static QByteArray encrypted(const QByteArray &plain, const QByteArray &withKey)
    {
        // The context is freed through EVP_CIPHER_CTX_free on every return from this helper.
        const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                                      &EVP_CIPHER_CTX_free);
        // PKCS#7 adds at most one 16-byte block, so 32 spare bytes cover all the output.
        QByteArray out(plain.size() + 32, Qt::Uninitialized);
        int length = 0;
        int finalLength = 0;
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr,
                           reinterpret_cast<const unsigned char *>(withKey.constData()),
                           reinterpret_cast<const unsigned char *>(iv().constData()));
        EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char *>(out.data()), &length,
                          reinterpret_cast<const unsigned char *>(plain.constData()), int(plain.size()));
        EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char *>(out.data()) + length, &finalLength);
        // Only the bytes written are kept; for the 43-byte text that is 43 + 5 padding bytes, 48
        // in all.
        out.truncate(length + finalLength);
        return out;
    }

private slots:
    void decrypts_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("iv");
        QTest::addColumn<QByteArray>("plain"); // null: refused
        const QByteArray text("firmware image of a board, 43 bytes long...");
        QTest::newRow("right key") << encrypted(text, key()) << key() << iv() << text;
        // A 32-byte input is already whole blocks, so PKCS#7 adds a full 16-byte block and the
        // ciphertext is 48 bytes; decryption must strip that whole block.
        QTest::newRow("one block of padding")
            << encrypted(QByteArray(32, 'p'), key()) << key() << iv() << QByteArray(32, 'p');
        // The wrong key was checked to give a last block without valid padding.
        QTest::newRow("wrong key") << encrypted(text, key()) << key('w') << iv() << QByteArray();
        // The 48-byte ciphertext cut by 3 leaves 45 bytes, which is not a multiple of the 16-byte
        // block.
        QTest::newRow("not whole blocks") << encrypted(text, key()).chopped(3) << key() << iv() << QByteArray();
        QTest::newRow("empty") << QByteArray() << key() << iv() << QByteArray();
        // A 16-byte key is half the 32 bytes that AES-256 takes.
        QTest::newRow("short key") << encrypted(text, key()) << key().left(16) << iv() << QByteArray();
        QTest::newRow("short IV") << encrypted(text, key()) << key() << iv().left(8) << QByteArray();
    }
    void decrypts()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, iv);
        QFETCH(QByteArray, plain);
        // The queue is emptied first, so the check at the end sees only what decryptAes256Cbc left
        // behind.
        ERR_clear_error();
        const QByteArray result = decryptAes256Cbc(data, key, iv);
        // QByteArray's equality treats null and empty as equal, so null-ness is compared
        // separately to tell a refusal from an empty success.
        QCOMPARE(result.isNull(), plain.isNull());
        QCOMPARE(result, plain);
        // ERR_peek_error returns 0 only when the thread's queue holds no error.
        QCOMPARE(ERR_peek_error(), 0ul);
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_Aes256CbcDecryption)
#include "tst_Aes256CbcDecryption.moc"
