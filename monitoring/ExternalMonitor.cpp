/*
 * Connects the monitoring interface to the user interface. It holds a filtered model of the
 * board's variables, the chart containers, the stored signal selections for each board and build,
 * and the loss counters. When the interface announces its variables, the charts are rebuilt.
 * restoreFromSettings then emits signalToRestore for each stored slot that still fits, and
 * restoreSignalPlot puts that signal on its chart. Each loss count is the count carried in from
 * LossesByBoard for this board plus the data channel's own count. The destructor writes these
 * totals back. Refusals, silence and ended sessions become warnings through ErrorHandler, tagged
 * with the parent's serialNumber property.
 */
#include "ExternalMonitor.h"

#include "DataChannel.h"
#include "DatalinkManager.h"
#include "ErrorHandler.h"
#include "Interface.h"
#include "LossesByBoard.h"
#include "ModelPath.h"
#include "SimulinkParameter.h"
#include "SimulinkSignal.h"
#include "SimulinkVariableFilterProxyModel.h"
#include "SimulinkVariableModel.h"
#include "StreamTimeGrid.h"
#include "plotContainer.h"
#include "ShownText.h"

#include <QDateTime>
#include <QJSEngine>
#include <QLoggingCategory>
#include <QMap>
#include <QSettings>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>

// Restoring and clearing of stored selections is logged under this category.
Q_LOGGING_CATEGORY(lcExternalMonitor, "Monitoring.ExternalMonitor")

using SimulinkDataTypes::SimulinkParameter;
using SimulinkDataTypes::SimulinkSignal;
using SimulinkDataTypes::SimulinkVariable;

namespace {

// Earlier versions kept one selection for every board in this group.
const QString SharedSelections = QStringLiteral("Monitoring_Signal_Selections");
// Each board's own group lies under this one, beside the shared group: an earlier
// version that clears the shared group leaves them.
const QString SelectionsByBoard = QStringLiteral("Monitoring_Signal_Selections_By_Board/");

} // namespace

using SimulinkSignalMap = QMap<uint16_t, SimulinkSignal *>;
using SimulinkParameterMap = QMap<uint16_t, SimulinkParameter *>;

