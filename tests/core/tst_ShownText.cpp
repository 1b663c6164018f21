#include "LogLineText.h"
#include "PropertyCheck.h"
#include "RegisteredTest.h"
#include "ShownText.h"

#include <QTest>

#include <string>
#include <vector>

namespace {

// A text of pieces of several scripts with joiners, format characters that hide or
// turn text, control characters and backslashes among them.
QString generatedText(const std::vector<unsigned> &pieces)
{
    static const QStringList kinds{
        QStringLiteral("a"),      QStringLiteral("\\"),         QStringLiteral("\u200d"), QStringLiteral("\u05de"),
        QStringLiteral("\u0645"), QStringLiteral("\U0001F469"), QStringLiteral("\u200c"), QStringLiteral("\u200d"),
        QStringLiteral("\u202e"), QStringLiteral("\u2067"),     QStringLiteral("\u2069"), QStringLiteral("\ufeff"),
        QStringLiteral("\u2063"), QStringLiteral("\u200b"),     QStringLiteral("\u200f"), QStringLiteral("\U000E0041"),
        QStringLiteral("\n"),     QStringLiteral("\x1b"),
    };
    QString text;
    for (const unsigned piece : pieces)
        text += kinds.at(piece % kinds.size());
    return text;
}

qsizetype joinersIn(const QString &text)
{
    return text.count(QChar(0x200c)) + text.count(QChar(0x200d));
}

} // namespace

// The screens and the log show the same characters escaped, spelled the same way.
class tst_ShownText : public QObject
{
    Q_OBJECT

private slots:
    // Every code point: what the log escapes (control characters, the line and
    // paragraph separators, format characters) the screens escape alike, spelled the
    // same; only a backslash the log alone doubles.
    void showsWhatTheLogShows()
    {
        for (char32_t code = 0; code <= 0x10ffff; ++code) {
            if (QChar::isSurrogate(code))
                continue;
            // Not fromUcs4, which takes a leading U+FEFF for a byte order mark.
            const QChar units[] = {QChar(QChar::highSurrogate(code)), QChar(QChar::lowSurrogate(code))};
            const QString text = QChar::requiresSurrogates(code) ? QString(units, 2) : QString(QChar(char16_t(code)));
            const QString where = QStringLiteral("U+%1").arg(unsigned(code), 4, 16, QLatin1Char('0'));
            QVERIFY2(ShownText::isFormatCharacter(code) || QChar::category(code) != QChar::Other_Format,
                     qPrintable(where));
            const QString visible = ShownText::visible(text);
            if (code == u'\\') {
                QCOMPARE(visible, text);
                continue;
            }
            // The joiners are drawn, as parts of words and emoji; the log, whose line must
            // say exactly which characters came, escapes them too.
            if (code == 0x200c || code == 0x200d) {
                QCOMPARE(visible, text);
                QCOMPARE(LogLineText::escaped(text), ShownText::escape(code));
                continue;
            }
            QVERIFY2(visible == LogLineText::escaped(text), qPrintable(where + ": " + visible));
            QCOMPARE(visible != text, ShownText::isEscaped(code));
            if (visible != text)
                QCOMPARE(visible.size(), ShownText::escapeLength(code));
        }
    }

