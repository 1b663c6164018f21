#include "RegisteredTest.h"
#include "StreamConnection.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <malloc.h>

namespace {

// The threads that asked the allocator to give its free memory back, in turn.
QMutex trimmingLock;
std::vector<std::thread::id> trimmingThreads; // guarded by trimmingLock

std::vector<std::thread::id> threadsThatTrimmed()
{
    QMutexLocker locker(&trimmingLock);
    return trimmingThreads;
}

void forgetThreadsThatTrimmed()
{
    QMutexLocker locker(&trimmingLock);
    trimmingThreads.clear();
}

} // namespace

// Stands in front of the C library's for the whole program: notes the calling thread and
// gives the memory back as that would.
extern "C" int malloc_trim(size_t pad) noexcept
{
    using Trim = int (*)(size_t);
    static const auto next = reinterpret_cast<Trim>(dlsym(RTLD_NEXT, "malloc_trim"));
    {
        QMutexLocker locker(&trimmingLock);
        trimmingThreads.push_back(std::this_thread::get_id());
    }
    return next ? next(pad) : 0;
}

namespace {

// The stream the board sends: blocks that each carry their number, so that a piece
// lost, doubled or swapped shows.
constexpr qsizetype StreamBlock = 4096;

QByteArray streamBytes(quint64 from, qsizetype count)
{
    static const QByteArray filler = [] {
        QByteArray bytes(StreamBlock, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 7 + (i >> 8));
        return bytes;
    }();
    QByteArray bytes(count, Qt::Uninitialized);
    for (qsizetype done = 0; done < count;) {
        const quint64 at = from + quint64(done);
        const qsizetype offset = qsizetype(at % StreamBlock);
        const qsizetype part = qMin(StreamBlock - offset, count - done);
        const quint64 number = at / StreamBlock;
        std::memcpy(bytes.data() + done, filler.constData() + offset, size_t(part));
        // The block's number in its first bytes, as far as this part holds them.
        for (qsizetype i = offset; i < qsizetype(sizeof number) && i < offset + part; ++i)
            bytes[done + i - offset] = char(number >> (8 * i));
        done += part;
    }
    return bytes;
}

// The socket side of a FloodingBoard: lives on the board's thread and is used there only.
class FloodingServer : public QTcpServer
{
public:
    FloodingServer(quint64 total, std::atomic<quint64> *written)
        : m_total(total)
        , m_written(written)
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if (m_socket)
            return;
        m_socket = new QTcpSocket(this);
        m_socket->setSocketDescriptor(descriptor);
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, int(2 * Piece));
        connect(m_socket, &QTcpSocket::bytesWritten, this, &FloodingServer::send);
        send();
    }

private:
    static constexpr qint64 Piece = 256 * 1024;

    void send()
    {
        quint64 written = m_written->load();
        while (written < m_total && m_socket->bytesToWrite() < 2 * Piece) {
            const qsizetype count = qsizetype(qMin<quint64>(Piece, m_total - written));
            m_socket->write(streamBytes(written, count));
            written += quint64(count);
            m_written->store(written);
        }
    }

    const quint64 m_total;
    std::atomic<quint64> *const m_written;
    QTcpSocket *m_socket = nullptr;
};

// A board that sends a long stream as fast as its socket takes it, from a thread of its
// own, on a free port of 127.0.0.1. It hands the socket little at a time and has a small
// send buffer, so what it got written is what the host's side took and the system holds.
class FloodingBoard
{
public:
    explicit FloodingBoard(quint64 total)
        : m_server(new FloodingServer(total, &m_written))
    {
        m_server->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_server, &QObject::deleteLater);
        m_thread.start();
        QMetaObject::invokeMethod(
            m_server, [this] { m_port = m_server->listen(QHostAddress::LocalHost) ? m_server->serverPort() : 0; },
            Qt::BlockingQueuedConnection);
    }
    ~FloodingBoard()
    {
        m_thread.quit();
        m_thread.wait();
    }

    quint16 port() const { return m_port; }
    // The bytes of the stream the socket took so far; may be read from any thread.
    quint64 written() const { return m_written.load(); }

private:
    std::atomic<quint64> m_written{0};
    QThread m_thread;
    FloodingServer *m_server; // lives on m_thread, deleted there
    quint16 m_port = 0;
};

} // namespace

// The stream connection reads its board on a thread of its own and keeps what the
// program has not taken in yet, up to its bound. A board that sends faster than the
// program takes in must wait: the connection stops reading, the board's writes back
// up, and the program's memory stays within the bound. Nothing is lost meanwhile.
class tst_StreamConnection : public QObject
{
    Q_OBJECT

