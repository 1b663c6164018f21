/*
 * Checks the digest helpers against digests computed by the external sha256sum tool.
 * takeAppendedSha256 is given a file path as UTF-8 bytes. When the file holds 32 bytes or more, it
 * returns the last 32 bytes and shortens the file by them. Otherwise, or when the file is missing,
 * it returns a null array and leaves the disk as it was. verifySha256 and verifySha256String
 * return 0 for a match and -1 for anything else. The first takes raw digest bytes, the second 64
 * hexadecimal characters in either case. Every row writes its own file in the one temporary folder
 * made for the whole class.
 */
#include "DigestChecks.h"
#include "RegisteredTest.h"

#include "support/ExternalTools.h"

#include <QTemporaryDir>
#include <QTest>

// Digests are checked against sha256sum, never against the code under test.
class tst_DigestChecks : public QObject
{
    Q_OBJECT

private:
    // Holds the file each takeAppendedSha256 row writes, named after its size so that rows never
    // share a file.
    QTemporaryDir m_dir;

    // Each byte is computed from its index, so the same size always gives the same content, and
    // two sizes differ in their length.
    static QByteArray sampleBytes(int size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            bytes[i] = char((i * 37 + 11) & 0xFF);
        return bytes;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void takeAppendedSha256_data()
    {
        QTest::addColumn<int>("fileSize");
        QTest::addColumn<bool>("taken");
        QTest::newRow("31 bytes: too short, file kept") << 31 << false;
        // A file of exactly one digest: all 32 bytes are taken, and an empty file stays behind.
        QTest::newRow("32 bytes: all of it, empty file left") << 32 << true;
        QTest::newRow("33 bytes: one byte left") << 33 << true;
        QTest::newRow("empty file") << 0 << false;
        QTest::newRow("a body of several blocks") << 70000 << true;
    }
    void takeAppendedSha256()
    {
        QFETCH(int, fileSize);
        QFETCH(bool, taken);
        const QString path = m_dir.filePath(QStringLiteral("appended-%1.data").arg(fileSize));
        const QByteArray content = sampleBytes(fileSize);
        QVERIFY(ExternalTools::writeFile(path, content));

        // With taken true, the returned digest is the file's last 32 bytes, and the file keeps the
        // rest. For 70000 bytes that leaves 69968.
        const QByteArray digest = ::takeAppendedSha256(path.toUtf8());
        if (!taken) {
            QVERIFY(digest.isNull());
            QCOMPARE(ExternalTools::readFile(path), content);
            return;
        }
        QCOMPARE(digest, content.right(32));
        QCOMPARE(ExternalTools::readFile(path), content.left(fileSize - 32));
    }

    void takeAppendedSha256FromMissingFile()
    {
        QVERIFY(::takeAppendedSha256(m_dir.filePath(QStringLiteral("none/such.data")).toUtf8()).isNull());
        // Asking for a file in a folder that does not exist creates no such folder.
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("none"))));
    }

    void verifySha256_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<int>("result");
        const QByteArray data = sampleBytes(1000);
        // The expected digest comes from sha256sum's hexadecimal output turned back into 32 raw
        // bytes.
        const QByteArray digest = QByteArray::fromHex(ExternalTools::sha256sumHex(data).toLatin1());
        QByteArray flipped = digest;
        // Only the lowest bit of the last byte changes, so a mismatch in the final byte alone must
        // be caught.
        flipped[31] = char(flipped.at(31) ^ 0x01);

        QTest::newRow("matching digest") << data << digest << 0;
        QTest::newRow("31 matching bytes are too few") << data << digest.left(31) << -1;
        // Bytes beyond the first 32 are not compared, so a longer array that begins with the
        // digest still matches.
        QTest::newRow("40 bytes beginning with the digest") << data << digest + QByteArray(8, 'x') << 0;
        QTest::newRow("last byte flipped") << data << flipped << -1;
        QTest::newRow("other data") << sampleBytes(999) << digest << -1;
        QTest::newRow("empty expected") << data << QByteArray() << -1;
        // Empty data is checked against the real SHA-256 of empty input, not treated as a special
        // case.
        QTest::newRow("empty data") << QByteArray()
                                    << QByteArray::fromHex(ExternalTools::sha256sumHex(QByteArray("")).toLatin1()) << 0;
    }
    void verifySha256()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, expected);
        QFETCH(int, result);
        QCOMPARE(::verifySha256(expected, data), result);
    }

    void verifySha256String_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("result");
        const QString hex = ExternalTools::sha256sumHex(sampleBytes(5000));
        // sha256sum's text must be 64 characters, or the length rows below would not test what
        // their names say.
        QCOMPARE(hex.size(), 64);

        QTest::newRow("lower-case hex") << hex.toLower() << 0;
        QTest::newRow("upper-case hex") << hex.toUpper() << 0;
        QTest::newRow("63 characters are compared raw") << hex.left(63) << -1;
        QTest::newRow("65 characters are compared raw") << hex + QLatin1Char('0') << -1;
        QTest::newRow("64 characters, one not hexadecimal") << hex.left(63) + QLatin1Char('g') << -1;
        // The first character is swapped for another digit, which gives a different digest of the
        // same length.
        QTest::newRow("another digest") << QString(hex).replace(0, 1, hex.at(0) == QLatin1Char('0') ? "1" : "0") << -1;
        QTest::newRow("empty text") << QString() << -1;
    }
    void verifySha256String()
    {
        QFETCH(QString, text);
        QFETCH(int, result);
        QCOMPARE(::verifySha256String(text, sampleBytes(5000)), result);
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_DigestChecks)
#include "tst_DigestChecks.moc"
