#include "LogLineText.h"
#include "RegisteredTest.h"
#include "ShownText.h"

#include <QTest>

// The screens and the log show the same characters escaped, spelled the same way.
class tst_ShownText : public QObject
{
    Q_OBJECT

private slots:
    void showsWhatTheLogShowsOfFormatCharacters()
    {
        int shown = 0;
        for (char32_t code = 0; code <= 0xffff; ++code) {
            const char16_t c = char16_t(code);
            if (QChar::isSurrogate(c))
                continue;
            const QString text(QChar{c});
            const QString visible = ShownText::visible(text);
            const QString logged = LogLineText::escaped(text);
            if (visible == text) {
                // Not a format character: the log escapes it only as a control
                // character, a backslash or a line or paragraph separator.
                QVERIFY2(logged == text || c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == u'\\' || c == 0x2028
                             || c == 0x2029,
                         qPrintable(QStringLiteral("U+%1").arg(unsigned(c), 4, 16, QLatin1Char('0'))));
                continue;
            }
            ++shown;
            QVERIFY(ShownText::isFormatCharacter(c));
            QCOMPARE(visible, logged);
        }
        QCOMPARE(shown, 22);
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
        // Only format characters: a backslash, a line break and letters of any script
        // stay as they are.
        QTest::newRow("others stay") << "a\\b\n\u6F22\u05D0"
                                     << "a\\b\n\u6F22\u05D0";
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
