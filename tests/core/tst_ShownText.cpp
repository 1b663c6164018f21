#include "LogLineText.h"
#include "RegisteredTest.h"
#include "ShownText.h"

#include <QTest>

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
    }
    void visible()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(ShownText::visible(text), shown);
        QCOMPARE(ShownText::visible(shown), shown);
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
