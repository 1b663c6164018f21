/*
 * Tests the reading and writing of a fixed-layout binary header that comes before an ELF image in
 * application files. Byte images for each header version come from the AppFileBytes helper and are
 * fed to AppFileHeader::read through an in-memory QBuffer or a temporary file. The tests check
 * every decoded field and that damaged inputs are refused with a non-empty error. They also
 * compare the written version-3 layout byte by byte, read it back, and cover text truncation and
 * the board-type table.
 */
#include "AppFileHeader.h"
#include "RegisteredTest.h"

#include "support/AppFileBytes.h"

#include <QBuffer>
#include <QTemporaryFile>
#include <QTest>
#include <QtEndian>

// The header of application files. Headers are put together here from the byte
// offsets of each version, independently of the program's own writer.
class tst_AppFileHeader : public QObject
{
    Q_OBJECT

private:
    using Fields = AppFileBytes::Fields;

    // Wraps the bytes in a read-only QBuffer so in-memory images go through the same device-based
    // reader as files. The error pointer is optional.
    static std::optional<AppFileHeader> read(const QByteArray &bytes, QString *error = nullptr)
    {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        return AppFileHeader::read(buffer, error);
    }

private slots:
    void readsEveryVersion_data()
    {
        QTest::addColumn<quint32>("version");
        QTest::addColumn<quint32>("length");
        // Headers are 352 bytes in version 1, 356 in version 2 and 660 in version 3. The 700-byte
        // version 4 row shows that the reader takes the header length from the file rather than
        // rejecting versions it has no layout for.
        QTest::newRow("version 1") << 1u << 352u;
        QTest::newRow("version 2") << 2u << 356u;
        QTest::newRow("version 3") << 3u << 660u;
        QTest::newRow("a later version with a longer header") << 4u << 700u;
    }
    void readsEveryVersion()
    {
        QFETCH(quint32, version);
        QFETCH(quint32, length);
        Fields fields;
        fields.version = version;
        fields.length = length;
        const std::optional<AppFileHeader> header = read(AppFileBytes::applicationFile(fields));
        QVERIFY(header);
        QCOMPARE(header->version, version);
        QCOMPARE(header->length, length);
        QCOMPARE(header->baseVersion, QStringLiteral("1.4.2"));
        QCOMPARE(header->firmwareNumber, 7);
        QCOMPARE(header->flags, 0x1234'5678u);
        QCOMPARE(header->flagsLow, 0x8u);
        // The date is stored as UTC text and comes back converted to local time, so the time spec
        // check below matters as much as the value.
        QCOMPARE(header->createDate, QDateTime(QDate(2024, 1, 3), QTime(10, 20, 30), Qt::UTC).toLocalTime());
        QCOMPARE(header->createDate.timeSpec(), Qt::LocalTime);
        QCOMPARE(header->buildId, fields.buildId);
        QCOMPARE(header->buildId.size(), 32);
        // The target type index exists only from version 2 on. A version-1 header reads it as 0.
        QCOMPARE(header->targetTypeIndex, version == 1 ? 0 : 6);
        QCOMPARE(header->tags[0], QStringLiteral("first"));
        QCOMPARE(header->tags[1], QStringLiteral("second"));
        QCOMPARE(header->tags[2], QString());
        QCOMPARE(header->tags[3], QStringLiteral("fourth"));
        // Only headers from version 3 on carry the application version and name, at offsets 360
        // and 510. Older versions leave both empty.
        const bool namesStored = version >= 3;
        QCOMPARE(header->appVersion, namesStored ? QStringLiteral("release 1.4.2-rc1") : QString());
        QCOMPARE(header->appName, namesStored ? QStringLiteral("balancer") : QString());
    }

    void refusesDamagedHeaders_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = AppFileBytes::applicationFile({});
        // The fixed prefix is 24 bytes: 16 of magic, 4 of version and 4 of length. Keeping 23
        // bytes leaves the length field incomplete.
        QTest::newRow("23 bytes") << good.left(23);
        QTest::newRow("nothing") << QByteArray();
        QByteArray magic = good;
        magic[4] = 'f';
        QTest::newRow("one byte of the magic") << magic;
        QByteArray noElf = good;
        // The default image has a 660-byte header, so the ELF magic sits at bytes 660 to 663.
        // Changing byte 661 breaks it, and cutting at 662 keeps only two of its four bytes.
        noElf[661] = 'X';
        QTest::newRow("no ELF magic after the header") << noElf;
        QTest::newRow("cut before the ELF magic ends") << good.left(662);
        const auto withLength = [&good](quint32 length) {
            QByteArray bytes = good;
            // Offset 20 holds the header length, written little-endian.
            AppFileBytes::putInt<quint32>(bytes, 20, length);
            return bytes;
        };
        QTest::newRow("header length 0xFFFFFFFF") << withLength(0xFFFFFFFFu);
        // 659 is one byte below the 660-byte header that the default image holds, so a length
        // shorter than the version's layout is refused.
        QTest::newRow("header length 659") << withLength(659);
        QTest::newRow("header length 0") << withLength(0);
        QTest::newRow("header length past the end") << withLength(5000);
        Fields version1;
        version1.version = 1;
        // The version-1 header ends at 352, so 354 bytes leave only half of the ELF magic.
        QTest::newRow("version 1 cut short") << AppFileBytes::applicationFile(version1).left(354);
        QByteArray version1Elsewhere = AppFileBytes::applicationFile(version1);
        // Four zero bytes inserted at 352 move the ELF magic to 356. The reader must look for it
        // at the stored 352, not at the version-2 length.
        version1Elsewhere.insert(352, QByteArray(4, '\0'));
        QTest::newRow("version 1 with the image at the version-2 length") << version1Elsewhere;
    }
    void refusesDamagedHeaders()
    {
        QFETCH(QByteArray, bytes);
        QString error;
        QVERIFY(!read(bytes, &error));
        QVERIFY(!error.isEmpty());
    }

