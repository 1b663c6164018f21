/*
 * Tests FileControlChannel, the client side of the board's file service. Requests and replies
 * share one frame: a 32-bit little-endian length counting the whole message, a 16-bit command, one
 * response byte, then the payload; reply, listingEntry and fileHeader build these bytes. Harness
 * drives the service on a manager without a link: replies are injected through DataReady and every
 * write is recorded, so tests check exact bytes, splitting, parsing and the download state
 * machine, which finishes only on a free-storage answer, a stall or a cancel. FileRig instead
 * connects the service to the board simulator serving a temporary folder, so commands are checked
 * against real files.
 */
#include "BoardFileService.h"
#include "BoardRig.h"
#include "FileControlChannel.h"
#include "PropertyCheck.h"
#include "RegisteredTest.h"
#include "TestBytes.h"
#include "TestFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <string>
#include <tuple>
#include <vector>

using Rsp = FileControlChannel::ResponseCode;
using DirEntry = FileControlChannel::DirEntry;

namespace {

// A reply as the board sends it.
QByteArray reply(uint16_t command, uint8_t response, const QByteArray &payload)
{
    // The length field counts the 7-byte header too: an empty payload gives length 7, a 5-byte
    // payload 12.
    return le32(uint32_t(7 + payload.size())) + le16(command) + QByteArray(1, char(response)) + payload;
}

QByteArray listingEntry(int64_t time, int32_t size, int16_t type, const QByteArray &name)
{
    // 16 bytes of fixed fields come before the name: 64-bit time, 32-bit size, 16-bit type and the
    // name's 16-bit byte count, all little-endian. Signed values are written as their bit
    // patterns.
    return le64(uint64_t(time)) + le32(uint32_t(size)) + le16(uint16_t(type)) + le16(uint16_t(name.size())) + name;
}

QByteArray fileHeader(int64_t time, uint32_t size, const QByteArray &name)
{
    // A download's file header: 64-bit time, 32-bit size and a 16-bit name length before the name,
    // so 14 bytes plus the name, 19 for "a.hlf".
    return le64(uint64_t(time)) + le32(size) + le16(uint16_t(name.size())) + name;
}

// Response codes and file-system states as plain numbers, for comparing.
QVariant plain(const QVariant &value)
{
    // Converting both enum types to int lets the data rows list responses and file-system states
    // as plain numbers.
    if (value.metaType() == QMetaType::fromType<Rsp>())
        return int(value.value<Rsp>());
    if (value.metaType() == QMetaType::fromType<filectrlpayload::AvailableStorage::FSStatus>())
        return int(value.value<filectrlpayload::AvailableStorage::FSStatus>());
    return value;
}

// The service on a manager without a link: payloads are handed in through the
// manager's DataReady, and what the service sends is recorded.
struct Harness
{
    DatalinkManager manager;
    // Built after manager, which it is handed, and so destroyed before it.
    FileControlChannel service{nullptr, &manager};
    QSignalSpy written{&service, &AbstractService::write};

    void receive(const QByteArray &payload) { emit manager.DataReady(FileControlChannel::Channel, payload); }
    // The board answers the free-storage request, as it does after a download's last data.
    void answerStorage() { receive(reply(10, 1, QByteArray(20, '\0'))); }
    // Whether the last request sent asks for the free storage.
    bool askedForStorage() const
    {
        // The free-storage request is a bare header: length 7, command 10, response byte 0.
        return !written.isEmpty() && written.last()[2].toByteArray() == hex("07000000 0A00 00");
    }
    // Whether a download request for this board path went out.
    bool askedToDownload(const QByteArray &boardPath) const
    {
        // A download request is the header with command 2, the path and a trailing zero byte; its
        // length is 7 + path + 1, so 19 (0x13) for "/logs/b.hlf".
        const QByteArray request = le32(uint32_t(7 + boardPath.size() + 1)) + hex("0200 00") + boardPath + hex("00");
        // Looks through every recorded write, since the request may come anywhere among them.
        return std::any_of(written.cbegin(), written.cend(),
                           [&request](const QList<QVariant> &write) { return write[2].toByteArray() == request; });
    }
    QByteArray sent() const
    {
        QByteArray all;
        for (const QList<QVariant> &write : written)
            all += write[2].toByteArray();
        return all;
    }
};

// The service against the board simulator serving a temporary folder.
struct FileRig : BoardRig
{
    // The folder the simulator serves; local joins board paths onto it.
    QTemporaryDir root;
    FileControlChannel service{nullptr, &manager};

    BoardFileService *files() const { return channel<BoardFileService>(); }
    // Board paths start with a slash, so plain joining puts "/logs/x" under the temporary folder.
    QString local(const QString &boardPath) const { return root.path() + boardPath; }
    bool start()
    {
        // Fails if the temporary folder is unusable or its logs subfolder cannot be made, since
        // most tests write under /logs.
        if (!root.isValid() || !QDir(root.path()).mkpath("logs"))
            return false;
        // The root is set before connecting, so the simulator serves this folder from the first
        // request.
        files()->setRootFolder(root.path());
        return connect();
    }
};

} // namespace

// The board's file service: how requests are written and replies collected and read,
// the download into a file with its failures, and every command against the board
// simulator serving a folder, compared byte for byte.
class tst_FileControlChannel : public QObject
{
    Q_OBJECT

private slots:
    void requestsAreWrittenAsTheBoardReadsThem_data()
    {
        // Each row holds the call to make and the exact bytes it must produce; a request's
        // response byte is 0.
        QTest::addColumn<std::function<void(FileControlChannel &)>>("request");
        QTest::addColumn<QByteArray>("message");

        // Paths go as UTF-8 with a trailing zero byte: 7 + 5 + 1 = 13 bytes for "/logs".
        QTest::newRow("list") << std::function([](FileControlChannel &s) { s.listDir("/logs"); })
                              << hex("0D000000 0600 00") + "/logs" + hex("00");
        // A rename carries two counted, zero-terminated strings: 7 + (2+5+1) + (2+5+1) = 23 bytes.
        QTest::newRow("rename file") << std::function([](FileControlChannel &s) { s.renameFile("a.hlf", "b.hlf"); })
                                     << hex("17000000 0500 00 0500") + "a.hlf" + hex("00 0500") + "b.hlf" + hex("00");
        QTest::newRow("rename directory") << std::function([](FileControlChannel &s) { s.renameDir("/old", "new"); })
                                          << hex("14000000 0900 00 0400") + "/old" + hex("00 0300") + "new" + hex("00");
        QTest::newRow("remove file") << std::function([](FileControlChannel &s) { s.removeFile("/x"); })
                                     << hex("0A000000 0400 00") + "/x" + hex("00");
        QTest::newRow("make directory") << std::function([](FileControlChannel &s) { s.makeDir("/d"); })
                                        << hex("0A000000 0700 00") + "/d" + hex("00");
        QTest::newRow("remove directory") << std::function([](FileControlChannel &s) { s.removeDir("/d"); })
                                          << hex("0A000000 0800 00") + "/d" + hex("00");
        QTest::newRow("download to memory") << std::function([](FileControlChannel &s) { s.downloadFileToBuf("/f"); })
                                            << hex("0A000000 0100 00") + "/f" + hex("00");
        // Free storage has no payload at all.
        QTest::newRow("free storage") << std::function([](FileControlChannel &s) { s.getAvailableStorage(); })
                                      << hex("07000000 0A00 00");
        // An upload gives the counted path without a terminator, then a 16-bit data length and the
        // data: 7+2+2+2+3 = 16.
        QTest::newRow("upload") << std::function([](FileControlChannel &s) { s.uploadFile("/u", "abc"); })
                                << hex("10000000 0300 00 0200") + "/u" + hex("0300") + "abc";
        // A counted string is counted in UTF-16 code units, its bytes are UTF-8.
        QTest::newRow("upload to a path beyond ASCII")
            << std::function([](FileControlChannel &s) { s.uploadFile(QString::fromUtf8("/ä"), "z"); })
            << hex("0F000000 0300 00 0200") + QByteArray("/\xC3\xA4") + hex("0100") + "z";
        // A character beyond U+FFFF is two UTF-16 units, so the count is 3 for 5 bytes: 7+2+5+2+1
        // = 17.
        QTest::newRow("upload to a path beyond the first 65536 characters")
            << std::function([](FileControlChannel &s) { s.uploadFile(QString::fromUtf8("/\xF0\x9F\x98\x80"), "z"); })
            << hex("11000000 0300 00 0300") + QByteArray("/\xF0\x9F\x98\x80") + hex("0100") + "z";
        // "é" counts as 1 but takes the two bytes C3 A9.
        QTest::newRow("rename beyond ASCII")
            << std::function([](FileControlChannel &s) { s.renameFile(QString::fromUtf8("é"), "e"); })
            << hex("10000000 0500 00 0100 C3A9 00 0100") + "e" + hex("00");
    }
    void requestsAreWrittenAsTheBoardReadsThem()
    {
        QFETCH(std::function<void(FileControlChannel &)>, request);
        QFETCH(QByteArray, message);
        Harness harness;
        request(harness.service);
        QCOMPARE(harness.written.size(), 1);
        // Every request goes to channel 9 with the flag set.
        QCOMPARE(harness.written[0][0].value<DatalinkChannelId>(), DatalinkChannelId(9));
        QCOMPARE(harness.written[0][1].toBool(), true);
        // Compared as spaced hex, so a mismatch shows which byte differs.
        QCOMPARE(harness.sent().toHex(' '), message.toHex(' '));
    }