// m_droppedBefore is the router's dropped count at construction, so droppedDatagrams() counts only
// the drops since then on this link. Without a QSettings, an own one is made as a child of this
// object.
ExternalMonitor::ExternalMonitor(QObject *parent, DatalinkManager *packetRouter, const QByteArray *buildID,
                                 QSettings *settings)
    : AbstractExternalMonitor(parent)
    , m_interface(new monitoring::Interface(this, packetRouter))
    , m_filteredModel(new SimulinkVariableFilterProxyModel(this))
    , m_settings(settings ? settings : new QSettings(this))
    , m_packetRouter(packetRouter)
    , m_droppedBefore(packetRouter ? packetRouter->droppedDatagrams() : 0)
{
    // The list shows only variables of the Important filter type, matched case-insensitively on
    // their display text.
    m_filteredModel->setFilterType(SimulinkVariableFilterProxyModel::Important);
    m_filteredModel->setFilterCaseSensitivity(Qt::CaseInsensitive);
    m_filteredModel->setFilterRole(Qt::DisplayRole);
    // Without a build ID, m_buildID stays empty and restoreFromSettings leaves the stored
    // selection alone until setCurrentBuildID gives one.
    if (buildID)
        m_buildID = *buildID;

    // Registered under these names so that these types can be carried by name through signal
    // connections and to QML.
    qRegisterMetaType<SimulinkDataTypes::VariableType>("VariableType");
    qRegisterMetaType<SimulinkSignalMap>("SimulinkSignalMap");
    qRegisterMetaType<SimulinkParameterMap>("SimulinkParameterMap");
    qRegisterMetaType<QList<SimulinkParameter *>>("QVector<SimulinkDataTypes::SimulinkParameter *>");
    qRegisterMetaType<QList<uint16_t>>("QVector<uint16_t>");
    qRegisterMetaType<SimulinkVariableFilterProxyModel *>("SimulinkVariableFilterProxyModel");

    // The order matters: the charts are rebuilt and restored first, then QML hears of
    // the list, then the variable model rebuilds its rows.
    connect(m_interface, &monitoring::Interface::initializedChanged, this, &ExternalMonitor::initializedChanged);
    connect(m_interface, &monitoring::Interface::simulinkVariablesChanged, this,
            &ExternalMonitor::initializePlotContainers);
    // Qt calls the slots of one signal in the order they were connected, so QML hears of the list
    // only after the charts already exist.
    connect(m_interface, &monitoring::Interface::simulinkVariablesChanged, this,
            &ExternalMonitor::simulinkVariablesChanged);
    // Once, here: connected at every start, each stored slot would be restored as
    // often as the board confirmed the service open.
    connect(this, &ExternalMonitor::signalToRestore, this, &ExternalMonitor::restoreSignalPlot);
    // The count argument is dropped; readers ask lostSamples(), which adds the count carried in
    // from earlier sessions.
    connect(m_interface->dataChannel(), &monitoring::DataChannel::lostSamplesChanged, this,
            &ExternalMonitor::lostSamplesChanged);
    // streamsSilentChanged is emitted on every change, but the warning is given only when the
    // streams fall silent. Its seconds are truncated: 3.7 s is shown as 3.
    connect(m_interface->dataChannel(), &monitoring::DataChannel::silenceChanged, this, [this](bool silent) {
        emit streamsSilentChanged();
        if (!silent)
            return;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_interface->dataChannel()->silentFor());
        notify(tr("Signals not arriving"),
               tr("No samples of the streamed signals have come from the board for %1 s. Another program on this "
                  "computer may be receiving the board's stream, or the board stopped streaming.")
                   .arg(seconds.count()));
    });
    connect(m_interface->dataChannel(), &monitoring::DataChannel::unreadSamplesChanged, this,
            &ExternalMonitor::unreadSamplesChanged);
    // Without a router there are no drop counts, and droppedDatagrams() stays at the count carried
    // in.
    if (packetRouter)
        connect(packetRouter, &DatalinkManager::droppedDatagramsChanged, this,
                &ExternalMonitor::droppedDatagramsChanged);
    connect(m_interface, &monitoring::Interface::sessionEnded, this, &ExternalMonitor::endSession);
    connect(m_interface, &monitoring::Interface::parameterWriteRefused, this, [this](const QString &variable) {
        notify(tr("Parameter not written"),
               tr("The board refused the new value of %1.").arg(ShownText::name(variable)));
    });
    connect(m_interface, &monitoring::Interface::streamRequestRefused, this,
            [this](const QString &variable, bool stop) {
                notify(tr("Signal not streamed"),
                       stop ? tr("The board refused to stop streaming %1.").arg(ShownText::name(variable))
                            : tr("The board refused to stream %1.").arg(ShownText::name(variable)));
            });
    // The timeout is shown in whole seconds, truncated.
    connect(m_interface, &monitoring::Interface::streamRequestUnanswered, this,
            [this](const QString &variable, bool stop) {
                const auto seconds =
                    std::chrono::duration_cast<std::chrono::seconds>(m_interface->acknowledgementTimeout());
                notify(tr("No answer from the board"),
                       (stop ? tr("The board did not answer within %1 s the request to stop streaming %2.")
                             : tr("The board did not answer within %1 s the request to stream %2."))
                           .arg(seconds.count())
                           .arg(ShownText::name(variable)));
            });
    // The model is made after the connections and starts on signals. The proxy filters it for the
    // list.
    m_variableModel = new SimulinkVariableModel(this, m_interface, SimulinkDataTypes::Signal);
    m_filteredModel->setSourceModel(m_variableModel);
}

qint64 ExternalMonitor::lostSamples() const
{
    // The count carried in by carryLossesIn is added to the channel's count through
    // monitoring::saturatingAdd.
    return monitoring::saturatingAdd(m_lostBefore, m_interface->dataChannel()->lostSamples());
}

bool ExternalMonitor::streamsSilent() const
{
    return m_interface->dataChannel()->isSilent();
}

qint64 ExternalMonitor::unreadSamples() const
{
    return monitoring::saturatingAdd(m_unreadBefore, m_interface->dataChannel()->unreadSamples());
}

