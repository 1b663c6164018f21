#include "LogBurstLimit.h"
#include "LogLineText.h"
#include "LoggingHandler.h"
#include "RegisteredTest.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include "HalvoraTestPaths.h"

class tst_LoggingHandler : public QObject
{
    Q_OBJECT

    struct ProbeRun
    {
        int exitCode = -1;
        QProcess::ExitStatus exitStatus = QProcess::NormalExit;
        QStringList out;
        QStringList err;
        QStringList file;
        QString fileName;
    };

    static QStringList lines(const QByteArray &bytes)
    {
        return QString::fromLocal8Bit(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    static ProbeRun runProbe(const QString &mode, const QStringList &limits = {})
    {
        QProcess probe;
        probe.start(LOGGING_PROBE, QStringList{mode} + limits);
        ProbeRun run;
        // The flood of 100,000 long warnings takes minutes under the sanitizer on a loaded
        // machine.
        if (!probe.waitForFinished(1500000))
            return run;
        run.exitCode = probe.exitCode();
        run.exitStatus = probe.exitStatus();
        run.out = lines(probe.readAllStandardOutput());
        run.err = lines(probe.readAllStandardError());
        if (!run.out.isEmpty() && run.out.first().startsWith(QLatin1String("FILE:")))
            run.fileName = run.out.takeFirst().mid(5);
        QFile file(run.fileName);
        if (file.open(QIODevice::ReadOnly))
            run.file = lines(file.readAll());
        return run;
    }

    static QString logFolder()
    {
        return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Ostrel/Halvora Lab/ApplicationLogs");
    }

    static qint64 folderBytes()
    {
        qint64 bytes = 0;
        for (const QFileInfo &file : QDir(logFolder()).entryInfoList(QDir::Files))
            bytes += file.size();
        return bytes;
    }

    // The summary lines of a run: how many lines each said were left out, by source.
    static QHash<QString, qint64> leftOut(const QStringList &file)
    {
        static const QRegularExpression summary(
            QStringLiteral(R"(\]\[WRN\] ([\d,]+) more warnings from (\S+) in the last (\d+) s$)"));
        QHash<QString, qint64> counts;
        for (const QString &line : file) {
            const QRegularExpressionMatch match = summary.match(line);
            if (match.hasMatch())
                counts[match.captured(2)] += match.captured(1).remove(QLatin1Char(',')).toLongLong();
        }
        return counts;
    }

private slots:
    void lineFormat_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("expected");
        QTest::newRow("just started") << qint64(12) << "[0.012   ][DBG] text\n";
        QTest::newRow("one and a half seconds") << qint64(1500) << "[1.500   ][DBG] text\n";
        QTest::newRow("exactly eight characters") << qint64(1234567) << "[1234.567][DBG] text\n";
        QTest::newRow("longer values are not cut") << qint64(10000000) << "[10000.000][DBG] text\n";
    }
    void lineFormat()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, expected);
        QCOMPARE(LoggingHandler::formatLine(ms, QStringLiteral("[DBG]"), QStringLiteral("text")), expected);
    }

    // The time column counts the run's seconds on a monotonic clock: a wall clock
    // stepped back or forward while the program runs changes nothing in it.
    void timeColumnIgnoresWallClockSteps()
    {
        const ProbeRun run = runProbe(QStringLiteral("clock-steps"));
        QCOMPARE(run.exitCode, 0);
        static const QRegularExpression stamped(QStringLiteral(R"(^\[([^\]]*)\]\[INF\] (.*)$)"));
        QStringList texts;
        double previous = 0;
        for (const QString &line : run.file.filter(QStringLiteral("][INF] "))) {
            const QRegularExpressionMatch match = stamped.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line));
            bool number = false;
            const double seconds = match.captured(1).trimmed().toDouble(&number);
            QVERIFY2(number && seconds >= previous && seconds < 600, qPrintable(line));
            previous = seconds;
            texts << match.captured(2);
        }
        QCOMPARE(texts, (QStringList{"before the steps", "after a step back", "after a step forward"}));
    }

    void levelTags_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("tag");
        QTest::newRow("debug") << int(QtDebugMsg) << "[DBG]";
        QTest::newRow("info") << int(QtInfoMsg) << "[INF]";
        QTest::newRow("warning") << int(QtWarningMsg) << "[WRN]";
        QTest::newRow("critical") << int(QtCriticalMsg) << "[CRT]";
        QTest::newRow("fatal") << int(QtFatalMsg) << "[FTL]";
        QTest::newRow("unknown") << 99 << "[DBG]";
    }
    void levelTags()
    {
        QFETCH(int, type);
        QFETCH(QString, tag);
        QCOMPARE(LoggingHandler::levelPrefix(QtMsgType(type)), tag);
    }

    void infoToStandardOutputOthersToStandardError()
    {
        const ProbeRun run = runProbe(QStringLiteral("routing"));
        QCOMPARE(run.exitCode, 0);
        const QRegularExpression linePattern(QStringLiteral(R"(^\[\d+\.\d{3} *\]\[(DBG|INF|WRN|CRT)\] )"));
        QCOMPARE(run.out.size(), 1);
        QVERIFY(run.out[0].contains(QRegularExpression(R"(^\[\d\.\d{3}   \]\[INF\] an info line$)")));
        QCOMPARE(run.err.size(), 4);
        QVERIFY(run.err[0].endsWith(QLatin1String("[WRN] a warning line")));
        QVERIFY(run.err[1].endsWith(QLatin1String("[DBG] a debug line")));
        // A message of two lines is one line of the log, its line break shown.
        QVERIFY(run.err[2].endsWith(QLatin1String("[CRT] a critical line\\nwith a second line")));
        QVERIFY(run.err[3].endsWith(QLatin1String("[DBG] logged after the logging thread stopped")));

        QVERIFY(run.fileName.contains(
            QRegularExpression(R"(/Ostrel/Halvora Lab/ApplicationLogs/\d{8}-\d{6}(-\d+)?\.log$)")));
        QCOMPARE(run.file.size(), 5);
        for (const QString &line : std::as_const(run.file))
            QVERIFY2(line.contains(linePattern), qPrintable(line));
        QVERIFY(run.file[0].endsWith(QLatin1String("[INF] an info line")));
        QVERIFY2(run.file[4].endsWith(QLatin1String("logged after the logging thread stopped")),
                 "a line logged during shutdown must reach the file");
    }

    void cutMessages_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        const qsizetype max = LoggingHandler::MaxMessageChars;
        QTest::newRow("short") << "a short line"
                               << "a short line";
        QTest::newRow("at the limit") << QString(max, 'x') << QString(max, 'x');
        QTest::newRow("one beyond") << QString(max + 1, 'x')
                                    << QString(max, 'x') + " [cut at 4,000 of 4,001 characters]";
        QTest::newRow("a board's longest message")
            << QString(65000, 'x') << QString(max, 'x') + " [cut at 4,000 of 65,000 characters]";
        // A character of two UTF-16 units is not cut in half.
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("surrogate pair at the limit")
            << QString(max - 1, 'x') + emoji + "tail" << QString(max - 1, 'x') + " [cut at 3,999 of 4,005 characters]";
        // The cut counts the characters the log shows: an escape is never cut in half.
        QTest::newRow("escape within the limit") << QString(max - 2, 'x') + "\n" << QString(max - 2, 'x') + "\\n";
        QTest::newRow("escape across the limit")
            << QString(max - 1, 'x') + "\ntail" << QString(max - 1, 'x') + " [cut at 3,999 of 4,004 characters]";
        QTest::newRow("escapes of four characters")
            << QString(max, QChar(0x1b)) << QString("\\x1b").repeated(max / 4) + " [cut at 1,000 of 4,000 characters]";
        QTest::newRow("backslash across the limit")
            << QString(max - 1, 'x') + "\\tail" << QString(max - 1, 'x') + " [cut at 3,999 of 4,004 characters]";
        QTest::newRow("format character across the limit")
            << QString(max - 5, 'x') + QChar(0x202e) + "tail"
            << QString(max - 5, 'x') + " [cut at 3,995 of 4,000 characters]";
        QTest::newRow("format character at the limit")
            << QString(max - 6, 'x') + QChar(0x202e) + "tail"
            << QString(max - 6, 'x') + "\\u202e [cut at 3,995 of 3,999 characters]";
        const QString tag = QString::fromUcs4(U"\U000e0001", 1);
        QTest::newRow("format character beyond U+FFFF across the limit")
            << QString(max - 9, 'x') + tag + "tail" << QString(max - 9, 'x') + " [cut at 3,991 of 3,997 characters]";
        QTest::newRow("format character beyond U+FFFF at the limit")
            << QString(max - 10, 'x') + tag + "tail"
            << QString(max - 10, 'x') + "\\U000e0001 [cut at 3,992 of 3,996 characters]";
        // A pair that would fit whole is kept; one whose second half would not is left out.
        QTest::newRow("surrogate pair within the limit")
            << QString(max - 2, 'x') + emoji + "tail"
            << QString(max - 2, 'x') + emoji + " [cut at 4,000 of 4,004 characters]";
        QTest::newRow("surrogate pair after an escape at the limit")
            << QString(max - 3, 'x') + "\n" + emoji << QString(max - 3, 'x') + "\\n [cut at 3,998 of 4,000 characters]";
    }
    void cutMessages()
    {
        QFETCH(QString, text);
        QFETCH(QString, logged);
        QCOMPARE(LoggingHandler::cutMessage(text), logged);
        QVERIFY(LoggingHandler::cutMessage(text).size()
                <= LoggingHandler::MaxMessageChars + LoggingHandler::CutNoteChars);
        // A text cut before it reaches the log, which then escapes it, is shown the same.
        QCOMPARE(LogLineText::escaped(LogLineText::cutBeforeEscaping(text, LoggingHandler::MaxMessageChars)), logged);
    }

    // Every escape in a line stands for one character of the text, and tells which: a
    // text that looks escaped already is told apart from the character it spells.
    void escapesAreUnambiguous_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("backslash") << "C:\\boards\\new"
                                   << "C:\\\\boards\\\\new";
        QTest::newRow("an escape spelled out") << "\\x1b[2J"
                                               << "\\\\x1b[2J";
        QTest::newRow("the escape character itself") << "\x1b[2J"
                                                     << "\\x1b[2J";
        QTest::newRow("a line break spelled out") << "one\\ntwo"
                                                  << "one\\\\ntwo";
        QTest::newRow("a line break") << "one\ntwo"
                                      << "one\\ntwo";
        QTest::newRow("a backslash before a line break") << "one\\\ntwo"
                                                         << "one\\\\\\ntwo";
        // The bidirectional and invisible format characters, each range's ends, and the
        // characters beside them, which stay.
        const auto format = [](char16_t c) { return "a" + QString(QChar(c)) + "b"; };
        const auto shownFormat = [](const char *hex) { return QStringLiteral("a\\u%1b").arg(QLatin1String(hex)); };
        QTest::newRow("arabic letter mark") << format(0x061c) << shownFormat("061c");
        QTest::newRow("zero width space") << format(0x200b) << shownFormat("200b");
        QTest::newRow("right-to-left mark") << format(0x200f) << shownFormat("200f");
        QTest::newRow("left-to-right embedding") << format(0x202a) << shownFormat("202a");
        QTest::newRow("right-to-left override") << format(0x202e) << shownFormat("202e");
        QTest::newRow("word joiner") << format(0x2060) << shownFormat("2060");
        QTest::newRow("pop directional isolate") << format(0x2069) << shownFormat("2069");
        QTest::newRow("byte order mark") << format(0xfeff) << shownFormat("feff");
        QTest::newRow("soft hyphen") << format(0x00ad) << shownFormat("00ad");
        QTest::newRow("nominal digit shapes") << format(0x206f) << shownFormat("206f");
        for (const char16_t kept : {u'\u061b', u'\u061d', u'\u200a', u'\u2010', u'\u2027', u'\u202f', u'\u205f',
                                    u'\u2070', u'\ufefe', u'\uff00'})
            QTest::addRow("U+%04X stays", unsigned(kept)) << format(kept) << format(kept);
        // Beyond U+FFFF a format character takes eight hex digits; a letter there stays.
        const auto wide = [](char32_t c) { return "a" + QString::fromUcs4(&c, 1) + "b"; };
        const auto shownWide = [](const char *hex) { return QStringLiteral("a\\U%1b").arg(QLatin1String(hex)); };
        QTest::newRow("language tag") << wide(0xe0001) << shownWide("000e0001");
        QTest::newRow("tag latin small letter a") << wide(0xe0061) << shownWide("000e0061");
        QTest::newRow("cancel tag") << wide(0xe007f) << shownWide("000e007f");
        QTest::newRow("musical symbol begin beam") << wide(0x1d173) << shownWide("0001d173");
        QTest::newRow("musical symbol end phrase") << wide(0x1d17a) << shownWide("0001d17a");
        QTest::newRow("egyptian hieroglyph vertical joiner") << wide(0x13430) << shownWide("00013430");
        QTest::newRow("egyptian hieroglyph modifier damaged") << wide(0x1343f) << shownWide("0001343f");
        for (const char32_t kept : {U'\U0001d172', U'\U0001d17b', U'\U000e0080', U'\U0001f600'})
            QTest::addRow("U+%05X stays", unsigned(kept)) << wide(kept) << wide(kept);
    }
    void escapesAreUnambiguous()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(LogLineText::escaped(text), shown);
        QCOMPARE(LogLineText::shownLength(text), shown.size());
    }

    // Text from a board or a robot that tries to start a line of its own or to drive
    // the terminal: each path that logs it writes one line, with no control character,
    // to the file and to the console, and letters of any script stay readable.
    void outsideTextStaysOnItsLine_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("forged line") << QByteArray("innocent\n[   9.999][CRT] [Firmware update succeeded] forged line")
                                     << "innocent\\n[   9.999][CRT] [Firmware update succeeded] forged line";
        QTest::newRow("carriage return") << QByteArray("progress 10%\r[   9.999][CRT] overwritten")
                                         << "progress 10%\\r[   9.999][CRT] overwritten";
        QTest::newRow("line break of two") << QByteArray("text\r\n") << "text\\r\\n";
        QTest::newRow("backspace") << QByteArray("safe\b\b\b\bfine") << "safe\\x08\\x08\\x08\\x08fine";
        QTest::newRow("NUL") << QByteArray("before\0after", 12) << "before\\x00after";
        QTest::newRow("tab") << QByteArray("a\tb") << "a\\tb";
        QTest::newRow("colour codes") << QByteArray("\x1b[31mred\x1b[0m") << "\\x1b[31mred\\x1b[0m";
        QTest::newRow("terminal title") << QByteArray("\x1b]0;owned\x07title") << "\\x1b]0;owned\\x07title";
        QTest::newRow("DEL") << QByteArray("abc\x7f") << "abc\\x7f";
        QTest::newRow("C1 controls") << QByteArray("\xc2\x9b"
                                                   "31m\xc2\x85next")
                                     << "\\x9b31m\\x85next";
        QTest::newRow("line separator") << QByteArray("one\xe2\x80\xa8two") << "one\\u2028two";
        // Text that spells an escape is told apart from the character escaped.
        QTest::newRow("backslash") << QByteArray("C:\\boards\\") << "C:\\\\boards\\\\";
        QTest::newRow("clear screen spelled out") << QByteArray("\\x1b[2J") << "\\\\x1b[2J";
        QTest::newRow("line break spelled out") << QByteArray("one\\ntwo") << "one\\\\ntwo";
        // A name that would turn what a viewer shows of the rest of the line around.
        QTest::newRow("right-to-left override") << QByteArray("board \xe2\x80\xae"
                                                              "1000SIM\xe2\x80\xac ok")
                                                << "board \\u202e1000SIM\\u202c ok";
        QTest::newRow("zero width and byte order mark") << QByteArray("SIM\xe2\x80\x8b"
                                                                      "0001\xef\xbb\xbf")
                                                        << "SIM\\u200b0001\\ufeff";
        QTest::newRow("letters of other scripts")
            << QByteArray("Gr\xc3\xbc\xc3\x9f"
                          "e \xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1 "
                          "\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80")
            << QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                                 "e \xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1 "
                                 "\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80");
    }
    void outsideTextStaysOnItsLine()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, shown);
        QProcess probe;
        probe.start(LOGGING_PROBE, {QStringLiteral("hostile"), QString::fromLatin1(text.toHex())});
        QVERIFY(probe.waitForFinished(120000));
        QCOMPARE(probe.exitCode(), 0);
        const QByteArray out = probe.readAllStandardOutput();
        const QByteArray err = probe.readAllStandardError();
        QVERIFY(out.startsWith("FILE:"));
        QFile file(QString::fromLocal8Bit(out.mid(5, out.indexOf('\n') - 5)));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray logged = file.readAll();

        const QStringList expected = {
            "[WRN] Invalid URL: " + shown,
            "[WRN] [Warning received from Zelto] " + shown,
            "[DBG] [Zelto] " + shown,
            "[WRN] Failed to parse topic message: " + shown,
            "[DBG] logged after the logging thread stopped",
        };
        const QRegularExpression stamp(QStringLiteral(R"(^\[\d+\.\d{3} *\])"));
        for (const auto &[bytes, from] : {std::pair{logged, expected.mid(1)}, std::pair{err, expected}}) {
            // Line breaks end the lines, and no other control character is left.
            for (const char c : bytes)
                QVERIFY2((uchar(c) >= 0x20 && uchar(c) != 0x7f) || c == '\n', qPrintable(bytes.toHex(' ')));
            const QStringList written = QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            QCOMPARE(written.size(), from.size());
            for (qsizetype i = 0; i < written.size(); ++i) {
                QVERIFY2(written[i].endsWith(from[i]), qPrintable(written[i]));
                // The line before the log opened has a tag but no time yet.
                QVERIFY2(written[i].contains(stamp) || written[i] == from[i], qPrintable(written[i]));
                for (const QChar c : written[i])
                    QVERIFY2(c.category() != QChar::Other_Control, qPrintable(written[i]));
            }
        }
    }

    void longMessageIsCutInTheFile()
    {
        const ProbeRun run = runProbe(QStringLiteral("long"));
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.file.size(), 5);
        QVERIFY(run.file[0].endsWith(QString(4000, 'w') + " [cut at 4,000 of 65,000 characters]"));
        QVERIFY(run.file[1].endsWith(QStringLiteral("[WRN] ") + QString(4000, 'x')));
        QVERIFY(run.file[2].endsWith(QLatin1String("[WRN] a short line")));
        // The notification cuts its message before the log escapes it, once, at 4,000
        // characters as shown: 30 of its title, 3,906 of the message and the note.
        const QString notification = "[WRN] [Warning received from Zelto] " + QString("a\\\\b\\n").repeated(651)
                                     + " [cut at 2,604 of 8,000 characters]";
        QVERIFY2(run.file[3].endsWith(notification), qPrintable(run.file[3].right(120)));
    }

    // A board that sends 5000 warnings at once: its first 1000 are written whole, the
    // rest counted into a summary, and another board's warning still gets through.
    void burstIsSummedUp()
    {
        const ProbeRun run = runProbe(QStringLiteral("burst"));
        QCOMPARE(run.exitCode, 0);
        const QStringList whole = run.file.filter(QRegularExpression(QStringLiteral(R"(\[WRN\] warning \d+$)")));
        // The first lines of the burst whole, at least a window's worth; a slow run
        // (a loaded machine) spreads the flood over more windows, each with its own.
        QVERIFY2(whole.size() >= LogBurstLimit::WholeLines, qPrintable(QString::number(whole.size())));
        QVERIFY(whole.last().endsWith(QStringLiteral("warning %1").arg(LogBurstLimit::WholeLines - 1)));
        QCOMPARE(leftOut(run.file).value(QStringLiteral("SIM0001")), 5000 - LogBurstLimit::WholeLines);
        QCOMPARE(run.file.filter(QLatin1String("[WRN] the other board's warning")).size(), 1);
        // A summary names its source escaped, once, as any other text from outside.
        const qsizetype hostileWhole =
            run.file.filter(QRegularExpression(QStringLiteral(R"(\[WRN\] hostile source's warning \d+$)"))).size();
        const QHash<QString, qint64> counts = leftOut(run.file);
        QVERIFY2(counts.contains(QStringLiteral("SIM\\\\0003\\n\\u202e")), qPrintable(counts.keys().join(' ')));
        QCOMPARE(counts.value(QStringLiteral("SIM\\\\0003\\n\\u202e")) + hostileWhole, 1100);
        QVERIFY(run.file.last().endsWith(QLatin1String("logged after the logging thread stopped")));
    }

    // A run that logs more than its file's cap: the file stops below it, saying so.
    void runFileStopsAtItsCap()
    {
        const qint64 cap = 1 << 20;
        const ProbeRun run = runProbe(QStringLiteral("fill"), {QString::number(cap), QString::number(8 * cap)});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(QFileInfo(run.fileName).size() <= cap);
        QVERIFY(QFileInfo(run.fileName).size() > cap - 4096);
        QVERIFY2(run.file.last().endsWith(QLatin1String(
                     "The log file reached its cap of 1 MiB; later lines of this run go to the console only")),
                 qPrintable(run.file.last().right(200)));
        // The console still has every line.
        QCOMPARE(run.err.filter(QRegularExpression(QStringLiteral(R"(\[DBG\] f{900}$)"))).size(), 4000);
    }

    // Lines the disk refused leave a gap that the file marks, with its cause, as soon as
    // it takes lines again; the console has every line.
    void aGapOfAFullDiskIsMarked()
    {
        const ProbeRun run = runProbe(QStringLiteral("full-disk"));
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.file.filter(QStringLiteral("while the disk was full")), QStringList());
        QCOMPARE(run.err.filter(QStringLiteral("while the disk was full")).size(), 20);
        const qsizetype before = run.file.indexOf(QRegularExpression(QStringLiteral(".*before the disk filled")));
        const qsizetype gap = run.file.indexOf(QRegularExpression(
            QStringLiteral(R"(.*\[WRN\] 20 lines of this log could not be written \(File too large\))")));
        const qsizetype after = run.file.indexOf(QRegularExpression(QStringLiteral(".*after the disk had room again")));
        QVERIFY2(before >= 0 && gap == before + 1 && after == gap + 1, qPrintable(run.file.join(QLatin1Char('\n'))));
    }

    // Whatever room the disk had left, a line the file took only a part of, and the
    // lines after it, make one gap: the file holds whole lines only, the mark of the gap
    // stands on a line of its own, and it counts the lines as English does.
    void aGapLeavesOnlyWholeLines_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("room");
        QTest::addColumn<QString>("count");
        // A line of the probe is some 60 bytes: a room of 8 ends within its time column.
        QTest::newRow("1 line, no room") << 1 << 0 << QStringLiteral("1 line");
        QTest::newRow("1 line, 1 byte of room") << 1 << 1 << QStringLiteral("1 line");
        QTest::newRow("1 line, its time column") << 1 << 8 << QStringLiteral("1 line");
        QTest::newRow("2 lines, the first's time column") << 2 << 8 << QStringLiteral("2 lines");
        QTest::newRow("2 lines, room for the first and a part") << 2 << 80 << QStringLiteral("1 line");
        // Within the lines a source may log whole in a burst.
        QTest::newRow("500 lines, a part of the first") << 500 << 30 << QStringLiteral("500 lines");
    }
    void aGapLeavesOnlyWholeLines()
    {
        QFETCH(int, lines);
        QFETCH(int, room);
        QFETCH(QString, count);
        const ProbeRun run = runProbe(QStringLiteral("full-disk:%1:%2").arg(lines).arg(room));
        QCOMPARE(run.exitCode, 0);
        const QString file = run.file.join(QLatin1Char('\n'));
        static const QRegularExpression wholeLine(QStringLiteral(R"(^\[\d+\.\d{3} *\]\[(DBG|WRN)\] \S.*$)"));
        for (const QString &line : run.file)
            QVERIFY2(wholeLine.match(line).hasMatch() && line.count(QLatin1Char('[')) == 2, qPrintable(file));
        const qsizetype gap = run.file.indexOf(
            QRegularExpression(QStringLiteral(R"(.*\]\[WRN\] %1 of this log could not be written \(.+\))").arg(count)));
        const qsizetype after = run.file.indexOf(QRegularExpression(QStringLiteral(".*after the disk had room again")));
        QVERIFY2(gap > 0 && after == gap + 1, qPrintable(file));
        QVERIFY2(!run.file[gap].contains(QLatin1String("Unknown error")), qPrintable(run.file[gap]));
        // What the file took before the gap, and what it counts as lost, are every line.
        const qsizetype kept = run.file.filter(QLatin1String("while the disk was full")).size();
        QCOMPARE(kept + count.section(QLatin1Char(' '), 0, 0).remove(QLatin1Char(',')).toLongLong(), qint64(lines));
        QCOMPARE(run.err.filter(QStringLiteral("while the disk was full")).size(), lines);
    }

    // Older runs' files go, oldest first, until the kept ones and the new run's file at
    // its cap fit in the folder's cap; other files of the folder are left alone.
    void oldestRunsAreRemoved()
    {
        const qint64 mib = 1 << 20;
        QDir folder(logFolder());
        QVERIFY(folder.removeRecursively());
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        const QDateTime now = QDateTime::currentDateTime();
        const QStringList runs = {"20250101-100000.log", "20250101-100000-1.log", "20250102-090000.log",
                                  "20250103-090000.log", "20250104-090000.log",   "20250105-090000.log"};
        for (int i = 0; i < runs.size(); ++i) {
            QFile file(folder.filePath(runs[i]));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(mib)); // sparse: takes no room on the disk
            QVERIFY(file.setFileTime(now.addDays(i - 10), QFileDevice::FileModificationTime));
        }
        for (const QString &other : {QStringLiteral("notes.txt"), QStringLiteral("other.log")}) {
            QFile file(folder.filePath(other));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(mib));
            QVERIFY(file.setFileTime(now.addYears(-5), QFileDevice::FileModificationTime));
        }

        const ProbeRun run = runProbe(QStringLiteral("routing"), {QString::number(mib), QString::number(4 * mib)});
        QCOMPARE(run.exitCode, 0);
        QStringList left = folder.entryList(QDir::Files, QDir::Name);
        left.removeAll(QFileInfo(run.fileName).fileName());
        QCOMPARE(left, QStringList({"20250103-090000.log", "20250104-090000.log", "20250105-090000.log", "notes.txt",
                                    "other.log"}));
        QVERIFY(folder.removeRecursively());
    }

    // A board's flood of 100,000 distinct warnings of 64 K characters: the log folder
    // stays under its cap, the summaries count every warning left out, and the
    // notification list stays at its capacity.
    void floodOfLongWarningsStaysUnderTheCaps()
    {
        QDir(logFolder()).removeRecursively();
        const ProbeRun run = runProbe(QStringLiteral("notifications"));
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out.filter(QRegularExpression(QStringLiteral("^LISTED:"))), QStringList{"LISTED:500"});
        const LoggingHandler::Limits limits;
        QVERIFY(QFileInfo(run.fileName).size() <= limits.runFileBytes);
        QVERIFY2(folderBytes() <= limits.folderBytes, qPrintable(QString::number(folderBytes())));
        const QStringList whole = run.file.filter(QLatin1String("[WRN] [Warning received from Zelto] Warning "));
        // The first lines of the burst whole, at least a window's worth; a slow run
        // (a loaded machine) spreads the flood over more windows, each with its own.
        QVERIFY2(whole.size() >= LogBurstLimit::WholeLines, qPrintable(QString::number(whole.size())));
        // Each cut, its full length noted, within the length of one message.
        static const QRegularExpression cut(
            QStringLiteral(R"(\]\[WRN\] (.*) \[cut at [\d,]+ of 64,0\d\d characters\]$)"));
        for (const QString &line : whole) {
            const QRegularExpressionMatch match = cut.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(line.right(60)));
            QVERIFY(match.capturedLength(0) - 7 <= LoggingHandler::MaxMessageChars);
        }
        // Every warning is either written whole or counted.
        QCOMPARE(leftOut(run.file).value(QStringLiteral("SIM0001")), 100000 - int(whole.size()));
    }

    void linesFromManyThreadsStayWholeAndInOrder()
    {
        const ProbeRun run = runProbe(QStringLiteral("threads"));
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.file.size(), 4001);
        const QRegularExpression pattern(QStringLiteral(R"(^\[[\d.]+ *\]\[DBG\] thread (\d) message (\d+)$)"));
        int next[4] = {0, 0, 0, 0};
        for (int i = 0; i < 4000; ++i) {
            const auto match = pattern.match(run.file[i]);
            QVERIFY2(match.hasMatch(), qPrintable(run.file[i]));
            const int thread = match.captured(1).toInt();
            QCOMPARE(match.captured(2).toInt(), next[thread]++);
        }
    }

    void fatalLineReachesTheFile()
    {
        const ProbeRun run = runProbe(QStringLiteral("fatal"));
        QVERIFY(run.exitStatus == QProcess::CrashExit || run.exitCode != 0);
        QVERIFY(!run.file.isEmpty());
        QVERIFY2(run.file.last().endsWith(QLatin1String("[FTL] the fatal line")), qPrintable(run.file.join('\n')));
    }

    void runsInTheSameSecondKeepTheirOwnFiles()
    {
        QSet<QString> names;
        for (int i = 0; i < 3; ++i) {
            const ProbeRun run = runProbe(QStringLiteral("routing"));
            names.insert(run.fileName);
            QCOMPARE(run.file.size(), 5);
        }
        QCOMPARE(names.size(), 3);
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_LoggingHandler)
#include "tst_LoggingHandler.moc"
