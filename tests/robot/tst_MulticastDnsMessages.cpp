/*
 * Tests the multicast DNS message code through its public functions. buildQuery writes browse
 * questions into a buffer of the caller's size, and skipName and readName parse compressed names.
 * walkDatagram hands each complete record to a callback, with PTR, SRV and TXT data decoded by
 * their own helpers, and receive reads a datagram from a UDP socket, checking its size and arrival
 * interface and logging oversize senders. Most tests are data-driven: each *_data function builds
 * byte rows, often with DnsDatagramBuilder, and its partner fetches a row and compares against
 * expected bytes or against text lines rendered by describe(). Decoding rows are also replayed on
 * every prefix, and the libFuzzer harness is fed cut, damaged and random datagrams.
 */
#include "DnsDatagramBuilder.h"
#include "MulticastDnsMessages.h"
#include "MulticastDnsSocket.h"
#include "LogCapture.h"
#include "RegisteredTest.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTest>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>
#include "HalvoraTestPaths.h"

using namespace ostrel::infra;

// The libFuzzer harness, linked in so that every test run also walks random and damaged
// datagrams under the sanitizers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

// Builds a Datagram from the array's data pointer and byte count, so the array has to stay alive
// while the Datagram is used.
Datagram view(const QByteArray &bytes)
{
    return {reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())};
}

QByteArray testData(const QString &name)
{
    // qFatal ends the whole test run, not just the current test, when a data file cannot be
    // opened.
    QFile file(HALVORA_TEST_DATA_DIR + QStringLiteral("/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing test data %s", qPrintable(name));
    return file.readAll();
}

// Types without a name here print as their number, e.g. 99 prints "99", as the "all three
// sections" row expects.
QString typeName(std::uint16_t type)
{
    switch (type) {
    case 1:
        return QStringLiteral("A");
    case 12:
        return QStringLiteral("PTR");
    case 16:
        return QStringLiteral("TXT");
    case 28:
        return QStringLiteral("AAAA");
    case 33:
        return QStringLiteral("SRV");
    default:
        return QString::number(type);
    }
}

QString text(std::string_view bytes)
{
    // Latin-1 maps each byte to exactly one character, so binary TXT bytes stay comparable, e.g.
    // byte 0xFF becomes U+00FF.
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}

// One line per complete record: section, type, owner, TTL and the decoded data.
QString describeRecord(const DnsRecord &record)
{
    // Indexed by record.section; entry 0 is empty, and 1 to 3 give the tags that start each
    // expected line.
    static const char *const sections[] = {"", "an", "ns", "ar"};
    // readName and the decoders are given fixed arrays to write names into; a name longer than the
    // array comes back cut.
    std::array<char, mdns::nameCapacity> owner{};
    // Copied because readName advances the position it is given, and the record's own offsets stay
    // untouched.
    std::size_t position = record.nameOffset;
    QString line = QStringLiteral("%1 %2 %3 ttl=%4")
                       .arg(QLatin1String(sections[int(record.section)]), typeName(record.type),
                            text(readName(record.datagram, position, owner)))
                       .arg(record.ttl);
    std::array<char, mdns::nameCapacity> target{};
    switch (record.type) {
    case mdns::typePtr:
        line += QStringLiteral(" -> ")
                + text(decodePtrData(record.datagram, record.dataOffset, record.dataLength, target));
        break;
    case mdns::typeSrv: {
        const SrvData srv = decodeSrvData(record.datagram, record.dataOffset, record.dataLength, target);
        line += QStringLiteral(" %1 %2 %3 '%4'").arg(srv.priority).arg(srv.weight).arg(srv.port).arg(text(srv.target));
        break;
    }
    case mdns::typeTxt: {
        std::array<TxtEntry, mdns::maxTxtEntries> entries{};
        // The count can be below the number of strings in the data: strings that fail the split
        // rules are skipped, and at most the array's size is filled.
        const std::size_t count = splitTxtStrings(record.datagram, record.dataOffset, record.dataLength, entries);
        line += QStringLiteral(" [");
        for (std::size_t i = 0; i < count; ++i)
            line += (i ? QStringLiteral(" ") : QString()) + text(entries[i].key) + '=' + text(entries[i].value);
        line += ']';
        break;
    }
    default:
        // Records without a decoder (A, AAAA and unknown types) show only their data length, e.g.
        // 4 for A and 16 for AAAA.
        line += QStringLiteral(" len=%1").arg(record.dataLength);
    }
    return line;
}

// Renders every record walkDatagram reports as one line; queryIdFilter 0 turns id filtering off,
// and stopAfter 0 never stops the walk early.
QString describe(const QByteArray &datagram, int queryIdFilter = 0, int stopAfter = 0)
{
    sockaddr_in sender{};
    sender.sin_family = AF_INET;
    inet_pton(AF_INET, "192.0.2.2", &sender.sin_addr);
    QStringList lines;
    // The literal 7 and the fixed sender address go to walkDatagram unchanged; the lines built
    // here never print them.
    const std::size_t complete = walkDatagram(
        view(datagram), 7, reinterpret_cast<const sockaddr *>(&sender), sizeof sender,
        [&](const DnsRecord &record) {
            lines << describeRecord(record);
            // A non-zero return ends the walk: with stopAfter 1 the callback returns 1 after the
            // first record and no second line appears.
            return stopAfter > 0 && lines.size() >= stopAfter ? 1 : 0;
        },
        queryIdFilter);
    // The walk's count is checked against the lines gathered, and any mismatch shows up as an
    // extra line that makes the comparison fail.
    if (complete != std::size_t(lines.size()))
        lines << QStringLiteral("complete records reported: %1").arg(complete);
    return lines.join('\n');
}

// Written without the trailing dot; the builder encodes them as labels, and readName gives them
// back with one.
const QByteArray sshService = "_ssh._tcp.local";
const QByteArray robotA = "robot-a._ssh._tcp.local";

// A response as a robot sends it: PTR in the answers, SRV and TXT as additional records.
DnsDatagramBuilder response(std::uint16_t answers, std::uint16_t additionals)
{
    DnsDatagramBuilder builder;
    // The id is 0 and there are no questions or authority records, so the first answer starts
    // right after the 12-byte header.
    builder.header(0, 0x8400, 0, answers, 0, additionals);
    return builder;
}

} // namespace

