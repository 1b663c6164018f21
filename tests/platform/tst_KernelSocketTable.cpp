/*
 * Checks parseKernelSocketRow, which reads one line of the kernel's TCP socket table into a
 * KernelSocketRow, in three ways. Fixed rows copied from a little-endian machine are read and
 * compared field by field, and altered copies of one good row must each read as nothing. Two
 * RapidCheck properties draw sockets from sockets() and write each with rowOf in the kernel's
 * layout. They then expect either the same socket back or, after one digit is removed from or
 * added to an address or port, no row at all. hexWord, endpoint and rowOf write in the machine's
 * own byte order, so the properties hold on either endianness, unlike the fixed rows.
 */
#include "KernelSocketTable.h"
#include "PropertyCheck.h"
#include "RegisteredTest.h"

#include <QTest>

#include <array>
#include <bit>
#include <cstring>
#include <limits>

namespace {

using Bytes = std::array<quint8, 16>;

// One socket as a generated case describes it; the row is written from it the way
// Linux writes /proc/net/tcp and tcp6 (seq_printf "%08X" of each 32-bit word of the
// address as the machine holds it, "%04X" of the port, "%02X" of the state, "%5u" of
// the uid, "%lu" of the inode).
struct Socket
{
    // Chooses one address word for IPv4 or four for IPv6 in endpoint, and which QHostAddress
    // constructor addressOf uses.
    bool ipv6 = false;
    Bytes local{};
    quint16 localPort = 0;
    Bytes remote{};
    quint16 remotePort = 0;
    // Written as two uppercase hex digits; sockets() draws it from 1 to 12.
    int state = 1;
    // Printed in decimal, right-justified to five columns; longer values are not cut, because
    // rightJustified only pads.
    uint uid = 0;
    // Printed in plain decimal with no fixed width.
    quint64 inode = 0;
};

// Copies four address bytes into a 32-bit word in the machine's own order and prints it as eight
// hex digits. On a little-endian machine the bytes 127 0 0 1 become 0x0100007F and print as
// 0100007F, as in the fixed IPv4 rows.
QByteArray hexWord(const quint8 *bytes, bool lowerCase)
{
    quint32 word = 0;
    std::memcpy(&word, bytes, 4);
    // QByteArray::number gives lowercase digits with no leading zeros, so the padding keeps a word
    // such as 0x7F at full width as 0000007F.
    QByteArray text = QByteArray::number(word, 16).rightJustified(8, '0');
    return lowerCase ? text.toLower() : text.toUpper();
}

// Writes one word for IPv4 or four for IPv6, then a colon and the port as four hex digits. Port
// 17733 is 0x4545 and prints as 4545, and port 22 prints as 0016.
QByteArray endpoint(const Bytes &address, bool ipv6, quint16 port, bool lowerCase)
{
    QByteArray text;
    // An IPv4 address's bytes stand at the start of the array.
    for (int word = 0; word < (ipv6 ? 4 : 1); ++word)
        text += hexWord(address.data() + word * 4, lowerCase);
    const QByteArray portText = QByteArray::number(port, 16).rightJustified(4, '0');
    return text + ':' + (lowerCase ? portText.toLower() : portText.toUpper());
}

// Builds one table line: the slot right-justified to width four and a colon (slot 3 gives "
// 3:"), both ends, the state, fixed queue and timer columns, the uid, a fixed column, the inode
// and fixed trailing columns. gap appears only between the fields up to the uid, and the rest keep
// single spaces, so the parser has to accept mixed separators.
QByteArray rowOf(const Socket &socket, int slot, bool lowerCase, const QByteArray &gap)
{
    // The state is uppercase whatever lowerCase says; only addresses and ports follow that flag.
    const QByteArray state = QByteArray::number(socket.state, 16).rightJustified(2, '0').toUpper();
    return QByteArray::number(slot).rightJustified(4, ' ') + ':' + gap
           + endpoint(socket.local, socket.ipv6, socket.localPort, lowerCase) + gap
           + endpoint(socket.remote, socket.ipv6, socket.remotePort, lowerCase) + gap + state + gap
           + "00000000:00000000 00:00000000 00000000" + gap + QByteArray::number(socket.uid).rightJustified(5, ' ')
           + gap + "       0 " + QByteArray::number(socket.inode) + " 1 0000000000000000 100 0 0 10 0\n";
}

// Builds the address the parser should return. IPv6 takes all sixteen bytes in order; IPv4 takes
// the first four with byte 0 highest, so 192 168 1 10 gives 192.168.1.10. rowOf wrote these bytes
// through native words, so the comparison holds only if the parser reads each word back in that
// same order.
QHostAddress addressOf(const Bytes &bytes, bool ipv6)
{
    if (ipv6)
        return QHostAddress(bytes.data());
    return QHostAddress(quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 | bytes[3]);
}

// Addresses people's machines hold: loopback, IPv4 mapped into IPv6, link-local,
// and any bytes at all.
rc::Gen<Bytes> addressBytes(bool ipv6)
{
    return rc::gen::exec([ipv6] {
        Bytes bytes{};
        // inRange excludes its upper bound, so kind runs from 0 to 3. For IPv6, 0 is ::1, 1 is an
        // IPv4-mapped address, and 2 and 3 are random bytes. For IPv4, 0 is loopback and 1 to 3
        // are random bytes.
        const int kind = *rc::gen::inRange(0, 4);
        if (ipv6 && kind == 0) {
            bytes[15] = 1;
        } else if (ipv6 && kind == 1) {
            bytes[10] = bytes[11] = 0xFF;
            for (int i = 12; i < 16; ++i)
                bytes[i] = *rc::gen::arbitrary<quint8>();
        } else if (!ipv6 && kind == 0) {
            bytes = {127, 0, 0, quint8(*rc::gen::inRange(1, 255))};
        } else {
            // Only the first four bytes are filled for IPv4; the rest stay zero, and endpoint
            // never writes them.
            for (int i = 0; i < (ipv6 ? 16 : 4); ++i)
                bytes[i] = *rc::gen::arbitrary<quint8>();
        }
        return bytes;
    });
}

rc::Gen<Socket> sockets()
{
    return rc::gen::exec([] {
        Socket socket;
        socket.ipv6 = *rc::gen::arbitrary<bool>();
        // Both ends share one family, as one row of tcp or tcp6 does; a mixed row is among the
        // lines expected to read as nothing.
        socket.local = *addressBytes(socket.ipv6);
        socket.remote = *addressBytes(socket.ipv6);
        // Uniform over each field's whole range as well as near its low end, so that the
        // cases cross the bounds of the kernel's columns (a port's four hex digits, a
        // uid past 2^31, an inode past 2^32).
        const auto port = [] { return quint16(*rc::gen::inRange(0, 0x10000)); };
        // port() draws from inRange(0, 0x10000), that is 0 to 0xFFFF, and each end gets its own
        // draw.
        socket.localPort = port();
        socket.remotePort = port();
        socket.state = *rc::gen::inRange(1, 13);
        // The full range excludes 0xFFFFFFFF, so just() adds that largest uid, which prints as ten
        // digits in the five-wide column.
        socket.uid = *rc::gen::oneOf(rc::gen::inRange<uint>(0, 70000), rc::gen::inRange<uint>(0, 0xFFFFFFFFu),
                                     rc::gen::just(0xFFFFFFFFu));
        // The inode follows the same pattern: small values below 1048576, the whole 64-bit range
        // short of its maximum, and the maximum itself, which has twenty decimal digits.
        socket.inode = *rc::gen::oneOf(rc::gen::inRange<quint64>(0, 1u << 20),
                                       rc::gen::inRange<quint64>(0, std::numeric_limits<quint64>::max()),
                                       rc::gen::just(std::numeric_limits<quint64>::max()));
        return socket;
    });
}

} // namespace