    void longUploadIsSentInFrameSizedPayloads_data()
    {
        QTest::addColumn<int>("dataSize");
        QTest::addColumn<QList<int>>("payloadSizes");
        // 7 header + 2 count + 2 path + 2 length + data
        QTest::newRow("fits one payload") << 1005 << QList<int>{1018};
        // 1006 overflows by one byte into a second payload.
        QTest::newRow("one byte more") << 1006 << QList<int>{1018, 1};
        // 3000 + 13 = 3013 = 1018 + 1018 + 977.
        QTest::newRow("3000 bytes") << 3000 << QList<int>{1018, 1018, 977};
        // The largest data the 16-bit length holds; no split is prescribed, only the 1018 bound
        // and the joined bytes.
        QTest::newRow("largest upload") << 65535 << QList<int>();
    }
    void longUploadIsSentInFrameSizedPayloads()
    {
        QFETCH(int, dataSize);
        QFETCH(QList<int>, payloadSizes);
        Harness harness;
        const QByteArray data = randomBytes(dataSize, 7);
        harness.service.uploadFile("/u", data);
        QList<int> sizes;
        for (const QList<QVariant> &write : harness.written)
            sizes << int(write[2].toByteArray().size());
        if (!payloadSizes.isEmpty())
            QCOMPARE(sizes, payloadSizes);
        for (int size : sizes)
            QVERIFY(size <= 1018);
        // Joined, the payloads form one message whose length field counts 13 + data.
        QCOMPARE(harness.sent(), hex("") + le32(uint32_t(13 + dataSize)) + hex("0300 00 0200") + "/u"
                                     + le16(uint16_t(dataSize)) + data);
    }

    void uploadBeyondItsLengthFieldIsRefused()
    {
        Harness harness;
        QSignalSpy uploaded(&harness.service, &FileControlChannel::UploadFileReceived);
        // 65536 bytes do not fit the 16-bit length: the upload is refused here, nothing is sent,
        // and the reply signal still fires once with RequestRefused.
        harness.service.uploadFile("/u", QByteArray(65536, 'a'));
        QCOMPARE(harness.written.size(), 0);
        QCOMPARE(uploaded.size(), 1);
        QCOMPARE(uploaded[0][0].value<Rsp>(), FileControlChannel::RequestRefused);
    }

