#include "AbstractNotification.h"
#include "ErrorHandler.h"
#include "PropertyCheck.h"
#include "RegisteredTest.h"
#include "SettingsBoards.h"
#include "TestBytes.h"
#include "ZeltoSettings.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

using C = ControlChannel;
using Record = C::WifiSettings;
const QList<uint16_t> kWifiCommands{C::SetWifiState,    C::GetWifiState,   C::SetWifiSettings,
                                    C::GetWifiSettings, C::SetWifiTxPower, C::GetWifiTxPower};

// A settings record of arbitrary bytes whose text fields hold short texts with
// arbitrary bytes after their NUL: every byte a row does not own must come back as
// it was.
QByteArray boardRecord()
{
    QByteArray record = randomBytes(Record::Size, 404);
    const auto text = [&](qsizetype offset, const QByteArray &value) {
        record.replace(offset, value.size() + 1, value + '\0');
    };
    text(Record::BoardName, "Bench");
    text(Record::StationSsid, "HomeNet");
    text(Record::StationPassword, "home-secret");
    text(Record::AccessPointSsid, "BenchAP");
    text(Record::AccessPointPassword, "ap-secret-1");
    record[Record::AccessPointHidden] = 0;
    return record;
}

QList<HostControlRequest> wifiRequestsSince(NetworkBoard *board, qsizetype from)
{
    QList<HostControlRequest> requests;
    const QList<HostControlRequest> &all = SettingsBoards::control(board)->requests();
    for (qsizetype i = from; i < all.size(); ++i)
        if (kWifiCommands.contains(all[i].command))
            requests << all[i];
    return requests;
}

QList<uint16_t> wifiCommandsSince(NetworkBoard *board, qsizetype from)
{
    QList<uint16_t> commands;
    for (const HostControlRequest &request : wifiRequestsSince(board, from))
        commands << request.command;
    return commands;
}

qsizetype requestCount(NetworkBoard *board)
{
    return SettingsBoards::control(board)->requests().size();
}

// The row of this name; occurrence counts rows of the same name from 0.
HwSetting *row(HwSettingsTab *tab, const QString &name, int occurrence = 0)
{
    if (!tab)
        return nullptr;
    for (HwSetting *setting : tab->settingsList())
        if (setting->getName() == name && occurrence-- == 0)
            return setting;
    return nullptr;
}

int notificationsTitled(const QString &title)
{
    int count = 0;
    for (AbstractNotification *notification : ErrorHandler::instance()->getNotificationList())
        if (notification->getTitle() == title)
            ++count;
    return count;
}

} // namespace

// The board settings editor against simulated boards over loopback: what it reads and
// when, what it writes back (byte for byte), how it copes with failed, wrong and
// missing replies, and how it follows the selected board.
class tst_ZeltoSettings : public QObject
{
    Q_OBJECT

    std::unique_ptr<SettingsBoards> m_rig;
    NetworkBoard *m_board = nullptr;
    QPointer<Zelto> m_zelto;

    // One board with the record above, connected, its settings not shown yet.
    bool connectOneBoard(std::chrono::milliseconds queryTimeout = 10000ms)
    {
        m_rig = std::make_unique<SettingsBoards>(queryTimeout);
        QString error;
        if (!m_rig->prepare(&error)) {
            qWarning() << error;
            return false;
        }
        m_board = m_rig->addBoard("ZS-0001", "127.0.0.2");
        SettingsBoards::control(m_board)->state().wifiSettings = boardRecord();
        m_rig->start();
        m_zelto = m_rig->connectBoard("127.0.0.2", "ZS-0001");
        return !m_zelto.isNull();
    }

    HwSettingsTab *tab() const { return m_rig->gui()->getTab(0); }

    // Shows the screen and waits for the whole table, the Wi-Fi state read.
    bool showAndRead()
    {
        m_rig->gui()->setVisibility(true);
        return QTest::qWaitFor(
            [&] {
                const HwSetting *wifiEnabled = row(tab(), "Wi-Fi enabled");
                return tab() && tab()->settingsList().size() == 16 && wifiEnabled && wifiEnabled->hasValue();
            },
            5000);
    }

    // Applies the tab and waits until the board was asked for its settings again.
    QList<HostControlRequest> applyAndWait(qsizetype from)
    {
        tab()->applySettings();
        if (!QTest::qWaitFor([&] { return wifiCommandsSince(m_board, from).contains(C::GetWifiSettings); }, 5000))
            return {};
        QTest::qWait(100); // anything sent after it would show now
        return wifiRequestsSince(m_board, from);
    }

private slots:
    void init() { ErrorHandler::instance()->clearNotifications(); }
    void cleanup()
    {
        m_zelto.clear();
        m_board = nullptr;
        m_rig.reset();
    }

    // Selecting a board sends nothing while the screen is hidden; showing it sends the
    // three reads, and showing it again with reads outstanding reads once more after
    // them, however often it was shown meanwhile.
    void readsOnlyWhileShown()
    {
        QVERIFY(connectOneBoard());
        QTest::qWait(300);
        const qsizetype before = requestCount(m_board);
        QTest::qWait(300);
        QCOMPARE(wifiCommandsSince(m_board, before), QList<uint16_t>());

        m_rig->gui()->setVisibility(true);
        m_rig->gui()->setVisibility(true);
        QVERIFY(showAndRead());
        QTRY_VERIFY(static_cast<ZeltoSettings *>(m_rig->settings()->editor())->isIdle());
        QTest::qWait(200);
        const QList<uint16_t> read{C::GetWifiSettings, C::GetWifiState, C::GetWifiTxPower};
        QCOMPARE(wifiCommandsSince(m_board, before), read + read);

        // The table shows the board's record and state.
        QCOMPARE(row(tab(), "Name")->getStringValue(), QString("Bench"));
        QCOMPARE(row(tab(), "SSID", 1)->getStringValue(), QString("BenchAP"));
        QCOMPARE(row(tab(), "Password")->getStringValue(), QString("home-secret"));
        QVERIFY(row(tab(), "Wi-Fi enabled")->boolPosition());
        QVERIFY(row(tab(), "Enabled", 1)->boolPosition());  // access point
        QVERIFY(!row(tab(), "Enabled", 0)->boolPosition()); // station
        auto *editor = qobject_cast<ZeltoSettings *>(m_rig->settings()->editor());
        QVERIFY(editor);
        QCOMPARE(editor->wifiTxPower(), 17);

        // Hidden and shown again: read again.
        const qsizetype shown = requestCount(m_board);
        m_rig->gui()->setVisibility(false);
        m_rig->gui()->setVisibility(true);
        QTRY_COMPARE(wifiCommandsSince(m_board, shown).size(), 3);
    }