// Rows of the kernel's TCP tables: as Linux writes them, in both families and both
// spellings of hex, read back as the sockets they list; lines that are not one row
// read as nothing.
class tst_KernelSocketTable : public QObject
{
    Q_OBJECT

private slots:
    // Rows as this machine's kernel writes them (x86 and ARM hold words little-endian).
    void rowsOfTheKernel_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("local");
        QTest::addColumn<int>("localPort");
        QTest::addColumn<QString>("remote");
        QTest::addColumn<int>("remotePort");
        QTest::addColumn<int>("state");
        QTest::addColumn<uint>("uid");
        QTest::addColumn<quint64>("inode");
        QTest::addColumn<bool>("ownSocket");

        QTest::newRow("IPv4 listening")
            << QByteArray("   0: 0100007F:4545 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 "
                          "41523 1 0000000000000000 100 0 0 10 0\n")
            << "127.0.0.1" << 17733 << "0.0.0.0" << 0 << 0x0A << 1000u << quint64(41523) << true;
        QTest::newRow("IPv4 connected, another user")
            << QByteArray("   1: 0100007F:D431 0100007F:4545 01 00000000:00000000 00:00000000 00000000  1001        0 "
                          "41870 1 0000000000000000 20 4 30 10 -1\n")
            << "127.0.0.1" << 0xD431 << "127.0.0.1" << 17733 << 0x01 << 1001u << quint64(41870) << true;
        // The two rows expecting hasOwnSocket() false both list inode 0. The uid-0 row with tabs
        // lists inode 77 and expects true, so a uid of 0 alone does not decide it.
        QTest::newRow("IPv4 waiting out its close lists uid 0")
            << QByteArray("   2: 0100007F:D432 0100007F:4545 06 00000000:00000000 03:00001770 00000000     0        0 "
                          "0 3 0000000000000000\n")
            << "127.0.0.1" << 0xD432 << "127.0.0.1" << 17733 << 0x06 << 0u << quint64(0) << false;
        QTest::newRow("IPv4 not yet accepted")
            << QByteArray("   3: 0100007F:4545 0100007F:D433 0C 00000000:00000000 02:000000C8 00000000  1000        0 "
                          "0 1 0000000000000000\n")
            << "127.0.0.1" << 17733 << "127.0.0.1" << 0xD433 << 0x0C << 1000u << quint64(0) << false;
        QTest::newRow("IPv4 other address, big uid")
            << QByteArray("  12: 0A01A8C0:0016 6401A8C0:E2F0 01 00000000:00000000 02:00086B2E 00000000 4294967294 0 "
                          "18446744073709551615 4 0000000000000000 20 4 31 10 -1")
            << "192.168.1.10" << 22 << "192.168.1.100" << 0xE2F0 << 0x01 << 4294967294u
            << quint64(18446744073709551615ull) << true;
        // Each of the four words is byte-swapped on its own, so ::1 ends with the word 01000000
        // rather than 00000001.
        QTest::newRow("IPv6 loopback")
            << QByteArray("   0: 00000000000000000000000001000000:4545 00000000000000000000000000000000:0000 0A "
                          "00000000:00000000 00:00000000 00000000  1000        0 51234 1 0000000000000000 100 0 0 10 0")
            << "::1" << 17733 << "::" << 0 << 0x0A << 1000u << quint64(51234) << true;
        QTest::newRow("IPv6, IPv4 mapped")
            << QByteArray(
                   "   1: 0000000000000000FFFF00000100007F:C350 0000000000000000FFFF00000100007F:4545 01 "
                   "00000000:00000000 00:00000000 00000000  1002        0 51240 1 0000000000000000 20 4 30 10 -1")
            << "::ffff:127.0.0.1" << 0xC350 << "::ffff:127.0.0.1" << 17733 << 0x01 << 1002u << quint64(51240) << true;
        // Lowercase hex is accepted; b80d0120 is the bytes 20 01 0D B8, the start of 2001:db8.
        QTest::newRow("IPv6 global and link-local, lower case")
            << QByteArray("   2: b80d01200000000000ff000029834200:01bb 000080fe000000000000000001000000:ffff 08 "
                          "00000000:00000000 00:00000000 00000000     7        0 9 1 0000000000000000 20 4 30 10 -1")
            << "2001:db8::ff00:42:8329" << 443 << "fe80::1" << 0xFFFF << 0x08 << 7u << quint64(9) << true;
        // Uses tabs as separators, no padding before the slot, and a CRLF ending. The line stops
        // right after the inode, so the parser must treat the columns after it as optional.
        QTest::newRow("tabs, carriage return")
            << QByteArray("\t5:\t0100007F:0050\t0100007F:9C40\t01\t00000000:00000000\t00:00000000\t00000000\t0\t0\t"
                          "77\r\n")
            << "127.0.0.1" << 80 << "127.0.0.1" << 40000 << 0x01 << 0u << quint64(77) << true;
    }

    void rowsOfTheKernel()
    {
        // The fixed rows hold their words in little-endian order, so on any other machine they
        // would read as different addresses.
        if constexpr (std::endian::native != std::endian::little)
            QSKIP("these rows are as a little-endian machine writes them");
        QFETCH(QByteArray, line);
        const std::optional<KernelSocketRow> row = parseKernelSocketRow(line);
        QVERIFY(row);
        QFETCH(QString, local);
        QFETCH(int, localPort);
        QFETCH(QString, remote);
        QFETCH(int, remotePort);
        QFETCH(int, state);
        QFETCH(uint, uid);
        QFETCH(quint64, inode);
        QFETCH(bool, ownSocket);
        QCOMPARE(row->localAddress, QHostAddress(local));
        QCOMPARE(row->localPort, localPort);
        QCOMPARE(row->remoteAddress, QHostAddress(remote));
        QCOMPARE(row->remotePort, remotePort);
        QCOMPARE(row->state, state);
        QCOMPARE(row->uid, uid);
        QCOMPARE(row->inode, inode);
        QCOMPARE(row->hasOwnSocket(), ownSocket);
    }

    void linesThatAreNoRow_data()
    {
        QTest::addColumn<QByteArray>("line");
        const QByteArray good = "   1: 0100007F:D431 0100007F:4545 01 00000000:00000000 00:00000000 00000000  1001"
                                "        0 41870 1 0000000000000000 20 4 30 10 -1";
        // The unaltered line must parse, so each row below fails only through its one change.
        QVERIFY(parseKernelSocketRow(good));
        QTest::newRow("heading") << QByteArray("  sl  local_address rem_address   st tx_queue rx_queue tr tm->when "
                                               "retrnsmt   uid  timeout inode");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("blank") << QByteArray("   \n");
        // The first sixty bytes end after "00:00" in the timer column, so the uid and inode are
        // gone.
        QTest::newRow("cut short") << good.left(60);
        QTest::newRow("not hex") << QByteArray(good).replace("0100007F:D431", "0100007G:D431");
        QTest::newRow("address of 7 digits") << QByteArray(good).replace("0100007F:D431", "100007F:D431");
        QTest::newRow("address of 16 digits") << QByteArray(good).replace("0100007F:D431", "0100007F0100007F:D431");
        QTest::newRow("port of 5 digits") << QByteArray(good).replace(":D431", ":1D431");
        QTest::newRow("port of 3 digits") << QByteArray(good).replace(":D431", ":431");
        QTest::newRow("no port") << QByteArray(good).replace("0100007F:D431", "0100007F");
        QTest::newRow("families mixed") << QByteArray(good).replace("0100007F:4545",
                                                                    "00000000000000000000000001000000:4545");
        // QByteArray::replace changes every match, and " 1001 " occurs only at the uid column.
        QTest::newRow("uid negative") << QByteArray(good).replace(" 1001 ", " -1 ");
        // 4294967296 is 2^32, one past the largest uid, so the uid must be range-checked rather
        // than wrapped.
        QTest::newRow("uid past 32 bits") << QByteArray(good).replace(" 1001 ", " 4294967296 ");
        // 2^64, one past the largest inode.
        QTest::newRow("inode past 64 bits") << QByteArray(good).replace(" 41870 ", " 18446744073709551616 ");
        QTest::newRow("state of 3 digits") << QByteArray(good).replace(" 01 ", " 001 ");
        // "1:" occurs only at the slot, so only the slot's colon is removed.
        QTest::newRow("slot without colon") << QByteArray(good).replace("1:", "1");
        QTest::newRow("slot not a number") << QByteArray(good).replace("1:", "x:");
        // The explicit length keeps the NUL bytes in the array, where the plain char* constructor
        // would stop at the first one.
        QTest::newRow("NUL in an address")
            << QByteArray(good).replace("0100007F:D431", QByteArray("0100\0007F:D431", 13));
    }

    void linesThatAreNoRow()
    {
        QFETCH(QByteArray, line);
        QVERIFY(!parseKernelSocketRow(line));
    }

    void aRowWrittenAsTheKernelWritesItReadsBackAsItsSocket()
    {
        // Each run draws a socket, a hex case and a field separator, writes the row, and requires
        // every field back exactly.
        HALVORA_CHECK_RULE("a row written as the kernel writes it reads back as its socket", [] {
            const Socket socket = *sockets();
            const bool lowerCase = *rc::gen::arbitrary<bool>();
            const QByteArray gap = *rc::gen::element(QByteArray(" "), QByteArray("   "), QByteArray("\t"));
            // The tags count how many runs crossed each column bound, so the report shows whether
            // those edges were reached.
            RC_TAG(socket.ipv6 ? "IPv6" : "IPv4");
            if (socket.uid > 0x7FFFFFFFu)
                RC_TAG("uid past 2^31");
            if (socket.inode > 0xFFFFFFFFull)
                RC_TAG("inode past 2^32");
            if (socket.localPort > 0x7FFF || socket.remotePort > 0x7FFF)
                RC_TAG("port past 0x7fff");
            // The slot, up to 99999, can outgrow the four-column padding.
            const std::optional<KernelSocketRow> row = parseKernelSocketRow(rowOf(socket, *rc::gen::inRange(0, 100000),
                                                                                  lowerCase, gap));
            RC_ASSERT(row.has_value());
            RC_ASSERT(row->localAddress == addressOf(socket.local, socket.ipv6));
            RC_ASSERT(row->remoteAddress == addressOf(socket.remote, socket.ipv6));
            RC_ASSERT(row->localPort == socket.localPort);
            RC_ASSERT(row->remotePort == socket.remotePort);
            RC_ASSERT(row->state == socket.state);
            RC_ASSERT(row->uid == socket.uid);
            RC_ASSERT(row->inode == socket.inode);
        });
    }

    void aRowWithAnAddressCutOrWidenedReadsAsNothing()
    {
        HALVORA_CHECK_RULE("a row whose address or port lost or gained a digit reads as nothing", [] {
            const Socket socket = *sockets();
            QByteArray line = rowOf(socket, 0, false, " ");
            // The first two fields after the slot: local and remote ends.
            const qsizetype start = line.indexOf(':') + 2;
            // With slot 0 and a one-space gap the line starts "   0: ", so two past the first
            // colon is the first digit of the local end. length is one end with its colon and four
            // port digits: 13 for IPv4, 37 for IPv6.
            const qsizetype length = (socket.ipv6 ? 32 : 8) + 5;
            // Offsets 0 to 2*length cover the local end, the space and the remote end. For IPv4
            // that is 0 to 26, ending on the remote port's last digit.
            const qsizetype at = start + *rc::gen::inRange<qsizetype>(0, 2 * length + 1);
            // Spaces and colons are discarded, so every kept case changes the width of an address
            // or a port.
            if (line[at] == ' ' || line[at] == ':')
                RC_DISCARD("not a digit");
            if (*rc::gen::arbitrary<bool>()) {
                RC_TAG("a digit removed");
                line.remove(at, 1);
            } else {
                RC_TAG("a digit added");
                // An inserted '0' is still a hex digit, so only the changed width can make the
                // line fail.
                line.insert(at, '0');
            }
            RC_ASSERT(!parseKernelSocketRow(line).has_value());
        });
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_KernelSocketTable)
#include "tst_KernelSocketTable.moc"