    // A length from the file is checked against the file before that many bytes are read.
    void hugeHeaderLengthInAFile()
    {
        QByteArray bytes = AppFileBytes::applicationFile({});
        AppFileBytes::putInt<quint32>(bytes, 20, 60'000); // within the limit, past the end
        // Going through a real file checks that the length from the header is compared with the
        // file's size. The error text must mention "past the end".
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write(bytes);
        QString error;
        QVERIFY(!AppFileHeader::read(file, &error));
        QVERIFY2(error.contains(QStringLiteral("past the end")), qPrintable(error));
    }

    void writesVersion3()
    {
        AppFileHeader header;
        header.baseVersion = QStringLiteral("2.5.1");
        header.firmwareNumber = -3;
        header.flags = 0xA5A5'0001;
        header.flagsLow = 0x1;
        header.createDate = QDateTime(QDate(2025, 6, 30), QTime(23, 59, 58), Qt::UTC).toLocalTime();
        header.buildId = QByteArray(32, 'b');
        header.targetTypeIndex = 5;
        header.tags = {QStringLiteral("a"), QStringLiteral("bb"), QStringLiteral("ccc"), QStringLiteral("dddd")};
        header.appVersion = QStringLiteral("2.5.1 nightly");
        header.appName = QStringLiteral("tracker");
        header.version = 1; // not written: the program writes version 3 only
        header.length = 352;
        const QByteArray bytes = header.toBytes();

        // The writer emits 660 bytes and version 3 whatever version and length the object held.
        QCOMPARE(bytes.size(), 660);
        QCOMPARE(bytes.left(16), QByteArray(".AppFile") + QByteArray(8, '\0'));
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 16), 3u);
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 20), 660u);
        QCOMPARE(bytes.mid(24, 32), QByteArray("2.5.1").leftJustified(32, '\0'));
        QCOMPARE(qFromLittleEndian<qint32>(bytes.constData() + 56), -3);
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 60), 0xA5A5'0001u);
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 64), 1u);
        // The date is written in UTC as text and padded with zero bytes to 128.
        QCOMPARE(bytes.mid(68, 128), QByteArray("Mon Jun 30 23:59:58 2025 GMT").leftJustified(128, '\0'));
        QCOMPARE(bytes.mid(196, 32), QByteArray(32, 'b'));
        QCOMPARE(qFromLittleEndian<qint32>(bytes.constData() + 228), 5);
        // The four tags take 32-byte slots from 232, so the fourth begins at 232 + 3 × 32 = 328.
        // Application version and name then take 150 bytes each, ending at 660.
        QCOMPARE(bytes.mid(232, 32), QByteArray("a").leftJustified(32, '\0'));
        QCOMPARE(bytes.mid(328, 32), QByteArray("dddd").leftJustified(32, '\0'));
        QCOMPARE(bytes.mid(360, 150), QByteArray("2.5.1 nightly").leftJustified(150, '\0'));
        QCOMPARE(bytes.mid(510, 150), QByteArray("tracker").leftJustified(150, '\0'));

        // The reader requires the ELF magic right after the header, so it is appended before
        // reading back.
        const std::optional<AppFileHeader> back = read(bytes
                                                       + "\x7F"
                                                         "ELF");
        QVERIFY(back);
        QCOMPARE(back->createDate, header.createDate);
        QCOMPARE(back->tags, header.tags);
    }

    void textFieldLimits_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("stored");
        // storableTag keeps at most 32 UTF-8 bytes. For example, 17 "é" make 34 bytes, so 16 of
        // them (32 bytes) are kept.
        QTest::newRow("32 bytes") << QString(32, 'x') << QString(32, 'x');
        QTest::newRow("40 bytes") << QString(40, 'y') << QString(32, 'y');
        // "é" is 2 bytes in UTF-8, "€" 3 and "𝄞" 4: a character that would cross the
        // 32nd byte is left out whole.
        QTest::newRow("two-byte characters") << QString(17, QChar(0xE9)) << QString(16, QChar(0xE9));
        // 30 "a" plus a three-byte "€" would need 33 bytes, so the "€" is dropped and 30 bytes
        // remain. The four-byte case is the same, with 29 + 4 = 33 bytes.
        QTest::newRow("three-byte character across the end") << QString(30, 'a') + QChar(0x20AC) << QString(30, 'a');
        QTest::newRow("four-byte character across the end")
            << QString(29, 'a') + QString::fromUtf8("\xF0\x9D\x84\x9E") << QString(29, 'a');
    }
    void textFieldLimits()
    {
        QFETCH(QString, tag);
        QFETCH(QString, stored);
        QCOMPARE(AppFileHeader::storableTag(tag), stored);

        AppFileHeader header;
        // Slot 1 sits between copies of the tag. A tag filling all 32 bytes has no terminating
        // zero, and the check on slot 1 proves that reading it does not run into the next slot.
        header.tags = {tag, QStringLiteral("next"), tag, tag};
        const std::optional<AppFileHeader> back = read(header.toBytes()
                                                       + "\x7F"
                                                         "ELF");
        QVERIFY(back);
        QCOMPARE(back->tags[0], stored);
        QCOMPARE(back->tags[1], QStringLiteral("next")); // never spilled into
    }

    void longTextsInFixedFields()
    {
        AppFileHeader header;
        // A base version or build id longer than 32 bytes is written as all zeros rather than cut,
        // unlike the 150-byte fields below.
        header.baseVersion = QString(33, '1');
        header.buildId = QByteArray(33, 'i');
        header.appName = QString(200, 'n');
        // 149 "v" plus a two-byte "é" make 151 bytes. The "é" is left out whole, so 149 characters
        // come back, while the 200-byte name is cut at 150.
        header.appVersion = QString(149, 'v') + QChar(0xE9);
        const QByteArray bytes = header.toBytes();
        QCOMPARE(bytes.mid(24, 32), QByteArray(32, '\0'));
        QCOMPARE(bytes.mid(196, 32), QByteArray(32, '\0'));
        const std::optional<AppFileHeader> back = read(bytes
                                                       + "\x7F"
                                                         "ELF");
        QVERIFY(back);
        QCOMPARE(back->appName, QString(150, 'n'));
        QCOMPARE(back->appVersion, QString(149, 'v'));
    }

    void targetTypes_data()
    {
        QTest::addColumn<QString>("boardType");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("shown");
        // Names map to their table index by exact match. Display names are the same names with
        // underscores shown as spaces.
        QTest::newRow("Unknown") << "Unknown" << 0 << "Unknown";
        QTest::newRow("Zelto_Generic") << "Zelto_Generic" << 1 << "Zelto Generic";
        QTest::newRow("Zelto_Development_Board") << "Zelto_Development_Board" << 2 << "Zelto Development Board";
        QTest::newRow("Zelto_Exploration") << "Zelto_Exploration" << 3 << "Zelto Exploration";
        QTest::newRow("Zelto_Industrial") << "Zelto_Industrial" << 4 << "Zelto Industrial";
        QTest::newRow("Tavrin") << "Tavrin" << 5 << "Tavrin";
        QTest::newRow("Zelto_Rugged") << "Zelto_Rugged" << 6 << "Zelto Rugged";
        QTest::newRow("Bexlin") << "Bexlin" << 7 << "Bexlin";
        // Matching is case-sensitive and accepts no display names. Anything unmatched, including
        // an empty string, gives index 0, which displays as "Unknown".
        QTest::newRow("lower case") << "zelto_rugged" << 0 << "Unknown";
        QTest::newRow("display name") << "Zelto Rugged" << 0 << "Unknown";
        QTest::newRow("empty") << "" << 0 << "Unknown";
    }
    void targetTypes()
    {
        QFETCH(QString, boardType);
        QFETCH(int, index);
        QFETCH(QString, shown);
        QCOMPARE(appTargetTypeIndex(boardType), index);
        QCOMPARE(appTargetTypeDisplayName(index), shown);
    }

    // Indexes past the last entry (7) or below zero also display as "Unknown" instead of failing.
    void displayNamesOutsideTheTable()
    {
        QCOMPARE(appTargetTypeDisplayName(8), QStringLiteral("Unknown"));
        QCOMPARE(appTargetTypeDisplayName(9), QStringLiteral("Unknown"));
        QCOMPARE(appTargetTypeDisplayName(-1), QStringLiteral("Unknown"));
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_AppFileHeader)
#include "tst_AppFileHeader.moc"
