/*
 * Checks that a search pattern built from typed text finds names whatever their case, accents or
 * Unicode composition, both through SearchPattern::matches and through a SearchFilterProxyModel
 * over a QStringListModel. Table rows pair one typed text with one name and the expected result;
 * the rows show "*" and "?" acting as wildcards while a bracket is matched as itself. The property
 * rule builds random names from fixed pieces and requires each typed form to find the name in
 * every normalization.
 */
#include "PropertyCheck.h"
#include "RegisteredTest.h"
#include "SearchFilterProxyModel.h"
#include "SearchPattern.h"

#include <QStringListModel>
#include <QTest>

#include <vector>

namespace {

// Names built of letters with and without accents, composed or not.
QString generatedName(const std::vector<unsigned> &pieces)
{
    // The pieces mix composed and decomposed forms of the same letters, stacked marks, a Hebrew
    // letter and characters that carry meaning in patterns, so random names meet each case.
    static const QStringList kinds{
        QStringLiteral("e"),      QStringLiteral("\u00e9"), QStringLiteral("e\u0301"),
        QStringLiteral("C"),      QStringLiteral("\u00c7"), QStringLiteral("C\u0327"),
        QStringLiteral("_"),      QStringLiteral("\u05de"), QStringLiteral("o\u0308\u0301"),
        QStringLiteral("\u1e4d"), QStringLiteral("["),      QStringLiteral("."),
    };
    QString name;
    for (const unsigned piece : pieces)
        name += kinds.at(piece % kinds.size());
    return name;
}

QString withoutMarks(const QString &text)
{
    QString out;
    // Decomposing first splits composed letters into a base and combining marks, so dropping
    // non-spacing marks turns U+00E9 into "e"; without it composed accents would survive.
    for (const QChar c : text.normalized(QString::NormalizationForm_D)) {
        if (c.category() != QChar::Mark_NonSpacing)
            out += c;
    }
    return out;
}

} // namespace

// What a search field finds: any case, any accents, composed or decomposed.
class tst_SearchPattern : public QObject
{
    Q_OBJECT

private slots:
    void finds_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("found");
        QTest::newRow("without the accent") << "cafe" << QStringLiteral("log_caf\u00e9.txt") << true;
        QTest::newRow("composed finds decomposed")
            << QStringLiteral("caf\u00e9") << QStringLiteral("cafe\u0301") << true;
        QTest::newRow("decomposed finds composed")
            << QStringLiteral("cafe\u0301") << QStringLiteral("caf\u00e9") << true;
        QTest::newRow("any case") << QStringLiteral("CAF\u00c9") << QStringLiteral("caf\u00e9") << true;
        QTest::newRow("one character for an accented one") << "c?fe" << QStringLiteral("c\u00e0fe") << true;
        QTest::newRow("wildcards") << "wheel*[9]" << QStringLiteral("wheel_\u05de\u05d1\u05d7\u05df[9]") << true;
        QTest::newRow("another letter") << "cafe"
                                        << "cafa" << false;
        QTest::newRow("a bracket is itself") << "[9]"
                                             << "9" << false;
    }
    void finds()
    {
        QFETCH(QString, typed);
        QFETCH(QString, name);
        QFETCH(bool, found);
        QCOMPARE(SearchPattern::matches(SearchPattern::expression(typed), name), found);

        // A list filtered by it.
        QStringListModel names({QStringLiteral("other"), name});
        SearchFilterProxyModel filtered;
        filtered.setSourceModel(&names);
        // None of the typed texts in the table matches "other", so exactly one row passes the
        // filter when the name is found and none otherwise.
        filtered.setFilterRegularExpression(SearchPattern::expression(typed));
        QCOMPARE(filtered.rowCount(), found ? 1 : 0);
    }

    void formsFindEachOther()
    {
        HALVORA_CHECK_RULE(
            "a name is found by its composed, decomposed and unaccented forms",
            [](const std::vector<unsigned> &pieces) {
                const QString name = generatedName(pieces);
                // Typing the upper-case form checks case-insensitivity alongside the composed,
                // decomposed and unaccented forms.
                for (const QString &typed :
                     {name.normalized(QString::NormalizationForm_C), name.normalized(QString::NormalizationForm_D),
                      withoutMarks(name), name.toUpper()}) {
                    const QRegularExpression expression = SearchPattern::expression(typed);
                    RC_ASSERT(SearchPattern::matches(expression, name));
                    RC_ASSERT(SearchPattern::matches(expression, name.normalized(QString::NormalizationForm_C)));
                    RC_ASSERT(SearchPattern::matches(expression, name.normalized(QString::NormalizationForm_D)));
                }
            });
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_SearchPattern)
#include "tst_SearchPattern.moc"
