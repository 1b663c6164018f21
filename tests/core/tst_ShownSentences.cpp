#include "LogLineText.h"
#include "PropertyCheck.h"
#include "RegisteredTest.h"
#include "ShownText.h"

#include <QFont>
#include <QGlyphRun>
#include <QTest>
#include <QTextLayout>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Sentences of the program around one name, worded as its notifications, questions and
// status lines word them: program text that starts or ends with a digit or a bracket,
// or none at all on one side.
struct Sentence
{
    QString before;
    QString after;
};

const std::vector<Sentence> &sentences()
{
    static const std::vector<Sentence> all{
        {QStringLiteral("The log "), QStringLiteral(" was not exported.")},
        {QStringLiteral("Board 7 "), QStringLiteral(" 2 times")},
        {QStringLiteral("Uploading "), QStringLiteral(" (version 1.2) to SN-4 failed.")},
        {QString(), QStringLiteral(" is connected")},
        {QStringLiteral("Delete ["), QStringLiteral("]?")},
        {QStringLiteral("Robot "), QString()},
    };
    return all;
}

// Pieces of names as boards, files and robots carry them: Hebrew, Arabic and Persian
// letters (with the non-joiner), Arabic digits, Latin letters and digits, neutral
// characters and an emoji sequence with its joiner.
QString generatedName(const std::vector<unsigned> &pieces)
{
    static const QStringList kinds{
        QStringLiteral("\u05de"), QStringLiteral("\u05d2\u05dc"),
        QStringLiteral("\u0645"), QStringLiteral("\u06cc\u200c\u062e"),
        QStringLiteral("\u0663"), QStringLiteral("a"),
        QStringLiteral("W"),      QStringLiteral("7"),
        QStringLiteral(" "),      QStringLiteral("_"),
        QStringLiteral("-"),      QStringLiteral("."),
        QStringLiteral("("),      QStringLiteral("]"),
        QStringLiteral("\u200d"), QStringLiteral("\U0001F469\u200D\U0001F52C"),
        QStringLiteral(":"),      QStringLiteral("+"),
    };
    QString name;
    for (const unsigned piece : pieces)
        name += kinds.at(piece % kinds.size());
    return name;
}

// Where each character of a shown line is drawn, laid out as a Text item lays it out
// (in the direction its first strong letter gives): the left edge of its leftmost
// glyph, NaN for a character that draws none (the isolates and the joiners, which take
// no room).
std::vector<double> drawnAt(const QString &line)
{
    QTextLayout layout(line, QFont());
    QTextOption option;
    option.setTextDirection(line.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    std::vector<double> x(line.size(), std::nan(""));
    for (qsizetype i = 0; i < line.size();) {
        const qsizetype units = line.at(i).isHighSurrogate() && i + 1 < line.size() ? 2 : 1;
        const char16_t c = line.at(i).unicode();
        if (ShownText::isLayoutIsolate(c) || ShownText::isJoiner(c)) {
            i += units;
            continue;
        }
        for (const QGlyphRun &run : layout.glyphRuns(int(i), int(units)))
            for (const QPointF &at : run.positions())
                x[i] = std::isnan(x[i]) ? at.x() : std::min(x[i], at.x());
        i += units;
    }
    return x;
}

// What breaks the rule for a name in a sentence, empty when it holds: the program's
// text is shown as written and drawn in its order, left to right; the name stands
// between the two parts of it, drawn as visible() shows it; the log line is the
// sentence as written, without marks.
QString brokenRule(const Sentence &sentence, const QString &name)
{
    const QString written = sentence.before + ShownText::name(name) + sentence.after;
    const QString shown = ShownText::leftToRight(ShownText::visibleLine(written));
    if (LogLineText::escaped(written) != LogLineText::escaped(sentence.before + name + sentence.after))
        return QStringLiteral("the log line is not the sentence as written: ") + LogLineText::escaped(written);
    const qsizetype first = shown.startsWith(QChar(0x2066)) ? 1 : 0;
    const qsizetype last = shown.size() - (first == 1 ? 1 : 0); // past the sentence's text
    if (shown.mid(first, sentence.before.size()) != sentence.before
        || shown.sliced(0, last).right(sentence.after.size()) != sentence.after)
        return QStringLiteral("the program's text is not shown as written: ") + shown;
    const qsizetype nameFrom = first + sentence.before.size();
    const qsizetype nameTo = last - sentence.after.size();
    if (ShownText::typed(shown.sliced(nameFrom, nameTo - nameFrom)) != ShownText::visible(name))
        return QStringLiteral("the name is not shown as one run: ") + shown;

    const std::vector<double> x = drawnAt(shown);
    double programAt = -1e9;
    double nameLeft = 1e9;
    double nameRight = -1e9;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (std::isnan(x[i]))
            continue;
        const bool inName = i >= nameFrom && i < nameTo;
        if (inName) {
            nameLeft = std::min(nameLeft, x[i]);
            nameRight = std::max(nameRight, x[i]);
            if (x[i] <= programAt)
                return QStringLiteral("the name is drawn left of the text before it: ") + shown;
        } else {
            if (x[i] <= programAt || (i >= nameTo && x[i] <= nameRight))
                return QStringLiteral("the program's text is drawn out of its order at %1: ").arg(i) + shown;
            programAt = x[i];
        }
    }
    return {};
}

} // namespace