    void visible_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "model[1.2.3]"
                               << "model[1.2.3]";
        QTest::newRow("right-to-left override") << "\u202Egnp.exe"
                                                << "\\u202egnp.exe";
        QTest::newRow("isolates around a name") << "a\u2066b\u2069c"
                                                << "a\\u2066b\\u2069c";
        QTest::newRow("soft hyphen") << "SIM\u00AD0001"
                                     << "SIM\\u00ad0001";
        // Beyond U+FFFF: the tag characters, the musical and the hieroglyph format
        // controls.
        QTest::newRow("tag characters") << "SIM\U000E0001\U000E0065\U000E006E\U000E007F"
                                        << "SIM\\U000e0001\\U000e0065\\U000e006e\\U000e007f";
        QTest::newRow("musical symbol beams") << "a\U0001D173b\U0001D17A"
                                              << "a\\U0001d173b\\U0001d17a";
        QTest::newRow("hieroglyph format controls") << "\U00013430x\U0001343F"
                                                    << "\\U00013430x\\U0001343f";
        // Control characters as the log shows them: a NUL, a bell and an escape that
        // would vanish or drive a terminal, a line break that would cut a serial.
        QTest::newRow("control characters")
            << QStringLiteral("S\0N\aX\x1b[2J\r\n\t\x7f\u0085") << "S\\x00N\\x07X\\x1b[2J\\r\\n\\t\\x7f\\x85";
        QTest::newRow("line and paragraph separators") << "a\u2028b\u2029"
                                                       << "a\\u2028b\\u2029";
        // A backslash, letters of any script and a pictograph beyond U+FFFF stay as
        // they are; the text of escapes is shown as it is, so showing it again changes
        // nothing.
        QTest::newRow("others stay") << "a\\b\u6F22\u05D0\U0001F600"
                                     << "a\\b\u6F22\u05D0\U0001F600";
        QTest::newRow("escapes stay") << "\\x1b\\n\\u202e"
                                      << "\\x1b\\n\\u202e";
        QTest::newRow("lone surrogate stays")
            << QString(QChar(0xd800)) + "\u202E" << QString(QChar(0xd800)) + "\\u202e";
        QTest::newRow("empty") << ""
                               << "";
        // The joiners are parts of words and of emoji: drawn. What hides or turns text
        // stays escaped: marks, a zero-width space, an invisible separator, a byte
        // order mark.
        QTest::newRow("non-joiner in a Persian word") << "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"
                                                      << "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645";
        QTest::newRow("joiner in an emoji sequence") << "\U0001F469\u200D\U0001F52C"
                                                     << "\U0001F469\u200D\U0001F52C";
        QTest::newRow("joiner in a Devanagari word") << "\u0915\u094D\u200D\u0937"
                                                     << "\u0915\u094D\u200D\u0937";
        QTest::newRow("hiding and turning characters") << "a\u200Bb\u2063c\uFEFFd\u200Fe\u061Cf\u2060g"
                                                       << "a\\u200bb\\u2063c\\ufeffd\\u200fe\\u061cf\\u2060g";
    }
    void visible()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(ShownText::visible(text), shown);
        QCOMPARE(ShownText::visible(shown), shown);
    }

    // Over generated texts: the screens draw every joiner and no character that hides
    // or turns text, nor a control character; the log line holds neither kind.
    void joinersDrawnWhatHidesEscaped()
    {
        HALVORA_CHECK_RULE("the screens draw the joiners and escape what hides or turns text",
                           [](const std::vector<unsigned> &pieces) {
                               const QString text = generatedText(pieces);
                               const QString shown = ShownText::visible(text);
                               RC_ASSERT(joinersIn(shown) == joinersIn(text));
                               const QString logged = LogLineText::escaped(text);
                               RC_ASSERT(joinersIn(logged) == 0);
                               for (const QString &line : {shown, logged}) {
                                   for (const char32_t c : line.toUcs4()) {
                                       RC_ASSERT(!ShownText::isEscaped(c));
                                       RC_ASSERT(line == shown || !ShownText::isFormatCharacter(c));
                                   }
                               }
                           });
    }

    // Qt lays a line out right to left when its first strong letter, outside isolates,
    // is one (QString::isRightToLeft): a name that starts with Hebrew or Arabic would
    // turn the line around and be cut at its start. Shown as an isolated run, and the
    // program's text as left to right, each line reads left to right; the letters stay.
    void linesReadLeftToRight_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("Hebrew name") << QStringLiteral("\u05de\u05d1\u05d7\u05df_\u05d2\u05dc\u05d2\u05dc[9].log");
        QTest::newRow("Persian name with a non-joiner")
            << QStringLiteral("\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645 1.hapbf");
        QTest::newRow("Arabic sentence start")
            << QStringLiteral("\u0627\u062e\u062a\u0628\u0627\u0631 could not be read.");
        QTest::newRow("lines") << QStringLiteral("Closing abandons:\n\u05de\u05d1\u05d7\u05df.fwb\n\u2022 \u05d0 2");
        QTest::newRow("Latin") << QStringLiteral("hlf.19-45-00_wheel[9]");
    }
    void linesReadLeftToRight()
    {
        QFETCH(QString, text);
        const auto withoutIsolates = [](QString shown) {
            shown.removeIf([](QChar c) { return ShownText::isLayoutIsolate(c.unicode()); });
            return shown;
        };
        const QString name = ShownText::isolated(ShownText::visible(text));
        QVERIFY2(!name.isRightToLeft(), qPrintable(name));
        QCOMPARE(withoutIsolates(name), ShownText::visible(text));
        const QString lines = ShownText::leftToRight(ShownText::visibleLines(text));
        for (const QString &line : lines.split(u'\n'))
            QVERIFY2(!line.isRightToLeft(), qPrintable(line));
        QCOMPARE(withoutIsolates(lines), ShownText::visibleLines(text));
        // A text without right-to-left letters stays as it is.
        if (!ShownText::hasRightToLeft(text))
            QCOMPARE(name, text);
    }

    void generatedLinesReadLeftToRight()
    {
        HALVORA_CHECK_RULE("every shown name and line of the program reads left to right",
                           [](const std::vector<unsigned> &pieces) {
                               const QString text = generatedText(pieces);
                               RC_ASSERT(!ShownText::isolated(ShownText::visible(text)).isRightToLeft());
                               const QString lines = ShownText::leftToRight(ShownText::visibleLines(text));
                               for (const QString &line : lines.split(u'\n'))
                                   RC_ASSERT(!line.isRightToLeft());
                           });
    }

    // A text of lines the program wrote keeps its line breaks; everything else in it
    // is shown as in one value.
    void visibleLinesKeepsLineBreaks()
    {
        QCOMPARE(ShownText::visibleLines("Closing now abandons:\n\u2022 upload to S\x1b]0;X\a\u202e1"),
                 "Closing now abandons:\n\u2022 upload to S\\x1b]0;X\\x07\\u202e1");
        QCOMPARE(ShownText::visibleLines("a\r\nb\tc"), "a\\r\nb\\tc");
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_ShownText)
#include "tst_ShownText.moc"
