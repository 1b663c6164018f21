#include "LogBurstLimit.h"
#include "RegisteredTest.h"

#include <QTest>

// The rate at which one source's lines reach the log whole, and the summaries of the
// lines beyond it, on a clock the test sets.
class tst_LogBurstLimit : public QObject
{
    Q_OBJECT

    static constexpr int Whole = LogBurstLimit::WholeLines;
    static constexpr qint64 Window = LogBurstLimit::WindowMs;

    // Logs count lines of a source at the given time; returns how many went whole.
    static int log(LogBurstLimit &limit, const QString &source, int count, qint64 nowMs,
                   QList<LogBurstLimit::Summary> &due, QtMsgType type = QtWarningMsg)
    {
        int whole = 0;
        for (int i = 0; i < count; ++i)
            whole += limit.admit(type, source, nowMs, due) ? 1 : 0;
        return whole;
    }

    static QStringList texts(const QList<LogBurstLimit::Summary> &summaries)
    {
        QStringList result;
        for (const LogBurstLimit::Summary &summary : summaries)
            result.append(summary.text);
        return result;
    }

private slots:
    void summaryTexts_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("text");
        QTest::newRow("a board's warnings") << qint64(12345) << int(QtWarningMsg) << "SIM0001"
                                            << "12,345 more warnings from SIM0001 in the last 10 s";
        QTest::newRow("the program at large") << qint64(7) << int(QtDebugMsg) << "default"
                                              << "7 more debug lines in the last 10 s";
        QTest::newRow("critical lines") << qint64(1000000) << int(QtCriticalMsg) << "RobotCommunication.RosBridgeClient"
                                        << "1,000,000 more critical lines from RobotCommunication.RosBridgeClient in "
                                           "the last 10 s";
        QTest::newRow("a source's long name is cut")
            << qint64(1) << int(QtInfoMsg) << QString(500, 's')
            << "1 more info lines from " + QString(LogBurstLimit::MaxSourceChars, 's') + " in the last 10 s";
    }
    void summaryTexts()
    {
        QFETCH(qint64, count);
        QFETCH(int, type);
        QFETCH(QString, source);
        QFETCH(QString, text);
        QCOMPARE(LogBurstLimit::summaryText(count, QtMsgType(type), source, 10), text);
    }

    void linesWithinTheRateAreAllWhole()
    {
        LogBurstLimit limit;
        QList<LogBurstLimit::Summary> due;
        for (int window = 0; window < 5; ++window)
            QCOMPARE(log(limit, "SIM0001", Whole, 1000 + window * Window, due), Whole);
        QVERIFY(due.isEmpty());
        QVERIFY(limit.takeDue(1000 + 100 * Window, true).isEmpty());
    }

    // The first lines of a burst are whole; while it goes on, each window gives one
    // summary and no more whole lines; a window within the rate ends the burst.
    void burstIsSummedUpPerWindow()
    {
        LogBurstLimit limit;
        QList<LogBurstLimit::Summary> due;
        QCOMPARE(log(limit, "SIM0001", Whole + 500, 1000, due), Whole);
        QVERIFY(due.isEmpty());
        // Another source and another level of the same source keep their own rate.
        QCOMPARE(log(limit, "SIM0002", 10, 1000, due), 10);
        QCOMPARE(log(limit, "SIM0001", 10, 1000, due, QtCriticalMsg), 10);

        // The window ends while the source still floods.
        QCOMPARE(log(limit, "SIM0001", 2000, 1000 + Window, due), 0);
        QCOMPARE(texts(due), QStringList{"500 more warnings from SIM0001 in the last 10 s"});
        due.clear();
        QCOMPARE(due.size(), 0);

        // The source goes quiet: the sweep gives the last window's count.
        QCOMPARE(texts(limit.takeDue(1000 + 2 * Window + 500)),
                 QStringList{"2,000 more warnings from SIM0001 in the last 10 s"});
        // A window with nothing left out ended the burst: whole lines again.
        QVERIFY(limit.takeDue(1000 + 4 * Window).isEmpty());
        QCOMPARE(log(limit, "SIM0001", 5, 1000 + 5 * Window, due), 5);
        QVERIFY(due.isEmpty());
    }

    // The sweep runs from admit too, so a quiet source's count comes out with the next
    // line of any source.
    void quietSourceIsSummedUpByTheNextLine()
    {
        LogBurstLimit limit;
        QList<LogBurstLimit::Summary> due;
        log(limit, "SIM0001", Whole + 3, 0, due);
        QCOMPARE(log(limit, "default", 1, Window + 1, due, QtDebugMsg), 1);
        QCOMPARE(texts(due), QStringList{"3 more warnings from SIM0001 in the last 10 s"});
    }

    // At shutdown every open window gives its count, over the time it ran.
    void shutdownTakesOpenWindows()
    {
        LogBurstLimit limit;
        QList<LogBurstLimit::Summary> due;
        log(limit, "SIM0001", Whole + 42, 0, due);
        log(limit, "SIM0002", 1, 0, due);
        QCOMPARE(texts(limit.takeDue(2500, true)), QStringList{"42 more warnings from SIM0001 in the last 3 s"});
        QVERIFY(limit.takeDue(2500, true).isEmpty());
    }

    // Sources beyond MaxSources share one count, so that names made up by a peer
    // cannot grow the table.
    void sourcesBeyondTheTableShareOneCount()
    {
        LogBurstLimit limit;
        QList<LogBurstLimit::Summary> due;
        for (int i = 0; i < LogBurstLimit::MaxSources; ++i)
            QCOMPARE(log(limit, QString::number(i), 1, 0, due), 1);
        int whole = 0;
        for (int i = 0; i < 3 * Whole; ++i)
            whole += log(limit, QStringLiteral("new%1").arg(i), 1, 0, due);
        QCOMPARE(whole, Whole);
        QCOMPARE(texts(limit.takeDue(Window, true)),
                 QStringList{QStringLiteral("2,000 more warnings from other sources in the last 10 s")});
    }
};

HALVORA_TEST_APPLESS_MAIN(tst_LogBurstLimit)
#include "tst_LogBurstLimit.moc"
