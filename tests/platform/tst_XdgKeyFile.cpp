/*
 * Tests the key-file and Exec helpers of the xdg namespace. keyFileValue reads one key of one
 * group from text. withKeyFileValue returns the text with one key set and the other lines kept.
 * execArgument quotes one argument for an Exec line, and splitExec splits such a line back into
 * arguments. The Exec round trip chains all four (quote, store, read back, split) and expects the
 * original argument back, so the escaping of the key-file layer and of the Exec layer are checked
 * against each other.
 */
#include "RegisteredTest.h"
#include "XdgKeyFile.h"

#include <QTest>

// Reading and editing the key files that other programs share with us, and the
// quoting of desktop-entry Exec lines.
class tst_XdgKeyFile : public QObject
{
    Q_OBJECT

private slots:
    void values_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("key");
        // values compares isValid with has_value, so a row holding QVariant() expects nullopt, not
        // an empty string.
        QTest::addColumn<QVariant>("value"); // invalid: no value
        // One text serves several rows: a commented line, a CRLF ending, blanks around '=' and the
        // same key twice in one group. In that case the first occurrence must win over
        // later.desktop.
        const QString list = QStringLiteral("[Added Associations]\nx-scheme-handler/halvora=other.desktop\n\n"
                                            "[Default Applications]\n# x-scheme-handler/halvora=commented.desktop\n"
                                            "text/plain=editor.desktop\r\n"
                                            "x-scheme-handler/halvora = first.desktop;second.desktop;\n"
                                            "x-scheme-handler/halvora=later.desktop\n");
        const QString group = QStringLiteral("Default Applications");
        QTest::newRow("the first in its own group, blanks around = ignored")
            << list << group << "x-scheme-handler/halvora" << QVariant("first.desktop;second.desktop;");
        QTest::newRow("a line ending in CR") << list << group << "text/plain" << QVariant("editor.desktop");
        // The key exists only in groups with other names, so a group must match by its exact name
        // to be searched.
        QTest::newRow("only in another group") << list << "Removed Associations"
                                               << "x-scheme-handler/halvora" << QVariant();
        QTest::newRow("missing key") << list << group << "x-scheme-handler/http" << QVariant();
        QTest::newRow("escapes undone") << "[Desktop Entry]\nExec=\\s\"/a b\\\\c\" --x\\t%u\\n\\q\n"
                                        << "Desktop Entry"
                                        << "Exec" << QVariant(" \"/a b\\c\" --x\t%u\n\\q");
        // Name[de] is its own key, so asking for Name finds nothing and does not fall back to the
        // localized one.
        QTest::newRow("a key of another locale is another key") << "[Desktop Entry]\nName[de]=Halvora\n"
                                                                << "Desktop Entry"
                                                                << "Name" << QVariant();
        // A null text has no groups, so every lookup must give nullopt without failing.
        QTest::newRow("empty file") << QString() << group << "x" << QVariant();
    }
    void values()
    {
        QFETCH(QString, text);
        QFETCH(QString, group);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        // When has_value and isValid agree but are false, the string comparison is skipped.
        const auto read = xdg::keyFileValue(text, group, key);
        QCOMPARE(read.has_value(), value.isValid());
        if (read)
            QCOMPARE(*read, value.toString());
    }

    void settingAValueKeepsEverythingElse_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        const QString line = QStringLiteral("x-scheme-handler/halvora=halvora-lab.desktop");
        // With no text at all, the group is created and the key goes under it, each line ending in
        // a newline.
        QTest::newRow("no file") << QString() << "[Default Applications]\n" + line + "\n";
        // The last line gets the newline it lacked, and a blank line separates the new group from
        // the one before it.
        QTest::newRow("other groups only, no final newline")
            << "[Added Associations]\ntext/plain=a.desktop"
            << "[Added Associations]\ntext/plain=a.desktop\n\n[Default Applications]\n" + line + "\n";
        // The old value is replaced on its own line, so the comment above the group and the key
        // after it stay where they were.
        QTest::newRow("replaced where it stands")
            << "# mine\n[Default Applications]\nx-scheme-handler/halvora=other.desktop;\ntext/plain=a.desktop\n"
            << "# mine\n[Default Applications]\n" + line + "\ntext/plain=a.desktop\n";
        // The new line goes after the group's last key and before the two blank lines that part it
        // from the next group, so the spacing is kept.
        QTest::newRow("added at the end of its group, before the blank lines")
            << "[Default Applications]\ntext/plain=a.desktop\n\n\n[Added Associations]\ntext/plain=a.desktop\n"
            << "[Default Applications]\ntext/plain=a.desktop\n" + line
                   + "\n\n\n[Added Associations]\ntext/plain=a.desktop\n";
        // A '#' line is a comment even when it reads like the key, so the key is appended after it
        // and the comment stays.
        QTest::newRow("a commented line is not the key")
            << "[Default Applications]\n#x-scheme-handler/halvora=old.desktop\n"
            << "[Default Applications]\n#x-scheme-handler/halvora=old.desktop\n" + line + "\n";
    }
    void settingAValueKeepsEverythingElse()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        const QString written = xdg::withKeyFileValue(before, QStringLiteral("Default Applications"),
                                                      QStringLiteral("x-scheme-handler/halvora"),
                                                      QStringLiteral("halvora-lab.desktop"));
        QCOMPARE(written, after);
    }

    void execArguments_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain path, left unquoted for simple readers") << "/opt/halvora/bin/halvora-lab"
                                                                      << "/opt/halvora/bin/halvora-lab";
        QTest::newRow("blank") << "/home/a b/halvora-lab"
                               << "\"/home/a b/halvora-lab\"";
        // Inside double quotes the double quote, dollar, backtick and backslash each get one
        // backslash before them, e.g. "q" becomes \"q\". Quoting is needed because these
        // characters are present.
        QTest::newRow("characters escaped inside quotes") << "/x/\"q\"$HOME`id`\\y"
                                                          << "\"/x/\\\"q\\\"\\$HOME\\`id\\`\\\\y\"";
        // These reserved characters only force quotes; inside the quotes they are written as they
        // are.
        QTest::newRow("other reserved characters") << "/x/it's;(1)&>"
                                                   << "\"/x/it's;(1)&>\"";
        // % starts a field code such as %u, so a literal % is doubled, and no quotes are needed.
        // On the way back splitExec turns %% into one %.
        QTest::newRow("percent doubled") << "/x/100%u"
                                         << "/x/100%%u";
        // An empty argument is written as "" so that it still counts as an argument.
        QTest::newRow("empty") << ""
                               << "\"\"";
        // The newline is only quoted here. The round trip below shows it still reads back as one
        // argument once the key file has stored it.
        QTest::newRow("newline") << "/x/a\nb"
                                 << "\"/x/a\nb\"";
    }
    void execArguments()
    {
        QFETCH(QString, argument);
        QFETCH(QString, written);
        QCOMPARE(xdg::execArgument(argument), written);
        // Back through the key file and the Exec quoting, as a reader of the entry sees it.
        const QString file = xdg::withKeyFileValue({}, QStringLiteral("Desktop Entry"), QStringLiteral("Exec"),
                                                   written + QStringLiteral(" --uri %u"));
        const auto exec = xdg::keyFileValue(file, QStringLiteral("Desktop Entry"), QStringLiteral("Exec"));
        QVERIFY(exec);
        QCOMPARE(xdg::splitExec(*exec), (QStringList{argument, "--uri", "%u"}));
    }

    void execLinesOfOthers_data()
    {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QStringList>("arguments");
        // Runs of blanks and tabs, leading and trailing too, separate arguments and produce no
        // empty ones.
        QTest::newRow("blanks and tabs") << "  firefox \t %u  " << QStringList{"firefox", "%u"};
        QTest::newRow("quoted with a blank")
            << "\"/opt/my app/run\" --new %U" << QStringList{"/opt/my app/run", "--new", "%U"};
        // Inside quotes, a backslash before a character that needs no escape stays in the
        // argument.
        QTest::newRow("unknown escape inside quotes kept") << "\"a\\b\"" << QStringList{"a\\b"};
        // An empty line gives an empty list, which is a value and not nullopt.
        QTest::newRow("empty") << "" << QStringList{};
    }
    void execLinesOfOthers()
    {
        QFETCH(QString, exec);
        QFETCH(QStringList, arguments);
        QCOMPARE(xdg::splitExec(exec), arguments);
    }

    void unbalancedQuote()
    {
        // An opened quote that never closes makes the whole line invalid, giving nullopt rather
        // than a partial list. In the second line the last quote is escaped, so it does not close
        // the first.
        QCOMPARE(xdg::splitExec(QStringLiteral("\"/opt/app --uri %u")), std::nullopt);
        QCOMPARE(xdg::splitExec(QStringLiteral("\"/opt/app\\\"")), std::nullopt);
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_XdgKeyFile)
#include "tst_XdgKeyFile.moc"