qint64 ExternalMonitor::droppedDatagrams() const
{
    // A link that went took its count along.
    const quint64 dropped = m_packetRouter ? m_packetRouter->droppedDatagrams() : 0;
    // The counts are unsigned. When the router's count is below the snapshot, this gives 0 rather
    // than wrapping: a snapshot of 10 and a count of 4 gives 0.
    const quint64 onThisLink = dropped > m_droppedBefore ? dropped - m_droppedBefore : 0;
    // The count is capped at the largest qint64 before conversion, as a larger quint64 would turn
    // negative.
    return monitoring::saturatingAdd(m_droppedOnEarlierLinks,
                                     qint64(std::min<quint64>(onThisLink, std::numeric_limits<qint64>::max())));
}

QString ExternalMonitor::settingsCategory() const
{
    // With no board set, the group shared by earlier versions is read and written.
    if (m_selectionBoard.isEmpty())
        return SharedSelections;
    // Percent-encoded: the settings file reads "/" and "\" in a group's name as
    // separators, so two serial numbers would otherwise share a group, or one would
    // nest in the other's and be removed with it.
    return SelectionsByBoard + QString::fromLatin1(QUrl::toPercentEncoding(m_selectionBoard));
}

void ExternalMonitor::setBoard(const QString &serialNumber)
{
    // The category is announced only when the board really changes.
    if (serialNumber == m_selectionBoard)
        return;
    m_selectionBoard = serialNumber;
    emit settingsCategoryChanged();
}

// A null record carries in zeros. Negative stored counts are raised to 0. All three signals are
// emitted so that views recompute the totals, which now include the earlier counts.
void ExternalMonitor::carryLossesIn(monitoring::LossesByBoard *record, const QString &board)
{
    m_lossRecord = record;
    m_board = board;
    const monitoring::LossesByBoard::Counts earlier = record ? record->of(board) : monitoring::LossesByBoard::Counts{};
    m_lostBefore = std::max<qint64>(0, earlier.lostSamples);
    m_droppedOnEarlierLinks = std::max<qint64>(0, earlier.droppedDatagrams);
    m_unreadBefore = std::max<qint64>(0, earlier.unreadSamples);
    emit lostSamplesChanged();
    emit droppedDatagramsChanged();
    emit unreadSamplesChanged();
}

ExternalMonitor::~ExternalMonitor()
{
    // The totals, including the earlier counts, are kept for this board. They are read here, while
    // the interface and its data channel still exist.
    if (m_lossRecord)
        m_lossRecord->keep(m_board, {lostSamples(), droppedDatagrams(), unreadSamples()});
    // The containers unsubscribe through guarded pointers; the variables are detached
    // by the interface before it drops its tree.
    qDeleteAll(std::exchange(m_plotContainers, {}));
}

QList<SimulinkVariable *> ExternalMonitor::simulinkVariables() const
{
    return m_interface->simulinkVariables();
}

void ExternalMonitor::setPlotContainers(const QList<plotContainer *> &containers)
{
    // The same list is not announced again.
    if (containers == m_plotContainers)
        return;
    m_plotContainers = containers;
    emit plotContainersChanged();
}

bool ExternalMonitor::initialized() const
{
    return m_interface->isInitialized();
}

void ExternalMonitor::getListLength()
{
    qCDebug(lcExternalMonitor) << "amount of simulinkVariables = " << m_interface->simulinkVariables().size();
}

void ExternalMonitor::changeVisibleType(uint type)
{
    // 1 shows model parameters and 2 shows block parameters; any other value shows signals.
    if (type == 1)
        m_variableModel->setVariableType(SimulinkDataTypes::ModelParameter);
    else if (type == 2)
        m_variableModel->setVariableType(SimulinkDataTypes::BlockParameter);
    else
        m_variableModel->setVariableType(SimulinkDataTypes::Signal);
}

void ExternalMonitor::start()
{
    // A failure left from the session before is cleared before the interface starts.
    setFailure({});
    m_interface->start();
    emit filteredModelReady();
}

void ExternalMonitor::reset()
{
    m_interface->reset();
    // The list is emptied before it is announced, so views let go of the containers before their
    // deferred deletion runs.
    dropPlotContainers();
    emit plotContainersChanged();
    setFailure({});
}

