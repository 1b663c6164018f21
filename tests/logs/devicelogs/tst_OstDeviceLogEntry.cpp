#include "BoardLogFiles.h"
#include "ErrorHandler.h"
#include "LogFileNames.h"
#include "MatDump.h"
#include "LogParser.h"
#include "OstDeviceLogEntry.h"
#include "PropertyCheck.h"
#include "RegisteredTest.h"

#include <QDir>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <ctime>
#include <vector>

namespace {

using DirEntry = OstDeviceLogEntry::DirEntry;

DirEntry boardFile(const QString &name, uint32_t size, uint16_t type = DirEntry::RegularFile)
{
    return DirEntry{QDateTime::currentDateTimeUtc(), type, size, name};
}

} // namespace

// One log of one board: its identity from its name or its header, where it exists,
// its local copy's validity, and the operations the log screen offers on it.
class tst_OstDeviceLogEntry : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;

private slots:
    void nameRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("counter");
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("model");
        const QDateTime date(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC);
        QTest::newRow("board log") << "[7]x_2024-05-06_07-08-09.hlf" << 7 << date << "";
        QTest::newRow("six sections") << "A_B_C_D_E_F.hlf" << 0 << QDateTime() << "B C";
        QTest::newRow("model words") << "[12]run_drive_test_v2_2024-05-06_07-08-09.hlf" << 12 << date << "drive test";
        QTest::newRow("counter not a number") << "[x]a_2024-05-06_07-08-09.hlf" << 0 << date << "";
        QTest::newRow("brackets the wrong way") << "]3[a.hlf" << 0 << QDateTime() << "";
        QTest::newRow("short name") << "a.hlf" << 0 << QDateTime() << "";
    }
    void nameRules()
    {
        QFETCH(QString, name);
        QFETCH(int, counter);
        QFETCH(QDateTime, date);
        QFETCH(QString, model);
        QCOMPARE(logname::counter(name), counter);
        QCOMPARE(logname::creationDate(name), date);
        QCOMPARE(logname::modelName(name), model);
    }

    // A log's date is read from its stamp as Qt's parser of "yyyy-MM-dd" and "hh-mm-ss"
    // reads it, for stamps of every field's bounds (year 0, month 13, February 29 of a
    // year that has none, hour 24, second 60) and for stamps a board would not write
    // (other digits than ASCII ones, signs, blanks, letters), which the row's date
    // would show otherwise.
    void stampsReadAsQtReadsThem()
    {
        HALVORA_CHECK_RULE("a stamp's date is the one Qt's parser reads", [] {
            const auto number = [](int digits, int high) {
                return rc::gen::map(rc::gen::inRange(0, high + 1), [digits](int value) {
                    return QString::number(value).rightJustified(digits, QLatin1Char('0'));
                });
            };
            QString stamp = *number(4, 9999) + QLatin1Char('-') + *number(2, 19) + QLatin1Char('-') + *number(2, 39)
                            + QLatin1Char('_') + *number(2, 29) + QLatin1Char('-') + *number(2, 69) + QLatin1Char('-')
                            + *number(2, 69);
            const bool spoiled = *rc::gen::inRange(0, 4) == 0;
            if (spoiled) {
                // A digit of another script, a fullwidth digit, a sign, a blank, a letter.
                const QChar other = *rc::gen::element(QChar(0x0663), QChar(0xFF17), QChar(u'+'), QChar(u'-'),
                                                      QChar(u' '), QChar(u'x'), QChar(u'_'));
                stamp[*rc::gen::inRange<qsizetype>(0, stamp.size())] = other;
            }
            const QDate qtDay = QDate::fromString(stamp.left(10), QStringLiteral("yyyy-MM-dd"));
            const QTime qtClock = QTime::fromString(stamp.mid(11), QStringLiteral("hh-mm-ss"));
            const bool valid = stamp.at(10) == QLatin1Char('_') && qtDay.isValid() && qtClock.isValid();
            RC_TAG(spoiled ? "written otherwise" : "as boards write it");
            RC_TAG(valid ? "a date" : "no date");
            const QDateTime expected = valid ? QDateTime(qtDay, qtClock, Qt::UTC) : QDateTime();
            const QString name = QStringLiteral("[3]drive_") + stamp + QStringLiteral(".hlf");
            RC_ASSERT(logname::creationDate(name) == expected);
            RC_ASSERT(logname::creationDate(name).isValid() == expected.isValid());
        });
    }

    void sizeTexts_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        const qint64 gib = qint64(1) << 30;
        QTest::newRow("0") << qint64(0) << "0B";
        QTest::newRow("1023") << qint64(1023) << "1023B";
        QTest::newRow("1024") << qint64(1024) << "1.0KiB";
        QTest::newRow("1536") << qint64(1536) << "1.5KiB";
        QTest::newRow("5 MiB and a byte") << (qint64(5) << 20) + 1 << "5.0MiB";
        QTest::newRow("123 MiB") << (qint64(123) << 20) << "123MiB";
        QTest::newRow("just under 1 MiB") << (qint64(1) << 20) - 1 << "1.0MiB";
        QTest::newRow("2^30") << gib << "1.0GiB";
        QTest::newRow("1.5 GiB") << gib * 3 / 2 << "1.5GiB";
        QTest::newRow("2 GiB and a byte") << 2 * gib + 1 << "2.0GiB";
        QTest::newRow("3 GiB") << 3 * gib << "3.0GiB";
        QTest::newRow("4 GiB less a byte") << 4 * gib - 1 << "4.0GiB";
        QTest::newRow("12 GiB") << 12 * gib << "12GiB";
        QTest::newRow("negative") << qint64(-5) << "0B";
    }
    void sizeTexts()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(logname::sizeText(bytes), text);
    }

    // A size reads as a user reads it: the number shown, in its unit, is the size to
    // within half its last digit, a size below ten of its unit shows a tenth, and no
    // number reaches 1024 of a unit that has a larger one. Sizes around every unit and
    // past 2 GiB and 4 GiB, where 32-bit sizes turn.
    void sizeTextsReadAsTheSize()
    {
        HALVORA_CHECK_RULE("a size text is the size to within half its last digit", [] {
            const int around = *rc::gen::elementOf(std::vector<int>{10, 20, 30, 31, 32, 33, 36});
            const qint64 bytes = qMax<qint64>(0, (qint64(1) << around)
                                                     + *rc::gen::inRange<qint64>(-(qint64(1) << (around - 1)),
                                                                                 qint64(1) << around));
            RC_TAG(bytes >= (qint64(1) << 32)   ? "past 4 GiB"
                   : bytes >= (qint64(1) << 31) ? "past 2 GiB"
                                                : "below 2 GiB");
            const QString text = logname::sizeText(bytes);
            static const QRegularExpression form(QStringLiteral("^(\\d+)(\\.\\d)?(B|KiB|MiB|GiB)$"));
            const QRegularExpressionMatch match = form.match(text);
            RC_ASSERT(match.hasMatch());
            const double unit = double(qint64(1)
                                       << (10 * QStringList{"B", "KiB", "MiB", "GiB"}.indexOf(match.captured(3))));
            const double shown = (match.captured(1) + match.captured(2)).toDouble();
            const double step = match.captured(2).isEmpty() ? 1.0 : 0.1;
            RC_ASSERT(std::abs(shown * unit - double(bytes)) <= step / 2 * unit + 0.5);
            RC_ASSERT(match.captured(3) == "B" || (shown < 10) == !match.captured(2).isEmpty());
            RC_ASSERT(match.captured(3) == "GiB" || shown < 1024);
        });
    }

    // Board serials and log names from boards and headers become folder and file names.
    void pathComponents_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("safe");
        QTest::newRow("serial") << "SN-0001" << true;
        QTest::newRow("dots inside") << "x..y.hlf" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("parent folder") << "../x.hlf" << false;
        QTest::newRow("sub folder") << "a/b.hlf" << false;
        QTest::newRow("backslash") << "..\\x.hlf" << false;
        QTest::newRow("drive") << "C:x.hlf" << false;
        QTest::newRow("control character") << QString("a\x01.hlf") << false;
        QTest::newRow("line feed") << QString("a\n.hlf") << false;
    }
    void pathComponents()
    {
        QFETCH(QString, name);
        QFETCH(bool, safe);
        QCOMPARE(logname::isSafeComponent(name), safe);
    }

    void boardEntry()
    {
        const QString name = "[7]x_2024-05-06_07-08-09.hlf";
        OstDeviceLogEntry entry(nullptr, "SN-0001", boardFile(name, 2048));
        QVERIFY(entry.isAccepted());
        QCOMPARE(entry.property("logCounter").toInt(), 7);
        QCOMPARE(entry.property("createDate").toDateTime(), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC));
        QCOMPARE(entry.property("fileSize").toString(), "2.0KiB");
        QCOMPARE(entry.property("fileSizeBytes").toInt(), 2048);
        QVERIFY(entry.property("hasOnOstDeviceLink").toBool());
        QVERIFY(!entry.property("hasLocalFile").toBool());
        QVERIFY(entry.property("isLocalFileValid").toBool());
        QCOMPARE(entry.property("fileName").toString(), name);
        QCOMPARE(entry.property("serialNumber").toString(), "SN-0001");
    }

    // A log the board lists with size 0 may be empty or of a multiple of 4 GiB: it is
    // listed, and its row says what it may be.
    void boardEntryListedWithSizeZero()
    {
        OstDeviceLogEntry entry(nullptr, "SN-0001", boardFile("[7]x_2024-05-06_07-08-09.hlf", 0));
        QVERIFY(entry.isAccepted());
        QCOMPARE(entry.property("fileSize").toString(), "0B or 4GiB and more");
        QCOMPARE(entry.property("fileSizeBytes").toLongLong(), 0);
    }

    // A board's stamp carries no offset: a log's date, from its name and from its
    // header alike, shows as the board wrote it and sorts by it, the same in every time
    // zone, also across a night when the clocks spring forward or fall back here.
    void stampsAsWritten_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDate>("night");
        for (const char *zone : {"UTC", "Europe/Berlin", "America/St_Johns", "Australia/Lord_Howe", "Asia/Kolkata"}) {
            QTest::addRow("%s, spring forward in Europe", zone) << QByteArray(zone) << QDate(2026, 3, 29);
            QTest::addRow("%s, spring forward in America", zone) << QByteArray(zone) << QDate(2026, 3, 8);
            QTest::addRow("%s, fall back in Europe", zone) << QByteArray(zone) << QDate(2026, 10, 25);
        }
    }
    void stampsAsWritten()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDate, night);

        const QByteArray formerZone = qgetenv("TZ");
        const bool hadZone = qEnvironmentVariableIsSet("TZ");
        const auto restore = qScopeGuard([&] {
            if (hadZone)
                qputenv("TZ", formerZone);
            else
                qunsetenv("TZ");
            tzset();
        });
        qputenv("TZ", zone);
        tzset();

        // In the board's order of writing: the first and last on the days around.
        const QStringList written{night.addDays(-1).toString("yyyy-MM-dd") + " 23:59:59",
                                  night.toString("yyyy-MM-dd") + " 01:50:00",
                                  night.toString("yyyy-MM-dd") + " 02:00:00",
                                  night.toString("yyyy-MM-dd") + " 02:30:00",
                                  night.toString("yyyy-MM-dd") + " 02:59:59",
                                  night.toString("yyyy-MM-dd") + " 03:00:00",
                                  night.toString("yyyy-MM-dd") + " 03:10:00",
                                  night.addDays(1).toString("yyyy-MM-dd") + " 00:00:00"};
        QTemporaryDir folder;
        QList<QDateTime> fromNames;
        for (int i = 0; i < written.size(); ++i) {
            boardlogs::Log log;
            log.counter = i + 1;
            log.date = QDateTime::fromString(written[i], "yyyy-MM-dd hh:mm:ss");
            log.date.setTimeSpec(Qt::UTC); // written as its own fields: the board's clock reading
            QVERIFY(log.date.isValid());
            const QString name = log.name();
            OstDeviceLogEntry fromName(nullptr, "SN-0001", boardFile(name, 2048));
            OstDeviceLogEntry fromHeader(nullptr, "SN-0001", boardlogs::write(folder.path(), log));
            for (const OstDeviceLogEntry *entry : {&fromName, &fromHeader}) {
                QVERIFY2(entry->createDate().isValid(), qPrintable(name));
                QCOMPARE(entry->createDate().toString("yyyy-MM-dd hh:mm:ss"), written[i]);
            }
            QCOMPARE(fromHeader.createDate(), fromName.createDate());
            fromNames << fromName.createDate();
        }
        for (int i = 1; i < fromNames.size(); ++i)
            QVERIFY2(fromNames[i - 1] < fromNames[i], qPrintable(written[i]));
        // What QML shows of a date: its instant, here read in UTC.
        QCOMPARE(fromNames[3].toUTC().toString("hh:mm"), "02:30");
    }

    void boardEntriesThatAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("size");
        QTest::newRow("leads out of the folder") << "../[1]a_2024-05-06_07-08-09.hlf" << 100u;
        QTest::newRow("backslashes") << "..\\..\\a.hlf" << 100u;
        QTest::newRow("control character") << QString("a\x07.hlf") << 100u;
    }
    void boardEntriesThatAreRefused()
    {
        QFETCH(QString, name);
        QFETCH(uint, size);
        OstDeviceLogEntry entry(nullptr, "SN-0001", boardFile(name, size));
        QVERIFY(!entry.isAccepted());
    }

    void localEntry_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("counter");
        QTest::addColumn<QString>("logFileName");
        QTest::newRow("its own board's log")
            << "good" << true << true << 42 << "[42]drive_test_2024-05-06_07-08-09.hlf";
        QTest::newRow("another board's log")
            << "other serial" << false << true << 42 << "[42]drive_test_2024-05-06_07-08-09.hlf";
        QTest::newRow("unreadable header") << "garbage" << true << false << 3 << "[3]junk_2024-01-02_03-04-05.hlf";
        QTest::newRow("header names a path") << "hostile name" << true << false << 0 << "renamed.hlf";
        QTest::newRow("empty file") << "empty" << true << true << 0 << "";
    }
    void localEntry()
    {
        QFETCH(QString, kind);
        QFETCH(bool, accepted);
        QFETCH(bool, valid);
        QFETCH(int, counter);
        QFETCH(QString, logFileName);
        QTemporaryDir folder;
        boardlogs::Log log;
        log.counter = 42;
        QString path;
        if (kind == "good") {
            path = boardlogs::write(folder.path(), log);
        } else if (kind == "other serial") {
            log.serial = "SN-9999";
            path = boardlogs::write(folder.path(), log);
        } else if (kind == "garbage") {
            path = boardlogs::writeGarbage(folder.path(), "[3]junk_2024-01-02_03-04-05.hlf");
        } else if (kind == "hostile name") {
            log.model = "../../escape";
            path = boardlogs::write(folder.path(), log, "renamed.hlf");
        } else {
            path = boardlogs::writeGarbage(folder.path(), "empty.hlf", 0);
        }
        OstDeviceLogEntry entry(nullptr, "SN-0001", path);
        QCOMPARE(entry.isAccepted(), accepted);
        QCOMPARE(entry.isLocalFileValid(), valid);
        QCOMPARE(entry.logCounter(), counter);
        QCOMPARE(entry.logFileName(), logFileName);
        QVERIFY(!entry.isOnDevice());
        if (kind == "good") // the stamp's fields as written
            QCOMPARE(entry.createDate().toString("yyyy-MM-dd hh:mm:ss"), log.date.toString("yyyy-MM-dd hh:mm:ss"));
    }

    // A local copy that turns up for a board log: taken only when it is that log of
    // that board, and marked invalid when its size is not the board's.
    void attachLocalFile()
    {
        QTemporaryDir folder;
        boardlogs::Log log;
        const QString path = boardlogs::write(folder.path(), log);
        const qint64 size = QFileInfo(path).size();

        OstDeviceLogEntry matching(nullptr, log.serial, boardFile(log.name(), uint32_t(size)));
        QSignalSpy hasLocal(&matching, &OstDeviceLogEntry::HasLocalFileChanged);
        QVERIFY(matching.attachLocalFile(path));
        QCOMPARE(hasLocal.size(), 1);
        QVERIFY(hasLocal[0][0].toBool());
        QVERIFY(matching.isLocalFileValid());
        QCOMPARE(matching.localFilePath(), path);

        OstDeviceLogEntry resized(nullptr, log.serial, boardFile(log.name(), uint32_t(size + 10)));
        QVERIFY(resized.attachLocalFile(path));
        QVERIFY(!resized.isLocalFileValid());

        OstDeviceLogEntry otherLog(nullptr, log.serial, boardFile("[2]other_2024-05-06_07-08-09.hlf", 10));
        QVERIFY(!otherLog.attachLocalFile(path));
        OstDeviceLogEntry otherBoard(nullptr, "SN-0002", boardFile(log.name(), uint32_t(size)));
        QVERIFY(!otherBoard.attachLocalFile(path));
        QVERIFY(!otherBoard.attachLocalFile(folder.filePath("missing.hlf")));
    }

    // The board lists a log of 4 GiB or more by its length modulo 4 GiB: a copy longer
    // by whole multiples of 4 GiB is that log whole, and the row then gives its size; a
    // later listing by the same short size keeps it.
    void copyPastTheListedSizeField_data()
    {
        QTest::addColumn<qint64>("extra");
        QTest::addColumn<bool>("valid");
        QTest::newRow("4 GiB more") << (qint64(1) << 32) << true;
        QTest::newRow("8 GiB more") << (qint64(2) << 32) << true;
        QTest::newRow("2 GiB more") << (qint64(1) << 31) << false;
    }
    void copyPastTheListedSizeField()
    {
        QFETCH(qint64, extra);
        QFETCH(bool, valid);
        QTemporaryDir folder;
        boardlogs::Log log;
        const QString path = boardlogs::write(folder.path(), log);
        const qint64 listed = QFileInfo(path).size();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite) && file.resize(listed + extra)); // sparse
        file.close();

        OstDeviceLogEntry entry(nullptr, log.serial, boardFile(log.name(), uint32_t(listed)));
        QSignalSpy sizeChanged(&entry, &OstDeviceLogEntry::fileSizeChanged);
        QVERIFY(entry.attachLocalFile(path));
        QCOMPARE(entry.isLocalFileValid(), valid);
        QCOMPARE(entry.size(), valid ? listed + extra : listed);
        QCOMPARE(entry.property("fileSize").toString(),
                 valid ? logname::sizeText(listed + extra) : logname::sizeText(listed));
        entry.setDeviceFileInfo(boardFile(log.name(), uint32_t(listed)));
        QCOMPARE(entry.size(), valid ? listed + extra : listed);
        QCOMPARE(entry.isLocalFileValid(), valid);
        QCOMPARE(sizeChanged.size(), valid ? 1 : 0);
    }

    // A file under the log's own name is its copy (a download is saved so), even when
    // its header names another log, as a board's copy of a log under a new name has;
    // and a log keeps the copy it has: another file does not take its place.
    void attachLocalFileByItsOwnName()
    {
        QTemporaryDir folder;
        const boardlogs::Log original;
        const QString copyName = "[2]drive_copy_2024-05-06_07-09-09.hlf";
        const QString copy = boardlogs::write(folder.path(), original, copyName);
        const uint32_t size = uint32_t(QFileInfo(copy).size());

        OstDeviceLogEntry entry(nullptr, original.serial, boardFile(copyName, size));
        QVERIFY(entry.attachLocalFile(copy));
        QCOMPARE(entry.localFilePath(), copy);
        QVERIFY(entry.isLocalFileValid());
        QCOMPARE(entry.property("fileName").toString(), copyName);

        // The original's own file does not replace the copy it holds.
        OstDeviceLogEntry originalEntry(nullptr, original.serial, boardFile(original.name(), size));
        const QString renamed = boardlogs::write(folder.path(), original, "renamed.hlf");
        QVERIFY(originalEntry.attachLocalFile(renamed));
        const QString own = boardlogs::write(folder.path(), original);
        QVERIFY(!originalEntry.attachLocalFile(own));
        QCOMPARE(originalEntry.localFilePath(), renamed);
        // Once that copy is gone, another one is taken.
        QVERIFY(QFile::remove(renamed));
        QVERIFY(originalEntry.attachLocalFile(own));
        QCOMPARE(originalEntry.localFilePath(), own);
    }

    void boardListingUpdates()
    {
        OstDeviceLogEntry entry(nullptr, "SN-0001", boardFile("[1]a_2024-05-06_07-08-09.hlf", 100));
        QSignalSpy remove(&entry, &OstDeviceLogEntry::RequestRemove);
        QSignalSpy onBoard(&entry, &OstDeviceLogEntry::IsOnOstDeviceChanged);
        QSignalSpy sizeChanged(&entry, &OstDeviceLogEntry::fileSizeChanged);

        entry.setDeviceFileInfo(boardFile("[1]a_2024-05-06_07-08-09.hlf", 300));
        QCOMPARE(sizeChanged.size(), 1);
        QCOMPARE(entry.size(), 300);

        // A listing during the log's download leaves the download's progress alone.
        entry.beginDownload();
        entry.setDownloadProgress(0.5f);
        entry.setDeviceFileInfo(boardFile("[1]a_2024-05-06_07-08-09.hlf", 300));
        QCOMPARE(entry.getDownloadProgress(), 0.5f);
        entry.finishDownload(false);
        QCOMPARE(entry.getDownloadProgress(), 0.0f);

        // Gone from the board and not here: it asks to be removed, once.
        entry.setDeviceFileInfo(std::nullopt);
        entry.setDeviceFileInfo(std::nullopt);
        QCOMPARE(remove.size(), 1);
        QVERIFY(entry.removalRequested());
        QCOMPARE(onBoard.size(), 1);
        QVERIFY(!entry.isOnDevice());
    }

    void removingCopies()
    {
        QTemporaryDir folder;
        boardlogs::Log log;
        const QString path = boardlogs::write(folder.path(), log);
        OstDeviceLogEntry both(nullptr, log.serial, boardFile(log.name(), uint32_t(QFileInfo(path).size())));
        QVERIFY(both.attachLocalFile(path));
        QSignalSpy hasLocal(&both, &OstDeviceLogEntry::HasLocalFileChanged);
        QSignalSpy remove(&both, &OstDeviceLogEntry::RequestRemove);
        QSignalSpy removeOnBoard(&both, &OstDeviceLogEntry::RemoveOnOstDevice);

        // The local copy goes to the trash; the board copy keeps the entry.
        both.removeLocalFile();
        QVERIFY(!QFile::exists(path));
        QCOMPARE(hasLocal.size(), 1);
        QVERIFY(!hasLocal[0][0].toBool());
        QVERIFY(remove.isEmpty());
        QCOMPARE(both.property("fileName").toString(), log.name());

        // The board copy counts as gone only once the board confirms it.
        both.removeFileOnDevice();
        QCOMPARE(removeOnBoard.size(), 1);
        QCOMPARE(removeOnBoard[0][0].toString(), "/log/" + log.name());
        QVERIFY(both.isOnDevice());
        QVERIFY(remove.isEmpty());

        const QString localPath = boardlogs::write(folder.path(), log);
        OstDeviceLogEntry localOnly(nullptr, log.serial, localPath);
        QSignalSpy localRemove(&localOnly, &OstDeviceLogEntry::RequestRemove);
        QSignalSpy localRemoveOnBoard(&localOnly, &OstDeviceLogEntry::RemoveOnOstDevice);
        localOnly.removeFileOnDevice();
        QVERIFY(localRemoveOnBoard.isEmpty());
        QVERIFY(localRemove.isEmpty());
        localOnly.removeLocalFile();
        QCOMPARE(localRemove.size(), 1);
        QVERIFY(!QFile::exists(localPath));
    }

    void renameThenConvert()
    {
        QTemporaryDir folder;
        boardlogs::Log log;
        OstDeviceLogEntry entry(nullptr, log.serial, boardlogs::write(folder.path(), log));
        QSignalSpy nameChanged(&entry, &OstDeviceLogEntry::FileNameChanged);

        QVERIFY(!entry.renameFile("../outside.hlf"));
        QVERIFY(!entry.renameFile("a/b.hlf"));
        QVERIFY(entry.renameFile("new.hlf"));
        QCOMPARE(nameChanged.size(), 1);
        QCOMPARE(entry.property("fileName").toString(), "new.hlf");
        QVERIFY(QFile::exists(folder.filePath("new.hlf")));
        QVERIFY(!QFile::exists(folder.filePath(log.name())));
        // The board copy keeps its name.
        QCOMPARE(entry.logFileName(), log.name());

        const QString output = folder.filePath("out.mat");
        entry.parseLog(QUrl::fromLocalFile(output).toString());
        QTRY_VERIFY(!entry.isConverting());
        const QJsonObject mat = matdump::read(output);
        QVERIFY(mat.contains("speed"));
    }

    // A conversion reports every step, and a batch converts thousands of logs: the
    // list's row hears of the first step and the end at once, of the steps between at
    // most every interval, and of the last step before a pause; the entry holds the
    // latest step all along.
    void parseProgressReachesTheRowThrottled()
    {
        OstDeviceLogEntry entry(nullptr, "SN-0001", boardFile("[1]a_2024-05-06_07-08-09.hlf", 100));
        QSignalSpy shown(&entry, &OstDeviceLogEntry::parseProgressChanged);
        const auto report = [&entry](float progress) {
            QVERIFY(QMetaObject::invokeMethod(&entry, "setParseProgress", Q_ARG(float, progress)));
        };
        for (int step = 1; step <= 500; ++step)
            report(float(step) / 1000);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0][0].toFloat(), 0.001f);
        QCOMPARE(entry.getParseProgress(), 0.5f);
        QTRY_COMPARE(shown.size(), 2);
        QCOMPARE(shown[1][0].toFloat(), 0.5f);
        report(0.6f);
        report(1.0f);
        QCOMPARE(shown.last()[0].toFloat(), 1.0f);
        QCOMPARE(entry.getParseProgress(), 0.0f);
    }

    // A second conversion while one runs would have two threads write one MAT-file.
    void oneConversionAtATime()
    {
        QTemporaryDir folder;
        boardlogs::Log log;
        log.records = 20000;
        OstDeviceLogEntry entry(nullptr, log.serial, boardlogs::write(folder.path(), log));
        QSignalSpy progress(&entry, &OstDeviceLogEntry::parseProgressChanged);
        const QString output = QUrl::fromLocalFile(folder.filePath("x.mat")).toString();

        entry.parseLog(output);
        QVERIFY(entry.isConverting());
        QTest::ignoreMessage(QtDebugMsg, "parsing is still in progress, wait for completion");
        entry.parseLog(output);
        QCOMPARE(entry.findChildren<LogParser *>(QString(), Qt::FindDirectChildrenOnly).size(), 1);

        QTRY_VERIFY_WITH_TIMEOUT(!entry.isConverting(), 20000);
        QCOMPARE(progress.last()[0].toFloat(), 1.0f);
        QCOMPARE(entry.getParseProgress(), 0.0f);
        QVERIFY(QFile::exists(folder.filePath("x.mat")));
        // The converter goes with its conversion, and a new conversion may start.
        QTRY_COMPARE(entry.findChildren<LogParser *>(QString(), Qt::FindDirectChildrenOnly).size(), 0);
        entry.parseLog(QUrl::fromLocalFile(folder.filePath("y.mat")).toString());
        QTRY_VERIFY_WITH_TIMEOUT(!entry.isConverting(), 20000);
        QVERIFY(QFile::exists(folder.filePath("y.mat")));
    }

    // The downloaded copy is replaced after it was taken: the export says that the
    // file is no longer this log, and writes nothing under this log's name.
    void exportChecksTheCopyIsStillTheLog_data()
    {
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QString>("change");
        QTest::newRow("left as it is") << "none"
                                       << "";
        QTest::newRow("another log of the board, of the same size")
            << "other log"
            << "its header now names the log [2]drive_test_2024-05-06_07-08-09.hlf";
        QTest::newRow("a longer log") << "longer"
                                      << "it holds %1 bytes now, not the %2 bytes it had";
        QTest::newRow("the log of another board") << "other board"
                                                  << "its header now names the device SN-0002";
        QTest::newRow("bytes of no log, of the same size") << "garbage"
                                                           << "its header cannot be read any more";
    }
    void exportChecksTheCopyIsStillTheLog()
    {
        QFETCH(QString, replacement);
        QFETCH(QString, change);
        QTemporaryDir folder;
        const boardlogs::Log log;
        const QString path = boardlogs::write(folder.path(), log);
        const qint64 size = QFileInfo(path).size();
        OstDeviceLogEntry entry(nullptr, log.serial, boardFile(log.name(), uint32_t(size)));
        QVERIFY(entry.attachLocalFile(path));

        boardlogs::Log other = log;
        if (replacement == "other log")
            other.counter = 2;
        else if (replacement == "longer")
            other.records = 40;
        else if (replacement == "other board")
            other.serial = "SN-0002";
        if (replacement == "garbage")
            boardlogs::writeGarbage(folder.path(), log.name(), size);
        else if (replacement != "none")
            boardlogs::write(folder.path(), other, log.name());
        if (replacement != "longer")
            QCOMPARE(QFileInfo(path).size(), size);
        change.replace("%1", QString::number(QFileInfo(path).size())).replace("%2", QString::number(size));

        QSignalSpy exported(&entry, &OstDeviceLogEntry::Exported);
        QSignalSpy failed(&entry, &OstDeviceLogEntry::ExportFailed);
        const QString output = folder.filePath("out.mat");
        entry.parseLog(QUrl::fromLocalFile(output).toString());
        QTRY_VERIFY(!entry.isConverting());
        QTRY_COMPARE(exported.size() + failed.size(), 1);
        if (change.isEmpty()) {
            QCOMPARE(exported.size(), 1);
            const QJsonObject metadata = matdump::read(output).value("metadata").toObject();
            QCOMPARE(matdump::member(metadata, "logCounter").value("text").toString(), "1");
            return;
        }
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed[0][0].toUrl(), QUrl::fromLocalFile(output));
        QVERIFY(!QFile::exists(output));
        QVERIFY(!entry.isLocalFileValid());
        QStringList told;
        for (const AbstractNotification *notification : ErrorHandler::instance()->getNotificationList())
            told << notification->getMessage();
        const QString expected = log.name() + " was not exported: " + path + " is no longer the copy of this log; "
                                 + change + ".";
        QVERIFY2(told.contains(expected), qPrintable(told.join('\n')));
    }

    void noConversionWithoutLocalCopy()
    {
        OstDeviceLogEntry entry(nullptr, "SN-0001", boardFile("[1]a_2024-05-06_07-08-09.hlf", 100));
        entry.parseLog(QUrl::fromLocalFile(m_folder.filePath("never.mat")).toString());
        QVERIFY(!entry.isConverting());
        QVERIFY(entry.findChildren<QObject *>().isEmpty());
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_OstDeviceLogEntry)
#include "tst_OstDeviceLogEntry.moc"