// A sentence the program builds around a name from outside (a board, a file, a log, a
// robot) reads as the program wrote it, whatever script the name is in: the name is
// one run of its own, and the log shows the sentence as written.
class tst_ShownSentences : public QObject
{
    Q_OBJECT

private slots:
    void nameStaysOneRun_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("Persian with a non-joiner")
            << QStringLiteral("\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645");
        QTest::newRow("Hebrew") << QStringLiteral("\u05de\u05d1\u05d7\u05df_\u05d2\u05dc\u05d2\u05dc");
        QTest::newRow("emoji sequence") << QStringLiteral("\U0001F469\u200D\U0001F52C");
        QTest::newRow("board log name")
            << QStringLiteral("[9]\u05de\u05d1\u05d7\u05df_\u05d2\u05dc\u05d2\u05dc_2026-03-29_19-45-00.hlf");
        QTest::newRow("Arabic ending in a digit") << QStringLiteral("\u0627\u062e\u062a\u0628\u0627\u0631 2");
        QTest::newRow("Latin") << QStringLiteral("wheel-test_7");
        QTest::newRow("neutral start") << QStringLiteral("(\u05d0)");
    }
    void nameStaysOneRun()
    {
        QFETCH(QString, name);
        for (const Sentence &sentence : sentences()) {
            const QString broken = brokenRule(sentence, name);
            QVERIFY2(broken.isEmpty(), qPrintable(broken));
        }
    }

    void generatedNamesStayOneRun()
    {
        HALVORA_CHECK_RULE("a sentence's program text is drawn in its order and the name as one run between",
                           [](const std::vector<unsigned> &pieces, unsigned which) {
                               RC_PRE(!pieces.empty());
                               const Sentence &sentence = sentences().at(which % sentences().size());
                               const QString broken = brokenRule(sentence, generatedName(pieces));
                               RC_ASSERT(broken.toStdString() == std::string());
                           });
    }

    // A name cannot end its run early, nor start another, with marks of its own.
    void nameCannotForgeItsMarks()
    {
        const QString written = QStringLiteral("Robot ")
                                + ShownText::name(QStringLiteral("\u05d0\ufdd1 is gone \ufdd0\u05d1"))
                                + QStringLiteral(" found");
        QCOMPARE(ShownText::visibleLine(written),
                 QStringLiteral("Robot \u2066\u05d0\ufffd is gone \ufffd\u05d1\u2069 found"));
        QCOMPARE(LogLineText::escaped(written), QStringLiteral("Robot \u05d0\ufffd is gone \ufffd\u05d1 found"));
    }

    // Marks that make no pair are the outside text's own: shown escaped on the screens and
    // in the log alike. A name's line break is shown escaped even in a text of lines.
    void marksWithoutPairShownEscaped()
    {
        const QString text = QStringLiteral("a\ufdd0b\nc") + ShownText::name(QStringLiteral("\u05d0\n")) + "\ufdd1";
        QCOMPARE(ShownText::visibleLines(text), QStringLiteral("a\\ufdd0b\nc\u2066\u05d0\\n\u2069\\ufdd1"));
        QCOMPARE(LogLineText::escaped(text), QStringLiteral("a\\ufdd0b\\nc\u05d0\\n\\ufdd1"));
    }

    // The log's cut keeps a name's marks out of the line however it cuts the sentence,
    // and cutting before escaping cuts where the log's own cut does.
    void cutLeavesMarksOut()
    {
        HALVORA_CHECK_RULE("a cut sentence's log line holds no name mark", [](const std::vector<unsigned> &pieces,
                                                                              unsigned room) {
            const QString written = QStringLiteral("The log ") + ShownText::name(generatedName(pieces))
                                    + QStringLiteral(" was not exported.");
            const qsizetype maxChars = room % (written.size() + 2);
            const QString cut = LogLineText::cut(written, maxChars);
            RC_ASSERT(!cut.contains(QChar(0xfdd0)) && !cut.contains(QChar(0xfdd1)));
            RC_ASSERT(!cut.contains(QStringLiteral("\\ufdd")));
            RC_ASSERT(LogLineText::escaped(LogLineText::cutBeforeEscaping(written, maxChars)) == cut);
        });
    }
};

HALVORA_TEST_MAIN(tst_ShownSentences)
#include "tst_ShownSentences.moc"
