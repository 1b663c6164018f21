#include "ZeltoSettings.h"

#include "AbstractNotification.h"
#include "ErrorHandler.h"
#include "Halvora.h"
#include "HwSettingsGUI.h"
#include "StaticAddressRules.h"
#include "Zelto.h"
#include "ShownText.h"

#include <QDateTime>
#include <QDebug>
#include <QTimer>

#include <algorithm>

namespace {

using Record = ControlChannel::WifiSettings;
constexpr int NameLength = 32;
constexpr int SsidLength = 32;
constexpr int PasswordLength = 64;

} // namespace

ZeltoSettings::ZeltoSettings(QObject *parent, const Zelto *board, HwSettingsGUI *container,
                             std::chrono::milliseconds queryTimeout)
    : DeviceSettings(parent, board, container)
    , m_queryTimer(new QTimer(this))
    , m_writeTimer(new QTimer(this))
{
    m_queryTimer->setSingleShot(true);
    m_queryTimer->setInterval(queryTimeout);
    connect(m_queryTimer, &QTimer::timeout, this, &ZeltoSettings::queryTimedOut);
    m_writeTimer->setSingleShot(true);
    m_writeTimer->setInterval(queryTimeout);
    connect(m_writeTimer, &QTimer::timeout, this, &ZeltoSettings::writeTimedOut);
    if (board && board->getControlChannel())
        connectControlChannel(board->getControlChannel());
}

ZeltoSettings::~ZeltoSettings()
{
    // The rows must not outlive the records they are bound to.
    detachRows();
}

void ZeltoSettings::connectControlChannel(const ControlChannel *control)
{
    connect(this, &ZeltoSettings::QueryWifiSettings, control, &ControlChannel::getWifiSettings, Qt::QueuedConnection);
    connect(this, &ZeltoSettings::QueryWifiState, control, &ControlChannel::getWifiState, Qt::QueuedConnection);
    connect(this, &ZeltoSettings::QueryWifiTxPower, control, &ControlChannel::getWifiTxPower, Qt::QueuedConnection);
    connect(control, &ControlChannel::GetWifiSettingsReceived, this, &ZeltoSettings::wifiSettingsReceived);
    connect(control, &ControlChannel::GetWifiStateReceived, this, &ZeltoSettings::wifiStateReceived);
    connect(control, &ControlChannel::GetWifiTxPowerReceived, this, &ZeltoSettings::wifiTxPowerReceived);
    connect(this, &ZeltoSettings::SetWifiSettings, control, &ControlChannel::setWifiSettings, Qt::QueuedConnection);
    connect(this, &ZeltoSettings::SetWifiState, control, &ControlChannel::setWifiState, Qt::QueuedConnection);
    connect(this, &ZeltoSettings::SetWifiTxPower, control, &ControlChannel::setWifiTxPower, Qt::QueuedConnection);
    connect(control, &ControlChannel::SetWifiSettingsReceived, this, &ZeltoSettings::settingsWriteReceived);
    connect(control, &ControlChannel::SetWifiStateReceived, this, &ZeltoSettings::stateWriteReceived);
}

void ZeltoSettings::detach()
{
    detachRows();
    m_queryTimer->stop();
    m_writeTimer->stop();
    m_readAgain = false;
    // The tab goes with the editor: what it said of the Apply must outlive it.
    if (awaitsConfirmation()) {
        const QString serial = device() ? device()->serialNumber() : QString();
        ErrorHandler::instance()->addMessage(
            halvora::ErrorLevel::Warning, AbstractNotification::HalvoraLab, tr("Wi-Fi settings not confirmed"),
            tr("Board %1 had not confirmed the Wi-Fi settings applied when its link went or another board was "
               "chosen: they may not have been taken. Hardware Setup shows what it holds once it is back.")
                .arg(ShownText::name(serial)),
            QStringLiteral("Hardware settings"), QDateTime::currentDateTimeUtc());
    }
    m_settingsWrites.clear();
    m_stateWrites.clear();
    // Requests and replies: this object's signals to the channel, the channel's to it.
    disconnect(this, &ZeltoSettings::QueryWifiSettings, nullptr, nullptr);
    disconnect(this, &ZeltoSettings::QueryWifiState, nullptr, nullptr);
    disconnect(this, &ZeltoSettings::QueryWifiTxPower, nullptr, nullptr);
    disconnect(this, &ZeltoSettings::SetWifiSettings, nullptr, nullptr);
    disconnect(this, &ZeltoSettings::SetWifiState, nullptr, nullptr);
    disconnect(this, &ZeltoSettings::SetWifiTxPower, nullptr, nullptr);
    if (const auto *board = qobject_cast<const Zelto *>(device()); board && board->getControlChannel())
        board->getControlChannel()->disconnect(this);
    DeviceSettings::detach();
}