    // Waits, at most timeoutMs, until the connection holds at least `least` bytes and the
    // board has written nothing for a second since; what the board wrote by then.
    static quint64 waitUntilStalled(const FloodingBoard &board, const StreamConnection &connection, qsizetype least,
                                    int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        quint64 written = board.written();
        QDeadlineTimer still(1000);
        while (!deadline.hasExpired()) {
            QTest::qWait(50);
            if (board.written() != written || connection.bytesWaiting() < least) {
                written = board.written();
                still.setRemainingTime(1000);
            } else if (still.hasExpired()) {
                break;
            }
        }
        return written;
    }

private slots:
    void boardWaitsWhileTheProgramTakesNothing()
    {
        constexpr quint64 Bound = StreamConnection::MaxQueuedBytes;
        // Far more than the bound and every buffer on the way.
        constexpr quint64 Total = Bound + 16 * 1024 * 1024;
        // What the system's buffers and the sockets' hold on the way.
        constexpr quint64 OnTheWay = 8 * 1024 * 1024;
        // One read of the connection beyond its bound.
        constexpr qsizetype Overshoot = 1024 * 1024;

        FloodingBoard board(Total);
        QVERIFY(board.port() != 0);
        StreamConnection connection(StreamConnection::Tls{false, QSslKey(), QSslCertificate()});
        connection.connectToHost(QHostAddress::LocalHost, board.port());

        // The program takes nothing in: the connection reads what it may keep, then the
        // board waits.
        const quint64 written = waitUntilStalled(board, connection, qsizetype(Bound / 2), 60000);
        const qsizetype waiting = connection.bytesWaiting();
        QVERIFY2(waiting >= qsizetype(Bound / 2),
                 qPrintable(QStringLiteral("the connection stopped reading at %1 bytes").arg(waiting)));
        QVERIFY2(waiting <= qsizetype(Bound) + Overshoot,
                 qPrintable(QStringLiteral("%1 bytes wait in the connection").arg(waiting)));
        QCOMPARE(connection.bytesArrived(), quint64(waiting));
        QVERIFY2(written < Total, "the board never had to wait");
        QVERIFY2(written <= quint64(waiting) + OnTheWay,
                 qPrintable(QStringLiteral("the board sent %1 bytes").arg(written)));

        // Once the program takes in again, the rest comes, every byte in its place.
        quint64 taken = 0;
        while (taken < Total) {
            const QByteArray bytes = connection.take(1024 * 1024);
            if (bytes.isEmpty()) {
                QVERIFY2(QTest::qWaitFor([&] { return connection.bytesWaiting() > 0; }, 30000),
                         qPrintable(QStringLiteral("the stream stopped after %1 of %2 bytes").arg(taken).arg(Total)));
                continue;
            }
            if (bytes != streamBytes(taken, bytes.size()))
                QFAIL(qPrintable(QStringLiteral("the bytes from %1 on are not the board's").arg(taken)));
            taken += quint64(bytes.size());
        }
        QCOMPARE(taken, Total);
        QCOMPARE(board.written(), Total);
        QCOMPARE(connection.bytesArrived(), Total);
        QCOMPARE(connection.bytesWaiting(), 0);
    }

    // Once a large backlog has been taken in whole, the memory it freed goes back to the
    // system: that walks all of the allocator's memory, which must not hold up the
    // thread that takes the bytes in (the window's), so the stream thread does it.
    void backlogMemoryIsGivenBackOffTheTakingThread()
    {
        constexpr qsizetype Backlog = StreamConnection::GiveBackAfter + 1024 * 1024;
        constexpr quint64 Total = 2 * quint64(Backlog);
        FloodingBoard board(Total);
        QVERIFY(board.port() != 0);
        StreamConnection connection(StreamConnection::Tls{false, QSslKey(), QSslCertificate()});
        connection.connectToHost(QHostAddress::LocalHost, board.port());
        QTRY_VERIFY_WITH_TIMEOUT(connection.bytesWaiting() >= Backlog, 30000);
        forgetThreadsThatTrimmed();

        quint64 taken = 0;
        while (taken < Total) {
            const QByteArray bytes = connection.take(1024 * 1024);
            if (bytes.isEmpty())
                QVERIFY2(QTest::qWaitFor([&] { return connection.bytesWaiting() > 0; }, 30000),
                         qPrintable(QStringLiteral("the stream stopped after %1 of %2 bytes").arg(taken).arg(Total)));
            taken += quint64(bytes.size());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!threadsThatTrimmed().empty(), 10000);
        const std::vector<std::thread::id> trimming = threadsThatTrimmed();
        QVERIFY2(std::find(trimming.begin(), trimming.end(), std::this_thread::get_id()) == trimming.end(),
                 "the memory was given back on the thread that took the bytes in");
    }
};

HALVORA_TEST_MAIN(tst_StreamConnection)
#include "tst_StreamConnection.moc"
