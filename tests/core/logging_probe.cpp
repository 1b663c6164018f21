// A small program that logs as Halvora Lab does, for the logging tests to watch
// from outside: its standard output, its standard error and its log file.
//
//   logging_probe MODE [RUN_FILE_BYTES FOLDER_BYTES]
//   logging_probe hostile HEX   (the UTF-8 text of HEX, logged by the paths of outside text)
#include "ErrorHandler.h"
#include "LoggingHandler.h"
#include "SteppedWallClock.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QDebug>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
    QCoreApplication::setApplicationName(QStringLiteral("Halvora Lab"));
    const QStringList arguments = app.arguments();
    const QString mode = arguments.value(1);
    LoggingHandler::Limits limits;
    if (arguments.size() >= 4) {
        limits.runFileBytes = arguments[2].toLongLong();
        limits.folderBytes = arguments[3].toLongLong();
    }

    // Before the log file opens, as the program's own start logs a link it is handed.
    const QString hostile = QString::fromUtf8(QByteArray::fromHex(arguments.value(2).toLatin1()));
    if (mode == QLatin1String("hostile")) {
        LoggingHandler::install(nullptr);
        qWarning().noquote() << QStringLiteral("Invalid URL: ") + hostile;
    }

    QThread loggingThread;
    LoggingHandler *logging = LoggingHandler::create(&loggingThread, limits);
    std::printf("FILE:%s\n", qPrintable(logging->fileName()));
    std::fflush(stdout);
    loggingThread.start();
    LoggingHandler::install(logging);

    if (mode == QLatin1String("routing")) {
        qInfo() << "an info line";
        qWarning() << "a warning line";
        qDebug() << "a debug line";
        qCritical("a critical line\nwith a second line");
    } else if (mode == QLatin1String("threads")) {
        // Each thread logs as a module of its own, within the rate a module may log whole.
        std::vector<QThread *> workers;
        for (int t = 0; t < 4; ++t) {
            workers.push_back(QThread::create([t] {
                const QByteArray category = "probe.thread" + QByteArray::number(t);
                const QMessageLogger logger(nullptr, 0, nullptr, category.constData());
                for (int i = 0; i < 1000; ++i)
                    logger.debug("thread %d message %d", t, i);
            }));
            workers.back()->start();
        }
        for (QThread *worker : workers) {
            worker->wait();
            delete worker;
        }
    } else if (mode == QLatin1String("burst")) {
        // 5000 warnings from one board, then one from another.
        const QMessageLogger board(nullptr, 0, nullptr, "SIM0001");
        for (int i = 0; i < 5000; ++i)
            board.warning("warning %d", i);
        QMessageLogger(nullptr, 0, nullptr, "SIM0002").warning("the other board's warning");
        // A board whose serial number holds a backslash, a line break and a
        // right-to-left override: its summary names it.
        const QMessageLogger oddlyNamed(nullptr, 0, nullptr, "SIM\\0003\n\u202e");
        for (int i = 0; i < 1100; ++i)
            oddlyNamed.warning("hostile source's warning %d", i);
    } else if (mode == QLatin1String("long")) {
        qWarning().noquote() << QString(65000, QLatin1Char('w'));
        qWarning().noquote() << QString(LoggingHandler::MaxMessageChars, QLatin1Char('x'));
        qWarning().noquote() << QStringLiteral("a short line");
        // A long board warning with backslashes and line breaks, cut as its
        // notification logs it.
        ErrorHandler notifications;
        notifications.addMessage(halvora::ErrorLevel::Warning, AbstractNotification::Device,
                                 QStringLiteral("Warning received from Zelto"), QStringLiteral("a\\b\n").repeated(2000),
                                 QStringLiteral("SIM0001"), QDateTime::currentDateTimeUtc());
    } else if (mode == QLatin1String("fill")) {
        // More than a run's cap, from sources that each stay within their rate.
        const QString text(900, QLatin1Char('f'));
        for (int source = 0; source < 20; ++source) {
            const QByteArray category = "source" + QByteArray::number(source);
            for (int i = 0; i < 200; ++i)
                QMessageLogger(nullptr, 0, nullptr, category.constData()).debug().noquote() << text;
        }
    } else if (mode == QLatin1String("notifications")) {
        // A board's flood of 100,000 distinct warnings of 64 K characters each.
        ErrorHandler notifications;
        const QString body(64000, QLatin1Char('n'));
        const QDateTime time = QDateTime::currentDateTimeUtc();
        for (int i = 1; i <= 100000; ++i) {
            // Made to its size: a string grown by appending asks for twice its bytes,
            // which the sanitizer's allocator maps and unmaps from the system each time.
            QString message = QStringLiteral("Warning %1 ").arg(i);
            message.reserve(message.size() + body.size());
            message += body;
            notifications.addMessage(halvora::ErrorLevel::Warning, AbstractNotification::Device,
                                     QStringLiteral("Warning received from Zelto"), message, QStringLiteral("SIM0001"),
                                     time);
            if (i % 160 == 0)
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        std::printf("LISTED:%u\n", notifications.getNotificationCount());
        std::fflush(stdout);
    } else if (mode == QLatin1String("hostile")) {
        // A board's warning as its notification logs it, the board's message as its
        // error channel logs it, and a robot's text in a warning.
        ErrorHandler notifications;
        notifications.addMessage(halvora::ErrorLevel::Warning, AbstractNotification::Device,
                                 QStringLiteral("Warning received from Zelto"), hostile, QStringLiteral("SIM0001"),
                                 QDateTime::currentDateTimeUtc());
        QMessageLogger(nullptr, 0, nullptr, "Device.ErrorChannel").debug().noquote() << "[Zelto] " + hostile;
        qWarning().noquote() << "Failed to parse topic message:" << hostile;
    } else if (mode == QLatin1String("clock-steps")) {
        // The wall clock stepped as NTP or a user would, while the program runs.
        qInfo() << "before the steps";
        SteppedWallClock::step(std::chrono::hours(-1));
        qInfo() << "after a step back";
        SteppedWallClock::step(std::chrono::hours(25));
        qInfo() << "after a step forward";
    } else if (mode.startsWith(QLatin1String("full-disk"))) {
        // The file may grow no further for a while, as on a full disk: its lines are lost
        // and the gap is marked once the file takes lines again. "full-disk:LINES:ROOM"
        // logs LINES lines (20) while the disk has ROOM bytes left (0), which the first
        // of them may take a part of.
        const QStringList parameters = mode.split(QLatin1Char(':'));
        const int lines = parameters.size() > 1 ? parameters[1].toInt() : 20;
        const qint64 room = parameters.size() > 2 ? parameters[2].toLongLong() : 0;
        const auto written = [logging] {
            QMetaObject::invokeMethod(
                logging, [] {}, Qt::BlockingQueuedConnection);
        };
        qDebug() << "before the disk filled";
        written();
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        const rlimit full{rlim_t(QFileInfo(logging->fileName()).size() + room), limit.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &full);
        for (int i = 0; i < lines; ++i)
            qDebug() << "while the disk was full" << i;
        written();
        ::setrlimit(RLIMIT_FSIZE, &limit);
        qDebug() << "after the disk had room again";
    } else if (mode == QLatin1String("fatal")) {
        qDebug() << "before the end";
        qFatal("the fatal line");
    }
    LoggingHandler::stop(&loggingThread);
    qDebug() << "logged after the logging thread stopped";
    return 0;
}