void ZeltoSettings::detachRows()
{
    for (Rows *rows : {&m_stateRows, &m_settingsRows, &m_staticRows}) {
        for (const QPointer<HwSetting> &row : std::as_const(*rows)) {
            if (row)
                row->detach();
        }
        rows->clear();
    }
    m_station = {};
    m_accessPoint = {};
}

void ZeltoSettings::querySettings(int tabRef)
{
    if (tabRef != m_tabRef && tabRef != -1)
        return;
    // The read out was sent before this request: the board may have changed since (another
    // host, the board itself), and the table must show what it holds now. One more read
    // follows it, however many requests came meanwhile.
    if (!isIdle()) {
        m_readAgain = true;
        return;
    }
    startRead();
}

void ZeltoSettings::startRead()
{
    m_readAgain = false;
    m_settingsReplied = m_stateReplied = m_powerReplied = false;
    m_queryTimer->start();
    emit QueryWifiSettings();
    emit QueryWifiState();
    emit QueryWifiTxPower();
}

void ZeltoSettings::refresh(int tabRef)
{
    if (tabRef != m_tabRef)
        return;
    // The rows go back to what they showed as accepted; their fields go with them.
    restoreEdits();
    querySettings(tabRef);
}

void ZeltoSettings::restoreEdits()
{
    m_wifiSettings = m_boardSettings;
    m_wifiState = m_boardState;
}

bool ZeltoSettings::anyInState(const Rows &rows, int state)
{
    return std::any_of(rows.cbegin(), rows.cend(),
                       [state](const QPointer<HwSetting> &row) { return row && row->getFieldState() == state; });
}

void ZeltoSettings::applySettings(int tabRef)
{
    if (tabRef != m_tabRef)
        return;
    const bool settingsChanged = anyInState(m_settingsRows, HwSetting::Changed)
                                 || anyInState(m_staticRows, HwSetting::Changed);
    const bool stateChanged = anyInState(m_stateRows, HwSetting::Changed);
    // Rules span both records (a mode switched on needs its network name), so a
    // refused row holds back both.
    const bool refused = anyInState(m_settingsRows, HwSetting::Error) || anyInState(m_staticRows, HwSetting::Error)
                         || anyInState(m_stateRows, HwSetting::Error);
    // Replies still due from an earlier Apply count for this one; once the wait for
    // them has ended, that Apply was said to be unanswered, and this one starts afresh:
    // their replies, when they come, are no word on it.
    ++m_apply;
    if (!m_writeTimer->isActive()) {
        m_firstAwaited = m_apply;
        m_writeRefused = false;
    }
    if (refused && (settingsChanged || stateChanged))
        qWarning() << "Wi-Fi settings not applied: a field holds a refused value";
    if (settingsChanged && !refused && m_settingsRead) {
        qDebug() << "applying wifi settings updates";
        recordWrite(m_settingsWrites, m_wifiSettings);
        emit SetWifiSettings(m_wifiSettings);
    } else if (settingsChanged && !m_settingsRead) {
        qWarning() << "Wi-Fi settings not applied: the settings were never read";
    }
    if (stateChanged && !refused && m_stateRead) {
        qDebug() << "applying wifi state updates";
        recordWrite(m_stateWrites, m_wifiState);
        emit SetWifiState(m_wifiState);
        // Read back, so that the table shows what the board took.
        m_stateReplied = false;
        m_queryTimer->start();
        emit QueryWifiState();
    }
    emit QueryWifiSettings();
    if (awaitsConfirmation())
        m_writeTimer->start();
    else
        tellApplyOutcome();
}