class tst_MulticastDnsMessages : public QObject
{
    Q_OBJECT

private slots:
    void question_data()
    {
        QTest::addColumn<QByteArrayList>("names");
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("questionClass");
        // An expected value of empty means buildQuery must return -1.
        QTest::addColumn<QByteArray>("expected"); // empty: the query fails

        // 33 bytes in all: the 12-byte header with one question, then 17 bytes of name (5 + 5 + 6
        // + 1) and the 4 bytes of type 12 and class 1.
        const QByteArray golden = QByteArray::fromHex("0000 0000 0001 0000 0000 0000"
                                                      "045f737368 045f746370 056c6f63616c 00"
                                                      "000c 0001");
        QByteArray unicastResponse = golden;
        // Byte 31 is the high byte of the question class (12 + 17 + 2), so class 0x8001 sets its
        // top bit.
        unicastResponse[31] = char(0x80);

        QTest::newRow("browse question from port 5353") << QByteArrayList{sshService} << 2048 << 0x0001 << golden;
        QTest::newRow("trailing dot gives the same bytes")
            << QByteArrayList{sshService + "."} << 2048 << 0x0001 << golden;
        QTest::newRow("from another port asks for unicast answers")
            << QByteArrayList{sshService} << 2048 << 0x8001 << unicastResponse;
        // 33 is exactly the size of the golden query, so 32 must fail instead of writing a cut
        // query.
        QTest::newRow("exactly enough room") << QByteArrayList{sshService} << 33 << 0x0001 << golden;
        QTest::newRow("one byte short") << QByteArrayList{sshService} << 32 << 0x0001 << QByteArray();
        // 17 bytes cannot hold the 12-byte header plus even a root name, a type and a class.
        QTest::newRow("no room for a header and one question")
            << QByteArrayList{sshService} << 17 << 0x0001 << QByteArray();
        QTest::newRow("no questions") << QByteArrayList{} << 2048 << 0x0001 << QByteArray();
        // A label holds at most 63 bytes, so 64 must fail the whole query.
        QTest::newRow("label of 64 bytes")
            << QByteArrayList{QByteArray(64, 'a') + ".local"} << 2048 << 0x0001 << QByteArray();
        QTest::newRow("empty label") << QByteArrayList{"_ssh.._tcp.local"} << 2048 << 0x0001 << QByteArray();
        // Each question carries its full name: "a.b" as 01 61 01 62 00 and "c" as 01 63 00, with
        // no compression between them.
        QTest::newRow("two questions")
            << QByteArrayList{"a.b", "c"} << 2048 << 0x0001
            << QByteArray::fromHex("0000 0000 0002 0000 0000 0000 0161 0162 00 000c 0001 0163 00 000c 0001");
    }
    void question()
    {
        QFETCH(QByteArrayList, names);
        QFETCH(int, capacity);
        QFETCH(int, questionClass);
        QFETCH(QByteArray, expected);

        std::vector<BrowseQuery> queries;
        for (const QByteArray &name : names)
            queries.push_back({mdns::typePtr, name.toStdString()});
        // 16 guard bytes of 0xEE follow the span handed to buildQuery, and the loop below checks
        // none of them changed.
        std::vector<std::uint8_t> buffer(std::size_t(capacity) + 16, 0xEE);
        // Only the first capacity bytes are passed, so any write past them would land in the guard
        // bytes.
        const int length = buildQuery(queries, std::span(buffer).first(std::size_t(capacity)), 0,
                                      std::uint16_t(questionClass));
        if (expected.isEmpty()) {
            QCOMPARE(length, -1);
        } else {
            // Compared as spaced hex so a failure shows which byte differs.
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer.data()), length).toHex(' '), expected.toHex(' '));
        }
        // Nothing is ever written past the capacity the caller gave.
        for (std::size_t i = std::size_t(capacity); i < buffer.size(); ++i)
            QCOMPARE(buffer[i], std::uint8_t(0xEE));
    }

    void names_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("skipValid");
        QTest::addColumn<int>("skipEnd");     // position after skipName
        QTest::addColumn<QByteArray>("read"); // readName's text; empty when invalid
        QTest::addColumn<int>("readEnd");     // position after readName

        {
            DnsDatagramBuilder b;
            b.name("local");
            // 05 "local" 00 is 7 bytes; readName adds a trailing dot to every label.
            QTest::newRow("plain name") << b.data() << 0 << true << 7 << QByteArray("local.") << 7;
        }
        {
            DnsDatagramBuilder b;
            b.u8(0);
            // A lone zero byte is the root name: valid, one byte long, and read as empty text.
            QTest::newRow("root name") << b.data() << 0 << true << 1 << QByteArray() << 1;
        }
        {
            DnsDatagramBuilder b;
            b.name(sshService); // offset 0..16
            // The label runs from 17 to 24 and the pointer from 25 to 26, so both functions stop
            // at 27 on the 0xAA byte: the position goes past the first pointer, not to the end of
            // the name it points to.
            b.labels("robot-a").pointer(0).u8(0xAA);
            QTest::newRow("label then pointer")
                << b.data() << 17 << true << 27 << QByteArray("robot-a._ssh._tcp.local.") << 27;
        }
        {
            DnsDatagramBuilder b;
            b.name("local");               // 0..6
            b.labels("_tcp").pointer(0);   // 7..13
            b.labels("_ssh").pointer(7);   // 14..20
            b.labels("robot").pointer(14); // 21..28
            // Reading from 21 follows three pointers through 14 and 7 down to 0, yet readEnd is
            // 29, just after the first pointer.
            QTest::newRow("pointer to a name that ends in a pointer")
                << b.data() << 21 << true << 29 << QByteArray("robot._ssh._tcp.local.") << 29;
        }
        {
            DnsDatagramBuilder b;
            b.u8(0xAA).pointer(1);
            // The pointer at offset 1 targets offset 1, its own position.
            QTest::newRow("pointer to itself") << b.data() << 1 << false << 1 << QByteArray() << 1;
        }
        {
            // 16 pointers in a row reach the name; a 17th is one too many.
            DnsDatagramBuilder b;
            b.name("x"); // 0..2
            for (int i = 0; i < 16; ++i)
                b.pointer(std::uint16_t(b.offset() == 3 ? 0 : b.offset() - 2));
            // last is 33, the final pointer; starting there takes 16 hops down to the name, and
            // the end is 35.
            const int last = int(b.offset()) - 2;
            QTest::newRow("16 pointer hops") << b.data() << last << true << last + 2 << QByteArray("x.") << last + 2;
            b.pointer(std::uint16_t(last));
            // The added pointer at 35 targets 33, so starting at 35 needs 17 hops, and both
            // functions must fail with the position left at 35.
            QTest::newRow("17 pointer hops") << b.data() << last + 2 << false << last + 2 << QByteArray() << last + 2;
        }
        {
            DnsDatagramBuilder b;
            // 0x3FFF is the largest pointer offset and lies far past this two-byte datagram.
            b.pointer(0x3FFF);
            QTest::newRow("pointer past the end") << b.data() << 0 << false << 0 << QByteArray() << 0;
        }
        {
            DnsDatagramBuilder b;
            // The pointer's first byte 0xC0 is the last byte, so its second byte is missing.
            b.labels("abc").u8(0xC0);
            QTest::newRow("pointer cut in half") << b.data() << 0 << false << 0 << QByteArray() << 0;
        }
        {
            DnsDatagramBuilder b;
            // The length byte says 5, but only 3 bytes follow.
            b.u8(5).bytes("abc");
            QTest::newRow("label past the end") << b.data() << 0 << false << 0 << QByteArray() << 0;
        }
        {
            DnsDatagramBuilder b;
            b.labels("abc");
            QTest::newRow("no end mark") << b.data() << 0 << false << 0 << QByteArray() << 0;
            // Starting at 4, the datagram's size, leaves nothing to read.
            QTest::newRow("start at the end") << b.data() << 4 << false << 4 << QByteArray() << 4;
        }
        {
            QByteArray many;
            for (int i = 0; i < 64; ++i)
                many += "a.";
            DnsDatagramBuilder b;
            b.name(many);
            // 64 labels of 2 bytes plus the zero byte end at 129; one more label pushes it to 66
            // parts and must fail.
            QTest::newRow("64 labels and the end: 65 parts") << b.data() << 0 << true << 129 << QByteArray(many) << 129;
            DnsDatagramBuilder c;
            c.name(many + "a");
            QTest::newRow("65 labels and the end: 66 parts") << c.data() << 0 << false << 0 << QByteArray() << 0;
        }
        {
            // Skipping stops at the pointer; reading would follow it round for ever.
            DnsDatagramBuilder b;
            b.labels("a").pointer(0);
            // Skipping accepts the name and stops after the pointer at 4, while readName fails and
            // leaves the position at 0.
            QTest::newRow("label with a pointer back to itself") << b.data() << 0 << true << 4 << QByteArray() << 0;
        }
        {
            const QByteArray label(63, 'z');
            DnsDatagramBuilder b;
            b.name(label + '.' + label + '.' + label + '.' + label + '.' + label);
            // Five 63-byte labels take 5 × 64 + 1 = 321 bytes, while the text, 320 characters with
            // dots, comes back cut to its first 256.
            const QByteArray expected = (label + '.').repeated(5).left(256);
            QTest::newRow("name longer than the buffer is cut") << b.data() << 0 << true << 321 << expected << 321;
        }
    }
    void names()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(int, start);
        QFETCH(bool, skipValid);
        QFETCH(int, skipEnd);
        QFETCH(QByteArray, read);
        QFETCH(int, readEnd);

        // In every failing row, skipEnd and readEnd equal start, so a failed skip or read leaves
        // the position where it was.
        std::size_t position = std::size_t(start);
        QCOMPARE(skipName(view(datagram), position), skipValid);
        QCOMPARE(int(position), skipEnd);

        std::array<char, mdns::nameCapacity> buffer{};
        position = std::size_t(start);
        const std::string_view name = readName(view(datagram), position, buffer);
        QCOMPARE(QByteArray(name.data(), qsizetype(name.size())), read);
        QCOMPARE(int(position), readEnd);
    }

    // Whole datagrams, captured from a python3-zeroconf responder or written by hand,
    // walked record by record and decoded.
    void datagrams_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<int>("queryIdFilter");
        QTest::addColumn<int>("stopAfter");
        QTest::addColumn<QString>("expected");

        QTest::newRow("captured answer to the browse question")
            << testData("zeroconf-answer.bin") << 0 << 0
            << "an PTR _ssh._tcp.local. ttl=4500 -> robot-a._ssh._tcp.local.\n"
               "ar TXT robot-a._ssh._tcp.local. ttl=4500 [ostrel_device_type=zx ostrel_device_serial=42]\n"
               "ar A robot-a.local. ttl=120 len=4\n"
               "ar SRV robot-a._ssh._tcp.local. ttl=120 0 0 22 'robot-a.local.'\n"
               "ar AAAA robot-a.local. ttl=120 len=16";
        QTest::newRow("captured announcement")
            << testData("zeroconf-announcement.bin") << 0 << 0
            << "an PTR _ssh._tcp.local. ttl=4500 -> robot-a._ssh._tcp.local.\n"
               "an SRV robot-a._ssh._tcp.local. ttl=120 0 0 22 'robot-a.local.'\n"
               "an TXT robot-a._ssh._tcp.local. ttl=4500 [ostrel_device_type=zx ostrel_device_serial=42]\n"
               "an A robot-a.local. ttl=120 len=4\n"
               "an AAAA robot-a.local. ttl=120 len=16";
        QTest::newRow("captured goodbye")
            << testData("zeroconf-goodbye.bin") << 0 << 0
            << "an PTR _ssh._tcp.local. ttl=0 -> robot-a._ssh._tcp.local.\n"
               "an SRV robot-a._ssh._tcp.local. ttl=0 0 0 22 'robot-a.local.'\n"
               "an TXT robot-a._ssh._tcp.local. ttl=0 [ostrel_device_type=zx ostrel_device_serial=42]\n"
               "an A robot-a.local. ttl=0 len=4\n"
               "an AAAA robot-a.local. ttl=0 len=16";
        // A datagram holding only a question yields no record and so an empty string.
        QTest::newRow("question only") << testData("browse-question.bin") << 0 << 0 << QString();

        const QByteArray ptr = DnsDatagramBuilder::nameBytes(robotA);
        // 11 bytes are one short of a header, so nothing is reported.
        QTest::newRow("11 bytes") << QByteArray(11, '\0') << 0 << 0 << QString();
        {
            DnsDatagramBuilder b;
            // The question's name is a pointer at offset 12 that targets 12 itself; one bad
            // question name means the answer after it is not reported either.
            b.header(0, 0, 1, 1).pointer(12).u16(12).u16(1).record(sshService, 12, 120, ptr);
            QTest::newRow("invalid question name drops all") << b.data() << 0 << 0 << QString();
        }
        {
            DnsDatagramBuilder b;
            b.header(0, 0x8400, 1, 1).question(sshService, 12);
            // The answer's owner is a pointer to 12, where the question's name starts, and reads
            // back as the full service name.
            b.pointer(12).recordBody(12, 4500, ptr);
            QTest::newRow("owner compressed to the question")
                << b.data() << 0 << 0 << "an PTR _ssh._tcp.local. ttl=4500 -> robot-a._ssh._tcp.local.";
        }
        {
            DnsDatagramBuilder b = response(1, 1);
            // The SRV record claims 40 bytes of data but only the 5 of "short" follow, so only the
            // PTR answer is reported.
            b.record(sshService, 12, 120, ptr).name(robotA).u16(33).u16(1).u32(120).u16(40).bytes("short");
            QTest::newRow("record data past the end")
                << b.data() << 0 << 0 << "an PTR _ssh._tcp.local. ttl=120 -> robot-a._ssh._tcp.local.";
        }
        {
            DnsDatagramBuilder b = response(3, 1);
            // The second answer stops after its type and class, so the bytes of the TXT record are
            // read as its TTL and length and nothing after the PTR adds up.
            b.record(sshService, 12, 120, ptr).name("x").u16(1).u16(1);
            b.record(robotA, 16, 120, DnsDatagramBuilder::txtData({"a=1"}));
            QTest::newRow("answers that do not add up end the walk")
                << b.data() << 0 << 0 << "an PTR _ssh._tcp.local. ttl=120 -> robot-a._ssh._tcp.local.";
        }
        {
            DnsDatagramBuilder b = response(1, 0);
            // The type is read from the pointer bytes C0 0C, which gives 49164, and the owner text
            // is empty, hence the two spaces in the expected line.
            b.u8(0xC0).u8(0x00 + 12).recordBody(12, 1, ptr); // owner points to itself
            // The ten header bytes are then read from the pointer on.
            QTest::newRow("invalid owner name is read from where it starts")
                << b.data() << 0 << 0 << "an 49164  ttl=2147549184 len=1";
        }
        {
            DnsDatagramBuilder b;
            // The header id is 7, so filter 0 or 7 keeps both answers and filter 8 drops the whole
            // datagram.
            b.header(7, 0x8400, 0, 2).record(sshService, 12, 1, ptr).record(sshService, 12, 2, ptr);
            const QString both = "an PTR _ssh._tcp.local. ttl=1 -> robot-a._ssh._tcp.local.\n"
                                 "an PTR _ssh._tcp.local. ttl=2 -> robot-a._ssh._tcp.local.";
            QTest::newRow("id filter off") << b.data() << 0 << 0 << both;
            QTest::newRow("id filter matches") << b.data() << 7 << 0 << both;
            QTest::newRow("id filter drops") << b.data() << 8 << 0 << QString();
            QTest::newRow("callback stops the walk")
                << b.data() << 0 << 1 << "an PTR _ssh._tcp.local. ttl=1 -> robot-a._ssh._tcp.local.";
        }
        {
            DnsDatagramBuilder b;
            // One record in each of the three sections; types 99 and 98 have no decoder and show
            // their length.
            b.header(0, 0x8400, 0, 1, 1, 1)
                .record(sshService, 12, 1, ptr)
                .record("ns", 99, 1, "x")
                .record("ad", 98, 1, "");
            QTest::newRow("all three sections") << b.data() << 0 << 0
                                                << "an PTR _ssh._tcp.local. ttl=1 -> robot-a._ssh._tcp.local.\n"
                                                   "ns 99 ns. ttl=1 len=1\n"
                                                   "ar 98 ad. ttl=1 len=0";
        }
        {
            DnsDatagramBuilder b = response(3, 0);
            // A single zero byte reads as the empty root name, giving nothing after the arrow.
            b.record(sshService, 12, 1, QByteArray(1, '\0')); // one byte: too short for a name
            // Seven bytes cover the three 16-bit fields, but the one target byte 0x01 starts a
            // label with nothing after it, so the whole SRV decodes to zeros and an empty target.
            b.record(robotA, 33, 1, QByteArray(7, '\x01'));
            b.record(robotA, 33, 1, DnsDatagramBuilder::srvData(1, 2, 2222, "robot-a.local"));
            QTest::newRow("short PTR and SRV data decode to nothing")
                << b.data() << 0 << 0
                << "an PTR _ssh._tcp.local. ttl=1 -> \n"
                   "an SRV robot-a._ssh._tcp.local. ttl=1 0 0 0 ''\n"
                   "an SRV robot-a._ssh._tcp.local. ttl=1 1 2 2222 'robot-a.local.'";
        }
        {
            DnsDatagramBuilder b = response(1, 0);
            // Entries without '=', empty entries, empty keys and keys holding 0x7F or 0x01 are
            // dropped; an empty value is kept, a value may hold any byte, and "a=b=c" splits at
            // the first '='.
            b.record(robotA, 16, 1,
                     DnsDatagramBuilder::txtData({"ostrel_device_type=", "ostrel_device_serial", "", "=v", "k\x7f=v",
                                                  "k\x01=v", "bin=\x01\xff=", "a=b=c"}));
            QTest::newRow("TXT strings")
                << b.data() << 0 << 0
                << QStringLiteral("an TXT robot-a._ssh._tcp.local. ttl=1 [ostrel_device_type= bin=\x01\u00ff= a=b=c]");
        }
        {
            DnsDatagramBuilder b = response(1, 0);
            // After "a=1" the length byte 0x0a claims 10 bytes but only the 3 of "b=2" follow, so
            // the split stops and keeps what came before.
            b.record(robotA, 16, 1, DnsDatagramBuilder::txtData({"a=1"}) + "\x0a" + "b=2");
            QTest::newRow("TXT string longer than the record stops the split")
                << b.data() << 0 << 0 << "an TXT robot-a._ssh._tcp.local. ttl=1 [a=1]";
        }
        {
            QByteArray strings;
            QStringList keys;
            for (int i = 0; i < 130; ++i) {
                const QByteArray entry = "k" + QByteArray::number(i) + "=";
                // Each string is its length byte followed by "k<i>=", so all 130 are valid entries
                // with empty values.
                strings += char(entry.size()) + entry;
                // Only the first 128 keys are expected; entries 128 and 129 are dropped.
                if (i < 128)
                    keys << QString::fromLatin1(entry);
            }
            DnsDatagramBuilder b = response(1, 0);
            b.record(robotA, 16, 1, strings);
            QTest::newRow("at most 128 TXT entries")
                << b.data() << 0 << 0 << "an TXT robot-a._ssh._tcp.local. ttl=1 [" + keys.join(' ') + "]";
        }
    }
    void datagrams()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(int, queryIdFilter);
        QFETCH(int, stopAfter);
        QFETCH(QString, expected);
        // The walk is also run on every shorter prefix, discarding the result.
        QCOMPARE(describe(datagram, queryIdFilter, stopAfter), expected);
        // Any cut of the datagram is read without going past its end.
        for (qsizetype length = 0; length < datagram.size(); ++length)
            describe(datagram.left(length));
    }

    // Captured datagrams cut at every length and damaged at random places, and random
    // bytes, as the harness sees them: nothing is read outside the datagram.
    void damagedAndRandomDatagrams()
    {
        // A fixed seed makes every run feed the same damaged inputs, so a failure can be
        // reproduced.
        QRandomGenerator random(20261210);
        const QDir data(HALVORA_TEST_DATA_DIR);
        for (const QString &name : data.entryList({QStringLiteral("*.bin")}, QDir::Files)) {
            const QByteArray original = testData(name);
            // Every prefix from empty up to the whole file, the whole file included.
            for (qsizetype length = 0; length <= original.size(); ++length)
                LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(original.constData()), std::size_t(length));
            for (int round = 0; round < 2000; ++round) {
                QByteArray damaged = original;
                // Each round makes 1 to 4 changes at random offsets.
                for (int change = 0, changes = 1 + random.bounded(4); change < changes; ++change) {
                    const qsizetype at = random.bounded(damaged.size());
                    switch (random.bounded(3)) {
                    case 0: // any byte
                        damaged[at] = char(random.bounded(256));
                        break;
                    case 1: // a compression pointer to anywhere
                        // 0xC0 with random low bits starts a compression pointer; its second byte
                        // is whatever already follows.
                        damaged[at] = char(0xC0 | random.bounded(0x40));
                        break;
                    default: // a length or count that no longer adds up
                        // Adding one to a length or count byte makes it claim one more than the
                        // bytes that really follow.
                        damaged[at] = char(damaged[at] + 1);
                    }
                }
                // The damaged copy is then cut to a random length from 1 to its full size.
                damaged.truncate(random.bounded(damaged.size()) + 1);
                LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(damaged.constData()),
                                       std::size_t(damaged.size()));
            }
        }
        // The noise buffer is 16 bytes longer than datagramCapacity, so some random inputs exceed
        // the size the code reads into.
        QByteArray noise(mdns::datagramCapacity + 16, '\0');
        for (int round = 0; round < 2000; ++round) {
            random.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
            // The length runs from 0 to one below the buffer size.
            const std::size_t length = random.bounded(quint32(noise.size()));
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(noise.constData()), length);
        }
    }

    // receive() over the loopback interface: whole datagrams only, from the right interface.
    void receiveFromSocket_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<unsigned>("interfaceIndex");
        QTest::addColumn<int>("records");

        // if_nametoindex gives the loopback interface's index; adding 100 gives an index the
        // datagram did not arrive on.
        const unsigned loopback = if_nametoindex("lo");
        QTest::newRow("a datagram that fits") << 179 << 0u << 5;
        QTest::newRow("arrived on the socket's interface") << 179 << loopback << 5;
        // A datagram from an interface other than the one asked for yields no records.
        QTest::newRow("arrived on another interface") << 179 << loopback + 100 << 0;
        // Multicast DNS allows messages of up to 9,000 bytes: a robot of many addresses
        // or long text records announces itself in more than 2,048.
        QTest::newRow("a datagram past 2,048 bytes") << 2049 << 0u << 5;
        QTest::newRow("a datagram of 9,000 bytes") << 9000 << 0u << 5;
        // 9,000 bytes is the largest accepted; at 9,001 the datagram yields no records at all.
        QTest::newRow("larger than multicast DNS allows is dropped whole") << 9001 << 0u << 0;
    }
    void receiveFromSocket()
    {
        QFETCH(int, size);
        QFETCH(unsigned, interfaceIndex);
        QFETCH(int, records);

        const int receiver = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        QVERIFY(receiver >= 0 && sender >= 0);
        const auto closeBoth = qScopeGuard([&] {
            ::close(receiver);
            ::close(sender);
        });
        const int on = 1;
        // IP_PKTINFO is turned on so that the arrival interface can be checked against
        // interfaceIndex.
        QCOMPARE(setsockopt(receiver, IPPROTO_IP, IP_PKTINFO, &on, sizeof on), 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Bound with port 0, so a free port is picked; getsockname reads it back into address for
        // the sender to use.
        QCOMPARE(bind(receiver, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        QCOMPARE(getsockname(receiver, reinterpret_cast<sockaddr *>(&address), &length), 0);

        QByteArray datagram = testData("zeroconf-announcement.bin");
        // Zero bytes are added up to the row's size; they lie past the last record, so the record
        // count stays 5.
        datagram.append(size - datagram.size(), '\0'); // trailing bytes change no record
        QCOMPARE(sendto(sender, datagram.constData(), std::size_t(datagram.size()), 0,
                        reinterpret_cast<sockaddr *>(&address), sizeof address),
                 ssize_t(datagram.size()));

        // The buffer holds datagramCapacity bytes, which the 9,000-byte row needs.
        std::vector<std::uint8_t> buffer(mdns::datagramCapacity);
        QStringList senders;
        const std::size_t complete = receive(
            receiver, buffer,
            [&](const DnsRecord &record) {
                char text[INET_ADDRSTRLEN] = {};
                // Each record carries its sender's address, and every one must be the loopback
                // address.
                inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(record.sender)->sin_addr, text, sizeof text);
                senders << QString::fromLatin1(text);
                return 0;
            },
            0, interfaceIndex);
        QCOMPARE(int(complete), records);
        // No records means an empty sender list, as QStringList of count 0 gives.
        QCOMPARE(senders, QStringList(records, QStringLiteral("127.0.0.1")));
    }

    // An announcement over the size multicast DNS allows is dropped whole, and said in
    // the log once for each sender, with its size: a robot left out for it can be told.
    void oversizeAnnouncementIsSaidOnceForEachSender()
    {
        // Captures log lines of this category for the comparison at the end.
        const LogCapture log("RobotCommunication.MulticastDnsSocket");
        const int receiver = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        QVERIFY(receiver >= 0);
        const auto closeReceiver = qScopeGuard([&] { ::close(receiver); });
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(bind(receiver, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        QCOMPARE(getsockname(receiver, reinterpret_cast<sockaddr *>(&address), &length), 0);

        // Sends one padded announcement from a given loopback address, then calls receive once;
        // returns the record count, or -1 if binding or sending failed.
        const auto sendFrom = [&](const char *from, int size) {
            const int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            inet_pton(AF_INET, from, &local.sin_addr);
            // Binding to a chosen loopback address sets the source address the log line names.
            const bool bound = bind(sender, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0;
            QByteArray datagram = testData("zeroconf-announcement.bin");
            datagram.append(size - datagram.size(), '\0');
            const bool sent = bound
                              && sendto(sender, datagram.constData(), std::size_t(datagram.size()), 0,
                                        reinterpret_cast<sockaddr *>(&address), sizeof address)
                                     == ssize_t(datagram.size());
            ::close(sender);
            std::vector<std::uint8_t> buffer(mdns::datagramCapacity);
            // A new buffer of datagramCapacity bytes is used for each call.
            return sent ? int(receive(
                       receiver, buffer, [](const DnsRecord &) { return 0; }, 0, 0))
                        : -1;
        };
        // The first oversize datagram from a sender is logged; the second from the same sender is
        // dropped without a line; a 9,000-byte one from it is still read in full, 5 records.
        QCOMPARE(sendFrom("127.0.0.3", 9001), 0);
        QCOMPARE(sendFrom("127.0.0.3", 20000), 0);
        QCOMPARE(sendFrom("127.0.0.3", 9000), 5);
        // A second sender gets its own line, so exactly two lines are expected, with sizes written
        // with thousands separators.
        QCOMPARE(sendFrom("127.0.0.4", 65000), 0);
        QCOMPARE(
            log.lines(),
            (QStringList{QStringLiteral("A robot announcement of 9,001 bytes from 127.0.0.3 was dropped: multicast "
                                        "DNS allows 9,000; later ones from there are dropped without a line"),
                         QStringLiteral("A robot announcement of 65,000 bytes from 127.0.0.4 was dropped: multicast "
                                        "DNS allows 9,000; later ones from there are dropped without a line")}));
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_MulticastDnsMessages)
#include "tst_MulticastDnsMessages.moc"
