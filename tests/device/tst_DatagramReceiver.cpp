#include "DatagramBurst.h"
#include "DatagramReceiver.h"
#include "NetworkBoard.h"
#include "RegisteredTest.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QUdpSocket>

#include <algorithm>
#include <memory>

using namespace std::chrono_literals;

// The datagram socket read on a thread of its own: whatever it loses before the
// program's thread sees a datagram is counted, so that the datagrams received and those
// counted as dropped always make up all that were sent. A board on 127.0.0.2 sends
// from a free port to a free port of the host.
class tst_DatagramReceiver : public QObject
{
    Q_OBJECT

    struct Rig
    {
        Rig(int receiveBuffer, qsizetype maxQueuedBytes)
            : burst(QHostAddress(QStringLiteral("127.0.0.2")), 0, hostPort)
            , receiver(std::make_unique<DatagramReceiver>(nullptr, receiveBuffer, maxQueuedBytes))
            , received(receiver.get(), &DatagramReceiver::datagramsReceived)
        {
            QString error;
            opened = burst.isReady()
                     && receiver->open(QHostAddress(QStringLiteral("127.0.0.2")), burst.port(), hostPort, &error);
            if (!error.isEmpty())
                qWarning() << error;
        }
        qsizetype receivedCount() const
        {
            qsizetype count = 0;
            for (const QList<QVariant> &batch : received)
                count += batch[0].value<QList<QByteArray>>().size();
            return count;
        }

        const quint16 hostPort = NetworkBoard::freeDatagramPort();
        DatagramBurst burst;
        std::unique_ptr<DatagramReceiver> receiver;
        QSignalSpy received;
        bool opened = false;
    };

