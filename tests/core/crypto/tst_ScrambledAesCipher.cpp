// A cipher kept as scrambled key and IV decrypts what the openssl command encrypted
// with its run-time key and IV; one whose stored bytes the scrambler refuses decrypts
// nothing rather than using the stored bytes as they are.
#include "RegisteredTest.h"
#include "ScrambledAesCipher.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <array>
#include <cstdint>

namespace {

constexpr std::array<std::uint8_t, 32> kStoredKey{0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe, 0x01, 0x23, 0x45,
                                                  0x67, 0x89, 0xab, 0xcd, 0xef, 0xf0, 0xe1, 0xd2, 0xc3, 0xb4, 0xa5,
                                                  0x96, 0x87, 0x78, 0x69, 0x5a, 0x4b, 0x3c, 0x2d, 0x1e, 0x0f};
constexpr std::array<std::uint8_t, 16> kStoredIv{0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78,
                                                 0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0};
// Not a whole number of 32-bit words: the scrambler refuses it.
constexpr std::array<std::uint8_t, 15> kRefusedIv{};

constexpr ScrambledAesCipher kCipher{{kStoredKey, 0x11111111, 0x22222222, 0x33333333},
                                     {kStoredIv, 0x44444444, 0x55555555, 0x66666666}};

} // namespace

class tst_ScrambledAesCipher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        QVERIFY2(!m_openssl.isEmpty(), "the openssl command (package openssl) is needed as a peer");
    }

    void decryptsWhatOpensslEncrypted()
    {
        QCOMPARE(kCipher.key().size(), 32);
        QCOMPARE(kCipher.iv().size(), 16);
        // The stored bytes are not the key: the file is encrypted with the scrambled ones.
        QVERIFY(kCipher.key() != QByteArray(reinterpret_cast<const char *>(kStoredKey.data()), 32));
        const QByteArray plain("the plaintext of a file, longer than one block");
        QCOMPARE(kCipher.decrypt(encrypt(plain, kCipher.key(), kCipher.iv())), plain);
    }

    void refusedStoredBytesDecryptNothing()
    {
        constexpr ScrambledAesCipher refused{{kStoredKey, 0x11111111, 0x22222222, 0x33333333},
                                             {kRefusedIv, 0x44444444, 0x55555555, 0x66666666}};
        QVERIFY(refused.iv().isEmpty());
        QVERIFY(refused.decrypt(encrypt("some text", kCipher.key(), QByteArray(16, '\0'))).isNull());
    }

private:
    QByteArray encrypt(const QByteArray &plain, const QByteArray &key, const QByteArray &iv)
    {
        QProcess openssl;
        openssl.start(m_openssl,
                      {QStringLiteral("enc"), QStringLiteral("-aes-256-cbc"), QStringLiteral("-K"),
                       QString::fromLatin1(key.toHex()), QStringLiteral("-iv"), QString::fromLatin1(iv.toHex())});
        openssl.write(plain);
        openssl.closeWriteChannel();
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            return {};
        return openssl.readAllStandardOutput();
    }

    QString m_openssl;
};

HALVORA_TEST_GUILESS_MAIN(tst_ScrambledAesCipher)
#include "tst_ScrambledAesCipher.moc"
