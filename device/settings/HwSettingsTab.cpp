/*
 * Keeps one tab's rows in display order and turns the screen's Apply and Refresh into the editor's
 * signals and then into each row's accept or discard. Rows with a field go through attach, which
 * links them both ways: the tab's queued ChangesApplied and PendingStateReset reach each row, and
 * a row's field-state change makes the tab re-announce its pending and error flags. Emptying the
 * list, in clearSettings or the destructor, detaches each row first so that none writes into a
 * record the editor may drop.
 */
#include "HwSettingsTab.h"

#include <QMetaType>

#include <algorithm>
#include <utility>

HwSettingsTab::HwSettingsTab(QObject *parent, int tabRef, const QString &name)
    : QObject(parent)
    , m_tabRef(tabRef)
    , m_name(name)
{
    // Registered so that SettingsList can be carried by queued connections.
    qRegisterMetaType<SettingsList>("SettingsList");
}

HwSettingsTab::~HwSettingsTab()
{
    // std::exchange empties the list before the loop, so the signal below announces an empty list.
    const SettingsList rows = std::exchange(m_settings, {});
    for (HwSetting *row : rows)
        row->detach();
    emit SettingsChanged(m_settings);
}

HwSetting *HwSettingsTab::addHeading(const QString &name, HwSetting::Type type)
{
    // Headings skip attach: with no field they have nothing to accept or discard and never count
    // as pending.
    auto *heading = new HwSetting(this, name, type);
    m_settings.append(heading);
    return heading;
}

HwSetting *HwSettingsTab::addSectionName(const QString &name)
{
    return addHeading(name, HwSetting::SectionName);
}

HwSetting *HwSettingsTab::addSubSectionName(const QString &name)
{
    return addHeading(name, HwSetting::SubSectionName);
}

HwSetting *HwSettingsTab::addStringSetting(const QString &name, char *text, int maxLength, bool isPassword,
                                           HwSetting::ValidationCallback callback, void *userData)
{
    return attach(new HwSetting(this, name, text, maxLength, isPassword, callback, userData));
}

HwSetting *HwSettingsTab::addIpAddressSetting(const QString &name, uint8_t *address,
                                              HwSetting::ValidationCallback callback, void *userData)
{
    return attach(new HwSetting(this, name, HwSetting::IpAddress, address, callback, userData));
}

HwSetting *HwSettingsTab::addBoolSetting(const QString &name, uint8_t *switchByte,
                                         HwSetting::ValidationCallback callback, void *userData)
{
    return attach(new HwSetting(this, name, HwSetting::Bool, switchByte, callback, userData));
}

HwSetting *HwSettingsTab::attach(HwSetting *setting)
{
    // Queued, so rows accept only after applySettings has returned and Apply has gone out, not
    // while Apply is being emitted.
    connect(this, &HwSettingsTab::ChangesApplied, setting, &HwSetting::acceptChanges, Qt::QueuedConnection);
    connect(this, &HwSettingsTab::PendingStateReset, setting, &HwSetting::discardChanges, Qt::QueuedConnection);
    connect(setting, &HwSetting::FieldStateChanged, this, &HwSettingsTab::handleFieldStateChange);
    m_settings.append(setting);
    return setting;
}

void HwSettingsTab::clearSettings()
{
    const SettingsList rows = std::exchange(m_settings, {});
    for (HwSetting *row : rows) {
        row->detach();
        // Both directions are cut, so a row can no longer re-flag this tab and later accept or
        // discard signals no longer reach it.
        row->disconnect(this);
        disconnect(row);
    }
    emit SettingsChanged(m_settings);
    emit PendingStateChanged();
    emit ValueErrorStateChanged();
    // Views drop their delegates when they hear of the new list; the rows go after.
    for (HwSetting *row : rows)
        row->deleteLater();
}

bool HwSettingsTab::hasPendingChanges() const
{
    // Only Changed rows count; a row in Error is reported by hasValueErrors instead.
    return std::any_of(m_settings.cbegin(), m_settings.cend(), [](const HwSetting *row) { return row->hasPending(); });
}

bool HwSettingsTab::hasValueErrors() const
{
    return std::any_of(m_settings.cbegin(), m_settings.cend(), [](const HwSetting *row) { return row->hasError(); });
}

void HwSettingsTab::handleFieldStateChange(HwSetting::FieldState)
{
    emit PendingStateChanged();
    emit ValueErrorStateChanged();
}

void HwSettingsTab::applySettings()
{
    // Cleared before Apply so no old problem shows while the board's answer is outstanding.
    setApplyProblem(QString());
    emit Apply(m_tabRef);
    emit ChangesApplied();
}

void HwSettingsTab::answerApply(const QString &problem)
{
    setApplyProblem(problem);
    emit applyAnswered(problem);
}

void HwSettingsTab::setApplyProblem(const QString &problem)
{
    // An unchanged text emits nothing, so repeated empty answers do not notify the view again.
    if (problem == m_applyProblem)
        return;
    m_applyProblem = problem;
    emit ApplyProblemChanged();
}

void HwSettingsTab::refresh()
{
    emit Refresh(m_tabRef);
    emit PendingStateReset();
}