// A reply that nothing here waits for (another client's write) says nothing about
// this Apply.
void ZeltoSettings::settingsWriteReceived(ControlChannel::ResponseCode response)
{
    if (response != ControlChannel::Success)
        qWarning() << "The board refused the Wi-Fi settings, response" << int(response);
    writeAnswered(m_settingsWrites, response);
}

void ZeltoSettings::stateWriteReceived(ControlChannel::ResponseCode response)
{
    if (response != ControlChannel::Success)
        qWarning() << "The board refused the Wi-Fi state, response" << int(response);
    writeAnswered(m_stateWrites, response);
}

template<typename Record>
void ZeltoSettings::recordWrite(SentWrites<Record> &writes, const Record &record)
{
    writes.push_back({m_apply, record});
    if (writes.size() > MaxSentWrites)
        writes.pop_front();
}

template<typename Record>
void ZeltoSettings::writeAnswered(SentWrites<Record> &writes, ControlChannel::ResponseCode response)
{
    if (writes.empty())
        return;
    const SentWrite<Record> answered = writes.front();
    writes.pop_front();
    if (answered.apply < m_firstAwaited || answered.confirmed)
        return; // the word on an Apply already said to be unanswered, or settled
    confirmWrite(response != ControlChannel::Success);
}

// The board holds what an awaited Apply sent: it took it, and what was sent before,
// whatever became of their replies.
template<typename Record, typename Same>
void ZeltoSettings::readBack(SentWrites<Record> &writes, Same shows)
{
    const auto held = std::find_if(writes.rbegin(), writes.rend(), [&](const SentWrite<Record> &write) {
        return write.apply >= m_firstAwaited && !write.confirmed && shows(write.record);
    });
    if (held == writes.rend())
        return;
    for (auto write = held; write != writes.rend(); ++write)
        write->confirmed = true;
    confirmWrite(false);
}

template<typename Record>
bool ZeltoSettings::awaits(const SentWrites<Record> &writes) const
{
    return std::any_of(writes.cbegin(), writes.cend(), [this](const SentWrite<Record> &write) {
        return write.apply >= m_firstAwaited && !write.confirmed;
    });
}

bool ZeltoSettings::awaitsConfirmation() const
{
    return awaits(m_settingsWrites) || awaits(m_stateWrites);
}

// Also after the wait ended: a late word replaces what the tab said then.
void ZeltoSettings::confirmWrite(bool refused)
{
    m_writeRefused = m_writeRefused || refused;
    if (awaitsConfirmation())
        return;
    m_writeTimer->stop();
    tellApplyOutcome();
}

// The board restarted, lost the link or dropped the request: what was sent may or
// may not have been taken, and the rows show what the board answers to the re-read.
// A reply or read-back that comes later still settles it.
void ZeltoSettings::writeTimedOut()
{
    if (!awaitsConfirmation())
        return;
    qWarning() << "The board did not answer the Wi-Fi settings applied";
    tellApplyOutcome(true);
}

void ZeltoSettings::tellApplyOutcome(bool unanswered)
{
    HwSettingsGUI *gui = container();
    HwSettingsTab *tab = gui ? gui->getTab(m_tabRef) : nullptr;
    if (!tab)
        return;
    QString problem;
    if (m_writeRefused)
        problem = tr("The board refused the settings: it keeps the values shown.");
    else if (unanswered)
        problem = tr("The board did not answer: the settings may not have been taken.");
    tab->answerApply(problem);
}

