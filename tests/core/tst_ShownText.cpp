#include "LogLineText.h"
#include "RegisteredTest.h"
#include "ShownText.h"

#include <QTest>

// The screens and the log show the same characters escaped, spelled the same way.
class tst_ShownText : public QObject
{
    Q_OBJECT

private slots:
    // Every code point: the format characters are escaped, on screen as in the log,
    // and nothing else is.
    void showsWhatTheLogShowsOfFormatCharacters()
    {
        for (char32_t code = 0; code <= 0x10ffff; ++code) {
            if (QChar::isSurrogate(code))
                continue;
            // Not fromUcs4, which takes a leading U+FEFF for a byte order mark.
            const QChar units[] = {QChar(QChar::highSurrogate(code)), QChar(QChar::lowSurrogate(code))};
            const QString text = QChar::requiresSurrogates(code) ? QString(units, 2) : QString(QChar(char16_t(code)));
            const QString visible = ShownText::visible(text);
            const QString logged = LogLineText::escaped(text);
            const QString where = QStringLiteral("U+%1").arg(unsigned(code), 4, 16, QLatin1Char('0'));
            const bool format = QChar::category(code) == QChar::Other_Format;
            QVERIFY2(ShownText::isFormatCharacter(code) || !format, qPrintable(where));
            if (visible == text) {
                QVERIFY2(!ShownText::isFormatCharacter(code), qPrintable(where));
                // Not a format character: the log escapes it only as a control
                // character, a backslash or a line or paragraph separator.
                QVERIFY2(logged == text || code < 0x20 || (code >= 0x7f && code <= 0x9f) || code == u'\\'
                             || code == 0x2028 || code == 0x2029,
                         qPrintable(where));
                continue;
            }
            QVERIFY2(ShownText::isFormatCharacter(code), qPrintable(where));
            QCOMPARE(visible, logged);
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
        // Only format characters: a backslash, a line break, letters of any script and
        // a pictograph beyond U+FFFF stay as they are, and so does a lone surrogate.
        QTest::newRow("others stay") << "a\\b\n\u6F22\u05D0\U0001F600"
                                     << "a\\b\n\u6F22\u05D0\U0001F600";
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
        QCOMPARE(ShownText::hasFormatCharacter(text), text != shown);
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_ShownText)
#include "tst_ShownText.moc"
