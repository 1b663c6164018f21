#pragma once

#include "ControlChannel.h"
#include "DeviceSettings.h"

#include <QList>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

class HwSetting;
class QTimer;
class Zelto;

// The settings editor of a controller board: reads the board's Wi-Fi settings record,
// Wi-Fi state and transmit power through its control channel, builds the tab "Zelto"
// with rows bound to its own copies of the records, and writes the records back
// when the user applies changes.
//
// A record goes back to the board only when it was read from this board with
// success: the rows of a record that was never read are not shown, and a failed or
// lost read leaves the table as it was read last. Every table is built from the
// records as the board sent them, so edits that were not applied never travel
// with a later change. The board's replies to the set commands are waited for: the
// tab says when the board refused an Apply or did not answer it, and says otherwise
// once a late reply, or a read-back that shows the records taken, tells more. An
// Apply the board never confirmed before the editor let go of it (its link went, or
// another board was chosen) is said in a notification.
class ZeltoSettings : public DeviceSettings
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds DefaultQueryTimeout{5000};
    static constexpr const char *TabName = "Zelto";

    ZeltoSettings(QObject *parent, const Zelto *board, HwSettingsGUI *container,
                  std::chrono::milliseconds queryTimeout = DefaultQueryTimeout);
    ~ZeltoSettings() override;

    void detach() override;

    int tabRef() const { return m_tabRef; }
    // Whether no read is outstanding.
    bool isIdle() const { return m_settingsReplied && m_stateReplied && m_powerReplied; }
    int32_t wifiTxPower() const { return m_txPower; }

    // The rule of the static address rows: all three empty, or this one set to what
    // the board can work with beside the other two.
    static bool validateStaticIp(void *userData, HwSetting *setting, QString &message);
    // The rule of a network name: not empty while its mode is on.
    static bool validateNetworkName(void *userData, HwSetting *setting, QString &message);

public slots:
    void applySettings(int tabRef) override;
    void refresh(int tabRef) override;
    void querySettings(int tabRef) override;

signals:
    void QueryWifiSettings();
    void QueryWifiState();
    void QueryWifiTxPower();
    void SetWifiSettings(ControlChannel::WifiSettings settings);
    void SetWifiState(ControlChannel::WifiState state);
    void SetWifiTxPower(int powerDbm);

private slots:
    void wifiSettingsReceived(ControlChannel::ResponseCode response, ControlChannel::WifiSettings wifiSettings);
    void wifiStateReceived(ControlChannel::ResponseCode response, ControlChannel::WifiState wifiState);
    void wifiTxPowerReceived(ControlChannel::ResponseCode response, int32_t powerDbm);
    void queryTimedOut();
    void settingsWriteReceived(ControlChannel::ResponseCode response);
    void stateWriteReceived(ControlChannel::ResponseCode response);
    void writeTimedOut();

private:
    void connectControlChannel(const ControlChannel *control);
    // Asks the board for its three records.
    void startRead();
    void replyReceived();
    void postReadFailure();
    // The board's word on a record sent: its reply, or a read-back that shows it.
    void confirmWrite(bool refused);
    bool awaitsConfirmation() const;
    void tellApplyOutcome(bool unanswered = false);
    void buildTable();
    void restoreEdits();
    void detachRows();
    using Rows = QList<QPointer<HwSetting>>;
    static bool anyInState(const Rows &rows, int state);
    QString staticAddressRefusal(const HwSetting *setting) const;

    // A Wi-Fi mode's switch and the network name it needs.
    struct Mode
    {
        QPointer<HwSetting> enabled;
        QPointer<HwSetting> name;
    };

    int m_tabRef = -1;
    bool m_settingsReplied = true;
    bool m_stateReplied = true;
    bool m_powerReplied = true;
    // A read was asked for while one was out: it follows once that one has ended.
    bool m_readAgain = false;
    // The records as the board sent them last, and whether it has sent them at all.
    ControlChannel::WifiSettings m_boardSettings;
    ControlChannel::WifiState m_boardState;
    bool m_settingsRead = false;
    bool m_stateRead = false;
    // The copies the rows are bound to and edit.
    ControlChannel::WifiSettings m_wifiSettings;
    ControlChannel::WifiState m_wifiState;
    int32_t m_txPower = 0;
    Rows m_stateRows;
    Rows m_settingsRows;
    Rows m_staticRows;
    Mode m_station;
    Mode m_accessPoint;
    QTimer *m_queryTimer = nullptr;
    // A record sent by an Apply (numbered from 1), until the board answers it. The board
    // answers its writes in the order they came, so each reply is the word on the oldest
    // record not answered yet, and on its Apply only.
    template<typename Record>
    struct SentWrite
    {
        int apply = 0;
        Record record;
        bool confirmed = false; // a read-back showed it taken
    };
    template<typename Record>
    using SentWrites = std::deque<SentWrite<Record>>;
    // A board that never answers cannot make these grow without end.
    static constexpr size_t MaxSentWrites = 16;
    template<typename Record>
    void recordWrite(SentWrites<Record> &writes, const Record &record);
    template<typename Record>
    void writeAnswered(SentWrites<Record> &writes, ControlChannel::ResponseCode response);
    template<typename Record, typename Same>
    void readBack(SentWrites<Record> &writes, Same shows);
    template<typename Record>
    bool awaits(const SentWrites<Record> &writes) const;

    SentWrites<ControlChannel::WifiSettings> m_settingsWrites;
    SentWrites<ControlChannel::WifiState> m_stateWrites;
    int m_apply = 0; // the newest Apply
    // The oldest Apply whose word is still awaited: an Apply made while an earlier one
    // still waits carries the earlier one's records on with its own.
    int m_firstAwaited = 1;
    bool m_writeRefused = false;
    QTimer *m_writeTimer = nullptr;
};