void ZeltoSettings::wifiSettingsReceived(ControlChannel::ResponseCode response,
                                         ControlChannel::WifiSettings wifiSettings)
{
    m_settingsReplied = true;
    if (response == ControlChannel::Success) {
        m_boardSettings = wifiSettings;
        m_settingsRead = true;
        readBack(m_settingsWrites,
                 [&](const ControlChannel::WifiSettings &sent) { return sent.bytes == wifiSettings.bytes; });
    } else {
        postReadFailure();
    }
    replyReceived();
}

void ZeltoSettings::wifiStateReceived(ControlChannel::ResponseCode response, ControlChannel::WifiState wifiState)
{
    m_stateReplied = true;
    if (response == ControlChannel::Success) {
        m_boardState = wifiState;
        m_stateRead = true;
        readBack(m_stateWrites, [&](const ControlChannel::WifiState &sent) { return sent == wifiState; });
    } else {
        postReadFailure();
    }
    replyReceived();
}

void ZeltoSettings::wifiTxPowerReceived(ControlChannel::ResponseCode response, int32_t powerDbm)
{
    m_powerReplied = true;
    if (response == ControlChannel::Success)
        m_txPower = powerDbm;
    else
        postReadFailure();
    replyReceived();
}

void ZeltoSettings::replyReceived()
{
    if (!isIdle())
        return;
    m_queryTimer->stop();
    // A table from a read older than a request would show what the board may no longer
    // hold: the read asked for comes first.
    if (m_readAgain) {
        startRead();
        return;
    }
    buildTable();
}

// A reply that never comes (the board is gone, or its reply had the wrong size)
// must not block every later read.
void ZeltoSettings::queryTimedOut()
{
    if (isIdle())
        return;
    qWarning() << "The board did not answer every Wi-Fi settings read";
    m_settingsReplied = m_stateReplied = m_powerReplied = true;
    postReadFailure();
    buildTable();
    if (m_readAgain)
        startRead();
}

void ZeltoSettings::postReadFailure()
{
    ErrorHandler::instance()->addMessage(halvora::ErrorLevel::Warning, AbstractNotification::HalvoraLab,
                                         tr("Retrieve data failed"),
                                         tr("Could not retrieve current settings from Zelto"),
                                         QStringLiteral("Hardware settings"), QDateTime::currentDateTimeUtc());
}