    static QList<QByteArray> datagrams(int count)
    {
        QList<QByteArray> list;
        for (int i = 0; i < count; ++i)
            list << QByteArray::number(i).leftJustified(1000, '.');
        return list;
    }

private slots:
    // Two programs on one computer talk to one board. The first asked for the board's
    // datagrams on the shared port; a second that binds the port as well would take
    // them from it without a word (the system hands them to the socket bound last). The
    // second leaves the port to the first, says who holds it, and asks on its own port.
    void theBoardsStreamStaysWithTheProgramThatAskedFirst()
    {
        if (!QFile::exists("/usr/bin/python3"))
            QSKIP("the first program is a Python script here");
        const QHostAddress boardAddress(QStringLiteral("127.0.0.2"));
        QUdpSocket board;
        QVERIFY(board.bind(boardAddress, 0));
        const quint16 hostPort = NetworkBoard::freeDatagramPort();
        // A socket as every program's link made it: the port shared, connected to the board.
        const char *firstProgram = R"(
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("0.0.0.0", int(sys.argv[1])))
s.connect((sys.argv[2], int(sys.argv[3])))
print("ready", flush=True)
while True:
    print(s.recv(2048).decode(), flush=True)
)";
        QProcess first;
        first.start("/usr/bin/python3", {"-c", QString::fromLatin1(firstProgram), QString::number(hostPort),
                                         boardAddress.toString(), QString::number(board.localPort())});
        const auto nextLine = [&first] {
            if (!first.canReadLine() && !QTest::qWaitFor([&] { return first.canReadLine(); }, 10000))
                return QByteArray("(nothing)");
            return first.readLine().trimmed();
        };
        QCOMPARE(nextLine(), QByteArray("ready"));

        DatagramReceiver second;
        QSignalSpy received(&second, &DatagramReceiver::datagramsReceived);
        QString error;
        QVERIFY(second.open(boardAddress, board.localPort(), hostPort, &error));
        board.writeDatagram("for the first", QHostAddress::LocalHost, hostPort);
        QCOMPARE(nextLine(), QByteArray("for the first"));
        QVERIFY2(second.otherReceivers() == QStringLiteral("this user, process %1 python3").arg(first.processId()),
                 qPrintable(second.otherReceivers()));
        QVERIFY2(error.contains(second.otherReceivers()), qPrintable(error));
        QVERIFY(second.localPort() != 0 && second.localPort() != hostPort);

        board.writeDatagram("for the second", QHostAddress::LocalHost, second.localPort());
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 10000);
        QCOMPARE(received[0][0].value<QList<QByteArray>>(), QList<QByteArray>{"for the second"});
        first.kill();
        first.waitForFinished(10000);
    }

    // Datagrams come in order, as sent; those that wait for a busy thread wait whole.
    // Each datagram comes with when it reached this computer, however much later this
    // object's thread takes it: here a second after the last was sent.
    void datagramsInOrder()
    {
        Rig rig(DatagramReceiver::RequestedReceiveBuffer, DatagramReceiver::MaxQueuedBytes);
        QVERIFY(rig.opened);
        const PacketReceivedAt before = std::chrono::steady_clock::now();
        rig.burst.start(datagrams(500), 50, 1ms);
        rig.burst.wait();
        const PacketReceivedAt sent = std::chrono::steady_clock::now();
        QThread::msleep(1000);
        QTRY_COMPARE(rig.receivedCount(), 500);
        QList<QByteArray> all;
        QList<PacketReceivedAt> times;
        for (const QList<QVariant> &batch : rig.received) {
            all << batch[0].value<QList<QByteArray>>();
            times << batch[1].value<QList<PacketReceivedAt>>();
        }
        QCOMPARE(all, datagrams(500));
        QCOMPARE(times.size(), all.size());
        QVERIFY(std::is_sorted(times.cbegin(), times.cend()));
        QVERIFY(times.front() >= before);
        // Margin for a receive thread that reads late on a loaded machine; handed over a
        // second after the last was sent.
        QVERIFY2(
            times.back() <= sent + 500ms,
            qPrintable(QStringLiteral("the last arrived %1 ms after it was sent")
                           .arg(std::chrono::duration_cast<std::chrono::milliseconds>(times.back() - sent).count())));
        QCOMPARE(rig.receiver->droppedDatagrams(), 0u);
        QCOMPARE(rig.receiver->receivedDatagrams(), 500u);
        QVERIFY(rig.receiver->receiveBufferSize() > 0);
    }

    // What a busy thread cannot take in time is counted as dropped: datagrams beyond
    // what may wait for it, or beyond what the system's receive buffer holds while the
    // receive thread is not reading (a burst faster than it reads). Each loss is said in
    // its place among the datagrams handed over, and only there.
    void lossesAreCounted_data()
    {
        QTest::addColumn<int>("receiveBuffer");
        QTest::addColumn<qsizetype>("maxQueuedBytes");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("pauseEvery");
        QTest::newRow("the datagrams waiting for the thread fill their 16 KiB")
            << DatagramReceiver::RequestedReceiveBuffer << qsizetype(16 * 1024) << 200 << 20;
        QTest::newRow("a burst into the smallest receive buffer")
            << 1 << DatagramReceiver::MaxQueuedBytes << 20000 << 0;
    }
    void lossesAreCounted()
    {
        QFETCH(int, receiveBuffer);
        QFETCH(qsizetype, maxQueuedBytes);
        QFETCH(int, count);
        QFETCH(int, pauseEvery);

        Rig rig(receiveBuffer, maxQueuedBytes);
        QVERIFY(rig.opened);
        QSignalSpy dropped(rig.receiver.get(), &DatagramReceiver::datagramsDropped);
        // What is handed over, in order: a datagram's number, or -1 for a loss said.
        QList<int> line;
        connect(rig.receiver.get(), &DatagramReceiver::datagramsReceived, this, [&line](const QList<QByteArray> &got) {
            for (const QByteArray &datagram : got)
                line << (datagram == "last" ? -2 : datagram.left(datagram.indexOf('.')).toInt());
        });
        connect(rig.receiver.get(), &DatagramReceiver::lostBeforeNext, this, [&line] { line << -1; });
        rig.burst.start(datagrams(count), pauseEvery, 1ms);
        QThread::msleep(300); // the thread is busy
        rig.burst.wait();
        // The system tells its count with the next datagram it delivers: one more, sent
        // once everything before it was read.
        QTest::qWait(200);
        rig.burst.start({QByteArrayLiteral("last")});
        rig.burst.wait();
        const auto accounted = [&] { return rig.receivedCount() + qsizetype(rig.receiver->droppedDatagrams()); };
        QTRY_COMPARE_WITH_TIMEOUT(accounted(), count + 1, 10000);
        QTest::qWait(100);
        QCOMPARE(accounted(), count + 1);
        if (rig.receiver->droppedDatagrams() == 0)
            QSKIP("The receive thread read the burst as fast as it came: nothing was dropped to count");
        QVERIFY(!dropped.isEmpty());
        QCOMPARE(dropped.last()[0].value<quint64>(), rig.receiver->droppedDatagrams());
        if (maxQueuedBytes < DatagramReceiver::MaxQueuedBytes)
            QCOMPARE(rig.receivedCount(), maxQueuedBytes / 1000 + 1); // what fits, and the last one

        int expected = 0; // the number of the next datagram sent, count for the last
        bool lossSaid = false;
        for (const int got : std::as_const(line)) {
            if (got == -1) {
                QVERIFY2(!lossSaid, "a loss said twice in one place");
                lossSaid = true;
                continue;
            }
            const int number = got == -2 ? count : got;
            QVERIFY2(number >= expected, qPrintable(QStringLiteral("%1 after %2").arg(number).arg(expected - 1)));
            QVERIFY2(lossSaid == (number > expected), qPrintable(QStringLiteral("%1 after %2 with%3 a loss said")
                                                                     .arg(number)
                                                                     .arg(expected - 1)
                                                                     .arg(lossSaid ? "" : "out")));
            expected = number + 1;
            lossSaid = false;
        }
        QCOMPARE(expected, count + 1);
    }

    // A receiver that goes while datagrams wait for its thread hands over nothing more.
    void goesWithDatagramsWaiting()
    {
        Rig rig(DatagramReceiver::RequestedReceiveBuffer, DatagramReceiver::MaxQueuedBytes);
        QVERIFY(rig.opened);
        rig.burst.start(datagrams(100));
        rig.burst.wait();
        QThread::msleep(100);
        rig.receiver.reset();
        QTest::qWait(50);
        QCOMPARE(rig.received.count(), 0);
    }

    // Datagrams to the board leave from the host's port.
    void sendsToTheBoard()
    {
        QUdpSocket board;
        QVERIFY(board.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
        const quint16 hostPort = NetworkBoard::freeDatagramPort();
        DatagramReceiver receiver;
        QString error;
        QVERIFY2(receiver.open(board.localAddress(), board.localPort(), hostPort, &error), qPrintable(error));
        QVERIFY2(receiver.send("to the board", &error), qPrintable(error));
        QTRY_VERIFY(board.hasPendingDatagrams());
        const QNetworkDatagram datagram = board.receiveDatagram();
        QCOMPARE(datagram.data(), QByteArray("to the board"));
        QCOMPARE(datagram.senderPort(), int(hostPort));
    }
};

HALVORA_TEST_MAIN(tst_DatagramReceiver)
#include "tst_DatagramReceiver.moc"