// Called through the interface's sessionEnded. The reason stays as the failure until start or
// reset clears it.
void ExternalMonitor::endSession(const QString &reason)
{
    // Charts of a model that is gone would only stand still.
    dropPlotContainers();
    emit plotContainersChanged();
    setFailure(reason);
    notify(tr("Monitoring stopped"), reason);
}

void ExternalMonitor::setFailure(const QString &failure)
{
    if (failure == m_failure)
        return;
    m_failure = failure;
    emit failureChanged();
}

void ExternalMonitor::notify(const QString &title, const QString &text) const
{
    // Without a parent, or without that property, the warning carries an empty board name.
    const QString board = parent() ? parent()->property("serialNumber").toString() : QString();
    ErrorHandler::instance()->addMessage(halvora::ErrorLevel::Warning, AbstractNotification::Device, title, text, board,
                                         QDateTime::currentDateTimeUtc());
}

void ExternalMonitor::setCurrentBuildID(QByteArray buildID)
{
    m_buildID = std::move(buildID);
    emit buildIDChanged();
}

void ExternalMonitor::initializePlotContainers()
{
    // The old charts are dropped and announced first, then PlotContainerCount new ones are made,
    // filled from the settings and announced again.
    dropPlotContainers();
    emit plotContainersChanged();
    for (int i = 0; i < PlotContainerCount; ++i)
        m_plotContainers << new plotContainer(this);
    restoreFromSettings();
    emit plotContainersChanged();
}

void ExternalMonitor::restoreFromSettings()
{
    // Until the board has named its build, whose selection this is cannot be told:
    // the stored one is neither cleared nor restored.
    if (m_buildID.isEmpty()) {
        qCDebug(lcExternalMonitor) << "no build ID yet: stored signal selection left alone";
        return;
    }
    // The shared selection is copied first, so that a board without its own group judges that copy
    // by its stored lastMonitoredBuildID.
    adoptSharedSelection();
    const QVariant stored = m_settings->value(key(QStringLiteral("lastMonitoredBuildID")));
    // With no stored build ID, or another one, the whole selection group is removed, the current
    // ID is stored, and nothing is restored this time.
    if (!stored.isValid() || stored.toByteArray() != m_buildID) {
        m_settings->remove(settingsCategory());
        qCDebug(lcExternalMonitor) << "clearing stored signal selection";
        m_settings->setValue(key(QStringLiteral("lastMonitoredBuildID")), m_buildID);
        qCDebug(lcExternalMonitor) << "reset last monitored buildID" << m_buildID;
        return;
    }
    for (int p = 0; p < PlotContainerCount; ++p) {
        for (int s = 0; s < SlotsPerContainer; ++s) {
            // Slot keys join chart and slot: chart 1, slot 2 reads SigPath1-2, SigName1-2 and
            // ElementIndex1-2.
            const QString slot = QStringLiteral("%1-%2").arg(p).arg(s);
            const QVariant path = m_settings->value(key(QStringLiteral("SigPath") + slot));
            // An empty or absent path marks an unused slot and is skipped without a word.
            if (!path.isValid() || path.toString().isEmpty())
                continue;
            const std::optional<QPoint> element =
                storedElement(m_settings->value(key(QStringLiteral("ElementIndex") + slot)));
            const QString unfit = unfitSelection(m_settings->value(key(QStringLiteral("SigName") + slot)), path,
                                                 element);
            if (unfit.isEmpty()) {
                // Dereferencing is sound here: unfitSelection returns text whenever the element is
                // absent.
                emit signalToRestore(p, path, *element, s);
                continue;
            }
            // Plotted, it could not be shown in the legend or removed, or would show
            // another element than its label, or ask the board for one it lacks.
            for (const char *name : {"SigName", "SigPath", "ElementIndex"})
                m_settings->setValue(key(QLatin1String(name) + slot), QString());
            // Chart and slot are shown counting from 1.
            notify(tr("Chart signal left out"), tr("Chart %1, slot %2: the remembered signal %3 is not plotted, as %4.")
                                                    .arg(p + 1)
                                                    .arg(s + 1)
                                                    .arg(ShownText::name(readablePath(path.toString())), unfit));
        }
    }
}