    void replyIsDispatchedOnceWhole()
    {
        Harness harness;
        QSignalSpy listed(&harness.service, &FileControlChannel::ListDirReceived);
        const QByteArray first = listingEntry(1700000000, 10, 8, "a.hlf");
        // Sized so the message is exactly 3000 bytes: 7 + 21 for the first entry + 16 + 2956 for
        // the long name.
        const QByteArray longName(3000 - 7 - first.size() - 16, 'n');
        const QByteArray message = reply(6, 1, first + listingEntry(1700000001, 20, 8, longName));
        QCOMPARE(message.size(), 3000);

        // Cut at 1018 and 2036 as the link cuts it; the first two pieces must not emit anything.
        harness.receive(message.left(1018));
        harness.receive(message.mid(1018, 1018));
        QCOMPARE(listed.size(), 0);
        harness.receive(message.mid(2036));
        QCOMPARE(listed.size(), 1);
        // Argument 1 of ListDirReceived is the entry list, argument 0 the response.
        const auto entries = listed[0][1].value<QList<DirEntry>>();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].name, QString("a.hlf"));
        QCOMPARE(entries[1].name, QString::fromLatin1(longName));
        QCOMPARE(entries[1].size, 20u);
    }

    void listingIsReadEntryByEntry_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QList<DirEntry>>("entries");
        QTest::addColumn<bool>("complete");

        const QDateTime t1 = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        const QDateTime t2 = QDateTime::fromSecsSinceEpoch(1700000100, Qt::UTC);
        const QByteArray two = listingEntry(1700000000, 2500, 8, "a.hlf") + listingEntry(1700000100, 0, 4, "sub");
        // DirEntry fields in order: modified time, type, size, name.
        const QList<DirEntry> both{{t1, 8, 2500, "a.hlf"}, {t2, 4, 0, "sub"}};
        QTest::newRow("two entries in payload order") << two << both << true;
        QTest::newRow("empty") << QByteArray() << QList<DirEntry>() << true;
        // Dropping the last byte cuts "sub" inside its name, so only the first entry survives and
        // the listing is incomplete.
        QTest::newRow("last entry cut inside its name") << two.chopped(1) << QList<DirEntry>{both.first()} << false;
        // Two more bytes end inside the next entry's 16 bytes of fixed fields.
        QTest::newRow("last entry cut inside its fields")
            << listingEntry(1700000000, 2500, 8, "a.hlf") + hex("0102") << QList<DirEntry>{both.first()} << false;
        // A name length of 0xFFFF with only three bytes left: no entry is read from past the
        // payload.
        QTest::newRow("name length beyond the payload")
            << le64(5) + le32(1) + le16(8) + le16(0xFFFF) + "abc" << QList<DirEntry>() << false;
        // Names are decoded as UTF-8.
        QTest::newRow("name in UTF-8") << listingEntry(1700000000, 1, 8, "\xC3\xA4.hlf")
                                       << QList<DirEntry>{{t1, 8, 1, QString::fromUtf8("ä.hlf")}} << true;
    }
    void listingIsReadEntryByEntry()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QList<DirEntry>, entries);
        QFETCH(bool, complete);
        // Starts at the opposite of the expected value, so the check proves parseDirEntries writes
        // the flag.
        bool wasComplete = !complete;
        QCOMPARE(FileControlChannel::parseDirEntries(payload, &wasComplete), entries);
        QCOMPARE(wasComplete, complete);

        Harness harness;
        QSignalSpy listed(&harness.service, &FileControlChannel::ListDirReceived);
        // The same payload through the channel yields the same entries, whether or not it was
        // complete.
        harness.receive(reply(6, 1, payload));
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed[0][1].value<QList<DirEntry>>(), entries);
    }

    // A listing is read as its payloads come, cut wherever the link cuts it: inside the
    // header, inside an entry's fields or name, a name longer than a payload, bytes that
    // end inside the last entry. The entries are those the board wrote, given once, after
    // the last payload; a listing cut inside an entry says so in the log; the channel then
    // reads the next reply afresh.
    void listingReadsTheSameHoweverItsPayloadsAreCut()
    {
        // Builds a listing from random entries, maybe chops it inside the last entry, splits the
        // reply at random points and feeds the pieces in. The listing must come once, after the
        // last piece, with exactly the whole entries, and a chop must log exactly one warning.
        HALVORA_CHECK_RULE("a listing in payloads cut anywhere gives the entries the board wrote, once", [] {
            // Names as the board writes them, beyond ASCII, empty, and longer than a payload.
            const auto names = rc::gen::oneOf(
                rc::gen::map(rc::gen::inRange(0, 100000),
                             [](int n) {
                                 // Names of a fixed pattern with a zero-padded five-digit number.
                                 return QString("SN-7_%1_run_many_v1.hlf").arg(n, 5, 10, QChar('0')).toStdString();
                             }),
                rc::gen::map(rc::gen::container<std::vector<char32_t>>(rc::gen::elementOf(std::vector<char32_t>{
                                 U'a', U'.', U' ', U'\u00E4', U'\u20AC', U'\U0001F600', U'/'})),
                             [](const std::vector<char32_t> &text) {
                                 // Strings from a small alphabet with two- to four-byte UTF-8
                                 // characters and a slash; an empty container gives an empty name.
                                 // The third kind, 900 to 2499 bytes, can exceed a whole 1018-byte
                                 // piece.
                                 return QString::fromUcs4(text.data(), qsizetype(text.size())).toStdString();
                             }),
                rc::gen::map(rc::gen::inRange(900, 2500), [](int length) { return std::string(size_t(length), 'n'); }));
            // Time, type, size and name of each entry, as the board writes them.
            const auto board = *rc::gen::container<std::vector<std::tuple<int64_t, int16_t, int32_t, std::string>>>(
                rc::gen::tuple(rc::gen::arbitrary<int64_t>(),
                               rc::gen::oneOf(rc::gen::just<int16_t>(DirEntry::RegularFile),
                                              rc::gen::arbitrary<int16_t>()),
                               rc::gen::arbitrary<int32_t>(), names));
            QByteArray payload;
            QList<DirEntry> written;
            for (const auto &[time, type, size, name] : board) {
                payload += listingEntry(time, size, type, QByteArray::fromStdString(name));
                // Expected entries take the signed fields as their unsigned bit patterns, so a
                // size of -1 is expected as 4294967295.
                written.append({QDateTime::fromSecsSinceEpoch(time, Qt::UTC), uint16_t(type), uint32_t(size),
                                QString::fromStdString(name)});
            }
            // Only a non-empty listing can be cut inside its last entry.
            const bool cutInside = !board.empty() && *rc::gen::arbitrary<bool>();
            if (cutInside) {
                const qsizetype last =
                    listingEntry(0, 0, 0, QByteArray::fromStdString(std::get<3>(board.back()))).size();
                // Chops 1 to length-1 bytes, since inRange excludes its upper end, so at least one
                // byte of the last entry remains and it is cut inside rather than dropped.
                payload.chop(*rc::gen::inRange<qsizetype>(1, last));
                written.removeLast();
                RC_TAG("the bytes end inside the last entry");
            }
            const QByteArray message = reply(6, 1, payload);
            // cuts holds the end offset of each piece.
            std::vector<qsizetype> cuts;
            // Pieces up to a frame's payload, or a few bytes each.
            const qsizetype longest = *rc::gen::elementOf(std::vector<qsizetype>{5, 40, 1018});
            for (qsizetype at = 0; at < message.size();)
                cuts.push_back(at += *rc::gen::inRange<qsizetype>(1, longest + 1));
            RC_TAG(cuts.size() > 1 ? "in several payloads" : "in one payload");
            // The header is 7 bytes, so a first cut below 7 splits it.
            if (cuts.size() > 1 && cuts.front() < 7)
                RC_TAG("a payload ends inside the header");
            if (std::any_of(board.cbegin(), board.cend(),
                            [longest](const auto &entry) { return qsizetype(std::get<3>(entry).size()) > longest; }))
                RC_TAG("a name longer than a payload");

            Harness harness;
            QSignalSpy listed(&harness.service, &FileControlChannel::ListDirReceived);
            // static because a captureless lambda is needed to convert to the QtMessageHandler
            // function pointer, and only static storage is reachable from it.
            static QStringList warnings;
            warnings.clear();
            const QtMessageHandler before = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &,
                                                                      const QString &text) {
                if (type == QtWarningMsg)
                    warnings << text;
            });
            // Restores the previous handler however the check ends, including a failed RC_ASSERT.
            const auto restore = qScopeGuard([before] { qInstallMessageHandler(before); });
            qsizetype from = 0;
            for (const qsizetype cut : cuts) {
                // Checked before every piece: nothing may be emitted until the last piece has
                // arrived.
                RC_ASSERT(listed.isEmpty());
                harness.receive(message.mid(from, cut - from));
                from = cut;
            }
            RC_ASSERT(listed.size() == 1);
            RC_ASSERT(int(listed[0][0].value<Rsp>()) == int(FileControlChannel::Success));
            RC_ASSERT(listed[0][1].value<QList<DirEntry>>() == written);
            // A listing cut inside an entry is logged once as a warning; a whole one logs none.
            RC_ASSERT(warnings.size() == (cutInside ? 1 : 0));

            // Nothing of it is left over for the next replies.
            QSignalSpy storage(&harness.service, &FileControlChannel::GetAvailableStorageReceived);
            // A free-storage reply right after must be read as its own reply, so no bytes of the
            // listing are left pending.
            harness.answerStorage();
            RC_ASSERT(storage.size() == 1);
            // A fresh listing must parse from its own first byte.
            harness.receive(reply(6, 1, listingEntry(1700000000, 5, 8, "next.hlf")));
            RC_ASSERT(listed.size() == 2);
            const QList<DirEntry> next{{QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC), 8, 5, "next.hlf"}};
            RC_ASSERT(listed[1][1].value<QList<DirEntry>>() == next);
        });
    }

    void repliesAreReadByCommand_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<QVariantList>("arguments");

        // These replies carry the affected path as payload; the signal gives the response and that
        // path.
        QTest::newRow("removed") << reply(4, 1, "/logs/a.hlf") << QByteArray("RemoveFileReceived")
                                 << QVariantList{1, "/logs/a.hlf"};
        QTest::newRow("renamed") << reply(5, 1, "/logs/b.hlf") << QByteArray("RenameFileReceived")
                                 << QVariantList{1, "/logs/b.hlf"};
        QTest::newRow("made") << reply(7, 1, "/d") << QByteArray("MakeDirReceived") << QVariantList{1, "/d"};
        QTest::newRow("removed directory failed")
            << reply(8, 5, "/d") << QByteArray("RemoveDirReceived") << QVariantList{5, "/d"};
        QTest::newRow("renamed directory")
            << reply(9, 1, "/e") << QByteArray("RenameDirReceived") << QVariantList{1, "/e"};
        // An upload reply has no payload and gives only the response.
        QTest::newRow("uploaded") << reply(3, 1, "") << QByteArray("UploadFileReceived") << QVariantList{1};
        // The free-storage payload is two 64-bit numbers and a 32-bit state, given in that order.
        QTest::newRow("storage") << reply(10, 1, le64(8000000000ULL) + le64(123456789) + le32(3))
                                 << QByteArray("GetAvailableStorageReceived")
                                 << QVariantList{1, 8000000000ULL, 123456789ULL, 3};
        // 16 of the 20 payload bytes: all three values fall back to zero, and the partial numbers
        // are not used.
        QTest::newRow("storage cut short gives zeros")
            << reply(10, 1, le64(8000000000ULL) + le64(1)) << QByteArray("GetAvailableStorageReceived")
            << QVariantList{1, 0ULL, 0ULL, 0};
        // A file header, then the content; the header has no type field, yet the entry carries
        // type 8.
        QTest::newRow("download to memory")
            << reply(1, 1, fileHeader(1700000000, 5, "f.txt") + "hello") << QByteArray("DownloadFileToBufReceived")
            << QVariantList{
                   1, QVariant::fromValue(DirEntry{QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC), 8, 5, "f.txt"}),
                   QByteArray("hello")};
        // A failing response gives an empty entry and no bytes.
        QTest::newRow("download to memory refused") << reply(1, 4, "") << QByteArray("DownloadFileToBufReceived")
                                                    << QVariantList{4, QVariant::fromValue(DirEntry()), QByteArray()};
        // 12 of the 19 header bytes: ReplyUnreadable with an empty entry and bytes, though the
        // board's response byte says success.
        QTest::newRow("download to memory with its header cut short")
            << reply(1, 1, fileHeader(1700000000, 5, "f.txt").left(12)) << QByteArray("DownloadFileToBufReceived")
            << QVariantList{int(FileControlChannel::ReplyUnreadable), QVariant::fromValue(DirEntry()), QByteArray()};
        // The service's own bookkeeping must not be fooled by a corrupt length.
        QTest::newRow("length 0")
            << hex("00000000 0600 01 0102") << QByteArray("ListDirReceived")
            << QVariantList{int(FileControlChannel::ReplyUnreadable), QVariant::fromValue(QList<DirEntry>())};
        // Length 3, with one payload byte present.
        QTest::newRow("length shorter than the header")
            << hex("03000000 0400 01 61") << QByteArray("RemoveFileReceived")
            << QVariantList{int(FileControlChannel::ReplyUnreadable), QString()};
        // A length of 0xFFFFFFFF with nothing after the header is reported at once, and the
        // service does not wait for more bytes.
        QTest::newRow("length beyond any reply")
            << hex("FFFFFFFF 0A00 01") << QByteArray("GetAvailableStorageReceived")
            << QVariantList{int(FileControlChannel::ReplyUnreadable), 0ULL, 0ULL, 0};
    }
    void repliesAreReadByCommand()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, signal);
        QFETCH(QVariantList, arguments);
        Harness harness;
        const QMetaObject *meta = harness.service.metaObject();
        QMetaMethod method;
        // Scanning from methodOffset looks only at methods FileControlChannel itself declares,
        // where the row's signal name is found.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
            if (meta->method(i).name() == signal)
                method = meta->method(i);
        QVERIFY(method.isValid());
        QSignalSpy spy(&harness.service, method);
        // Watches listings throughout, to count the one sent after the tested reply.
        QSignalSpy anyList(&harness.service, &FileControlChannel::ListDirReceived);
        harness.receive(message);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy[0].size(), arguments.size());
        for (int i = 0; i < arguments.size(); ++i)
            QCOMPARE(plain(spy[0][i]), arguments[i]);
        // The channel still takes the next reply.
        const int listsBefore = int(anyList.size());
        // Whatever the tested reply was, a well-formed listing after it must be parsed: the
        // channel is not left waiting on a bogus length.
        harness.receive(reply(6, 1, listingEntry(1, 1, 8, "x")));
        QCOMPARE(anyList.size(), listsBefore + 1);
        QCOMPARE(anyList.last()[1].value<QList<DirEntry>>().size(), 1);
    }

    // The download into a file, with replies handed in directly.
    void downloadWritesTheFileAndReportsProgress()
    {
        QTemporaryDir dir;
        const QString output = dir.filePath("out.hlf");
        Harness harness;
        QSignalSpy progress(&harness.service, &FileControlChannel::Progress);
        QSignalSpy done(&harness.service, &FileControlChannel::DownloadFileReceived);
        // 0 means the request was accepted; only the download request has been sent.
        QCOMPARE(harness.service.downloadFile("/logs/a.hlf", output), 0);
        QCOMPARE(harness.sent(), hex("13000000 0200 00") + "/logs/a.hlf" + hex("00"));

        const QByteArray data = randomBytes(2500, 1);
        // The first reply holds the 19-byte header and 900 data bytes; the output file exists from
        // here on.
        harness.receive(reply(2, 1, fileHeader(1700000000, 2500, "a.hlf") + data.left(900)));
        QVERIFY(QFileInfo::exists(output));
        QCOMPARE(progress.size(), 1);
        // The share is bytes received over the declared size: 900 / 2500 = 0.36, with the output
        // path as second argument.
        QCOMPARE(progress[0][0].toFloat(), 0.36f);
        QCOMPARE(progress[0][1].toString(), output);
        harness.receive(reply(2, 1, data.mid(900, 1000)));
        harness.receive(reply(2, 1, data.mid(1900)));
        QCOMPARE(progress.size(), 3);
        QVERIFY(progress[1][0].toFloat() > 0.36f);
        // The board may send on past a 32-bit size: the download ends once it answers
        // a request sent after the last data, and only then is it whole.
        QVERIFY(progress[2][0].toFloat() > progress[1][0].toFloat() && progress[2][0].toFloat() < 1.0f);
        // All 2500 declared bytes have come, so the service asks for free storage; only the answer
        // to that finishes the download.
        QVERIFY(harness.askedForStorage());
        QCOMPARE(done.size(), 0);
        harness.answerStorage();
        // The answer adds a final progress of exactly 1.0 and the done signal with Success and the
        // absolute output path.
        QCOMPARE(progress.size(), 4);
        QCOMPARE(progress[3][0].toFloat(), 1.0f);
        QCOMPARE(done.size(), 1);
        QCOMPARE(done[0][0].value<Rsp>(), FileControlChannel::Success);
        QCOMPARE(done[0][1].toString(), QFileInfo(output).absoluteFilePath());
        QCOMPARE(readFile(output), data);
        // The file's modification time is set from the header's time.
        QCOMPARE(QFileInfo(output).lastModified().toSecsSinceEpoch(), 1700000000);
        QVERIFY(!harness.service.isDownloading());
    }

    void downloadEndsOnEveryFailure_data()
    {
        QTest::addColumn<QList<QByteArray>>("replies");
        QTest::addColumn<int>("response");
        QTest::addColumn<bool>("outputDirectoryMissing");

        const QByteArray header = fileHeader(1700000000, 100, "a.hlf");
        // Response 3 on the first reply is passed through as the result.
        QTest::newRow("board refuses") << QList<QByteArray>{reply(2, 3, "")} << 3 << false;
        QTest::newRow("board fails midway")
            << QList<QByteArray>{reply(2, 1, header + QByteArray(40, 'a')), reply(2, 4, "")} << 4 << false;
        // 13 of the 19 header bytes.
        QTest::newRow("header cut short")
            << QList<QByteArray>{reply(2, 1, header.left(13))} << int(FileControlChannel::ReplyUnreadable) << false;
        // The output's folder does not exist, so the file cannot be opened when the first data
        // arrives.
        QTest::newRow("output cannot be opened") << QList<QByteArray>{reply(2, 1, header + QByteArray(40, 'a'))}
                                                 << int(FileControlChannel::LocalFileError) << true;
        // A second reply whose length field is 0 ends the download as unreadable.
        QTest::newRow("corrupt length midway")
            << QList<QByteArray>{reply(2, 1, header + QByteArray(40, 'a')), hex("00000000 0200 01 6161")}
            << int(FileControlChannel::ReplyUnreadable) << false;
    }
    void downloadEndsOnEveryFailure()
    {
        QFETCH(QList<QByteArray>, replies);
        QFETCH(int, response);
        QFETCH(bool, outputDirectoryMissing);
        QTemporaryDir dir;
        const QString output = dir.filePath(outputDirectoryMissing ? "missing/out.hlf" : "out.hlf");
        Harness harness;
        QSignalSpy done(&harness.service, &FileControlChannel::DownloadFileReceived);
        QCOMPARE(harness.service.downloadFile("/logs/a.hlf", output), 0);
        for (const QByteArray &message : replies)
            harness.receive(message);
        QCOMPARE(done.size(), 1);
        QCOMPARE(int(done[0][0].value<Rsp>()), response);
        // A failed download reports an empty path.
        QCOMPARE(done[0][1].toString(), QString());
        QVERIFY2(!QFileInfo::exists(output), "no partial file is left as if it were the board's");
        QVERIFY(!harness.service.isDownloading());

        // Late data of the failed download is dropped, and a new download is accepted.
        harness.receive(reply(2, 1, QByteArray(10, 'z')));
        // The late reply brings no second done signal.
        QCOMPARE(done.size(), 1);
        // A new download is accepted right after the failure.
        QCOMPARE(harness.service.downloadFile("/logs/a.hlf", dir.filePath("again.hlf")), 0);
    }

    // Where the download stands when the board answers the request sent after the data
    // reached the declared size: at a length the declared size gives it is complete,
    // elsewhere only part of it may have come.
    void downloadEndsWhereTheBoardEndsIt_data()
    {
        QTest::addColumn<uint32_t>("declared");
        QTest::addColumn<QList<QByteArray>>("data");
        QTest::addColumn<QByteArray>("written"); // null: the download fails
        // QByteArray("") is empty but not null, so this row expects success with an empty file;
        // QByteArray() is null and expects failure.
        QTest::newRow("empty file") << 0u << QList<QByteArray>{""} << QByteArray("");
        QTest::newRow("all in the first reply") << 4u << QList<QByteArray>{"wxyz"} << QByteArray("wxyz");
        QTest::newRow("in two replies") << 10u << QList<QByteArray>{"01234", "56789"} << QByteArray("0123456789");
        // 7 + 6 = 13 bytes against a declared 10: the storage request goes out once 10 are passed,
        // and the answer reports LengthUnaccounted.
        QTest::newRow("board sends more than the size")
            << 10u << QList<QByteArray>{"0123456", "789abc"} << QByteArray();
        // All 4 declared bytes come, then one more before the answer.
        QTest::newRow("board sends more after the size") << 4u << QList<QByteArray>{"wxyz", "!"} << QByteArray();
        // Declared 0, yet 3 bytes follow.
        QTest::newRow("empty file, then data") << 0u << QList<QByteArray>{"", "abc"} << QByteArray();
    }
    void downloadEndsWhereTheBoardEndsIt()
    {
        QFETCH(uint32_t, declared);
        QFETCH(QList<QByteArray>, data);
        QFETCH(QByteArray, written);
        QTemporaryDir dir;
        const QString output = dir.filePath("out.bin");
        Harness harness;
        QSignalSpy progress(&harness.service, &FileControlChannel::Progress);
        QSignalSpy done(&harness.service, &FileControlChannel::DownloadFileReceived);
        QCOMPARE(harness.service.downloadFile("/f", output), 0);
        harness.receive(reply(2, 1, fileHeader(1600000000, declared, "f") + data.first()));
        for (qsizetype i = 1; i < data.size(); ++i)
            harness.receive(reply(2, 1, data[i]));
        // In every row the data reaches or passes the declared size, so the storage request has
        // gone out.
        QVERIFY(harness.askedForStorage());
        QCOMPARE(done.size(), 0);
        harness.answerStorage();
        QCOMPARE(done.size(), 1);
        if (written.isNull()) {
            QCOMPARE(done[0][0].value<Rsp>(), FileControlChannel::LengthUnaccounted);
            QVERIFY2(!QFileInfo::exists(output), "no partial file is left as if it were the board's");
        } else {
            QCOMPARE(done[0][0].value<Rsp>(), FileControlChannel::Success);
            QCOMPARE(readFile(output), written);
            QCOMPARE(progress.last()[0].toFloat(), 1.0f);
        }
        // The share only grows, also past the declared size, and is whole only at the end.
        for (qsizetype i = 0; i < progress.size(); ++i) {
            const float share = progress[i][0].toFloat();
            QVERIFY(share >= 0.0f && share <= 1.0f);
            QVERIFY2(i == 0 || share >= progress[i - 1][0].toFloat(), qPrintable(QString::number(i)));
            // Exactly 1.0 appears only as the last progress of a whole download.
            QVERIFY(share < 1.0f || (i == progress.size() - 1 && !written.isNull()));
        }
        QVERIFY(!harness.service.isDownloading());
        // The storage reply went on to whoever asks for the storage too, and a new
        // download is accepted.
        QCOMPARE(harness.service.downloadFile("/f", dir.filePath("again.bin")), 0);
    }

    // A download ends, whatever the board sends: it stops short of the declared size,
    // sends it all, or more; it answers the request sent after the declared size, or
    // stays silent. The download is whole exactly when the board sent the declared
    // length and then answered; every other end comes within the stall time of the
    // board's last message, with its reason and no file left. The next download is
    // asked for only once the board has answered after the ended one (or stayed
    // silent for the stall time), so nothing it still sends lands in the next file.
    void downloadEndsWhateverTheBoardSends()
    {
        using namespace std::chrono_literals;
        // A short stall time keeps each generated case quick; the channel is given it through
        // setStallTimeout.
        static constexpr auto Stall = 60ms;
        HALVORA_CHECK_RULE(
            "a download ends once, whole only as the board sent it, and the next waits for the "
            "board",
            [] {
                // Declared size 0 is a case of its own, besides 1 to 2999.
                const auto declared = *rc::gen::oneOf(rc::gen::just<uint32_t>(0), rc::gen::inRange<uint32_t>(1, 3000));
                // What the board sends against the declared size.
                const int kind = *rc::gen::elementOf(std::vector<int>{0, 1, 2, 3});
                // kind 0 sends no data, 1 less than declared (0 when declared is 0), 2 exactly the
                // declared size, 3 between 1 and 199 bytes more.
                const qint64 sent = kind == 0   ? 0
                                    : kind == 1 ? *rc::gen::inRange<qint64>(0, qMax<qint64>(1, declared))
                                    : kind == 2 ? qint64(declared)
                                                : declared + *rc::gen::inRange<qint64>(1, 200);
                // With kind 0 the header may still come with no data, or nothing comes at all.
                const bool startsAtAll = kind != 0 || *rc::gen::arbitrary<bool>();
                const bool answersEnd = *rc::gen::arbitrary<bool>();
                const int pieces = *rc::gen::inRange(1, 5);
                RC_TAG(!startsAtAll       ? "never starts"
                       : sent < declared  ? "short of the declared size"
                       : sent == declared ? "at the declared size"
                                          : "past the declared size");
                RC_TAG(answersEnd ? "board answers after its data" : "board silent after its data");

                QTemporaryDir dir;
                const QString output = dir.filePath("out.hlf");
                Harness harness;
                harness.service.setStallTimeout(Stall);
                QSignalSpy done(&harness.service, &FileControlChannel::DownloadFileReceived);
                RC_ASSERT(harness.service.downloadFile("/logs/a.hlf", output) == 0);
                const QByteArray data = randomBytes(sent, uint32_t(sent + declared));
                if (startsAtAll) {
                    // The first reply carries the header and sent/pieces bytes, and the rest
                    // follows in steps of sent/pieces, at least 1: 10 bytes in 3 pieces go as 3,
                    // 3, 3, 1.
                    const qint64 first = sent / pieces;
                    harness.receive(reply(2, 1, fileHeader(1700000000, declared, "a.hlf") + data.left(first)));
                    for (qint64 at = first; at < sent; at += qMax<qint64>(1, sent / pieces))
                        harness.receive(reply(2, 1, data.mid(at, qMax<qint64>(1, sent / pieces))));
                }
                const bool asked = harness.askedForStorage();
                // The storage request goes out only once the data reached the declared size, and
                // never for a board that did not start.
                RC_ASSERT(asked == (startsAtAll && sent >= declared));
                if (asked && answersEnd)
                    harness.answerStorage();
                // The board's last word: no wait of the channel's can have run out sooner
                // than the stall time after it.
                QElapsedTimer sinceBoardSpoke;
                sinceBoardSpoke.start();
                // Up to 20 s for the end, then one more stall time to catch a second done signal.
                RC_ASSERT(QTest::qWaitFor([&] { return !done.isEmpty(); }, 20000));
                QTest::qWait(int(Stall.count()));
                RC_ASSERT(done.size() == 1);

                // Whole only with exactly the declared length and the board's answer; with the
                // answer but another length, LengthUnaccounted; with no answer, Stalled.
                const bool whole = asked && answersEnd && sent == declared;
                const Rsp expected = whole                 ? FileControlChannel::Success
                                     : asked && answersEnd ? FileControlChannel::LengthUnaccounted
                                                           : FileControlChannel::Stalled;
                RC_ASSERT(int(done[0][0].value<Rsp>()) == int(expected));
                RC_ASSERT(QFileInfo::exists(output) == whole);
                if (whole)
                    RC_ASSERT(readFile(output) == data);
                RC_ASSERT(!harness.service.isDownloading());

                // The next download: asked for at once after a board that
                // ended, after the board's answer (or silence) otherwise.
                const bool boardEnded = asked && answersEnd;
                RC_ASSERT(harness.service.downloadFile("/logs/b.hlf", dir.filePath("b.hlf")) == 0);
                // Whether the next request went out at once, before any further board message.
                const bool askedAtOnce = harness.askedToDownload("/logs/b.hlf");
                if (boardEnded) {
                    RC_ASSERT(askedAtOnce);
                    return;
                }
                // A board that stayed silent for the stall time after the ended download
                // is asked all the same: a loaded machine can take that long between the
                // end and the next request.
                if (askedAtOnce) {
                    RC_TAG("the board stayed silent past the wait");
                    // A request at once is allowed only when the stall time has passed since the
                    // board last spoke.
                    RC_ASSERT(sinceBoardSpoke.elapsed() >= Stall.count());
                    RC_ASSERT(done.size() == 1);
                    return;
                }
                // What the board still sends of the ended download is dropped.
                harness.receive(reply(2, 1, fileHeader(1700000000, 3, "a.hlf") + "abc"));
                // The late data, though it looks like a valid start, must not create the next
                // download's file.
                RC_ASSERT(!QFileInfo::exists(dir.filePath("b.hlf")));
                RC_ASSERT(done.size() == 1);
                // The held request goes out either on the board's answer or, with no answer, after
                // the wait.
                if (*rc::gen::arbitrary<bool>()) {
                    harness.answerStorage();
                    RC_ASSERT(harness.askedToDownload("/logs/b.hlf"));
                } else {
                    RC_ASSERT(QTest::qWaitFor([&] { return harness.askedToDownload("/logs/b.hlf"); }, 20000));
                }
            });
    }

    // Ending a download on this side: asked for and waiting, or under way. Its file
    // goes, and the board's remaining data does not reach the next download.
    void cancelledDownloadEndsAndLeavesNothing_data()
    {
        QTest::addColumn<int>("received"); // data bytes before the cancel; -1: not even the header
        // -1 cancels before any reply; 40 cancels after the header and 40 of 100 bytes.
        QTest::newRow("before the first reply") << -1;
        QTest::newRow("under way") << 40;
    }
    void cancelledDownloadEndsAndLeavesNothing()
    {
        QFETCH(int, received);
        QTemporaryDir dir;
        const QString output = dir.filePath("out.hlf");
        Harness harness;
        QSignalSpy done(&harness.service, &FileControlChannel::DownloadFileReceived);
        QCOMPARE(harness.service.downloadFile("/logs/a.hlf", output), 0);
        if (received >= 0)
            harness.receive(reply(2, 1, fileHeader(1700000000, 100, "a.hlf") + QByteArray(received, 'a')));
        // A cancel names the output path; another path matches nothing, returns false and ends
        // nothing.
        QVERIFY(!harness.service.cancelDownload(dir.filePath("other.hlf")));
        QCOMPARE(done.size(), 0);
        QVERIFY(harness.service.cancelDownload(output));
        QCOMPARE(done.size(), 1);
        QCOMPARE(done[0][0].value<Rsp>(), FileControlChannel::Cancelled);
        QVERIFY(!QFileInfo::exists(output));
        QVERIFY(!harness.service.isDownloading());
        // The storage request goes out on a cancel too.
        QVERIFY(harness.askedForStorage());

        QCOMPARE(harness.service.downloadFile("/logs/b.hlf", dir.filePath("b.hlf")), 0);
        // The next download request is held back until the board answers that storage request.
        QVERIFY(!harness.askedToDownload("/logs/b.hlf"));
        // Leftover data of the cancelled download comes first and is dropped.
        harness.receive(reply(2, 1, QByteArray(60, 'a')));
        harness.answerStorage();
        QVERIFY(harness.askedToDownload("/logs/b.hlf"));
        // That leftover must not have started the new file.
        QVERIFY(!QFileInfo::exists(dir.filePath("b.hlf")));
        // Now the new download runs normally to Success.
        harness.receive(reply(2, 1, fileHeader(1700000000, 2, "b.hlf") + "bb"));
        harness.answerStorage();
        QCOMPARE(done.size(), 2);
        QCOMPARE(done[1][0].value<Rsp>(), FileControlChannel::Success);
        QCOMPARE(readFile(dir.filePath("b.hlf")), QByteArray("bb"));
    }

    void downloadIsRefusedWithoutSending_data()
    {
        QTest::addColumn<bool>("outputExists");
        QTest::newRow("output file exists") << true;
        QTest::newRow("download running") << false;
    }
    void downloadIsRefusedWithoutSending()
    {
        QFETCH(bool, outputExists);
        QTemporaryDir dir;
        Harness harness;
        const QString output = dir.filePath("out.hlf");
        if (outputExists) {
            QVERIFY(writeFile(output, "keep"));
        } else {
            // A first download is left running; its request is cleared from the record so that
            // only the second call's writes count.
            QCOMPARE(harness.service.downloadFile("/a", dir.filePath("first.hlf")), 0);
            harness.written.clear();
        }
        // Refused with -1 and nothing sent, whether the output exists or another download runs; an
        // existing file keeps its content.
        QCOMPARE(harness.service.downloadFile("/b", output), -1);
        QCOMPARE(harness.written.size(), 0);
        if (outputExists)
            QCOMPARE(readFile(output), QByteArray("keep"));
    }

    // Another program makes, removes or replaces the output file while the download
    // runs: the download never writes into that program's file, never reports a file
    // it no longer holds as done, and never removes what the other program put there.
    void downloadNeverSharesItsFile_data()
    {
        QTest::addColumn<QString>("otherProgram");
        QTest::newRow("makes the file before the first data") << "makes";
        QTest::newRow("removes the file midway") << "removes";
        QTest::newRow("puts its own file there midway") << "replaces";
    }
    void downloadNeverSharesItsFile()
    {
        QFETCH(QString, otherProgram);
        QTemporaryDir dir;
        const QString output = dir.filePath("out.hlf");
        const QByteArray others = "the other program's file";
        Harness harness;
        QSignalSpy done(&harness.service, &FileControlChannel::DownloadFileReceived);
        QCOMPARE(harness.service.downloadFile("/logs/a.hlf", output), 0);
        // The other program writes the file after the request but before any data arrived.
        if (otherProgram == "makes")
            QVERIFY(writeFile(output, others));
        const QByteArray data = randomBytes(2000, 3);
        harness.receive(reply(2, 1, fileHeader(1700000000, 2000, "a.hlf") + data.left(1000)));
        if (otherProgram == "removes")
            QVERIFY(QFile::remove(output));
        if (otherProgram == "replaces")
            QVERIFY(QFile::remove(output) && writeFile(output, others));
        // The service may end the download as soon as it notices the change, so the later steps
        // are fed only while it still runs.
        if (done.isEmpty())
            harness.receive(reply(2, 1, data.mid(1000)));
        if (done.isEmpty())
            harness.answerStorage();

        QCOMPARE(done.size(), 1);
        // Every case ends with LocalFileError and no path.
        QCOMPARE(done[0][0].value<Rsp>(), FileControlChannel::LocalFileError);
        QCOMPARE(done[0][1].toString(), QString());
        // A removed file stays removed; otherwise the other program's content is still there.
        if (otherProgram == "removes")
            QVERIFY(!QFileInfo::exists(output));
        else
            QCOMPARE(readFile(output), others);
        QVERIFY(!harness.service.isDownloading());
    }

    // Against the board simulator serving a folder.
    void listShowsTheBoardsFolder()
    {
        FileRig rig;
        QVERIFY(rig.start());
        // b is written first and a second, yet the listing is expected in name order.
        QVERIFY(writeFile(rig.local("/logs/b.hlf"), randomBytes(2500, 2)));
        QVERIFY(writeFile(rig.local("/logs/a.hlf"), "x"));
        QVERIFY(QDir(rig.local("/logs")).mkdir("old"));
        QSignalSpy listed(&rig.service, &FileControlChannel::ListDirReceived);
        rig.service.listDir("/logs");
        QVERIFY(listed.wait(10000));
        QCOMPARE(listed[0][0].value<Rsp>(), FileControlChannel::Success);
        const auto entries = listed[0][1].value<QList<DirEntry>>();
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[0].name, QString("a.hlf"));
        QCOMPARE(entries[0].size, 1u);
        QCOMPARE(entries[0].type, DirEntry::RegularFile);
        QCOMPARE(entries[1].name, QString("b.hlf"));
        QCOMPARE(entries[1].size, 2500u);
        // The listed time is the file's modification time, to the second.
        QCOMPARE(entries[1].modified.toSecsSinceEpoch(),
                 QFileInfo(rig.local("/logs/b.hlf")).lastModified().toSecsSinceEpoch());
        QCOMPARE(entries[2].name, QString("old"));
        // A folder is listed with a type other than RegularFile.
        QVERIFY(entries[2].type != DirEntry::RegularFile);

        rig.service.listDir("/missing");
        QVERIFY(listed.wait(10000));
        // A missing folder fails with an empty list.
        QVERIFY(listed[1][0].value<Rsp>() != FileControlChannel::Success);
        QVERIFY(listed[1][1].value<QList<DirEntry>>().isEmpty());
    }

    void downloadMatchesTheBoardsFile_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("chunk");
        // chunk is handed to the simulator's setDownloadChunk; rows range from an empty file to
        // many tiny chunks and chunks far above 1018 bytes.
        QTest::newRow("empty") << 0 << 1024;
        QTest::newRow("one byte") << 1 << 1024;
        QTest::newRow("2500 bytes, 900 with the header") << 2500 << 900;
        QTest::newRow("one frame of data") << 1018 << 1018;
        QTest::newRow("messages spanning frames") << 200000 << 16384;
        QTest::newRow("many small messages") << 50000 << 100;
    }
    void downloadMatchesTheBoardsFile()
    {
        QFETCH(int, size);
        QFETCH(int, chunk);
        FileRig rig;
        QVERIFY(rig.start());
        rig.files()->setDownloadChunk(chunk);
        const QByteArray data = randomBytes(size, quint32(size));
        QVERIFY(writeFile(rig.local("/logs/run.hlf"), data));
        QFile source(rig.local("/logs/run.hlf"));
        QVERIFY(source.open(QIODevice::ReadWrite));
        // A fixed modification time on the board's file, which the copy must carry.
        QVERIFY(source.setFileTime(QDateTime::fromSecsSinceEpoch(1650000000, Qt::UTC),
                                   QFileDevice::FileModificationTime));
        source.close();

        QTemporaryDir dir;
        const QString output = dir.filePath("run.hlf");
        QSignalSpy progress(&rig.service, &FileControlChannel::Progress);
        QSignalSpy done(&rig.service, &FileControlChannel::DownloadFileReceived);
        QCOMPARE(rig.service.downloadFile("/logs/run.hlf", output), 0);
        QVERIFY(done.wait(10000));
        QCOMPARE(done[0][0].value<Rsp>(), FileControlChannel::Success);
        QCOMPARE(done[0][1].toString(), QFileInfo(output).absoluteFilePath());
        QVERIFY(readFile(output) == data);
        QCOMPARE(QFileInfo(output).lastModified().toSecsSinceEpoch(), 1650000000);
        float previous = 0.0f;
        for (const QList<QVariant> &step : progress) {
            QVERIFY(step[0].toFloat() >= previous);
            previous = step[0].toFloat();
        }
        // Progress never goes down and ends at exactly 1.0.
        QCOMPARE(previous, 1.0f);
    }

    // A file of 4 GiB and more: the header's 32-bit size holds the length modulo 4 GiB,
    // and the board sends the whole file all the same, here in replies of the most a
    // reply may hold. The download takes what comes until the board answers the
    // request sent after the declared size, and is whole only at a length that size
    // gives.
    void downloadPastTheSizeFieldIsWholeOrFails_data()
    {
        // 2^32, the first size the 32-bit field cannot hold.
        const qint64 span = qint64(1) << 32;
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("sent");
        // The header declares 1000, the size modulo 2^32.
        QTest::newRow("4 GiB and 1000 bytes, declared as 1000") << span + 1000 << span + 1000;
        // Declared 0, since 2^32 modulo 2^32 is 0.
        QTest::newRow("exactly 4 GiB, declared as 0") << span << span;
    }
    void downloadPastTheSizeFieldIsWholeOrFails()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, sent);
        QTemporaryDir dir;
        // The copy takes its whole length on the disk.
        if (QStorageInfo(dir.path()).bytesAvailable() < sent + (qint64(512) << 20))
            QSKIP("the temporary folder's disk has no room for a copy of 4 GiB");
        const QString output = dir.filePath("big.hlf");
        // Removes the large copy however the test ends.
        const auto removeOutput = qScopeGuard([&] { QFile::remove(output); });
        Harness harness;
        QSignalSpy progress(&harness.service, &FileControlChannel::Progress);
        QSignalSpy done(&harness.service, &FileControlChannel::DownloadFileReceived);
        QCOMPARE(harness.service.downloadFile("/logs/big.hlf", output), 0);

        // The file's bytes: each reply's first 8 bytes give its offset, the rest is zero.
        const qsizetype chunk = FileControlChannel::MaxMessageSize - 7;
        // Each reply's data starts with its own offset as a 64-bit value and the rest is zero, so
        // the copy can be checked where each reply landed without building 4 GiB in memory.
        const auto bytesAt = [&](qint64 offset) {
            // The last reply is shorter, and a tail under 8 bytes holds only the start of its
            // mark.
            QByteArray bytes(qMin<qint64>(chunk, sent - offset), '\0');
            const QByteArray mark = le64(uint64_t(offset));
            bytes.replace(0, qMin(bytes.size(), mark.size()), mark.left(bytes.size()));
            return bytes;
        };
        const QByteArray header = fileHeader(1700000000, uint32_t(size), "big.hlf");
        // The first reply makes room for the 21-byte header (14 + "big.hlf"), so it carries chunk
        // - 21 data bytes; every later reply carries a whole chunk.
        harness.receive(reply(2, 1, header + bytesAt(0).left(chunk - header.size())));
        for (qint64 offset = chunk - header.size(); offset < sent; offset += chunk)
            harness.receive(reply(2, 1, bytesAt(offset)));
        // All data is in, yet nothing ends before the storage answer.
        QCOMPARE(done.size(), 0);
        harness.answerStorage();
        QCOMPARE(done.size(), 1);
        for (qsizetype i = 0; i < progress.size(); ++i) {
            QVERIFY(progress[i][0].toFloat() >= 0.0f && progress[i][0].toFloat() <= 1.0f);
            QVERIFY(i == 0 || progress[i][0].toFloat() >= progress[i - 1][0].toFloat());
        }
        // A length other than the file's size fails without leaving a file.
        if (sent != size) {
            QCOMPARE(done[0][0].value<Rsp>(), FileControlChannel::LengthUnaccounted);
            QVERIFY2(!QFileInfo::exists(output), "no partial file is left as if it were the board's");
            return;
        }
        QCOMPARE(done[0][0].value<Rsp>(), FileControlChannel::Success);
        QCOMPARE(QFileInfo(output).size(), size);
        QCOMPARE(progress.last()[0].toFloat(), 1.0f);
        QFile copy(output);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        // Every reply's bytes stand where it sent them.
        for (qint64 offset = 0; offset < size; offset = offset == 0 ? chunk - header.size() : offset + chunk) {
            QVERIFY(copy.seek(offset));
            // Near the end fewer than 8 bytes may remain, so only that many bytes of the mark are
            // compared.
            QCOMPARE(copy.read(8), le64(uint64_t(offset)).left(qMin<qint64>(8, size - offset)));
        }
    }

    void downloadToMemoryMatchesTheBoardsFile()
    {
        FileRig rig;
        QVERIFY(rig.start());
        const QByteArray data = randomBytes(5000, 3);
        QVERIFY(writeFile(rig.local("/logs/m.bin"), data));
        QSignalSpy done(&rig.service, &FileControlChannel::DownloadFileToBufReceived);
        rig.service.downloadFileToBuf("/logs/m.bin");
        QVERIFY(done.wait(10000));
        QCOMPARE(done[0][0].value<Rsp>(), FileControlChannel::Success);
        // Argument 1 is the entry built from the file header, argument 2 the content.
        const auto entry = done[0][1].value<DirEntry>();
        QCOMPARE(entry.name, QString("m.bin"));
        QCOMPARE(entry.size, 5000u);
        QCOMPARE(entry.type, DirEntry::RegularFile);
        QVERIFY(done[0][2].toByteArray() == data);
    }

    void uploadReachesTheBoardsFolder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("size");
        QTest::newRow("empty") << "/logs/e.txt" << 0;
        QTest::newRow("small") << "/logs/s.txt" << 10;
        QTest::newRow("several frames") << "/logs/m.bin" << 3000;
        // 65535 is the largest length the upload's 16-bit field holds.
        QTest::newRow("largest upload") << "/logs/l.bin" << 65535;
        QTest::newRow("path beyond ASCII") << QString::fromUtf8("/logs/größe.txt") << 50;
        // A character beyond U+FFFF in the path, counted as two UTF-16 units.
        QTest::newRow("path beyond the first 65536 characters")
            << QString::fromUtf8("/logs/\xF0\x9F\x93\x88.txt") << 50;
    }
    void uploadReachesTheBoardsFolder()
    {
        QFETCH(QString, path);
        QFETCH(int, size);
        FileRig rig;
        QVERIFY(rig.start());
        const QByteArray data = randomBytes(size, 4);
        QSignalSpy uploaded(&rig.service, &FileControlChannel::UploadFileReceived);
        rig.service.uploadFile(path, data);
        QVERIFY(uploaded.wait(10000));
        QCOMPARE(uploaded[0][0].value<Rsp>(), FileControlChannel::Success);
        QVERIFY(QFileInfo::exists(rig.local(path)));
        QVERIFY(readFile(rig.local(path)) == data);
    }

    void filesAndFoldersAreManaged()
    {
        FileRig rig;
        QVERIFY(rig.start());
        QVERIFY(writeFile(rig.local("/logs/a.hlf"), "abc"));
        // Waits for the signal and requires it to have fired exactly once.
        auto await = [](QSignalSpy &spy) { return spy.wait(10000) && spy.size() == 1; };

        QSignalSpy renamed(&rig.service, &FileControlChannel::RenameFileReceived);
        // The new name is a bare name; the reply gives the full new path, in the same folder.
        rig.service.renameFile("/logs/a.hlf", "b.hlf");
        QVERIFY(await(renamed));
        QCOMPARE(renamed[0][0].value<Rsp>(), FileControlChannel::Success);
        QCOMPARE(renamed[0][1].toString(), QString("/logs/b.hlf"));
        QVERIFY(!QFileInfo::exists(rig.local("/logs/a.hlf")));
        QCOMPARE(readFile(rig.local("/logs/b.hlf")), QByteArray("abc"));

        QSignalSpy made(&rig.service, &FileControlChannel::MakeDirReceived);
        rig.service.makeDir("/logs/archive");
        QVERIFY(await(made));
        QCOMPARE(made[0][0].value<Rsp>(), FileControlChannel::Success);
        QVERIFY(QFileInfo(rig.local("/logs/archive")).isDir());

        QSignalSpy dirRenamed(&rig.service, &FileControlChannel::RenameDirReceived);
        // A target starting with a slash is a path from the served root: the folder moves to /old.
        rig.service.renameDir("/logs/archive", "/old");
        QVERIFY(await(dirRenamed));
        QCOMPARE(dirRenamed[0][0].value<Rsp>(), FileControlChannel::Success);
        QVERIFY(QFileInfo(rig.local("/old")).isDir());

        QSignalSpy dirRemoved(&rig.service, &FileControlChannel::RemoveDirReceived);
        rig.service.removeDir("/old");
        QVERIFY(await(dirRemoved));
        QCOMPARE(dirRemoved[0][0].value<Rsp>(), FileControlChannel::Success);
        QVERIFY(!QFileInfo::exists(rig.local("/old")));

        QSignalSpy removed(&rig.service, &FileControlChannel::RemoveFileReceived);
        rig.service.removeFile("/logs/b.hlf");
        QVERIFY(await(removed));
        QCOMPARE(removed[0][0].value<Rsp>(), FileControlChannel::Success);
        QCOMPARE(removed[0][1].toString(), QString("/logs/b.hlf"));
        QVERIFY(!QFileInfo::exists(rig.local("/logs/b.hlf")));

        // What is not there cannot be removed, and nothing leaves the board's folder.
        removed.clear();
        rig.service.removeFile("/logs/b.hlf");
        QVERIFY(await(removed));
        // Removing a file that is already gone fails.
        QVERIFY(removed[0][0].value<Rsp>() != FileControlChannel::Success);
        QSignalSpy downloaded(&rig.service, &FileControlChannel::DownloadFileToBufReceived);
        // A path that climbs above the served root is refused.
        rig.service.downloadFileToBuf("/../outside");
        QVERIFY(await(downloaded));
        QVERIFY(downloaded[0][0].value<Rsp>() != FileControlChannel::Success);
    }

    void renamesBeyondAsciiReachTheBoardsFolder_data()
    {
        QTest::addColumn<bool>("directory");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("renamed");
        // Each row gives the source, the target as sent, and the path the reply must name and the
        // entry must now have.
        QTest::newRow("file to a name beyond ASCII")
            << false << "/logs/a.hlf" << QString::fromUtf8("größe.hlf") << QString::fromUtf8("/logs/größe.hlf");
        QTest::newRow("file from a path beyond ASCII")
            << false << QString::fromUtf8("/logs/ü/é.hlf") << "b.hlf" << QString::fromUtf8("/logs/ü/b.hlf");
        // Both names use characters beyond U+FFFF; the target starts with a slash and so lands at
        // the root.
        QTest::newRow("directory with characters beyond the first 65536")
            << true << QString::fromUtf8("/logs/\xF0\x9F\x93\x88") << QString::fromUtf8("/\xF0\x9F\x93\x89x")
            << QString::fromUtf8("/\xF0\x9F\x93\x89x");
    }
    void renamesBeyondAsciiReachTheBoardsFolder()
    {
        QFETCH(bool, directory);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, renamed);
        FileRig rig;
        QVERIFY(rig.start());
        // Creates the source, with its parent folders when it is a file.
        if (directory)
            QVERIFY(QDir().mkpath(rig.local(from)));
        else
            QVERIFY(QDir().mkpath(QFileInfo(rig.local(from)).path()) && writeFile(rig.local(from), "abc"));
        // Spies on the reply signal that matches the kind of rename.
        QSignalSpy replies(&rig.service, directory ? &FileControlChannel::RenameDirReceived
                                                   : &FileControlChannel::RenameFileReceived);
        if (directory)
            rig.service.renameDir(from, to);
        else
            rig.service.renameFile(from, to);
        QVERIFY(replies.wait(10000));
        QCOMPARE(replies[0][0].value<Rsp>(), FileControlChannel::Success);
        QCOMPARE(replies[0][1].toString(), renamed);
        QVERIFY(!QFileInfo::exists(rig.local(from)));
        QVERIFY(QFileInfo::exists(rig.local(renamed)));
    }

    void freeStorageIsReported()
    {
        FileRig rig;
        QVERIFY(rig.start());
        // The simulator reports these three values, which the reply must carry unchanged, the last
        // as the state.
        rig.files()->setStorage({32000000000ULL, 1234567ULL, 2});
        QSignalSpy storage(&rig.service, &FileControlChannel::GetAvailableStorageReceived);
        rig.service.getAvailableStorage();
        QVERIFY(storage.wait(10000));
        QCOMPARE(storage[0][0].value<Rsp>(), FileControlChannel::Success);
        QCOMPARE(storage[0][1].toULongLong(), 32000000000ULL);
        QCOMPARE(storage[0][2].toULongLong(), 1234567ULL);
        QCOMPARE(uint32_t(storage[0][3].value<filectrlpayload::AvailableStorage::FSStatus>()), 2u);
    }

    void failingBoardNeverWedgesTheService_data()
    {
        // Each simulator fault maps to one download result; no row expects a file to be left.
        QTest::addColumn<BoardFileService::Fault>("fault");
        QTest::addColumn<int>("response"); // of the download
        QTest::addColumn<bool>("fileWritten");
        // Error response 2 is passed through as the result.
        QTest::newRow("error response") << BoardFileService::Fault::ErrorResponse << 2 << false;
        QTest::newRow("length 0") << BoardFileService::Fault::ZeroLength << int(FileControlChannel::ReplyUnreadable)
                                  << false;
        QTest::newRow("huge length") << BoardFileService::Fault::HugeLength << int(FileControlChannel::ReplyUnreadable)
                                     << false;
        QTest::newRow("header cut short")
            << BoardFileService::Fault::TruncatedHeader << int(FileControlChannel::ReplyUnreadable) << false;
        // The board sends more than the file holds, so the length does not add up.
        QTest::newRow("more data than the file has")
            << BoardFileService::Fault::ExtraData << int(FileControlChannel::LengthUnaccounted) << false;
        // Stopping midway and never answering both end through the 300 ms stall time.
        QTest::newRow("stops midway") << BoardFileService::Fault::StopMidway << int(FileControlChannel::Stalled)
                                      << false;
        QTest::newRow("silent") << BoardFileService::Fault::Silent << int(FileControlChannel::Stalled) << false;
    }
    void failingBoardNeverWedgesTheService()
    {
        QFETCH(BoardFileService::Fault, fault);
        QFETCH(int, response);
        QFETCH(bool, fileWritten);
        FileRig rig;
        QVERIFY(rig.start());
        // A short stall time, so the stall faults end well within the 10 s wait.
        rig.service.setStallTimeout(std::chrono::milliseconds(300));
        // The 4000-byte file goes out in chunks of 1000 bytes.
        rig.files()->setDownloadChunk(1000);
        const QByteArray data = randomBytes(4000, 5);
        QVERIFY(writeFile(rig.local("/logs/f.hlf"), data));
        rig.files()->setFault(fault);

        QTemporaryDir dir;
        QSignalSpy done(&rig.service, &FileControlChannel::DownloadFileReceived);
        QCOMPARE(rig.service.downloadFile("/logs/f.hlf", dir.filePath("f.hlf")), 0);
        QVERIFY(done.wait(10000));
        QCOMPARE(int(done[0][0].value<Rsp>()), response);
        QCOMPARE(QFileInfo::exists(dir.filePath("f.hlf")), fileWritten);
        if (fileWritten)
            QVERIFY(readFile(dir.filePath("f.hlf")) == data);
        QVERIFY(!rig.service.isDownloading());

        // Once the board behaves, the next request is answered.
        rig.files()->setFault(BoardFileService::Fault::None);
        QSignalSpy listed(&rig.service, &FileControlChannel::ListDirReceived);
        rig.service.listDir("/logs");
        QVERIFY(listed.wait(10000));
        QCOMPARE(listed[0][0].value<Rsp>(), FileControlChannel::Success);
        // /logs holds just f.hlf, so a working listing has one entry.
        QCOMPARE(listed[0][1].value<QList<DirEntry>>().size(), 1);
    }

    void truncatedListingKeepsTheWholeEntries()
    {
        FileRig rig;
        QVERIFY(rig.start());
        for (const char *name : {"a", "b", "c"})
            QVERIFY(writeFile(rig.local(QString("/logs/") + name), name));
        // The simulator cuts the listing; of a, b and c, only the two whole entries survive, the
        // second being b.
        rig.files()->setFault(BoardFileService::Fault::TruncatedListing);
        QSignalSpy listed(&rig.service, &FileControlChannel::ListDirReceived);
        rig.service.listDir("/logs");
        QVERIFY(listed.wait(10000));
        const auto entries = listed[0][1].value<QList<DirEntry>>();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[1].name, QString("b"));
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_FileControlChannel)
#include "tst_FileControlChannel.moc"
