#include "DeviceSettings.h"
#include "HwSettingsGUI.h"
#include "PropertyCheck.h"
#include "RegisteredTest.h"
#include "TestBytes.h"

#include <QLocale>
#include <QPointer>
#include <QScopeGuard>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

namespace {

// Each integer type of a row, with the numbers it holds.
struct IntegerType
{
    HwSetting::Type type;
    const char *name;
    qint64 min;
    qint64 max;
    qsizetype size;
};
const std::vector<IntegerType> IntegerTypes{
    {HwSetting::Int8, "int8", -128, 127, 1},
    {HwSetting::Uint8, "uint8", 0, 255, 1},
    {HwSetting::Int16, "int16", -32768, 32767, 2},
    {HwSetting::Uint16, "uint16", 0, 65535, 2},
    {HwSetting::Int32, "int32", -2147483648LL, 2147483647LL, 4},
    {HwSetting::Uint32, "uint32", 0, 4294967295LL, 4},
};

// Locales that write numbers each their own way: group marks of ".", "," and spaces,
// signs and digits of other scripts, right-to-left marks, Indian grouping.
const QStringList IntegerLocales{
    QStringLiteral("C"),     QStringLiteral("en_US"), QStringLiteral("de_DE"), QStringLiteral("fr_FR"),
    QStringLiteral("tr_TR"), QStringLiteral("fa_IR"), QStringLiteral("ar_EG"), QStringLiteral("en_IN"),
    QStringLiteral("de_CH"), QStringLiteral("bn_BD"), QStringLiteral("ru_RU"),
};

// The field's bytes holding value, as this little-endian machine stores it.
QByteArray littleEndian(qint64 value, qsizetype size)
{
    QByteArray bytes(size, 0);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((quint64(value) >> (8 * i)) & 0xff);
    return bytes;
}

// A record with a field between two guard areas: whatever a row writes must stay
// inside the field.
struct GuardedField
{
    static constexpr qsizetype Guard = 16;

    explicit GuardedField(qsizetype fieldSize, QByteArrayView initial = {})
        : bytes(pattern(Guard + fieldSize + Guard, 3))
        , size(fieldSize)
    {
        std::memset(field(), 0, size_t(size));
        if (!initial.isEmpty())
            std::memcpy(field(), initial.data(), size_t(initial.size()));
    }
    char *field() { return bytes.data() + Guard; }
    QByteArray fieldBytes() const { return bytes.mid(Guard, size); }
    bool guardsIntact() const
    {
        const QByteArray original = pattern(Guard + size + Guard, 3);
        return bytes.left(Guard) == original.left(Guard) && bytes.right(Guard) == original.right(Guard);
    }

    QByteArray bytes;
    qsizetype size;
};

// An editor that only records what its tab asks of it, and how its rows stood then.
class RecordingEditor : public DeviceSettings
{
public:
    RecordingEditor(QObject *parent, HwSettingsGUI *gui)
        : DeviceSettings(parent, nullptr, gui)
    {
        connect(gui, &HwSettingsGUI::Apply, this, &RecordingEditor::applySettings, Qt::QueuedConnection);
        connect(gui, &HwSettingsGUI::Refresh, this, &RecordingEditor::refresh, Qt::QueuedConnection);
    }
    void applySettings(int tabRef) override { applied << tabRef << (watched ? watched->getFieldState() : -1); }
    void refresh(int tabRef) override { refreshed << tabRef << (watched ? watched->getFieldState() : -1); }
    void querySettings(int) override {}

    QPointer<HwSetting> watched;
    QList<int> applied;
    QList<int> refreshed;
};

} // namespace

// The rows, tabs and container of the hardware settings: how an edit is stored in its
// field and judged, how states and their signals move, and how tabs are built, applied
// and emptied.
class tst_HwSettingsModel : public QObject
{
    Q_OBJECT

    HwSettingsGUI m_gui{nullptr};

    HwSettingsTab *freshTab() { return m_gui.getTab(m_gui.addTab(QStringLiteral("Rows"))); }

private slots:
    void cleanup() { m_gui.deleteAllTabs(); }

