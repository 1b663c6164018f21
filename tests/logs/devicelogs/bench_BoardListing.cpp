// Measures, in the thread's own CPU time, each turn of the event loop that a board's
// listing of many logs costs the log producer, without a window or a board: the reply
// read into entries, as a whole and as the file service takes it in, in payloads of a
// frame (the payload that completes it, the longest, and all of them), the turns that take the listing in until the
// list has changed (its own and the longest), a listing of the same logs again, and looking a log up by name as each
// download does. Each figure is the least of a few runs, which a busy machine changes least.
//
// 20,000 logs, or HALVORA_BENCH_LOGS of them. Build it without sanitizers (scripts/benchmark
// does) for figures worth comparing.
#include "BoardLogFiles.h"
#include "DatalinkManager.h"
#include "FileControlChannel.h"
#include "FileControlMessage.h"
#include "OstDeviceLogProducer.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>

namespace {

constexpr int Runs = 5;

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double cpuMsOf(const std::function<void()> &work)
{
    const double start = threadCpuMs();
    work();
    return threadCpuMs() - start;
}

template<typename T>
void appendLittleEndian(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian<T>(value, bytes);
    out.append(bytes, qsizetype(sizeof(T)));
}

// The payload of the board's reply to a listing of its "/log" folder.
QByteArray listingPayload(int count)
{
    QByteArray payload;
    for (int counter = 1; counter <= count; ++counter) {
        boardlogs::Log log;
        log.counter = counter;
        log.date = QDateTime(QDate(2026, 12, 9), QTime(8, 15)).addSecs(counter * 60);
        const QByteArray name = log.name().toUtf8();
        appendLittleEndian<int64_t>(payload, log.date.toSecsSinceEpoch());
        appendLittleEndian<int32_t>(payload, 440);
        appendLittleEndian<int16_t>(payload, FileControlChannel::DirEntry::RegularFile);
        appendLittleEndian<uint16_t>(payload, uint16_t(name.size()));
        payload.append(name);
    }
    return payload;
}

struct Payloads
{
    double last = 0;
    double longest = 0;
    double all = 0;
};

// The reply handed to the file service in payloads of a frame, as a board's link hands
// them on, each in its own call.
Payloads readByTheService(const QByteArray &payload)
{
    constexpr qsizetype FramePayload = 1018;
    DatalinkManager manager;
    FileControlChannel service(nullptr, &manager);
    const QByteArray message = filectrlpayload::buildMessage(FileControlChannel::ListDir, FileControlChannel::Success,
                                                             payload);
    Payloads payloads;
    for (qsizetype at = 0; at < message.size(); at += FramePayload) {
        const QByteArray piece = message.mid(at, FramePayload);
        payloads.last = cpuMsOf([&] { emit manager.DataReady(FileControlChannel::Channel, piece); });
        payloads.longest = std::max(payloads.longest, payloads.last);
        payloads.all += payloads.last;
    }
    return payloads;
}

void takeListing(OstDeviceLogProducer &producer, const QList<FileControlChannel::DirEntry> &listing)
{
    QMetaObject::invokeMethod(&producer, "handleOstDeviceLogDirListCompleted", Qt::DirectConnection,
                              Q_ARG(FileControlChannel::ResponseCode, FileControlChannel::Success),
                              Q_ARG(QList<FileControlChannel::DirEntry>, listing));
}

struct Turns
{
    double first = 0;
    double longest = 0;
    double mean = 0;
};

// The listing's own turn and the turns after it, until the list has changed.
Turns takeListingIn(OstDeviceLogProducer &producer, const QList<FileControlChannel::DirEntry> &listing)
{
    bool changed = false;
    const QMetaObject::Connection connection = QObject::connect(&producer, &OstDeviceLogProducer::LogListChanged,
                                                                [&changed] { changed = true; });
    Turns turns;
    turns.first = cpuMsOf([&] { takeListing(producer, listing); });
    turns.longest = turns.first;
    double sum = turns.first;
    int count = 1;
    while (!changed && count < 100000) {
        const double turn = cpuMsOf([] { QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); });
        turns.longest = std::max(turns.longest, turn);
        sum += turn;
        ++count;
    }
    QObject::disconnect(connection);
    turns.mean = sum / count;
    return turns;
}

struct Least
{
    double value = std::numeric_limits<double>::max();
    void take(double ms) { value = std::min(value, ms); }
};

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    QCoreApplication application(argc, argv);
    const int count = qEnvironmentVariableIsSet("HALVORA_BENCH_LOGS")
                          ? qEnvironmentVariableIntValue("HALVORA_BENCH_LOGS")
                          : 20000;
    const QByteArray payload = listingPayload(count);
    const QList<FileControlChannel::DirEntry> listing = FileControlChannel::parseDirEntries(payload);

    Least parse;
    Least lastPayload;
    Least longestPayload;
    Least allPayloads;
    Least firstTurn;
    Least longestTurn;
    Least meanTurn;
    Least againFirstTurn;
    Least againLongestTurn;
    Least lookUps;
    for (int run = 0; run < Runs; ++run) {
        parse.take(cpuMsOf([&payload] { FileControlChannel::parseDirEntries(payload); }));
        const Payloads payloads = readByTheService(payload);
        lastPayload.take(payloads.last);
        longestPayload.take(payloads.longest);
        allPayloads.take(payloads.all);

        QDir(home.path()).removeRecursively();
        auto producer = std::make_unique<OstDeviceLogProducer>(nullptr, QStringLiteral("SN-MANY"));
        const Turns first = takeListingIn(*producer, listing);
        firstTurn.take(first.first);
        longestTurn.take(first.longest);
        meanTurn.take(first.mean);
        const Turns again = takeListingIn(*producer, listing);
        againFirstTurn.take(again.first);
        againLongestTurn.take(again.longest);
        // As many look-ups as a download makes of its log, for a thousand downloads.
        lookUps.take(cpuMsOf([&] {
            for (int i = 0; i < 1000; ++i)
                producer->findEntry(listing.at((qsizetype(i) * 7919) % listing.size()).name);
        }));
        producer.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::printf("%d logs; the least of %d runs, in CPU time of the thread:\n", count, Runs);
    std::printf("the reply read into entries: %.1f ms\n", parse.value);
    std::printf("the reply read by the file service in payloads of a frame: the last %.2f ms, the longest %.2f ms, all "
                "%.1f ms\n",
                lastPayload.value, longestPayload.value, allPayloads.value);
    std::printf("taking the listing in: its own turn %.1f ms, the longest turn %.1f ms, the mean turn %.1f ms\n",
                firstTurn.value, longestTurn.value, meanTurn.value);
    std::printf("the same listing again: its own turn %.1f ms, the longest turn %.1f ms\n", againFirstTurn.value,
                againLongestTurn.value);
    std::printf("1000 look-ups by name: %.1f ms\n", lookUps.value);
    return 0;
}