    void appliesOnlyTheEditedField_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("occurrence");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("offset");
        QTest::addColumn<QByteArray>("field"); // empty: nothing may be written
        const QByteArray zurich = "Z\xC3\xBCrich \xCE\xA9";
        QTest::newRow("name") << "Name" << 0 << "Bench-7" << Record::BoardName << zeroFilled("Bench-7", 32);
        QTest::newRow("non-ASCII name") << "Name" << 0 << QString::fromUtf8(zurich) << Record::BoardName
                                        << zeroFilled(zurich, 32);
        QTest::newRow("station SSID") << "SSID" << 0 << "HomeNet-5G" << Record::StationSsid
                                      << zeroFilled("HomeNet-5G", 32);
        QTest::newRow("station password")
            << "Password" << 0 << "correct horse" << Record::StationPassword << zeroFilled("correct horse", 64);
        QTest::newRow("access point SSID") << "SSID" << 1 << "Lab" << Record::AccessPointSsid << zeroFilled("Lab", 32);
        const QString euro = QString::fromUtf8("\xE2\x82\xAC");
        QTest::newRow("64-character access point password")
            << "Password" << 1 << QString(64, 'k') << Record::AccessPointPassword << QByteArray(64, 'k');
        QTest::newRow("63-character station password")
            << "Password" << 0 << QString(63, 'k') << Record::StationPassword << zeroFilled(QByteArray(63, 'k'), 64);
        QTest::newRow("65-character password")
            << "Password" << 0 << QString(65, 'k') << Record::StationPassword << QByteArray();
        QTest::newRow("32-character name")
            << "Name" << 0 << QString(32, 'n') << Record::BoardName << QByteArray(32, 'n');
        QTest::newRow("33-character name") << "Name" << 0 << QString(33, 'n') << Record::BoardName << QByteArray();
        QTest::newRow("ten euro signs in a name")
            << "Name" << 0 << euro.repeated(10) << Record::BoardName << zeroFilled(euro.repeated(10).toUtf8(), 32);
        QTest::newRow("eleven euro signs in a name")
            << "Name" << 0 << euro.repeated(11) << Record::BoardName << QByteArray();
        QTest::newRow("32-byte non-ASCII SSID")
            << "SSID" << 0 << QString::fromUtf8("\xC3\xA9").repeated(16) << Record::StationSsid
            << QString::fromUtf8("\xC3\xA9").repeated(16).toUtf8();
        QTest::newRow("34-byte non-ASCII SSID")
            << "SSID" << 0 << QString::fromUtf8("\xC3\xA9").repeated(17) << Record::StationSsid << QByteArray();
        QTest::newRow("short password") << "Password" << 0 << "1234567" << Record::StationPassword << QByteArray();
    }
    // One text edited and applied: the board receives and keeps the record with that
    // field changed and every other byte as it sent it. A refused text sends nothing.
    void appliesOnlyTheEditedField()
    {
        QFETCH(QString, name);
        QFETCH(int, occurrence);
        QFETCH(QString, text);
        QFETCH(qsizetype, offset);
        QFETCH(QByteArray, field);
        QVERIFY(connectOneBoard());
        QVERIFY(showAndRead());
        const QByteArray original = SettingsBoards::control(m_board)->state().wifiSettings;
        const qsizetype before = requestCount(m_board);

        HwSetting *edited = row(tab(), name, occurrence);
        QVERIFY(edited);
        edited->editingTextChanged(text);
        QCOMPARE(edited->getFieldState(), field.isEmpty() ? HwSetting::Error : HwSetting::Changed);
        const QList<HostControlRequest> sent = applyAndWait(before);

        QByteArray expected = original;
        if (field.isEmpty()) {
            QCOMPARE(wifiCommandsSince(m_board, before), QList<uint16_t>({C::GetWifiSettings}));
        } else {
            expected.replace(offset, field.size(), field);
            QCOMPARE(wifiCommandsSince(m_board, before), QList<uint16_t>({C::SetWifiSettings, C::GetWifiSettings}));
            QCOMPARE(sent.first().payload.size(), Record::Size);
            QCOMPARE(sent.first().payload.toHex(), expected.toHex());
            // The table is built again from what the board now holds.
            QTRY_COMPARE(row(tab(), name, occurrence)->getStringValue(), text);
        }
        QCOMPARE(SettingsBoards::control(m_board)->state().wifiSettings.toHex(), expected.toHex());
    }

    // The static address, mask and gateway: all empty or all set. Set together, the
    // three go to their slots and nothing else changes.
    void staticAddressRule()
    {
        QVERIFY(connectOneBoard());
        QByteArray record = SettingsBoards::control(m_board)->state().wifiSettings;
        for (const qsizetype slot : {Record::StaticAddress, Record::StaticSubnetMask, Record::Gateway})
            record.replace(slot, 4, QByteArray(4, '\0'));
        SettingsBoards::control(m_board)->state().wifiSettings = record;
        QVERIFY(showAndRead());
        HwSetting *address = row(tab(), "Static IP");
        HwSetting *mask = row(tab(), "Static subnet mask");
        HwSetting *gateway = row(tab(), "Gateway");
        for (HwSetting *slot : {address, mask, gateway})
            QCOMPARE(slot->getStringValue(), QString());

        address->editingTextChanged("10.0.0.5");
        QCOMPARE(address->getFieldState(), HwSetting::Changed);
        QCOMPARE(mask->getFieldState(), HwSetting::Error);
        QCOMPARE(gateway->getFieldState(), HwSetting::Error);
        QVERIFY(tab()->property("valueErrorState").toBool());
        mask->editingTextChanged("255.255.255.0");
        gateway->editingTextChanged("10.0.0.1");
        for (HwSetting *slot : {address, mask, gateway})
            QCOMPARE(slot->getFieldState(), HwSetting::Changed);
        QVERIFY(!tab()->property("valueErrorState").toBool());

        const qsizetype before = requestCount(m_board);
        const QList<HostControlRequest> sent = applyAndWait(before);
        QCOMPARE(wifiCommandsSince(m_board, before), QList<uint16_t>({C::SetWifiSettings, C::GetWifiSettings}));
        record.replace(Record::StaticAddress, 4, hex("0a000005"));
        record.replace(Record::StaticSubnetMask, 4, hex("ffffff00"));
        record.replace(Record::Gateway, 4, hex("0a000001"));
        QCOMPARE(sent.first().payload.toHex(), record.toHex());
        QCOMPARE(SettingsBoards::control(m_board)->state().wifiSettings.toHex(), record.toHex());
    }

    void networkSettingsTheBoardCanUse_data()
    {
        QTest::addColumn<QStringList>("typed");  // address, mask, gateway
        QTest::addColumn<QString>("refusedRow"); // empty: the three are applied
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QByteArray>("bytes"); // the three slots' first four bytes once applied
        const QString ip = QStringLiteral("Static IP");
        const QString mask = QStringLiteral("Static subnet mask");
        const QString gateway = QStringLiteral("Gateway");
        const QString notAMask = QStringLiteral("Not a subnet mask such as 255.255.255.0");
        const QString noRoom = QStringLiteral("Leaves no room for the board and its gateway");
        const QString network = QStringLiteral("This is the subnet's network address");
        const QString broadcast = QStringLiteral("This is the subnet's broadcast address");
        const QString outside = QStringLiteral("Not in the static IP's subnet");
        QTest::newRow("/24") << QStringList{"10.0.0.5", "255.255.255.0", "10.0.0.1"} << QString() << QString()
                             << hex("0a000005ffffff000a000001");
        QTest::newRow("upper half of a /25") << QStringList{"192.168.1.200", "255.255.255.128", "192.168.1.129"}
                                             << QString() << QString() << hex("c0a801c8ffffff80c0a80181");
        QTest::newRow("/30") << QStringList{"10.1.1.1", "255.255.255.252", "10.1.1.2"} << QString() << QString()
                             << hex("0a010101fffffffc0a010102");
        QTest::newRow("/8") << QStringList{"10.200.3.4", "255.0.0.0", "10.0.0.1"} << QString() << QString()
                            << hex("0ac80304ff0000000a000001");
        QTest::newRow("mask with a gap") << QStringList{"10.0.0.5", "255.0.255.0", "10.0.0.1"} << mask << notAMask
                                         << QByteArray();
        QTest::newRow("mask of zeros then ones")
            << QStringList{"10.0.0.5", "0.255.255.255", "10.0.0.1"} << mask << notAMask << QByteArray();
        QTest::newRow("mask of zeros") << QStringList{"10.0.0.5", "0.0.0.0", "10.0.0.1"} << mask << notAMask
                                       << QByteArray();
        QTest::newRow("mask of ones, gateway 0.0.0.0")
            << QStringList{"10.0.0.5", "255.255.255.255", "0.0.0.0"} << mask << noRoom << QByteArray();
        QTest::newRow("/31") << QStringList{"10.0.0.5", "255.255.255.254", "10.0.0.4"} << mask << noRoom
                             << QByteArray();
        QTest::newRow("network's address")
            << QStringList{"10.0.0.0", "255.255.255.0", "10.0.0.1"} << ip << network << QByteArray();
        QTest::newRow("address 0.0.0.0") << QStringList{"0.0.0.0", "255.255.255.0", "10.0.0.1"} << ip << network
                                         << QByteArray();
        QTest::newRow("broadcast address")
            << QStringList{"10.0.0.255", "255.255.255.0", "10.0.0.1"} << ip << broadcast << QByteArray();
        QTest::newRow("broadcast of a /25")
            << QStringList{"192.168.1.127", "255.255.255.128", "192.168.1.1"} << ip << broadcast << QByteArray();
        QTest::newRow("gateway in another subnet")
            << QStringList{"10.0.0.5", "255.255.255.0", "10.0.1.1"} << gateway << outside << QByteArray();
        QTest::newRow("gateway 0.0.0.0") << QStringList{"10.0.0.5", "255.255.255.0", "0.0.0.0"} << gateway << outside
                                         << QByteArray();
        QTest::newRow("gateway at the broadcast address")
            << QStringList{"10.0.0.5", "255.255.255.0", "10.0.0.255"} << gateway << broadcast << QByteArray();
        QTest::newRow("gateway at the board's own address")
            << QStringList{"10.0.0.5", "255.255.255.0", "10.0.0.5"} << gateway
            << QStringLiteral("This is the static IP itself") << QByteArray();
    }
    // A static address the board can work with: a mask of ones then zeros that leaves
    // room for hosts, an address that is neither the subnet's own nor its broadcast
    // address, a gateway inside the subnet. Anything else is refused on its own row,
    // whatever order the three are typed in, and never reaches the board; what passes
    // reaches it and is read back.
    void networkSettingsTheBoardCanUse()
    {
        QFETCH(QStringList, typed);
        QFETCH(QString, refusedRow);
        QFETCH(QString, reason);
        QFETCH(QByteArray, bytes);
        QVERIFY(connectOneBoard());
        QByteArray record = SettingsBoards::control(m_board)->state().wifiSettings;
        for (const qsizetype slot : {Record::StaticAddress, Record::StaticSubnetMask, Record::Gateway})
            record.replace(slot, 4, QByteArray(4, '\0'));
        SettingsBoards::control(m_board)->state().wifiSettings = record;
        QVERIFY(showAndRead());
        const QStringList names{"Static IP", "Static subnet mask", "Gateway"};

        for (const QList<int> &order : {QList<int>{0, 1, 2}, QList<int>{2, 1, 0}}) {
            for (int i : order)
                row(tab(), names[i])->editingTextChanged(typed[i]);
            for (const QString &name : names) {
                const HwSetting *shown = row(tab(), name);
                const bool refused = name == refusedRow;
                QCOMPARE(shown->getFieldState(), refused ? HwSetting::Error : HwSetting::Changed);
                QCOMPARE(shown->errorText(), refused ? reason : QString());
            }
            QCOMPARE(tab()->property("valueErrorState").toBool(), !refusedRow.isEmpty());
        }

        const qsizetype before = requestCount(m_board);
        const QList<HostControlRequest> sent = applyAndWait(before);
        if (refusedRow.isEmpty()) {
            QCOMPARE(wifiCommandsSince(m_board, before), QList<uint16_t>({C::SetWifiSettings, C::GetWifiSettings}));
            record.replace(Record::StaticAddress, 4, bytes.mid(0, 4));
            record.replace(Record::StaticSubnetMask, 4, bytes.mid(4, 4));
            record.replace(Record::Gateway, 4, bytes.mid(8, 4));
            // Read back: the rebuilt rows show what the board holds.
            QTRY_COMPARE(row(tab(), "Static subnet mask")->getStringValue(), typed[1]);
            for (int i = 0; i < 3; ++i) {
                QCOMPARE(row(tab(), names[i])->getStringValue(), typed[i]);
                QCOMPARE(row(tab(), names[i])->getFieldState(), HwSetting::Unchanged);
            }
        } else {
            QCOMPARE(wifiCommandsSince(m_board, before), QList<uint16_t>({C::GetWifiSettings}));
        }
        QCOMPARE(SettingsBoards::control(m_board)->state().wifiSettings.toHex(), record.toHex());
    }

    void noEmptyNameWhileItsModeIsOn_data()
    {
        QTest::addColumn<int>("mode"); // 0 station, 1 access point: the occurrence of "Enabled" and "SSID"
        QTest::addColumn<bool>("switchOnAfter");
        QTest::addColumn<bool>("switchOffAfter");
        QTest::addColumn<bool>("refused");
        // The board's state: the access point on, station mode off.
        QTest::newRow("access point on") << 1 << false << false << true;
        QTest::newRow("access point switched off after") << 1 << false << true << false;
        QTest::newRow("station mode off") << 0 << false << false << false;
        QTest::newRow("station mode switched on after") << 0 << true << false << true;
    }
    // A mode that is on needs its network name: an empty SSID is refused on its row
    // while its mode is on, and neither record goes to the board; with the mode off
    // it is taken.
    void noEmptyNameWhileItsModeIsOn()
    {
        QFETCH(int, mode);
        QFETCH(bool, switchOnAfter);
        QFETCH(bool, switchOffAfter);
        QFETCH(bool, refused);
        QVERIFY(connectOneBoard());
        QVERIFY(showAndRead());
        const QByteArray original = SettingsBoards::control(m_board)->state().wifiSettings;
        const QByteArray originalState = SettingsBoards::control(m_board)->state().wifiState;
        HwSetting *ssid = row(tab(), "SSID", mode);
        HwSetting *enabled = row(tab(), "Enabled", mode);
        QCOMPARE(enabled->boolPosition(), mode == 1);

        ssid->editingTextChanged(QString());
        if (switchOnAfter)
            enabled->boolValueUpdated(true);
        if (switchOffAfter)
            enabled->boolValueUpdated(false);
        QCOMPARE(ssid->getFieldState(), refused ? HwSetting::Error : HwSetting::Changed);
        QCOMPARE(ssid->errorText(), refused ? QString("A network name is needed while this mode is on") : QString());
        QCOMPARE(tab()->property("valueErrorState").toBool(), refused);

        const qsizetype before = requestCount(m_board);
        applyAndWait(before);
        const QList<uint16_t> commands = wifiCommandsSince(m_board, before);
        const BoardControlState &board = SettingsBoards::control(m_board)->state();
        if (refused) {
            QCOMPARE(commands, QList<uint16_t>({C::GetWifiSettings}));
            QCOMPARE(board.wifiSettings.toHex(), original.toHex());
            QCOMPARE(board.wifiState.toHex(), originalState.toHex());
            return;
        }
        QVERIFY(commands.contains(C::SetWifiSettings));
        const qsizetype offset = mode == 0 ? Record::StationSsid : Record::AccessPointSsid;
        QCOMPARE(board.wifiSettings.mid(offset, 32), QByteArray(32, '\0'));
        QCOMPARE(uint8_t(board.wifiState[mode == 0 ? 2 : 1]), uint8_t(0));
    }

    void appliesOnlyTheChangedRecord_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("occurrence");
        QTest::addColumn<QList<uint16_t>>("commands");
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<qsizetype>("hiddenByte");
        QTest::addColumn<bool>("position"); // of the switch once the board was read again
        const QList<uint16_t> stateOnly{C::SetWifiState, C::GetWifiState, C::GetWifiSettings};
        QTest::newRow("Wi-Fi enabled") << "Wi-Fi enabled" << 0 << stateOnly << hex("000100") << qsizetype(0) << false;
        QTest::newRow("station mode") << "Enabled" << 0 << stateOnly << hex("010101") << qsizetype(0) << true;
        QTest::newRow("access point mode") << "Enabled" << 1 << stateOnly << hex("010000") << qsizetype(0) << false;
        QTest::newRow("hidden SSID") << "Hidden SSID" << 0 << QList<uint16_t>({C::SetWifiSettings, C::GetWifiSettings})
                                     << hex("010100") << qsizetype(1) << true;
    }
    // A switch of the state alone sends the 3-byte state and reads it back; the hidden
    // SSID alone sends the whole settings record and no state.
    void appliesOnlyTheChangedRecord()
    {
        QFETCH(QString, name);
        QFETCH(int, occurrence);
        QFETCH(QList<uint16_t>, commands);
        QFETCH(QByteArray, state);
        QFETCH(qsizetype, hiddenByte);
        QFETCH(bool, position);
        QVERIFY(connectOneBoard());
        QVERIFY(showAndRead());
        QByteArray record = SettingsBoards::control(m_board)->state().wifiSettings;
        const qsizetype before = requestCount(m_board);

        QPointer<HwSetting> toggled = row(tab(), name, occurrence);
        toggled->boolValueUpdated(!toggled->boolPosition());
        const QList<HostControlRequest> sent = applyAndWait(before);
        QCOMPARE(wifiCommandsSince(m_board, before), commands);
        QCOMPARE(SettingsBoards::control(m_board)->state().wifiState.toHex(), state.toHex());
        record[Record::AccessPointHidden] = char(hiddenByte);
        QCOMPARE(SettingsBoards::control(m_board)->state().wifiSettings.toHex(), record.toHex());
        if (commands.first() == C::SetWifiState)
            QCOMPARE(sent.first().payload.toHex(), state.toHex());
        // The rebuilt table shows what the board holds.
        QTRY_VERIFY(!toggled && tab()->settingsList().size() == 16);
        QCOMPARE(row(tab(), name, occurrence)->boolPosition(), position);
    }

    void applyOutcomeIsShown_data()
    {
        QTest::addColumn<QString>("name");  // the row edited: "Name" is of the settings record
        QTest::addColumn<QString>("board"); // takes, refuses or stays silent on the set command
        QTest::addColumn<QString>("problem");
        const QString refused = QStringLiteral("The board refused the settings: it keeps the values shown.");
        const QString silent = QStringLiteral("The board did not answer: the settings may not have been taken.");
        QTest::newRow("settings taken") << "Name"
                                        << "takes"
                                        << "";
        QTest::newRow("settings refused") << "Name"
                                          << "refuses" << refused;
        QTest::newRow("settings not answered") << "Name"
                                               << "silent" << silent;
        QTest::newRow("switch taken") << "Wi-Fi enabled"
                                      << "takes"
                                      << "";
        QTest::newRow("switch refused") << "Wi-Fi enabled"
                                        << "refuses" << refused;
        QTest::newRow("switch not answered") << "Wi-Fi enabled"
                                             << "silent" << silent;
    }
    // The board's reply to a set command says whether it took the record: a refusal or
    // no reply at all is said on the tab, and the rows show what the board kept.
    void applyOutcomeIsShown()
    {
        QFETCH(QString, name);
        QFETCH(QString, board);
        QFETCH(QString, problem);
        QVERIFY(connectOneBoard(1000ms));
        QVERIFY(showAndRead());
        BoardControlState &state = SettingsBoards::control(m_board)->state();
        const QByteArray heldSettings = state.wifiSettings;
        const QByteArray heldState = state.wifiState;
        const bool isSwitch = name == QLatin1String("Wi-Fi enabled");
        const uint16_t command = isSwitch ? C::SetWifiState : C::SetWifiSettings;
        if (board == QLatin1String("refuses"))
            state.faults[command].response = C::Error;
        else if (board == QLatin1String("silent"))
            state.faults[command].silent = true;

        QSignalSpy answered(tab(), SIGNAL(applyAnswered(QString)));
        QVERIFY(answered.isValid());
        QPointer<HwSetting> edited = row(tab(), name);
        if (isSwitch)
            edited->boolValueUpdated(!edited->boolPosition());
        else
            edited->editingTextChanged("Renamed");
        tab()->applySettings();
        QVERIFY(answered.wait(5000));
        QCOMPARE(answered.size(), 1);
        QCOMPARE(answered.first().first().toString(), problem);
        QCOMPARE(tab()->property("applyProblem").toString(), problem);

        const bool taken = problem.isEmpty();
        QCOMPARE(state.wifiSettings == heldSettings, isSwitch || !taken);
        QCOMPARE(state.wifiState == heldState, !isSwitch || !taken);
        // The rows are read again and show what the board holds.
        QTRY_VERIFY(!edited && tab()->settingsList().size() == 16);
        if (isSwitch)
            QCOMPARE(row(tab(), name)->boolPosition(), taken ? heldState[0] == 0 : heldState[0] != 0);
        else
            QCOMPARE(row(tab(), name)->getStringValue(), taken ? QString("Renamed") : QString("Bench"));

        // The next Apply starts afresh.
        state.faults.clear();
        row(tab(), "SSID")->editingTextChanged("Fresh");
        tab()->applySettings();
        QCOMPARE(tab()->property("applyProblem").toString(), QString());
        QVERIFY(answered.wait(5000));
        QCOMPARE(answered.last().first().toString(), QString());
    }

    // An Apply the board did not answer in time: a late reply, or a read-back that shows
    // what was sent, says what became of it in place of the notice; a board that goes
    // before it said anything leaves a notification, which stays when it comes back.
    void anUnansweredApplyFollowsTheBoard_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<QString>("problem"); // what the tab says in the end
        const QString refused = QStringLiteral("The board refused the settings: it keeps the values shown.");
        const QString silent = QStringLiteral("The board did not answer: the settings may not have been taken.");
        QTest::newRow("a late reply: taken") << "reply taken"
                                             << "";
        QTest::newRow("a late reply: refused") << "reply refused" << refused;
        QTest::newRow("a read-back shows them taken") << "read taken"
                                                      << "";
        QTest::newRow("a read-back shows the old settings") << "read old" << silent;
        QTest::newRow("the board goes") << "board goes" << silent;
        QTest::newRow("the board goes before the time-out") << "board goes early"
                                                            << "";
    }
    void anUnansweredApplyFollowsTheBoard()
    {
        QFETCH(QString, then);
        QFETCH(QString, problem);
        const bool early = then == QLatin1String("board goes early");
        QVERIFY(connectOneBoard(early ? 60000ms : 1000ms));
        QVERIFY(showAndRead());
        BoardControlChannel *control = SettingsBoards::control(m_board);
        BoardControlState &state = control->state();
        state.faults[C::SetWifiSettings].silent = true;
        const QByteArray held = state.wifiSettings;
        QByteArray sent = held;
        sent.replace(Record::StationSsid, 32, QByteArray("NewNet").leftJustified(32, '\0'));

        QSignalSpy answered(tab(), SIGNAL(applyAnswered(QString)));
        const qsizetype before = requestCount(m_board);
        row(tab(), "SSID")->editingTextChanged("NewNet");
        tab()->applySettings();
        QTRY_VERIFY(wifiCommandsSince(m_board, before).contains(C::SetWifiSettings));
        if (!early) {
            QVERIFY(answered.wait(10000));
            QCOMPARE(answered.last().first().toString(),
                     QString("The board did not answer: the settings may not have been taken."));
        }
        state.faults.clear();
        if (then == QLatin1String("reply taken")) {
            control->sendUnsolicited(C::SetWifiSettings, C::Success, {});
        } else if (then == QLatin1String("reply refused")) {
            QTest::ignoreMessage(QtWarningMsg, "The board refused the Wi-Fi settings, response 4");
            control->sendUnsolicited(C::SetWifiSettings, C::Error, {});
        } else if (then.startsWith(QLatin1String("read"))) {
            if (then == QLatin1String("read taken"))
                state.wifiSettings = sent;
            const qsizetype reads = wifiCommandsSince(m_board, before).count(C::GetWifiSettings);
            QTRY_VERIFY(static_cast<ZeltoSettings *>(m_rig->settings()->editor())->isIdle());
            tab()->refresh();
            QTRY_VERIFY(wifiCommandsSince(m_board, before).count(C::GetWifiSettings) > reads);
            QTRY_VERIFY(static_cast<ZeltoSettings *>(m_rig->settings()->editor())->isIdle());
        } else {
            // The link goes: the board is no longer selected, and its tab goes.
            m_rig->factory()->setSelectedDevice(nullptr);
            QTRY_VERIFY(!tab());
            QCOMPARE(notificationsTitled("Wi-Fi settings not confirmed"), 1);
            const AbstractNotification *notice = ErrorHandler::instance()->getNotificationList().last();
            QCOMPARE(notice->getMessage(),
                     QString("Board ZS-0001 had not confirmed the Wi-Fi settings applied when its link went or another "
                             "board was chosen: they may not have been taken. Hardware Setup shows what it holds once "
                             "it is back."));
            QCOMPARE(notice->getOrigin(), QString("Hardware settings"));
            // Back: the notice stays said, once.
            m_rig->factory()->setSelectedDevice(m_zelto);
            QVERIFY(showAndRead());
            QCOMPARE(notificationsTitled("Wi-Fi settings not confirmed"), 1);
            QCOMPARE(row(tab(), "SSID")->getStringValue(), QString("HomeNet"));
            return;
        }
        QTRY_COMPARE(tab()->property("applyProblem").toString(), problem);
        QCOMPARE(answered.last().first().toString(), problem);
        QCOMPARE(notificationsTitled("Wi-Fi settings not confirmed"), 0);
    }

    // The board answers its writes in the order they came, however late: a reply is the
    // word on the Apply that sent its record, never on a later one.
    void aReplyAnswersItsOwnApply()
    {
        QVERIFY(connectOneBoard(3000ms));
        QVERIFY(showAndRead());
        BoardControlChannel *control = SettingsBoards::control(m_board);
        control->state().faults[C::SetWifiSettings].silent = true;
        const QString silent = QStringLiteral("The board did not answer: the settings may not have been taken.");
        QSignalSpy answered(tab(), SIGNAL(applyAnswered(QString)));
        const auto answers = [&] {
            QStringList texts;
            for (const QList<QVariant> &answer : std::as_const(answered))
                texts << answer.first().toString();
            return texts;
        };
        const auto apply = [&](const QString &ssid) {
            const qsizetype writes = wifiCommandsSince(m_board, 0).count(C::SetWifiSettings);
            row(tab(), "SSID")->editingTextChanged(ssid);
            tab()->applySettings();
            return QTest::qWaitFor(
                [&] { return wifiCommandsSince(m_board, 0).count(C::SetWifiSettings) == writes + 1; }, 5000);
        };

        QVERIFY(apply("First"));
        QTRY_COMPARE_WITH_TIMEOUT(answers(), QStringList{silent}, 10000);
        QVERIFY(apply("Second"));
        // The first Apply's reply comes while the second waits for its own.
        control->sendUnsolicited(C::SetWifiSettings, C::Success, {});
        QTRY_COMPARE_WITH_TIMEOUT(answers(), (QStringList{silent, silent}), 10000);
        // Then the second's.
        control->sendUnsolicited(C::SetWifiSettings, C::Success, {});
        QTRY_COMPARE(answers(), (QStringList{silent, silent, QString()}));
        QCOMPARE(tab()->property("applyProblem").toString(), QString());
    }

    // A read that fails is reported once and builds no rows for a record the board
    // never sent, so nothing can be written over the board's configuration; once the
    // board answers, the table is there.
    void failedReadSendsNothing()
    {
        m_rig = std::make_unique<SettingsBoards>();
        QString error;
        QVERIFY2(m_rig->prepare(&error), qPrintable(error));
        m_board = m_rig->addBoard("ZS-0001", "127.0.0.2");
        BoardControlState &board = SettingsBoards::control(m_board)->state();
        board.faults[C::GetWifiSettings].response = C::Error;
        m_rig->start();
        m_zelto = m_rig->connectBoard("127.0.0.2", "ZS-0001");
        QVERIFY(m_zelto);
        const QByteArray original = board.wifiSettings;
        const QByteArray originalState = board.wifiState;

        const qsizetype before = requestCount(m_board);
        m_rig->gui()->setVisibility(true);
        QTRY_COMPARE(notificationsTitled("Retrieve data failed"), 1);
        QTRY_VERIFY(tab());
        QTRY_VERIFY(static_cast<ZeltoSettings *>(m_rig->settings()->editor())->isIdle());
        QCOMPARE(tab()->settingsList().size(), 0);
        AbstractNotification *notification = ErrorHandler::instance()->getNotificationList().first();
        QCOMPARE(notification->getMessage(), QString("Could not retrieve current settings from Zelto"));
        QCOMPARE(notification->getOrigin(), QString("Hardware settings"));
        QCOMPARE(notification->getLevel(), halvora::ErrorLevel::Warning);

        applyAndWait(before);
        QVERIFY(!wifiCommandsSince(m_board, before).contains(C::SetWifiSettings));
        QVERIFY(!wifiCommandsSince(m_board, before).contains(C::SetWifiState));
        QCOMPARE(board.wifiSettings, original);
        QCOMPARE(board.wifiState, originalState);

        board.faults.clear();
        tab()->refresh();
        QTRY_COMPARE(tab()->settingsList().size(), 16);
    }

    // A failing state read after a good one keeps the state rows at the values read
    // before; a reply of the wrong size, which the control channel drops, ends the
    // read after its time limit with the same notice, and reads work again after.
    void laterFailuresKeepTheTable_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<bool>("wrongSize");
        QTest::newRow("state refused") << int(C::GetWifiState) << false;
        QTest::newRow("settings of the wrong size") << int(C::GetWifiSettings) << true;
        QTest::newRow("power of the wrong size") << int(C::GetWifiTxPower) << true;
    }
    void laterFailuresKeepTheTable()
    {
        QFETCH(int, command);
        QFETCH(bool, wrongSize);
        QVERIFY(connectOneBoard(400ms));
        QVERIFY(showAndRead());
        BoardControlState &board = SettingsBoards::control(m_board)->state();
        ControlReplyFault &fault = board.faults[uint16_t(command)];
        if (wrongSize)
            fault.wrongSize = true;
        else
            fault.response = C::Error;
        // The board changed meanwhile; the edit on the screen is dropped by the refresh.
        board.wifiState = hex("000000");
        board.wifiSettings.replace(Record::BoardName, 6, QByteArray("Other\0", 6));
        row(tab(), "Name")->editingTextChanged("typed, not applied");
        QPointer<HwSetting> before = row(tab(), "Name");

        tab()->refresh();
        QTRY_COMPARE(notificationsTitled("Retrieve data failed"), 1);
        QTRY_VERIFY(!before); // rebuilt
        QCOMPARE(tab()->settingsList().size(), 16);
        const bool settingsFailed = command == C::GetWifiSettings;
        const bool stateFailed = command == C::GetWifiState;
        QCOMPARE(row(tab(), "Name")->getStringValue(), QString(settingsFailed ? "Bench" : "Other"));
        QCOMPARE(row(tab(), "Wi-Fi enabled")->boolPosition(), stateFailed);
        QCOMPARE(row(tab(), "Name")->getFieldState(), HwSetting::Unchanged);

        // An edit applied now carries the board's bytes, not the dropped edit.
        board.faults.clear();
        const qsizetype applied = requestCount(m_board);
        row(tab(), "SSID")->editingTextChanged("Fresh");
        const QList<HostControlRequest> sent = applyAndWait(applied);
        QVERIFY(!sent.isEmpty());
        QCOMPARE(QByteArray(sent.first().payload.constData() + Record::BoardName),
                 QByteArray(settingsFailed ? "Bench" : "Other"));

        // Reading works again.
        QTRY_VERIFY(static_cast<ZeltoSettings *>(m_rig->settings()->editor())->isIdle());
        const qsizetype again = requestCount(m_board);
        tab()->refresh();
        QTRY_COMPARE(wifiCommandsSince(m_board, again).size(), 3);
    }

    // The rows' names and kinds, in order.
    static QStringList layout(const HwSettingsTab *tab)
    {
        QStringList rows;
        for (const HwSetting *setting : tab->settingsList())
            rows << QString::number(setting->property("type").toInt()) + QLatin1Char(' ') + setting->getName();
        return rows;
    }

    // A read asked for while another is out (the screen shown again, Refresh) gets a
    // read that starts after the request: where the board changed in between (another
    // host, the board itself), the screen shows what the board holds, not the earlier
    // read's table that an Apply would send back. The board holds its answers to the
    // Wi-Fi state reads until the case lets them go, oldest first, each with the state
    // the board held when the read reached it; the board's record of the reads it got
    // tells whether one started after the last request.
    void aReadAskedForStartsAfterTheRequest()
    {
        QVERIFY(connectOneBoard(60000ms));
        // The board object's own read of the settings, as it connected, has come.
        QTRY_VERIFY(tab());
        BoardControlState &board = SettingsBoards::control(m_board)->state();
        auto *editor = qobject_cast<ZeltoSettings *>(m_rig->settings()->editor());
        QVERIFY(editor);
        // The reads the screen sent and the replies it got, of each record.
        int asked = 0;
        int answered = 0;
        int otherReadsAsked = 0;
        int otherReadsAnswered = 0;
        const ControlChannel *channel = m_zelto->getControlChannel();
        connect(editor, &ZeltoSettings::QueryWifiState, this, [&asked] { ++asked; });
        connect(channel, &ControlChannel::GetWifiStateReceived, this, [&answered] { ++answered; });
        for (const auto query : {&ZeltoSettings::QueryWifiSettings, &ZeltoSettings::QueryWifiTxPower})
            connect(editor, query, this, [&otherReadsAsked] { ++otherReadsAsked; });
        connect(channel, &ControlChannel::GetWifiSettingsReceived, this,
                [&otherReadsAnswered] { ++otherReadsAnswered; });
        connect(channel, &ControlChannel::GetWifiTxPowerReceived, this,
                [&otherReadsAnswered] { ++otherReadsAnswered; });
        const auto stateReads = [this] { return int(wifiCommandsSince(m_board, 0).count(C::GetWifiState)); };
        enum Step { Show, Refresh, Change, Answer };
        const char *const stepNames[] = {"show", "refresh", "change", "answer"};

        HALVORA_CHECK_RULE("the screen shows a read that started after the last request", [&] {
            const std::vector<int> steps = *rc::gen::container<std::vector<int>>(rc::gen::inRange(0, 4));
            // Each case starts with no read out.
            RC_ASSERT(QTest::qWaitFor([&] { return editor->isIdle(); }, 10000));
            board.faults[C::GetWifiState].silent = true;
            board.wifiState[0] = char(*rc::gen::inRange(0, 2));
            const int base = stateReads();
            const int askedBefore = asked;
            const int answeredBefore = answered;
            const int otherAskedBefore = otherReadsAsked;
            const int otherAnsweredBefore = otherReadsAnswered;
            int answers = 0;
            // What the board held when each read reached it.
            QList<QByteArray> held;
            // Every read the screen sent has reached the board, the board's own answers to
            // the other records have come, and no answer let go is on its way.
            const auto settle = [&] {
                RC_ASSERT(QTest::qWaitFor(
                    [&] {
                        return stateReads() - base == asked - askedBefore && answered - answeredBefore >= answers
                               && otherReadsAnswered - otherAnsweredBefore >= otherReadsAsked - otherAskedBefore;
                    },
                    10000));
                while (held.size() < stateReads() - base)
                    held.append(board.wifiState);
            };
            const auto answerOldest = [&] {
                SettingsBoards::control(m_board)->sendUnsolicited(C::GetWifiState, C::Success, held.at(answers));
                ++answers;
                settle();
            };
            int readsAtLastRequest = 0;
            bool changedSinceRequest = false;
            const auto request = [&](bool refresh) {
                readsAtLastRequest = int(held.size());
                changedSinceRequest = false;
                if (refresh && tab()) {
                    tab()->refresh();
                    // The screen's Refresh reaches the editor through the event loop.
                    QCoreApplication::sendPostedEvents(editor, QEvent::MetaCall);
                } else {
                    m_rig->gui()->setVisibility(false);
                    m_rig->gui()->setVisibility(true);
                }
                settle();
            };
            std::string said = "show";
            bool requestedWhileOut = false;
            bool changedWhileOut = false;
            request(false);
            for (const int step : steps) {
                said += std::string(", ") + stepNames[step];
                switch (Step(step)) {
                case Show:
                case Refresh:
                    requestedWhileOut = requestedWhileOut || held.size() > answers;
                    request(step == Refresh);
                    break;
                case Change:
                    changedWhileOut = changedWhileOut || held.size() > answers;
                    board.wifiState[0] = char(board.wifiState[0] ^ 1);
                    changedSinceRequest = true;
                    break;
                case Answer:
                    if (held.size() > answers)
                        answerOldest();
                    break;
                }
            }
            RC_LOG() << said << "\n";
            RC_CLASSIFY(requestedWhileOut, "a request while a read is out");
            RC_CLASSIFY(changedWhileOut, "a change while a read is out");
            RC_CLASSIFY(changedWhileOut && requestedWhileOut, "both");
            while (held.size() > answers)
                answerOldest();
            const bool settled = QTest::qWaitFor(
                [&] {
                    const HwSetting *enabled = row(tab(), "Wi-Fi enabled");
                    return editor->isIdle() && enabled && enabled->hasValue();
                },
                10000);
            RC_LOG() << "the same editor: " << (m_rig->settings()->editor() == editor)
                     << ", connected: " << (m_zelto && m_zelto->isConnected()) << ", idle: " << editor->isIdle()
                     << ", table: " << (tab() != nullptr) << ", rows: " << (tab() ? tab()->settingsList().size() : 0)
                     << ", reads " << held.size() << ", answered " << answered - answeredBefore << "\n";
            RC_ASSERT(settled);
            m_rig->gui()->setVisibility(false);
            board.faults.clear();

            const bool shown = row(tab(), "Wi-Fi enabled")->boolPosition();
            RC_LOG() << "reads: " << held.size()
                     << ", of them after the last request: " << held.size() - readsAtLastRequest << "\n";
            RC_ASSERT(held.size() > readsAtLastRequest);
            RC_ASSERT(shown == bool(held.last()[0]));
            if (!changedSinceRequest)
                RC_ASSERT(shown == bool(board.wifiState[0]));
        });
    }

    // The board object reads the settings for itself when the board connects. That
    // reply builds the table while the screen is hidden: the switches of the Wi-Fi
    // state, not read yet, hold their places without a value, so that the table keeps
    // its layout when the state comes; an applied edit carries the board's own bytes.
    void boardObjectsOwnReadBuildsTheTable()
    {
        QVERIFY(connectOneBoard());
        QTRY_VERIFY(tab());
        QTRY_COMPARE(tab()->settingsList().size(), 16);
        const QStringList unread = layout(tab());
        QCOMPARE(unread, QStringList({"1 General settings", "3 Name", "1 Wifi settings", "5 Wi-Fi enabled",
                                      "2 Connect to access point mode (2.4 GHz)", "5 Enabled", "3 SSID", "3 Password",
                                      "4 Static IP", "4 Static subnet mask", "4 Gateway", "2 Access point mode",
                                      "5 Enabled", "3 SSID", "3 Password", "5 Hidden SSID"}));
        for (const char *name : {"Wi-Fi enabled", "Enabled"}) {
            HwSetting *unknown = row(tab(), name);
            QVERIFY(!unknown->hasValue());
            QVERIFY(!unknown->boolPosition());
            unknown->boolValueUpdated(true); // nothing to switch
            QCOMPARE(unknown->getFieldState(), HwSetting::Unchanged);
        }
        QVERIFY(row(tab(), "Hidden SSID")->hasValue());
        QCOMPARE(row(tab(), "Name")->getStringValue(), QString("Bench"));

        const QByteArray original = SettingsBoards::control(m_board)->state().wifiSettings;
        const qsizetype before = requestCount(m_board);
        row(tab(), "Hidden SSID")->boolValueUpdated(true);
        applyAndWait(before);
        QByteArray expected = original;
        expected[Record::AccessPointHidden] = 1;
        QCOMPARE(SettingsBoards::control(m_board)->state().wifiSettings.toHex(), expected.toHex());
        QVERIFY(!wifiCommandsSince(m_board, before).contains(C::SetWifiState));

        // The state read: the same rows, now with their values.
        QVERIFY(showAndRead());
        QCOMPARE(layout(tab()), unread);
        QVERIFY(row(tab(), "Wi-Fi enabled")->boolPosition());
    }

    // Switching from one board straight to another leaves one editor, for the new
    // board; the old board's rows let go at once, and the new board's tab stays listed.
    void switchingBoards()
    {
        m_rig = std::make_unique<SettingsBoards>();
        QString error;
        QVERIFY2(m_rig->prepare(&error), qPrintable(error));
        NetworkBoard *first = m_rig->addBoard("ZS-000A", "127.0.0.2");
        NetworkBoard *second = m_rig->addBoard("ZS-000B", "127.0.0.3");
        SettingsBoards::control(first)->state().wifiSettings = boardRecord();
        QByteArray secondRecord = boardRecord();
        secondRecord.replace(Record::BoardName, 6, QByteArray("Bravo\0", 6));
        SettingsBoards::control(second)->state().wifiSettings = secondRecord;
        m_rig->start();
        QPointer<Zelto> firstBoard = m_rig->connectBoard("127.0.0.2", "ZS-000A");
        QPointer<Zelto> secondBoard = m_rig->connectBoard("127.0.0.3", "ZS-000B");
        QVERIFY(firstBoard && secondBoard);
        QCOMPARE(m_rig->factory()->selectedDevice(), firstBoard.data());
        m_board = first;
        QVERIFY(showAndRead());
        QCOMPARE(row(tab(), "Name")->getStringValue(), QString("Bench"));

        QPointer<HwSetting> oldRow = row(tab(), "Name");
        oldRow->editingTextChanged("Edited");
        const qsizetype firstBefore = requestCount(first);
        const qsizetype secondBefore = requestCount(second);
        m_rig->factory()->setSelectedDevice(secondBoard);
        QVERIFY(m_rig->gui()->property("settingsTabs").value<SettingsTabsList>().isEmpty());
        QVERIFY(oldRow && !oldRow->isBound());
        oldRow->editingTextChanged("a late edit"); // the old editor's record is about to go

        QTRY_VERIFY(tab() && tab()->settingsList().size() == 16);
        QCOMPARE(row(tab(), "Name")->getStringValue(), QString("Bravo"));
        QTRY_VERIFY(!oldRow);
        QTest::qWait(300);
        QVERIFY(tab());
        QCOMPARE(tab()->settingsList().size(), 16);
        QCOMPARE(m_rig->settings()->findChildren<ZeltoSettings *>().size(), 1);
        QCOMPARE(m_rig->settings()->editor()->device(), secondBoard.data());
        QCOMPARE(wifiCommandsSince(first, firstBefore), QList<uint16_t>());
        QCOMPARE(wifiCommandsSince(second, secondBefore),
                 QList<uint16_t>({C::GetWifiSettings, C::GetWifiState, C::GetWifiTxPower}));
        QCOMPARE(SettingsBoards::control(first)->state().wifiSettings, boardRecord());

        // No board selected: no editor and no tab.
        m_rig->factory()->setSelectedDevice(nullptr);
        QVERIFY(!m_rig->settings()->editor());
        QTRY_VERIFY(m_rig->settings()->findChildren<ZeltoSettings *>().isEmpty());
        QVERIFY(!tab());
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_ZeltoSettings)
#include "tst_ZeltoSettings.moc"