void ExternalMonitor::adoptSharedSelection()
{
    // Without a board, the category is the shared group itself, so there is nothing to copy.
    if (m_selectionBoard.isEmpty())
        return;
    m_settings->beginGroup(settingsCategory());
    // Any key at all in the board's group, even only its build ID, counts as a selection of its
    // own.
    const bool keptOwn = !m_settings->allKeys().isEmpty();
    m_settings->endGroup();
    if (keptOwn)
        return;
    // Copied, not moved: the shared group serves each board that comes without a
    // selection of its own, and its build ID decides, as it did, whether it fits.
    QMap<QString, QVariant> shared;
    m_settings->beginGroup(SharedSelections);
    // Only the keys directly in the shared group are copied, not those of subgroups. The by-board
    // groups lie beside it, not under it.
    for (const QString &name : m_settings->childKeys())
        shared.insert(name, m_settings->value(name));
    m_settings->endGroup();
    for (auto it = shared.cbegin(); it != shared.cend(); ++it)
        m_settings->setValue(key(it.key()), it.value());
    if (!shared.isEmpty())
        qCDebug(lcExternalMonitor) << "took the selection shared by every board in earlier versions";
}

std::optional<QPoint> ExternalMonitor::storedElement(const QVariant &value)
{
    // Any type but QPoint or QPointF gives no element.
    if (value.typeId() == QMetaType::QPoint)
        return value.toPoint();
    if (value.typeId() != QMetaType::QPointF)
        return std::nullopt;
    // The plot screen stores a point of whole numbers as one of reals.
    const QPointF point = value.toPointF();
    const auto whole = [](double v) {
        // A value is whole when it equals its truncation and its magnitude fits in an int: (2.0,
        // 3.0) becomes (2, 3), while 2.5 is refused. NaN fails the equality and infinity fails the
        // bound.
        return v == std::trunc(v) && std::abs(v) <= double(std::numeric_limits<int>::max());
    };
    if (!whole(point.x()) || !whole(point.y()))
        return std::nullopt;
    return QPoint(int(point.x()), int(point.y()));
}

QString ExternalMonitor::unfitSelection(const QVariant &name, const QVariant &path,
                                        const std::optional<QPoint> &element)
{
    // The checks run in order: name, element, then the element's fit in the signal. The first
    // failure's text is returned; empty text means the slot fits.
    if (name.toString().isEmpty())
        return tr("it has no name");
    if (!element)
        return tr("its element index cannot be read");
    // A signal the running model lacks may come back with another model; its slot stays.
    const SimulinkSignal *signal = signalFromPath(path);
    // A path not found among the current variables passes; only a known signal without that
    // element refuses.
    if (signal && !signal->hasElement(*element))
        return tr("it has no element (%1, %2), only %3 × %4")
            .arg(element->x())
            .arg(element->y())
            .arg(signal->rows())
            .arg(signal->columns());
    return {};
}

SimulinkSignal *ExternalMonitor::signalFromPath(const QVariant &path)
{
    // The first variable with an equal path decides. If it is not a signal, the result is null
    // without searching further.
    for (SimulinkVariable *variable : m_interface->simulinkVariables()) {
        if (!variable || QVariant(variable->path()) != path)
            continue;
        auto *signal = qobject_cast<SimulinkSignal *>(variable);
        // C++ ownership keeps the QML engine from deleting the signal once it has been handed to
        // JavaScript.
        if (signal)
            QJSEngine::setObjectOwnership(signal, QJSEngine::CppOwnership);
        return signal;
    }
    return nullptr;
}

QString ExternalMonitor::readablePath(const QString &path) const
{
    return monitoring::readablePath(path.toUtf8());
}

void ExternalMonitor::restoreSignalPlot(int plotContainerIndex, const QVariant &path, QPoint elementIndex,
                                        int slotIndex)
{
    // An index outside the current containers is ignored, as can happen when containers were
    // dropped before a queued restore arrived.
    if (plotContainerIndex < 0 || plotContainerIndex >= m_plotContainers.size())
        return;
    if (SimulinkSignal *signal = signalFromPath(path))
        m_plotContainers[plotContainerIndex]->addSignal(signal, elementIndex, slotIndex);
}

void ExternalMonitor::dropPlotContainers()
{
    // The list is emptied before deletion, and deleteLater waits for the event loop, so events
    // already queued for a container do not reach a deleted object.
    for (plotContainer *container : std::exchange(m_plotContainers, {}))
        container->deleteLater();
}