void ZeltoSettings::buildTable()
{
    HwSettingsGUI *gui = container();
    if (!gui)
        return;
    detachRows();
    restoreEdits();
    m_tabRef = gui->addTab(QString::fromLatin1(TabName));
    HwSettingsTab *tab = gui->getTab(m_tabRef);
    if (!tab)
        return;

    char *record = m_wifiSettings.bytes.data();
    auto byteAt = [](char *bytes, qsizetype offset) { return reinterpret_cast<uint8_t *>(bytes + offset); };
    auto state = [this](uint8_t ControlChannel::WifiState::*field) { return &(m_wifiState.*field); };
    // Until the state is read its switches hold their places without a value, so that
    // the rows below do not move when it arrives.
    auto addState = [&](const QString &name, uint8_t ControlChannel::WifiState::*field) {
        HwSetting *row = tab->addBoolSetting(name, m_stateRead ? state(field) : nullptr, nullptr, nullptr);
        m_stateRows << row;
        return row;
    };
    auto addText = [&](const QString &name, qsizetype offset, int length, bool password,
                       HwSetting::ValidationCallback callback = nullptr) {
        HwSetting *row = tab->addStringSetting(name, record + offset, length, password, callback, this);
        m_settingsRows << row;
        return row;
    };
    // A mode's switch checks its network name again whenever it is toggled.
    auto addMode = [&](Mode &mode, const QString &name, uint8_t ControlChannel::WifiState::*field) {
        mode.enabled = addState(name, field);
    };
    auto addNetworkName = [&](Mode &mode, qsizetype offset) {
        mode.name = addText(QStringLiteral("SSID"), offset, SsidLength, false, &ZeltoSettings::validateNetworkName);
        mode.enabled->setLinkedSettings({mode.name.data()});
    };
    auto addStatic = [&](const QString &name, qsizetype offset) {
        m_staticRows << tab->addIpAddressSetting(name, byteAt(record, offset), &ZeltoSettings::validateStaticIp, this);
    };

    // Without the settings record there is nothing to show that could be sent back.
    if (m_settingsRead) {
        tab->addSectionName(QStringLiteral("General settings"));
        addText(QStringLiteral("Name"), Record::BoardName, NameLength, false);
        tab->addSectionName(QStringLiteral("Wifi settings"));
        addState(QStringLiteral("Wi-Fi enabled"), &ControlChannel::WifiState::wifiEnabled);
        tab->addSubSectionName(QStringLiteral("Connect to access point mode (2.4 GHz)"));
        addMode(m_station, QStringLiteral("Enabled"), &ControlChannel::WifiState::stationEnabled);
        addNetworkName(m_station, Record::StationSsid);
        addText(QStringLiteral("Password"), Record::StationPassword, PasswordLength, true);
        addStatic(QStringLiteral("Static IP"), Record::StaticAddress);
        addStatic(QStringLiteral("Static subnet mask"), Record::StaticSubnetMask);
        addStatic(QStringLiteral("Gateway"), Record::Gateway);
        tab->addSubSectionName(QStringLiteral("Access point mode"));
        addMode(m_accessPoint, QStringLiteral("Enabled"), &ControlChannel::WifiState::accessPointEnabled);
        addNetworkName(m_accessPoint, Record::AccessPointSsid);
        addText(QStringLiteral("Password"), Record::AccessPointPassword, PasswordLength, true);
        m_settingsRows << tab->addBoolSetting(QStringLiteral("Hidden SSID"), byteAt(record, Record::AccessPointHidden),
                                              nullptr, nullptr);
    }

    QList<HwSetting *> linked;
    for (const QPointer<HwSetting> &row : std::as_const(m_staticRows))
        linked << row.data();
    for (HwSetting *row : std::as_const(linked))
        row->setLinkedSettings(linked);
    emit tab->SettingsChanged(tab->settingsList());
}

bool ZeltoSettings::validateStaticIp(void *userData, HwSetting *setting, QString &message)
{
    const auto *editor = static_cast<const ZeltoSettings *>(userData);
    if (!setting->getStringValue().isEmpty()) {
        message = editor->staticAddressRefusal(setting);
        return message.isEmpty();
    }
    const bool allEmpty = std::all_of(editor->m_staticRows.cbegin(), editor->m_staticRows.cend(),
                                      [](const QPointer<HwSetting> &row) {
                                          return !row || row->getStringValue().isEmpty();
                                      });
    if (allEmpty)
        return true;
    message = tr("Set the static IP, subnet mask and gateway together");
    return false;
}

// The rows are the address, the mask and the gateway, in this order.
QString ZeltoSettings::staticAddressRefusal(const HwSetting *setting) const
{
    if (m_staticRows.size() != 3)
        return {};
    const auto text = [this](int i) { return m_staticRows[i] ? m_staticRows[i]->getStringValue() : QString(); };
    if (setting == m_staticRows[0])
        return StaticAddressRules::addressRefusal(text(0), text(1));
    if (setting == m_staticRows[1])
        return StaticAddressRules::maskRefusal(text(1));
    if (setting == m_staticRows[2])
        return StaticAddressRules::gatewayRefusal(text(2), text(0), text(1));
    return {};
}

bool ZeltoSettings::validateNetworkName(void *userData, HwSetting *setting, QString &message)
{
    const auto *editor = static_cast<const ZeltoSettings *>(userData);
    for (const Mode *mode : {&editor->m_station, &editor->m_accessPoint}) {
        if (mode->name != setting || !mode->enabled || !mode->enabled->boolPosition())
            continue;
        if (setting->getStringValue().isEmpty()) {
            message = tr("A network name is needed while this mode is on");
            return false;
        }
    }
    return true;
}
