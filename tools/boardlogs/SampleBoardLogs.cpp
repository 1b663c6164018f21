// halvora-sample-board-logs [--same-content | --outside-names | --same-size] <board folder> <library folder> <serial>
// halvora-sample-board-logs --board-only <board folder> <serial>
// halvora-sample-board-logs --many <count> <board folder> <serial>
// halvora-sample-board-logs --spring-forward <board folder> <serial>
// halvora-sample-board-logs --script-names <board folder> <library folder> <serial>
// Writes logs as a board serves them into <board folder>/log. The first form is for
// pictures and measurements of the log screen beside the board simulator: several
// small logs and a large one (32 MiB) that takes a moment to download; the library
// folder (the program's LogData/<serial>) receives a downloaded copy of the first log
// and an unreadable copy of the second. The second form gives the simulated board that
// scripts/run starts a few small logs to list, download and convert, and leaves the
// program's library alone. With --same-content the board also holds the first log's
// content under a name of its own, as a board that copied a log does, and the library
// holds no unreadable copy. With --outside-names the board also holds a log whose
// model's name holds markup and a right-to-left override, as a board may write it.
// With --same-size the board also holds another log of the first log's size, and the
// library holds no copy of either, so that a download of the first can be written
// over with the other.
// The third form fills the board with that many small logs, for pictures and
// measurements of a big batch. The fourth stamps the board's logs through the night of
// 29 March 2026, when clocks in central Europe spring forward from 02:00 to 03:00: the
// board, whose clock was set before, stamps 01:50, 02:30, 03:00 and 03:10. The fifth
// names the board's logs in other scripts (a Hebrew name first, Persian with a
// non-joiner, an emoji sequence) and one long name without spaces; the library holds
// downloaded copies of the Persian and the emoji one, and the Hebrew one is the largest.
#include "BoardLogFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() == 4 && arguments.first() == QLatin1String("--many")) {
        bool valid = false;
        const int count = arguments.at(1).toInt(&valid);
        const QString boardLogs = arguments.at(2) + QStringLiteral("/log");
        if (!valid || count < 1 || !QDir().mkpath(boardLogs)) {
            QTextStream(stderr) << "halvora-sample-board-logs: --many wants a count and a folder that can be made\n";
            return 2;
        }
        for (int counter = 1; counter <= count; ++counter) {
            boardlogs::Log log;
            log.serial = arguments.at(3);
            log.counter = counter;
            log.model = QStringLiteral("run_batch_v1");
            log.date = QDateTime(QDate(2026, 12, 9), QTime(8, 15)).addSecs(counter * 60);
            boardlogs::write(boardLogs, log);
        }
        return 0;
    }
    if (arguments.size() == 3 && arguments.first() == QLatin1String("--spring-forward")) {
        const QString boardLogs = arguments.at(1) + QStringLiteral("/log");
        if (!QDir().mkpath(boardLogs)) {
            QTextStream(stderr) << "halvora-sample-board-logs: the folder " << boardLogs << " cannot be made\n";
            return 2;
        }
        const QDate night(2026, 3, 29);
        const QList<QDateTime> stamps{QDateTime(night.addDays(-1), QTime(23, 40), Qt::UTC),
                                      QDateTime(night, QTime(1, 50), Qt::UTC), QDateTime(night, QTime(2, 30), Qt::UTC),
                                      QDateTime(night, QTime(3, 0), Qt::UTC), QDateTime(night, QTime(3, 10), Qt::UTC)};
        for (int counter = 1; counter <= stamps.size(); ++counter) {
            boardlogs::Log log;
            log.serial = arguments.at(2);
            log.counter = counter;
            log.model = QStringLiteral("run_night_watch_v1");
            log.date = stamps.at(counter - 1); // its fields are the board's clock reading
            log.records = 200;
            boardlogs::write(boardLogs, log);
        }
        return 0;
    }
    if (arguments.size() == 4 && arguments.first() == QLatin1String("--script-names")) {
        const QString boardLogs = arguments.at(1) + QStringLiteral("/log");
        const QString library = arguments.at(2);
        if (!QDir().mkpath(boardLogs) || !QDir().mkpath(library)) {
            QTextStream(stderr) << "halvora-sample-board-logs: the folders cannot be made\n";
            return 2;
        }
        const QStringList models{
            QStringLiteral("\u05de\u05d1\u05d7\u05df_\u05d2\u05dc\u05d2\u05dc_v1"),
            QStringLiteral("\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645_v2"),
            QStringLiteral("\U0001F469\u200D\U0001F52C_lab_v1"),
            QStringLiteral("run_a_very_long_model_name_without_any_spaces_that_goes_on_and_on_past_its_column_v1")};
        for (int counter = 1; counter <= models.size(); ++counter) {
            boardlogs::Log log;
            log.serial = arguments.at(3);
            log.counter = counter + 8;
            log.model = models.at(counter - 1);
            log.date = QDateTime(QDate(2026, 12, 11), QTime(19, 45)).addSecs(counter * 600);
            log.records = counter == 1 ? 4000 : 200; // the largest, which a picture downloads
            const QString path = boardlogs::write(boardLogs, log);
            if (counter == 2 || counter == 3)
                QFile::copy(path, library + QLatin1Char('/') + log.name());
        }
        return 0;
    }
    const bool boardOnly = !arguments.isEmpty() && arguments.first() == QLatin1String("--board-only");
    if (boardOnly)
        arguments.removeFirst();
    const bool sameContent = !boardOnly && !arguments.isEmpty() && arguments.first() == QLatin1String("--same-content");
    if (sameContent)
        arguments.removeFirst();
    const bool outsideNames = !boardOnly && !arguments.isEmpty()
                              && arguments.first() == QLatin1String("--outside-names");
    if (outsideNames)
        arguments.removeFirst();
    const bool sameSize = !boardOnly && !arguments.isEmpty() && arguments.first() == QLatin1String("--same-size");
    if (sameSize)
        arguments.removeFirst();
    if (arguments.size() != (boardOnly ? 2 : 3)) {
        QTextStream(stderr)
            << "usage: halvora-sample-board-logs [--same-content | --outside-names | --same-size] <board folder> "
               "<library folder> <serial>\n"
               "       halvora-sample-board-logs --board-only <board folder> <serial>\n"
               "       halvora-sample-board-logs --many <count> <board folder> <serial>\n"
               "       halvora-sample-board-logs --spring-forward <board folder> <serial>\n"
               "       halvora-sample-board-logs --script-names <board folder> <library folder> <serial>\n";
        return 2;
    }
    const QString boardLogs = arguments.at(0) + QStringLiteral("/log");
    const QString library = boardOnly ? QString() : arguments.at(1);
    const QString serial = arguments.last();
    QDir().mkpath(boardLogs);
    if (!boardOnly)
        QDir().mkpath(library);

    // "[counter]run_<model words>_v<n>_<date>_<time>.hlf": the list takes the model's
    // name from between the first section and the last three.
    const QStringList models{QStringLiteral("run_drive_test_v1"), QStringLiteral("run_balance_loop_v3"),
                             QStringLiteral("run_arm_calibration_v2"), QStringLiteral("run_battery_soak_v1"),
                             QStringLiteral("run_gait_tuning_v4")};
    for (int counter = 1; counter <= models.size(); ++counter) {
        boardlogs::Log log;
        log.serial = serial;
        log.counter = counter;
        log.model = models.at(counter - 1);
        log.date = QDateTime(QDate(2026, 12, 9), QTime(8, 15)).addSecs(counter * 5400);
        // The large one is a little over 32 MiB, the log whose download scripts/measure-log-download times.
        log.records = counter == 4 && !boardOnly ? 2020000 : 200 * counter;
        const QString path = boardlogs::write(boardLogs, log);
        if (boardOnly)
            continue;
        if (counter == 1 && !sameSize)
            QFile::copy(path, library + QLatin1Char('/') + log.name());
        if (counter == 1 && sameContent)
            QFile::copy(path, boardLogs + QStringLiteral("/[6]run_drive_test_v1_copy_2026-12-09_17-15-00.hlf"));
        if (counter == 1 && sameSize) {
            // A name of the first's length: the header, which holds it, is as long.
            boardlogs::Log other = log;
            other.counter = 8;
            other.model = QStringLiteral("run_drive_test_v9");
            other.date = log.date.addSecs(12 * 3600);
            boardlogs::write(boardLogs, other);
        }
        if (counter == 2 && !sameContent && !sameSize)
            boardlogs::writeGarbage(library, log.name(), 4096);
    }
    if (outsideNames) {
        boardlogs::Log log;
        log.serial = serial;
        log.counter = 7;
        log.model = QStringLiteral("run_<b>bold<b>_\u202Egnp.exe_v1");
        log.date = QDateTime(QDate(2026, 12, 10), QTime(9, 0));
        boardlogs::write(boardLogs, log);
    }
    return 0;
}
