/*
 * Tests how the version numbers are read from a fixed binary version block, both directly through
 * parseFixedVersionBlock and through readApplicationVersionInfo on a generated record. It also
 * checks the record compiled into this build, which applicationVersionInfo() reads once and keeps.
 * Each table row builds a block with makeFixedBlock and states whether it is accepted and which
 * major, minor and patch numbers result.
 */
#include "ApplicationVersionInfo.h"
#include "RegisteredTest.h"

#include <QtEndian>
#include <QTest>

namespace {

// Builds a zeroed block of the given size and writes the signature at offset 0 and the two product
// words at offsets 16 and 20, little-endian. Blocks under 24 bytes stay all zero.
QByteArray makeFixedBlock(quint32 productMs, quint32 productLs, qsizetype size = 52, quint32 signature = 0xFEEF04BD)
{
    QByteArray block(size, '\0');
    if (size >= 24) {
        qToLittleEndian<quint32>(signature, block.data());
        qToLittleEndian<quint32>(productMs, block.data() + 16);
        qToLittleEndian<quint32>(productLs, block.data() + 20);
    }
    return block;
}

} // namespace

class tst_ApplicationVersionInfo : public QObject
{
    Q_OBJECT

private slots:
    void fixedBlock_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("patch");
        // The high and low halves of the first product word give major 1 and minor 2, and the high
        // half of the second gives patch 3. Its low half (4) is ignored.
        QTest::newRow("1.2.3, low word of LS unused") << makeFixedBlock(0x00010002, 0x00030004) << true << 1 << 2 << 3;
        // 0xFFFF0010 splits into 65535 and 16, and 0x00200000 gives patch 32, so each number uses
        // its full 16 bits.
        QTest::newRow("large numbers") << makeFixedBlock(0xFFFF0010, 0x00200000) << true << 65535 << 16 << 32;
        // Only a block of exactly 52 bytes is accepted. One byte less or more is refused, and
        // every number reads as 0.
        QTest::newRow("51 bytes") << makeFixedBlock(0x00010002, 0x00030004, 51) << false << 0 << 0 << 0;
        QTest::newRow("53 bytes") << makeFixedBlock(0x00010002, 0x00030004, 53) << false << 0 << 0 << 0;
        QTest::newRow("wrong signature") << makeFixedBlock(0x00010002, 0x00030004, 52, 0x12345678) << false << 0 << 0
                                         << 0;
        QTest::newRow("empty") << QByteArray() << false << 0 << 0 << 0;
    }
    void fixedBlock()
    {
        QFETCH(QByteArray, block);
        QFETCH(bool, accepted);
        const auto version = parseFixedVersionBlock(block);
        QCOMPARE(version.has_value(), accepted);

        // Only the block pointer and its size are set, so readApplicationVersionInfo parses the
        // same bytes as the direct call, and each null text reads as empty.
        const GeneratedVersionRecord record{
            nullptr,     nullptr, nullptr, nullptr,
            nullptr,     nullptr, nullptr, reinterpret_cast<const unsigned char *>(block.constData()),
            block.size()};
        const ApplicationVersionInfo info = readApplicationVersionInfo(&record);
        QTEST(int(info.major), "major");
        QTEST(int(info.minor), "minor");
        QTEST(int(info.patch), "patch");
        QCOMPARE(QByteArray(info.fileVersion), QByteArray()); // missing strings read as empty
    }

    void missingRecordGivesEmptyVersion()
    {
        const ApplicationVersionInfo info = readApplicationVersionInfo(nullptr);
        QCOMPARE(QString::fromUtf8(info.fileVersion), QString());
        QCOMPARE(info.major, 0);
        QCOMPARE(info.minor, 0);
        QCOMPARE(info.patch, 0);
    }

    void generatedRecordOfThisBuild()
    {
        const ApplicationVersionInfo &info = applicationVersionInfo();
        QCOMPARE(QByteArray(info.productName), QByteArray("Halvora Lab"));
        QCOMPARE(QByteArray(info.fileVersion), QByteArray("1.0.0.0"));
        QCOMPARE(info.major, 1);
        QCOMPARE(info.minor, 0);
        QCOMPARE(info.patch, 0);
        // The same address on a second call shows the record is read once and the result kept.
        QCOMPARE(&applicationVersionInfo(), &info); // read once
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_ApplicationVersionInfo)
#include "tst_ApplicationVersionInfo.moc"