    void ipAddressTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("empty") << "" << true << hex("00000000");
        QTest::newRow("zero address") << "0.0.0.0" << true << hex("00000000");
        QTest::newRow("private") << "192.168.1.10" << true << hex("c0a8010a");
        QTest::newRow("broadcast part") << "10.0.0.255" << true << hex("0a0000ff");
        QTest::newRow("three parts") << "1.2.3" << false << hex("00000000");
        QTest::newRow("five parts") << "1.2.3.4.5" << false << hex("00000000");
        QTest::newRow("over 255") << "1.2.3.256" << false << hex("00000000");
        QTest::newRow("negative") << "1.2.3.-1" << false << hex("00000000");
        QTest::newRow("zero written twice") << "1.2.3.00" << false << hex("00000000");
        QTest::newRow("empty part") << "1..2.3" << false << hex("00000000");
        QTest::newRow("not numbers") << "a.b.c.d" << false << hex("00000000");
        QTest::newRow("blank part") << "1.2.3. " << false << hex("00000000");
        QTest::newRow("an exponent") << "1e3.1.1.1" << false << hex("00000000");
        QTest::newRow("a letter after") << "192.168.1.2a" << false << hex("00000000");
        QTest::newRow("a sign") << "+1.2.3.4" << false << hex("00000000");
        QTest::newRow("a space inside") << "1. 2.3.4" << false << hex("00000000");
        QTest::newRow("spaces around") << " 192.168.1.2 " << true << hex("c0a80102");
        QTest::newRow("Persian digits") << QStringLiteral("\u06f1\u06f9\u06f2.\u06f1\u06f6\u06f8.\u06f1.\u06f2") << true
                                        << hex("c0a80102");
    }
    // What a typed address leaves in its 4 bytes, and whether the row accepts it.
    void ipAddressTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(QByteArray, stored);
        GuardedField record(4, hex("7f000001"));
        HwSetting *row = freshTab()->addIpAddressSetting("Static IP", reinterpret_cast<uint8_t *>(record.field()),
                                                         nullptr, nullptr);
        QCOMPARE(row->getStringValue(), QString("127.0.0.1"));
        QCOMPARE(row->isValueValid(text), valid);

        row->editingTextChanged(text);
        QCOMPARE(record.fieldBytes(), stored);
        QVERIFY(record.guardsIntact());
        QCOMPARE(row->getStringValue(), text); // shown as typed
        QCOMPARE(row->getFieldState(), valid ? HwSetting::Changed : HwSetting::Error);
        // The screen says why, beside the row.
        QCOMPARE(row->errorText(), valid ? QString() : QString("Not an address such as 192.168.1.20"));
    }

    // An address field holding 0 shows nothing, not "0.0.0.0".
    void unsetAddressShowsEmpty()
    {
        GuardedField record(4);
        HwSetting *row = freshTab()->addIpAddressSetting("Gateway", reinterpret_cast<uint8_t *>(record.field()),
                                                         nullptr, nullptr);
        QCOMPARE(row->getStringValue(), QString());
        row->editingTextChanged("");
        QCOMPARE(row->getFieldState(), HwSetting::Unchanged);
    }

    void textBounds_data()
    {
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("text");
        QTest::addColumn<HwSetting::FieldState>("state");
        QTest::addColumn<QByteArray>("stored");                 // the field's bytes up to its end
        const QString e = QString::fromUtf8("\xC3\xA9");        // two bytes in UTF-8
        const QString euro = QString::fromUtf8("\xE2\x82\xAC"); // three bytes
        QTest::newRow("31 of 32") << 32 << QString(31, 'a') << HwSetting::Changed
                                  << zeroFilled(QByteArray(31, 'a'), 32);
        QTest::newRow("32 of 32 fills the buffer without a NUL")
            << 32 << QString(32, 'a') << HwSetting::Changed << QByteArray(32, 'a');
        QTest::newRow("33 of 32") << 32 << QString(33, 'b') << HwSetting::Error << QByteArray(32, 'b');
        QTest::newRow("63 of 64") << 64 << QString(63, 'c') << HwSetting::Changed
                                  << zeroFilled(QByteArray(63, 'c'), 64);
        QTest::newRow("64 of 64") << 64 << QString(64, 'c') << HwSetting::Changed << QByteArray(64, 'c');
        QTest::newRow("65 of 64") << 64 << QString(65, 'c') << HwSetting::Error << QByteArray(64, 'c');
        QTest::newRow("16 two-byte characters are 32 bytes")
            << 32 << e.repeated(16) << HwSetting::Changed << e.repeated(16).toUtf8();
        QTest::newRow("17 two-byte characters are 34 bytes")
            << 32 << e.repeated(17) << HwSetting::Error << e.repeated(16).toUtf8();
        QTest::newRow("ten euro signs are 30 bytes")
            << 32 << euro.repeated(10) << HwSetting::Changed << zeroFilled(euro.repeated(10).toUtf8(), 32);
        QTest::newRow("eleven euro signs are 33 bytes, stored no further than a whole character")
            << 32 << euro.repeated(11) << HwSetting::Error << zeroFilled(euro.repeated(10).toUtf8(), 32);
        QTest::newRow("non-ASCII") << 32 << QString::fromUtf8("Z\xC3\xBCrich \xCE\xA9") << HwSetting::Changed
                                   << zeroFilled("Z\xC3\xBCrich \xCE\xA9", 32);
        QTest::newRow("empty clears the old text") << 32 << QString() << HwSetting::Changed << QByteArray(32, '\0');
    }
    // A text never leaves its buffer and leaves no tail of the text that stood there
    // before; the row takes as many bytes as the buffer holds, NUL-ended only when
    // shorter, and refuses a longer text with its length in bytes.
    void textBounds()
    {
        QFETCH(int, maxLength);
        QFETCH(QString, text);
        QFETCH(HwSetting::FieldState, state);
        QFETCH(QByteArray, stored);
        GuardedField record(maxLength, QByteArray(maxLength - 1, 'q'));
        HwSetting *row = freshTab()->addStringSetting("SSID", record.field(), maxLength, false, nullptr, nullptr);
        QCOMPARE(row->getStringValue(), QString(maxLength - 1, 'q'));

        row->editingTextChanged(text);
        QCOMPARE(record.fieldBytes(), stored);
        QVERIFY(record.guardsIntact());
        QCOMPARE(row->getFieldState(), state);
        // What the field holds now, up to its first NUL or its end.
        QCOMPARE(row->getStringValue(),
                 QString::fromUtf8(stored.constData(), qstrnlen(stored.constData(), stored.size())));
        QCOMPARE(row->errorText(),
                 state == HwSetting::Error
                     ? QStringLiteral("At most %1 bytes; this text has %2").arg(maxLength).arg(text.toUtf8().size())
                     : QString());
    }

    // A buffer the board filled to its end shows its bytes and no more.
    void bufferWithoutNulStopsAtItsEnd()
    {
        GuardedField record(8, "ABCDEFGH");
        HwSetting *row = freshTab()->addStringSetting("Name", record.field(), 8, false, nullptr, nullptr);
        QCOMPARE(row->getStringValue(), QString("ABCDEFGH"));
    }

    void passwordLength_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("7 characters") << "Password"
                                      << "1234567" << false;
        QTest::newRow("empty") << "Password"
                               << "" << false;
        QTest::newRow("8 characters") << "Password"
                                      << "12345678" << true;
        QTest::newRow("63 characters") << "Password" << QString(63, 'p') << true;
        QTest::newRow("8 non-ASCII characters") << "Password" << QString::fromUtf8("\xC3\xA9").repeated(8) << true;
        QTest::newRow("another name, empty") << "SSID"
                                             << "" << true;
        QTest::newRow("another name, short") << "SSID"
                                             << "ab" << true;
    }
    void passwordLength()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(bool, valid);
        GuardedField record(64);
        HwSetting *row = freshTab()->addStringSetting(name, record.field(), 64, true, nullptr, nullptr);
        QCOMPARE(row->isValueValid(text), valid);
        QCOMPARE(row->refusal(text), valid ? QString() : QString("At least 8 characters"));
    }

    // Changed and back announces the pending state twice; a further valid edit while
    // changed announces nothing.
    void pendingStateSignals()
    {
        GuardedField record(32, "abc");
        HwSettingsTab *tab = freshTab();
        HwSetting *row = tab->addStringSetting("SSID", record.field(), 32, false, nullptr, nullptr);
        QSignalSpy pending(row, &HwSetting::ValuePendingChanged);
        QSignalSpy states(row, &HwSetting::FieldStateChanged);
        QSignalSpy tabPending(tab, &HwSettingsTab::PendingStateChanged);

        row->editingTextChanged("abcd");
        QCOMPARE(row->getFieldState(), HwSetting::Changed);
        QVERIFY(tab->property("pendingChanges").toBool());
        row->editingTextChanged("abcde");
        QCOMPARE(pending.count(), 1);
        row->editingTextChanged("abc");
        QCOMPARE(row->getFieldState(), HwSetting::Unchanged);
        QCOMPARE(pending.count(), 2);
        QCOMPARE(states.count(), 2);
        QCOMPARE(tabPending.count(), 2);
        QVERIFY(!tab->property("pendingChanges").toBool());
        QCOMPARE(record.fieldBytes(), zeroFilled("abc", 32));

        // Changed to refused and back: the error state shows on the tab.
        row->editingTextChanged(QString(40, 'x'));
        QCOMPARE(row->getFieldState(), HwSetting::Error);
        QVERIFY(tab->property("valueErrorState").toBool());
        QCOMPARE(pending.count(), 2);
    }

    // A switch toggled away and back is unchanged, with its byte as it was.
    void switchAwayAndBack()
    {
        GuardedField record(1, hex("01"));
        HwSetting *row = freshTab()->addBoolSetting("Hidden SSID", reinterpret_cast<uint8_t *>(record.field()), nullptr,
                                                    nullptr);
        QVERIFY(row->boolPosition());
        QSignalSpy pending(row, &HwSetting::ValuePendingChanged);
        row->boolValueUpdated(false);
        QCOMPARE(row->getFieldState(), HwSetting::Changed);
        QCOMPARE(record.fieldBytes(), hex("00"));
        row->boolValueUpdated(false); // the same position again
        QCOMPARE(pending.count(), 1);
        row->boolValueUpdated(true);
        QCOMPARE(row->getFieldState(), HwSetting::Unchanged);
        QCOMPARE(record.fieldBytes(), hex("01"));
        QCOMPARE(pending.count(), 2);
        QVERIFY(record.guardsIntact());
    }

    void numbers_data()
    {
        QTest::addColumn<HwSetting::Type>("type");
        QTest::addColumn<double>("minValue");
        QTest::addColumn<double>("maxValue");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("error");
        const QString none;
        const QString notWhole = QStringLiteral("Not a whole number such as 12");
        QTest::newRow("int8 in range") << HwSetting::Int8 << -10.0 << 10.0 << "-7" << hex("f9") << "-7" << none;
        QTest::newRow("int8 out of range") << HwSetting::Int8 << -10.0 << 10.0 << "11" << hex("0b") << "11"
                                           << "Must be from -10 to 10";
        // The row's range goes no further than what its type holds.
        QTest::newRow("uint8 beyond its width") << HwSetting::Uint8 << 0.0 << 1000.0 << "300" << hex("00") << "0"
                                                << "Must be from 0 to 255";
        QTest::newRow("int16") << HwSetting::Int16 << -1000.0 << 1000.0 << "-2" << hex("feff") << "-2" << none;
        QTest::newRow("uint16") << HwSetting::Uint16 << 0.0 << 65535.0 << "40000" << hex("409c") << "40000" << none;
        QTest::newRow("int32 not a number")
            << HwSetting::Int32 << -5.0 << 5.0 << "x" << hex("00000000") << "0" << notWhole;
        QTest::newRow("int32 empty") << HwSetting::Int32 << -5.0 << 5.0 << "" << hex("00000000") << "0" << notWhole;
        QTest::newRow("int32 a fraction")
            << HwSetting::Int32 << -5.0 << 5.0 << "2.5" << hex("00000000") << "0" << notWhole;
        QTest::newRow("int32 a whole number with an exponent")
            << HwSetting::Int32 << -5000.0 << 5000.0 << "1e3" << hex("e8030000") << "1000" << none;
        QTest::newRow("int32 a whole number with a point")
            << HwSetting::Int32 << -5.0 << 5.0 << "3.0" << hex("03000000") << "3" << none;
        QTest::newRow("int32 spaces around")
            << HwSetting::Int32 << -5.0 << 5.0 << " 4 " << hex("04000000") << "4" << none;
        QTest::newRow("uint32 high") << HwSetting::Uint32 << 0.0 << 4294967295.0 << "4000000000" << hex("0028 6bee")
                                     << "4000000000" << none;
        QTest::newRow("uint32 negative") << HwSetting::Uint32 << 0.0 << 4294967295.0 << "-1" << hex("00000000") << "0"
                                         << "Must be from 0 to 4294967295";
        QTest::newRow("float") << HwSetting::Float << 0.0 << 10.0 << "2.5" << hex("00002040") << "2.5" << none;
        QTest::newRow("float out of range") << HwSetting::Float << 0.0 << 10.0 << "12" << hex("00004041") << "12"
                                            << "Must be from 0 to 10";
    }
    // Numbers are read, stored in their width when it holds them, shown and checked
    // against their range; what the row refuses leaves the field as it was.
    void numbers()
    {
        QFETCH(HwSetting::Type, type);
        QFETCH(double, minValue);
        QFETCH(double, maxValue);
        QFETCH(QString, text);
        QFETCH(QByteArray, stored);
        QFETCH(QString, shown);
        QFETCH(QString, error);
        GuardedField record(stored.size());
        auto *row = new HwSetting(freshTab(), "Number", type, record.field(), nullptr, nullptr, minValue, maxValue);
        QCOMPARE(row->getStringValue(), QString("0"));
        row->editingTextChanged(text);
        QCOMPARE(record.fieldBytes(), stored);
        QVERIFY(record.guardsIntact());
        QCOMPARE(row->errorText(), error);
        QCOMPARE(row->getFieldState(), error.isEmpty() ? HwSetting::Changed : HwSetting::Error);
        row->acceptChanges();
        QCOMPARE(row->getStringValue(), shown);
    }

    // Each integer type's bounds, written as a locale writes them: the row holds the
    // bound and refuses one past it, in its own words, leaving its field as it was.
    void integerBounds_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("stored"); // empty: the field keeps its bytes
        QTest::addColumn<QString>("error");
        for (const QString &name : {QStringLiteral("en_US"), QStringLiteral("de_DE"), QStringLiteral("fa_IR")}) {
            QLocale locale(name);
            locale.setNumberOptions(QLocale::OmitGroupSeparator);
            for (int t = 0; t < int(IntegerTypes.size()); ++t) {
                const IntegerType &type = IntegerTypes[size_t(t)];
                const QString range = QStringLiteral("Must be from %1 to %2").arg(type.min).arg(type.max);
                const auto add = [&](const char *bound, qint64 value, bool holds) {
                    QTest::addRow("%s %s, %s", type.name, bound, qPrintable(name))
                        << t << locale.toString(value) << (holds ? littleEndian(value, type.size) : QByteArray())
                        << (holds ? QString() : range);
                };
                add("min-1", type.min - 1, false);
                add("min", type.min, true);
                add("max", type.max, true);
                add("max+1", type.max + 1, false);
            }
        }
    }
    void integerBounds()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(QByteArray, stored);
        QFETCH(QString, error);
        const IntegerType &integer = IntegerTypes[size_t(type)];
        const QByteArray before(integer.size, 0x5a);
        GuardedField record(integer.size, before);
        auto *row = new HwSetting(freshTab(), "Number", integer.type, record.field(), nullptr, nullptr,
                                  double(integer.min), double(integer.max));
        row->editingTextChanged(text);
        QCOMPARE(record.fieldBytes(), stored.isEmpty() ? before : stored);
        QCOMPARE(row->errorText(), error);
        QCOMPARE(row->getFieldState(), error.isEmpty() ? HwSetting::Changed : HwSetting::Error);
        QVERIFY(record.guardsIntact());
    }

    // Whole numbers generated about each type's bounds and within and beyond them,
    // written by a locale, grouped or not, some with a fraction: the row stores the
    // number that was typed, or refuses the text and keeps its field; a number it
    // holds is refused only by asking which number is meant. What the board gets is
    // what the row then shows.
    void integerTextsOverGeneratedNumbers()
    {
        const QLocale before;
        const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
        std::vector<qsizetype> locales(size_t(IntegerLocales.size()));
        std::iota(locales.begin(), locales.end(), 0);
        std::vector<size_t> types(IntegerTypes.size());
        std::iota(types.begin(), types.end(), 0);
        HALVORA_CHECK_RULE("an integer row stores the number typed or keeps its field", [&] {
            const IntegerType &type = IntegerTypes[*rc::gen::elementOf(types)];
            const QString name = IntegerLocales.at(*rc::gen::elementOf(locales));
            QLocale locale(name);
            const bool grouped = *rc::gen::arbitrary<bool>();
            locale.setNumberOptions(grouped ? QLocale::DefaultNumberOptions : QLocale::OmitGroupSeparator);
            const int kind = *rc::gen::inRange(0, 3);
            qint64 value = 0;
            std::string tag;
            if (kind == 0) {
                const int bound = *rc::gen::inRange(0, 4);
                const qint64 bounds[] = {type.min - 1, type.min, type.max, type.max + 1};
                const char *names[] = {"min-1", "min", "max", "max+1"};
                value = bounds[bound];
                tag = std::string(type.name) + " " + names[bound];
            } else if (kind == 1) {
                value = *rc::gen::inRange<qint64>(type.min, type.max + 1);
                tag = "within";
            } else {
                const qint64 far = qint64(1) << *rc::gen::inRange(33, 50);
                value = *rc::gen::arbitrary<bool>() ? far + type.max : type.min - far;
                tag = "far beyond";
            }
            const bool fraction = *rc::gen::inRange(0, 5) == 0;
            const QString text = fraction ? locale.toString(double(value) + 0.5, 'f', 1) : locale.toString(value);
            RC_TAG(fraction ? std::string("a fraction") : tag);
            RC_CLASSIFY(grouped && text.contains(locale.groupSeparator()), "grouped");

            QLocale::setDefault(QLocale(name));
            const QByteArray initial(type.size, 0x5a);
            GuardedField record(type.size, initial);
            HwSetting row(nullptr, QStringLiteral("Number"), type.type, record.field(), nullptr, nullptr,
                          double(type.min), double(type.max));
            row.editingTextChanged(text);
            RC_ASSERT(record.guardsIntact());
            const bool held = !fraction && value >= type.min && value <= type.max;
            if (!held) {
                RC_ASSERT(row.getFieldState() == HwSetting::Error);
                RC_ASSERT(record.fieldBytes() == initial);
            } else if (row.getFieldState() == HwSetting::Error) {
                RC_CLASSIFY(true, "asked about");
                RC_ASSERT(row.errorText().startsWith(QStringLiteral("Is ")));
                RC_ASSERT(record.fieldBytes() == initial);
            } else {
                RC_ASSERT(record.fieldBytes() == littleEndian(value, type.size));
                row.acceptChanges();
                // Shown as the locale's own formatting writes it, without group marks.
                locale.setNumberOptions(QLocale::OmitGroupSeparator);
                RC_ASSERT(row.getStringValue() == locale.toString(value));
            }
        });
    }

    // A float row reads its text as the parameter fields do: the whole text, in the
    // program's locale or in C; one it cannot read as one number stores nothing and
    // says why, and the row shows the float the board gets.
    void floatTexts_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("error");
        const QString none;
        QTest::newRow("German decimal comma") << "de_DE"
                                              << "1,5" << hex("0000c03f") << "1,5" << none;
        QTest::newRow("C's point in German") << "de_DE"
                                             << "2.5" << hex("00002040") << "2,5" << none;
        QTest::newRow("English thousand") << "en_US"
                                          << "1,000" << hex("00007a44") << "1000" << none;
        QTest::newRow("German: 1 or 1000") << "de_DE"
                                           << "1,000" << hex("00000000") << "0"
                                           << "Is 1,000 meant as 1 or 1000? Type it without a group mark.";
        QTest::newRow("comma in English") << "en_US"
                                          << "1,5" << hex("00000000") << "0"
                                          << "Not a number such as 2.5";
        QTest::newRow("comma fraction in English, not 125") << "en_US"
                                                            << "0,125" << hex("00000000") << "0"
                                                            << "Not a number such as 2.5";
        QTest::newRow("below a double") << "en_US"
                                        << "1e-400" << hex("00000000") << "0"
                                        << "Too small: a float holds it as 0";
        // The row's range goes no further than the floats.
        QTest::newRow("beyond a float") << "en_US"
                                        << "1e39" << hex("00000000") << "0"
                                        << "Must be from -3.40282347e+38 to 3.40282347e+38";
        QTest::newRow("spaces around") << "en_US"
                                       << " 7 " << hex("0000e040") << "7" << none;
        QTest::newRow("Persian digits") << "en_US"
                                        << "\u06f7" << hex("0000e040") << "7" << none;
        QTest::newRow("more decimals than the row takes") << "en_US"
                                                          << "0.125" << hex("0000003e") << "0.125"
                                                          << "At most 2 digits after the decimal mark";
        QTest::newRow("decimals by an exponent") << "en_US"
                                                 << "1.5e-3" << hex("a69bc43a") << "0.0015"
                                                 << "At most 2 digits after the decimal mark";
        QTest::newRow("all of a float's digits") << "en_US"
                                                 << "0.1234567" << hex("ded6fc3d") << "0.1234567" << none;
        // A number a float holds only as another is refused with the one it would hold;
        // a decimal a float writes back as typed ("0.1") is the float.
        QTest::newRow("a tenth") << "en_US"
                                 << "0.1" << hex("cdcccc3d") << "0.1" << none;
        QTest::newRow("below the floats, not 0") << "en_US"
                                                 << "1e-50" << hex("00000000") << "0"
                                                 << "Too small: a float holds it as 0";
        QTest::newRow("one past 2^24") << "en_US"
                                       << "16777217" << hex("00000000") << "0"
                                       << "A float holds this as 16777216";
        QTest::newRow("the smallest float, shortest") << "en_US"
                                                      << "1e-45" << hex("01000000") << "1e-45" << none;
        QTest::newRow("between the smallest floats") << "en_US"
                                                     << "2e-45" << hex("00000000") << "0"
                                                     << "A float holds this as 1e-45";
        QTest::newRow("the largest float as shown") << "en_US"
                                                    << "3.40282347e+38" << hex("ffff7f7f") << "3.40282347e+38" << none;
        QTest::newRow("the largest float, every digit")
            << "en_US"
            << "340282346638528859811704183484516925440" << hex("ffff7f7f") << "3.40282347e+38" << none;
        QTest::newRow("past the largest float") << "en_US"
                                                << "3.4028236e38" << hex("00000000") << "0"
                                                << "Must be from -3.40282347e+38 to 3.40282347e+38";
    }
    void floatTexts()
    {
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QFETCH(QByteArray, stored);
        QFETCH(QString, shown);
        QFETCH(QString, error);
        const QLocale before;
        QLocale::setDefault(QLocale(locale));
        const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
        GuardedField record(4);
        // Rows whose tag speaks of decimals take two.
        const int decimals = QByteArray(QTest::currentDataTag()).contains("decimals") ? 2 : 0;
        auto *row = new HwSetting(freshTab(), "Number", HwSetting::Float, record.field(), nullptr, nullptr, -1e40, 1e40,
                                  decimals);
        row->editingTextChanged(text);
        QCOMPARE(record.fieldBytes(), stored);
        QCOMPARE(row->errorText(), error);
        QCOMPARE(row->getFieldState(), error.isEmpty() ? HwSetting::Changed : HwSetting::Error);
        // What the board gets is what the row shows once it is taken.
        row->acceptChanges();
        QCOMPARE(row->getStringValue(), shown);
    }

    // Decimal numbers of any length and size, from far below the floats to beyond
    // them: a float row stores the float that is the number typed (its own value, or
    // the one its shortest writing reads as), or stores nothing and says why; a refusal
    // of a number held only as another names that other. The expectations come from
    // the C library's reading of the text and the standard library's shortest writing
    // of a float, not from the row's reader.
    void floatTextsOverGeneratedNumbers()
    {
        // The row's words hold numbers as C writes them, as the C library reads them.
        const QLocale before;
        QLocale::setDefault(QLocale::c());
        const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
        HALVORA_CHECK_RULE("a float row stores the number typed or says why not", [] {
            const int digits = *rc::gen::inRange(1, 12);
            std::string mantissa = *rc::gen::container<std::string>(size_t(digits),
                                                                    rc::gen::inRange('0', char('9' + 1)));
            const size_t point = *rc::gen::inRange<size_t>(0, mantissa.size() + 1);
            if (point < mantissa.size())
                mantissa.insert(point, ".");
            if (mantissa.front() == '.')
                mantissa.insert(0, "0");
            const int exponent = *rc::gen::inRange(-50, 46);
            const bool negative = *rc::gen::arbitrary<bool>();
            const std::string text = (negative ? "-" : "") + mantissa + "e" + std::to_string(exponent);
            const double typed = std::strtod(text.c_str(), nullptr);

            GuardedField record(4, QByteArray(4, 0x5a));
            const QByteArray initial = record.fieldBytes();
            HwSetting row(nullptr, QStringLiteral("Number"), HwSetting::Float, record.field(), nullptr, nullptr, -1e40,
                          1e40);
            row.editingTextChanged(QString::fromStdString(text));
            RC_ASSERT(record.guardsIntact());

            // Beyond the largest float and half its last unit, nothing is a float.
            const bool beyond = !(std::abs(typed) < std::ldexp(1.0, 128) - std::ldexp(1.0, 103));
            const float nearest = beyond ? 0.0f
                                         : float(std::clamp(typed, -double(std::numeric_limits<float>::max()),
                                                            double(std::numeric_limits<float>::max())));
            char shortest[64] = {};
            std::to_chars(shortest, shortest + sizeof shortest - 1, nearest, std::chars_format::scientific);
            const bool tooSmall = !beyond && nearest == 0 && typed != 0;
            const bool asTyped = !beyond && !tooSmall
                                 && (double(nearest) == typed || std::strtod(shortest, nullptr) == typed);
            RC_TAG(beyond ? "beyond the floats" : tooSmall ? "too small" : asTyped ? "a float" : "held as another");
            RC_CLASSIFY(!beyond && nearest != 0 && std::abs(nearest) < std::numeric_limits<float>::min(), "subnormal");
            RC_LOG() << text << ": nearest float " << shortest << ", row says \"" << row.errorText().toStdString()
                     << "\"" << std::endl;
            if (asTyped) {
                RC_ASSERT(row.getFieldState() == HwSetting::Changed);
                float stored = 0;
                std::memcpy(&stored, record.fieldBytes().constData(), sizeof stored);
                RC_ASSERT(stored == nearest);
                row.acceptChanges();
                RC_ASSERT(std::strtof(row.getStringValue().toStdString().c_str(), nullptr) == nearest);
                return;
            }
            RC_ASSERT(row.getFieldState() == HwSetting::Error);
            RC_ASSERT(record.fieldBytes() == initial);
            if (tooSmall)
                RC_ASSERT(row.errorText() == QStringLiteral("Too small: a float holds it as 0"));
            if (!beyond && !tooSmall) {
                const QString held = row.errorText().section(QStringLiteral(" as "), 1);
                RC_ASSERT(std::strtof(held.toStdString().c_str(), nullptr) == nearest);
            }
        });
    }

    // A validation rule of the editor refuses a text the row would take; linked rows
    // are judged again when one of them is edited.
    void validationAndLinkedRows()
    {
        GuardedField first(4);
        GuardedField second(4);
        HwSettingsTab *tab = freshTab();
        // Both or neither.
        const HwSetting::ValidationCallback bothOrNeither = [](void *userData, HwSetting *setting, QString &message) {
            const auto *rows = static_cast<QList<HwSetting *> *>(userData);
            const bool anySet = std::any_of(rows->cbegin(), rows->cend(),
                                            [](const HwSetting *row) { return !row->getStringValue().isEmpty(); });
            if (anySet && setting->getStringValue().isEmpty()) {
                message = "both or neither";
                return false;
            }
            return true;
        };
        QList<HwSetting *> rows;
        rows << tab->addIpAddressSetting("A", reinterpret_cast<uint8_t *>(first.field()), bothOrNeither, &rows);
        rows << tab->addIpAddressSetting("B", reinterpret_cast<uint8_t *>(second.field()), bothOrNeither, &rows);
        for (HwSetting *row : rows)
            row->setLinkedSettings(rows);

        rows[0]->editingTextChanged("10.0.0.1");
        QCOMPARE(rows[0]->getFieldState(), HwSetting::Changed);
        QCOMPARE(rows[1]->getFieldState(), HwSetting::Error);
        QCOMPARE(rows[1]->errorText(), QString("both or neither"));
        QCOMPARE(rows[0]->errorText(), QString());
        QVERIFY(tab->property("valueErrorState").toBool());
        rows[1]->editingTextChanged("10.0.0.2");
        QCOMPARE(rows[1]->getFieldState(), HwSetting::Changed);
        QCOMPARE(rows[1]->errorText(), QString());
        rows[0]->editingTextChanged("");
        QCOMPARE(rows[0]->getFieldState(), HwSetting::Error);
        rows[1]->editingTextChanged("");
        QCOMPARE(rows[0]->getFieldState(), HwSetting::Unchanged);
        QCOMPARE(rows[1]->getFieldState(), HwSetting::Unchanged);
        QVERIFY(!tab->property("valueErrorState").toBool());
    }

    // addTab reuses a listed tab of the same name, emptied; a new name gets the next
    // reference; unknown references add nothing.
    void tabsByName()
    {
        QSignalSpy tabs(&m_gui, &HwSettingsGUI::TabsChanged);
        QCOMPARE(m_gui.addTab("Zelto"), 0);
        GuardedField record(32);
        QVERIFY(m_gui.addStringSetting(0, "Name", record.field(), 32, false, nullptr, nullptr));
        QCOMPARE(m_gui.getTab(0)->settingsList().size(), 1);
        QSignalSpy rows(m_gui.getTab(0), &HwSettingsTab::SettingsChanged);

        QCOMPARE(m_gui.addTab("Zelto"), 0);
        QCOMPARE(m_gui.getTab(0)->settingsList().size(), 0);
        QCOMPARE(rows.count(), 1);
        QCOMPARE(m_gui.addTab("zelto"), 1); // names are case-sensitive
        QCOMPARE(tabs.count(), 2);
        QCOMPARE(m_gui.getTab(2), nullptr);
        QCOMPARE(m_gui.getTab(-1), nullptr);
        QCOMPARE(m_gui.addSectionName(2, "Nowhere"), nullptr);
        QCOMPARE(m_gui.addBoolSetting(-1, "Nowhere", nullptr, nullptr, nullptr), nullptr);
    }

    // What the screen sees: the tabs of the container, the rows of a tab in order, and
    // their properties and enumerations.
    void rowsAsQmlSeesThem()
    {
        GuardedField record(32, "Bench");
        const int tabRef = m_gui.addTab("Zelto");
        m_gui.addSectionName(tabRef, "General settings");
        m_gui.addStringSetting(tabRef, "Name", record.field(), 32, false, nullptr, nullptr);
        QQmlEngine engine;
        engine.rootContext()->setContextProperty("HardwareSettings", &m_gui);
        QQmlComponent component(&engine);
        component.setData("import QtQml\nimport com.ostrel 1.0\nQtObject {\n"
                          "    property var tab: HardwareSettings.settingsTabs[0]\n"
                          "    property int tabs: HardwareSettings.settingsTabs.length\n"
                          "    property int rows: tab.settings.length\n"
                          "    property string name: tab.settings[1].name\n"
                          "    property string value: tab.settings[1].stringValue\n"
                          "    property bool isText: tab.settings[1].type === HwSetting.String\n"
                          "    property bool unchanged: tab.settings[1].fieldState === HwSetting.Unchanged\n"
                          "}\n",
                          QUrl("qrc:/rows.qml"));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("tabs").toInt(), 1);
        QCOMPARE(object->property("rows").toInt(), 2);
        QCOMPARE(object->property("name").toString(), QString("Name"));
        QCOMPARE(object->property("value").toString(), QString("Bench"));
        QVERIFY(object->property("isText").toBool());
        QVERIFY(object->property("unchanged").toBool());
    }

    // Rows taken off a list let go of their fields at once and are deleted later, so a
    // late edit from the screen writes nowhere.
    void clearedRowsLetGoOfTheirFields()
    {
        GuardedField record(32, "kept");
        HwSettingsTab *tab = freshTab();
        QPointer<HwSetting> row = tab->addStringSetting("SSID", record.field(), 32, false, nullptr, nullptr);
        QSignalSpy settings(tab, &HwSettingsTab::SettingsChanged);
        m_gui.deleteAllTabs();
        QVERIFY(m_gui.property("settingsTabs").value<SettingsTabsList>().isEmpty());
        QCOMPARE(settings.count(), 1);
        QVERIFY(row);
        QVERIFY(!row->isBound());
        row->editingTextChanged("overwritten");
        QCOMPARE(record.fieldBytes(), zeroFilled("kept", 32));
        QTRY_VERIFY(!row);
    }

    // The editor hears Apply and Refresh while the changed row is still changed; only
    // afterwards does the row accept (or drop) its edit.
    void applyAndRefreshReachTheEditorFirst()
    {
        GuardedField record(32, "old");
        RecordingEditor editor(nullptr, &m_gui);
        const int tabRef = m_gui.addTab("Zelto");
        HwSettingsTab *tab = m_gui.getTab(tabRef);
        HwSetting *row = tab->addStringSetting("SSID", record.field(), 32, false, nullptr, nullptr);
        editor.watched = row;

        row->editingTextChanged("new");
        tab->applySettings();
        QCOMPARE(row->getFieldState(), HwSetting::Changed);
        QTRY_COMPARE(editor.applied, QList<int>({tabRef, HwSetting::Changed}));
        QTRY_COMPARE(row->getFieldState(), HwSetting::Unchanged);
        QCOMPARE(row->getStringValue(), QString("new"));
        row->editingTextChanged("new");
        QCOMPARE(row->getFieldState(), HwSetting::Unchanged); // the accepted text moved

        row->editingTextChanged("newer");
        tab->refresh();
        QTRY_COMPARE(editor.refreshed, QList<int>({tabRef, HwSetting::Changed}));
        QTRY_COMPARE(row->getFieldState(), HwSetting::Unchanged);
        QCOMPARE(row->getStringValue(), QString("new"));
        editor.detach();
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_HwSettingsModel)
#include "tst_HwSettingsModel.moc"
