/*
 * Tests that turn ARM ELF fixtures into the board's upload image, comparing
 * AppBinTools::prepareBinary byte for byte with an image the test builds itself from readelf's
 * program headers and a reference CRC-32/MPEG-2. Raw files, files behind a leading header of a
 * given length and ar archives all go through prepareBinary. loadElfFromImageOrArchive and
 * AppBinTools::buildUploadImage are called directly to check refusals and the archive scan.
 * Damaged inputs are made by patching fields of a good ELF32 file at the offsets of its ELF
 * header, program headers and section headers. Every temporary file lives in one QTemporaryDir
 * that all test functions share.
 */
#include "AppBinTools.h"
#include "ElfImage.h"
#include "ElfLoading.h"
#include "RegisteredTest.h"

#include "support/ExternalTools.h"
#include "support/Readelf.h"
#include "support/ReferenceCrc.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

// The upload image a board receives, built from real ARM images that the ARM binutils
// link at build time. Expected images are put together here from what readelf reports
// and checked with the test's own CRC, never with the program's ELF reading.
class tst_UploadImage : public QObject
{
    Q_OBJECT

private:
    // Holds every file the tests write; the same names are reused, so each write replaces the file
    // of the previous row.
    QTemporaryDir m_dir;

    // Reads a little-endian 32-bit value at byte offset at; the caller keeps at + 4 within bytes.
    static quint32 u32At(const QByteArray &bytes, qsizetype at)
    {
        return qFromLittleEndian<quint32>(bytes.constData() + at);
    }
    static void putU32(QByteArray &bytes, qsizetype at, quint32 value) { qToLittleEndian(value, bytes.data() + at); }
    static void putU16(QByteArray &bytes, qsizetype at, quint16 value) { qToLittleEndian(value, bytes.data() + at); }
    // Encodes value as four little-endian bytes, the unit every header and table field of the
    // expected image is built from.
    static QByteArray u32Bytes(quint32 value)
    {
        QByteArray bytes(4, '\0');
        putU32(bytes, 0, value);
        return bytes;
    }

    // Writes bytes under name in the temporary folder and returns the path, or an empty string
    // when the write fails.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        return ExternalTools::writeFile(path, bytes) ? path : QString();
    }

    // The image of the ELF file as the board format describes it, from readelf's view.
    static QByteArray expectedImage(const QString &elfPath, const QString &baseVersion, quint32 flags)
    {
        const QByteArray file = ExternalTools::readFile(elfPath);
        QList<Readelf::Segment> segments = Readelf::programHeaders(elfPath);
        const std::optional<Readelf::Section> appInfo = Readelf::section(elfPath, QStringLiteral(".appinfo"));
        // The .appinfo address, or 0 without that section, is both the amount cut from the front
        // of the first segment and the value stored at byte 24 of the header; for appinfo.elf it
        // is 0x200.
        const quint32 cut = appInfo ? quint32(appInfo->address) : 0;
        // The first segment is advanced by cut bytes in the file and in memory, and both its sizes
        // shrink by the same amount, so the bytes before the cut are never sent.
        if (cut) {
            segments[0].offset += cut;
            segments[0].virtualAddress += cut;
            segments[0].fileSize -= cut;
            segments[0].memorySize -= cut;
        }
        QByteArray table;
        QByteArray data;
        // Segment data starts after the 52-byte header and one 16-byte table entry per segment:
        // with two segments the first data sits at 84, and after a memory size of 0x100 the second
        // sits at 340.
        quint32 offset = 52 + 16 * quint32(segments.size());
        for (const Readelf::Segment &segment : segments) {
            QByteArray bytes = file.mid(qsizetype(segment.offset), qsizetype(segment.fileSize));
            // Pads the file bytes with zeros up to the memory size, and truncates them if they are
            // longer, so the data and its CRC cover exactly memorySize bytes.
            bytes = bytes.leftJustified(qsizetype(segment.memorySize), '\0', true);
            // Each table entry holds the data offset, load address, memory size and CRC of the
            // padded bytes, in that order.
            table += u32Bytes(offset) + u32Bytes(quint32(segment.virtualAddress))
                     + u32Bytes(quint32(segment.memorySize)) + u32Bytes(referenceCrc32Mpeg2(bytes));
            data += bytes;
            offset += quint32(segment.memorySize);
        }
        // Header layout: the word 1, the base version in 16 bytes (cut or zero-padded), flags at
        // 20, the cut at 24, 16 zero bytes, the segment count at 44 and the CRC of the whole table
        // at 48, 52 bytes in all.
        QByteArray header = u32Bytes(1) + baseVersion.toUtf8().left(16).leftJustified(16, '\0') + u32Bytes(flags)
                            + u32Bytes(cut) + QByteArray(16, '\0') + u32Bytes(quint32(segments.size()))
                            + u32Bytes(referenceCrc32Mpeg2(table));
        return header + table + data;
    }

    // A refusal: no image from the file, and the reason names what is wrong.
    void verifyRefused(const QByteArray &bytes, const QString &reason)
    {
        ElfImage elf;
        QString error;
        std::optional<QByteArray> image;
        // buildUploadImage runs only when loading succeeds, so error holds the reason of whichever
        // step refused.
        if (loadElfFromImageOrArchive(elf, bytes, &error))
            image = AppBinTools::buildUploadImage(elf, QStringLiteral("1.0.0"), 0, &error);
        QVERIFY2(!image, "an image was built");
        // An empty reason is contained in every string, so rows with "" check only that nothing
        // was built.
        QVERIFY2(error.contains(reason), qPrintable(error));

        // The same bytes also go through prepareBinary, which must log a warning and hand back a
        // null buffer.
        const QString path = write(QStringLiteral("refused.elf"), bytes);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be loaded|No upload image")));
        QVERIFY(AppBinTools().prepareBinary(path, QStringLiteral("1.0.0"), 0, 0).isNull());
    }

    // Program header `index` of a little-endian ELF32 file: field offsets of Elf32_Phdr.
    static qsizetype programHeader(const QByteArray &elf, int index) { return u32At(elf, 28) + 32 * index; }

    // An `ar` member built by hand, for archives ar itself would never write.
    static QByteArray arMember(const QByteArray &name, const QByteArray &data, const QByteArray &sizeField = {})
    {
        // The 60-byte ar header: name 16, date 12, owner 6, group 6, mode 8 and size 10 bytes, all
        // space-padded, then a backquote and a newline. A sizeField that is given replaces the
        // real decimal size, so a test can write a bad one.
        QByteArray header = name.leftJustified(16, ' ') + QByteArray("0").leftJustified(12, ' ')
                            + QByteArray("0").leftJustified(6, ' ') + QByteArray("0").leftJustified(6, ' ')
                            + QByteArray("644").leftJustified(8, ' ')
                            + (sizeField.isNull() ? QByteArray::number(data.size()) : sizeField).leftJustified(10, ' ')
                            + "`\n";
        // ar keeps members at even offsets, so a member of odd size gets one newline of padding.
        return header + data + (data.size() % 2 ? "\n" : "");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // 0x0376E6E7 is the standard CRC-32/MPEG-2 check value for "123456789". A faulty reference
        // CRC therefore fails here and not in every comparison.
        QCOMPARE(referenceCrc32Mpeg2("123456789"), 0x0376E6E7u);
        // The fixture must show readelf two program headers, which imageLayoutOfTheFixtures and
        // the damaged-image rows rely on.
        QCOMPARE(Readelf::programHeaders(elfFixture(QStringLiteral("two_segments.elf"))).size(), 2);
    }

    void imageMatchesReadelf_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("headerLength");
        QTest::addColumn<QString>("elf");
        QTest::addColumn<QString>("baseVersion");
        QTest::addColumn<quint32>("flags");
        const QString two = QStringLiteral("two_segments.elf");
        QTest::newRow("two segments") << two << 0 << two << "1.2.3" << 0x5u;
        // The leading header is skipped through the headerLength given to prepareBinary; the
        // expected image still comes from the ELF fixture alone.
        QTest::newRow("behind a 660-byte header") << two << 660 << two << "1.2.3" << 0x5u;
        QTest::newRow("behind a 352-byte header") << two << 352 << two << "1.2.3" << 0x5u;
        // 21 bytes of version text: only "release-10.20.30" reaches the header, and the flags with
        // every bit set are stored unchanged.
        QTest::newRow("base version cut to 16 bytes") << two << 0 << two << "release-10.20.30-beta" << 0xFFFFFFFFu;
        QTest::newRow(".appinfo cut") << "appinfo.elf" << 0 << "appinfo.elf"
                                      << "2.0" << 0u;
        // For archive rows the expected image comes from two_segments.elf, the member the archive
        // is expected to carry.
        QTest::newRow("ar archive") << "two_segments.a" << 0 << two << "1.2.3" << 0x5u;
        QTest::newRow("ar archive, behind a member of odd size") << "behind_note.a" << 0 << two << "1.2.3" << 0x5u;
        QTest::newRow("ar archive, its first member skipped") << "behind_image.a" << 0 << two << "1.2.3" << 0x5u;
        // The first segment starts at file offset 0 and is sent with the headers it holds.
        const QString plain = QStringLiteral("plain_link.elf");
        QTest::newRow("linked without a script") << plain << 0 << plain << "1.2.3" << 0x5u;
        QTest::newRow("linked without a script, behind a 660-byte header") << plain << 660 << plain << "1.2.3" << 0x5u;
    }
    void imageMatchesReadelf()
    {
        QFETCH(QString, file);
        QFETCH(int, headerLength);
        QFETCH(QString, elf);
        QFETCH(QString, baseVersion);
        QFETCH(quint32, flags);

        QString path = elfFixture(file);
        // The prefix is made of 0xEE bytes, so it can never be read as the ELF magic that starts
        // with 0x7F.
        if (headerLength > 0) {
            path = write(QStringLiteral("behind-header.bin"),
                         QByteArray(headerLength, '\xEE') + ExternalTools::readFile(path));
        }
        const QByteArray expected = expectedImage(elfFixture(elf), baseVersion, flags);
        const QSharedPointer<QBuffer> image = AppBinTools().prepareBinary(path, baseVersion, flags, headerLength);
        QVERIFY(image);
        // Sizes are compared first for a short message; the hex comparison then shows where the
        // bytes differ.
        QCOMPARE(image->data().size(), expected.size());
        QCOMPARE(image->data().toHex(), expected.toHex());
        // The buffer comes back open for reading and writing and positioned at its end, so a
        // reader has to seek to 0 before it reads.
        QVERIFY(image->isOpen() && image->isReadable() && image->isWritable());
        QCOMPARE(image->pos(), image->size());
    }

    // The board's own numbers for the fixtures, so a wrong reading of readelf cannot hide a fault.
    void imageLayoutOfTheFixtures()
    {
        const QByteArray two = AppBinTools()
                                   .prepareBinary(elfFixture(QStringLiteral("two_segments.elf")),
                                                  QStringLiteral("1.2.3"), 0, 0)
                                   ->data();
        // 52 header bytes, two 16-byte table entries, and 0x100 + 0x40 bytes of segment data.
        QCOMPARE(two.size(), 52 + 32 + 0x140);
        QCOMPARE(u32At(two, 44), 2u);
        // Offsets 52 and 68 are the two table entries; their data offsets 84 and 340 follow from
        // the sum worked out in expectedImage.
        QCOMPARE(u32At(two, 52 + 0), 84u);
        QCOMPARE(u32At(two, 52 + 4), 0x60002000u);
        QCOMPARE(u32At(two, 52 + 8), 0x100u);
        QCOMPARE(u32At(two, 68 + 0), 340u);
        QCOMPARE(u32At(two, 68 + 4), 0x20000000u);
        QCOMPARE(u32At(two, 68 + 8), 0x40u);
        // The data segment holds 8 bytes in the file; the rest of its memory is zeros,
        // and its checksum covers them.
        QCOMPARE(two.mid(340, 8), QByteArray::fromHex("4433221188776655"));
        QCOMPARE(two.mid(348), QByteArray(0x38, '\0'));
        // The CRC at entry offset 12 covers all 0x40 bytes, the zero padding included, and the
        // header CRC at 48 covers the 32 table bytes.
        QCOMPARE(u32At(two, 68 + 12), referenceCrc32Mpeg2(two.mid(340, 0x40)));
        QCOMPARE(u32At(two, 48), referenceCrc32Mpeg2(two.mid(52, 32)));

        const QString appInfoPath = elfFixture(QStringLiteral("appinfo.elf"));
        const QByteArray cut = AppBinTools().prepareBinary(appInfoPath, QStringLiteral("2.0"), 0, 0)->data();
        // The cut of 0x200 moves the first segment's load address to 0x1200 and leaves it 0x1200
        // bytes of memory; the last 0x200 of those are zeros beyond the file data.
        QCOMPARE(u32At(cut, 24), 0x200u);
        QCOMPARE(u32At(cut, 52 + 4), 0x1200u);
        QCOMPARE(u32At(cut, 52 + 8), 0x1200u);
        QCOMPARE(cut.size(), 52 + 16 + 0x1200);
        const QByteArray file = ExternalTools::readFile(appInfoPath);
        // The data sent starts 0x200 bytes into the segment's file data at offset 0x1000.
        QCOMPARE(cut.mid(68, 0x1000), file.mid(0x1000 + 0x200, 0x1000));
        QCOMPARE(cut.mid(68 + 0x1000), QByteArray(0x200, '\0'));

        // ld -Ttext=0x08000400 puts the headers in front of the code, in the same segment.
        const QString plainPath = elfFixture(QStringLiteral("plain_link.elf"));
        const QSharedPointer<QBuffer> plainImage = AppBinTools().prepareBinary(plainPath, QStringLiteral("1"), 0, 0);
        QVERIFY(plainImage);
        const QByteArray plain = plainImage->data();
        QCOMPARE(u32At(plain, 44), 2u);
        // The first segment begins at 0x08000000, 0x400 below the code, and holds 0x500 bytes from
        // file offset 0, so the sent data begins with the ELF magic.
        QCOMPARE(u32At(plain, 52 + 4), 0x08000000u);
        QCOMPARE(u32At(plain, 52 + 8), 0x500u);
        const QByteArray plainFile = ExternalTools::readFile(plainPath);
        QCOMPARE(plain.mid(84, 0x500), plainFile.left(0x500));
        QVERIFY(plain.mid(84).startsWith("\x7F"
                                         "ELF"));
        QCOMPARE(plain.mid(84 + 0x400, 0x100), plainFile.mid(0x400, 0x100)); // the code at 0x08000400
    }

    void refusesDamagedImages_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        const QByteArray good = ExternalTools::readFile(elfFixture(QStringLiteral("two_segments.elf")));
        // Offsets of the two program headers. The fields patched below are p_type at +0, p_offset
        // at +4, p_filesz at +16 and p_memsz at +20.
        const qsizetype first = programHeader(good, 0);
        const qsizetype second = programHeader(good, 1);
        // Each row patches its own copy of the good file, so the other rows are not touched.
        const auto changed = [&good](auto change) {
            QByteArray bytes = good;
            change(bytes);
            return bytes;
        };

        QTest::newRow("empty") << QByteArray() << "no ELF image";
        QTest::newRow("three bytes of the magic") << QByteArray("\x7F"
                                                                "EL")
                                                  << "no ELF image";
        // Changes the 'E' of the magic into 'F'.
        QTest::newRow("wrong magic") << changed([](QByteArray &b) { b[1] = 'F'; }) << "no ELF image";
        // Rows with an empty reason accept any error text.
        QTest::newRow("cut inside the program headers") << good.left(60) << "";
        QTest::newRow("cut inside the segment data") << good.left(0x1004) << "";
        QTest::newRow("segment offset past the end")
            << changed([&](QByteArray &b) { putU32(b, first + 4, quint32(good.size()) + 0x100); })
            << "runs past the end";
        QTest::newRow("segment file size past the end")
            << changed([&](QByteArray &b) { putU32(b, second + 16, 0x10000); }) << "runs past the end";
        // 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32-bit arithmetic, so the end of the segment would
        // look as if it were inside the file.
        QTest::newRow("segment offset and size wrapping") << changed([&](QByteArray &b) {
            putU32(b, second + 4, 0xFFFFFFF0u);
            putU32(b, second + 16, 0x20);
        }) << "runs past the end";
        QTest::newRow("memory size 0xFFFFFFF0")
            << changed([&](QByteArray &b) { putU32(b, first + 20, 0xFFFFFFF0u); }) << "larger than";
        // Each segment gets 40 MiB of memory (40 << 20); the row expects their sum of 80 MiB to be
        // refused.
        QTest::newRow("memory sizes adding up past the limit") << changed([&](QByteArray &b) {
            putU32(b, first + 20, 40 << 20);
            putU32(b, second + 20, 40 << 20);
        }) << "larger than";
        // e_phnum at byte 44: 0xFFFE headers of 32 bytes each reach far past the file.
        QTest::newRow("program header count past the end")
            << changed([](QByteArray &b) { putU16(b, 44, 0xFFFE); }) << "program header";
        // e_phnum 0 leaves the file with no program header at all.
        QTest::newRow("no program headers")
            << changed([](QByteArray &b) { putU16(b, 44, 0); }) << "no loadable segment";
        QTest::newRow("no loadable segment") << changed([&](QByteArray &b) {
            putU32(b, first, 4); // PT_NOTE
            putU32(b, second, 4);
        }) << "no loadable segment";
        // e_shoff at byte 32 is set 8 bytes before the end, so the section headers cannot fit.
        QTest::newRow("section headers past the end")
            << changed([&](QByteArray &b) { putU32(b, 32, quint32(good.size()) - 8); }) << "section headers";
        // e_shstrndx at byte 50 is set to 200, the section the row treats as missing.
        QTest::newRow("section names in a missing section")
            << changed([](QByteArray &b) { putU16(b, 50, 200); }) << "section";

        const QString appInfoPath = elfFixture(QStringLiteral("appinfo.elf"));
        const QByteArray appInfo = ExternalTools::readFile(appInfoPath);
        // e_shoff plus 40 bytes per Elf32_Shdr locates the .appinfo section header, whose
        // sh_offset lies at +16.
        const qsizetype appInfoHeader = u32At(appInfo, 32)
                                        + 40 * Readelf::section(appInfoPath, QStringLiteral(".appinfo"))->index;
        QByteArray appInfoPastEnd = appInfo;
        putU32(appInfoPastEnd, appInfoHeader + 16, quint32(appInfo.size()) - 4); // sh_offset
        QTest::newRow(".appinfo past the end") << appInfoPastEnd << ".appinfo";
        QTest::newRow(".appinfo address beyond the first segment")
            << ExternalTools::readFile(elfFixture(QStringLiteral("appinfo_inside.elf"))) << ".appinfo";
    }
    void refusesDamagedImages()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        verifyRefused(bytes, reason);
    }

    void archiveScan_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<bool>("found");
        const QByteArray elf = ExternalTools::readFile(elfFixture(QStringLiteral("two_segments.elf")));
        const QByteArray start = "!<arch>\n";
        QByteArray fiveBefore = start;
        // Five small members, each of 4 bytes, so no padding is needed before the next one.
        for (int i = 0; i < 5; ++i)
            fiveBefore += arMember("note" + QByteArray::number(i) + "/", "text");
        // The first member is skipped, and the five after it are examined.
        QTest::newRow("image as the sixth member") << fiveBefore + arMember("app.elf/", elf) << true;
        // One member more than the scan examines, so the image is not found.
        QTest::newRow("image as the seventh member")
            << fiveBefore + arMember("note5/", "text") + arMember("app.elf/", elf) << false;
        QTest::newRow("image as the first member") << start + arMember("app.elf/", elf) << false;
        QTest::newRow("image as the first member, a note behind it")
            << start + arMember("app.elf/", elf) + arMember("note/", "text") << false;
        QTest::newRow("image as the second member")
            << start + arMember("note/", "text") + arMember("app.elf/", elf) << true;
        QTest::newRow("global header only") << start << false;
        // Only 40 of the 60 bytes of the member header.
        QTest::newRow("member header cut") << start + arMember("app.elf/", elf).left(40) << false;
        QTest::newRow("size not a number") << start + arMember("app.elf/", elf, "12x4") << false;
        // A ten-digit size far beyond the bytes that follow.
        QTest::newRow("size past the end") << start + arMember("app.elf/", elf, "9999999999") << false;
        QByteArray noEnd = start + arMember("app.elf/", elf);
        // The 8-byte global header plus 58 bytes reach the backquote that ends the member header.
        noEnd[8 + 58] = ' ';
        QTest::newRow("member header without its end") << noEnd << false;
        QTest::newRow("no ELF member") << start + arMember("a/", "one") + arMember("b/", "two") << false;
    }
    void archiveScan()
    {
        QFETCH(QByteArray, archive);
        QFETCH(bool, found);
        ElfImage elf;
        QString error;
        // On success the member must yield the fixture's two segments; on failure the error text
        // must not be empty.
        QCOMPARE(loadElfFromImageOrArchive(elf, archive, &error), found);
        if (found)
            QCOMPARE(elf.segments().size(), 2);
        else
            QVERIFY(!error.isEmpty());
    }

    void imageOutsideTheFile_data()
    {
        QTest::addColumn<int>("headerLength");
        // -1 lies before the file, 100000 lies past its end, and offset 1 lands inside the magic,
        // where no ELF file starts.
        QTest::newRow("negative") << -1;
        QTest::newRow("past the end") << 100000;
        QTest::newRow("at a byte that is no image") << 1;
    }
    void imageOutsideTheFile()
    {
        QFETCH(int, headerLength);
        // Each row must log this warning and give a null buffer.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be loaded")));
        QVERIFY(AppBinTools()
                    .prepareBinary(elfFixture(QStringLiteral("two_segments.elf")), QStringLiteral("1"), 0, headerLength)
                    .isNull());
    }

    void isElfFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("elf");
        QTest::newRow("ELF image") << ExternalTools::readFile(elfFixture(QStringLiteral("two_segments.elf"))) << true;
        // The four magic bytes alone are enough; three are not.
        QTest::newRow("the magic alone") << QByteArray("\x7F"
                                                       "ELF")
                                         << true;
        QTest::newRow("three bytes") << QByteArray("\x7F"
                                                   "EL")
                                     << false;
        // A 660-byte file beginning with ".AppFile" is not taken for ELF.
        QTest::newRow("application file") << QByteArray(".AppFile") + QByteArray(652, '\0') << false;
        // An ar archive starts with "!<arch>", so the file itself is not ELF even though it holds
        // an ELF member.
        QTest::newRow("ar archive") << ExternalTools::readFile(elfFixture(QStringLiteral("two_segments.a"))) << false;
    }
    void isElfFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, elf);
        QCOMPARE(::isElfFile(write(QStringLiteral("probe"), bytes)), elf);
        // A path to a missing file is not ELF either.
        QVERIFY(!::isElfFile(m_dir.filePath(QStringLiteral("missing"))));
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_UploadImage)
#include "tst_UploadImage.moc"
