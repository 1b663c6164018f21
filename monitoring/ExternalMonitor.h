#pragma once

#include "AbstractExternalMonitor.h"
#include "SimulinkDataTypes.h"

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QVariant>

#include <optional>

class QSettings;
class SimulinkVariableFilterProxyModel;
class SimulinkVariableModel;
class plotContainer;

namespace SimulinkDataTypes {
class SimulinkSignal;
class SimulinkVariable;
} // namespace SimulinkDataTypes

namespace monitoring {
class Interface;
class LossesByBoard;
} // namespace monitoring

Q_MOC_INCLUDE("SimulinkVariable.h")
Q_MOC_INCLUDE("SimulinkSignal.h")
Q_MOC_INCLUDE("SimulinkVariableFilterProxyModel.h")
Q_MOC_INCLUDE("plotContainer.h")

// The monitoring workspace's object: the interface to the board's running model, the
// variable lists of the screen, the four charts, and the signals the user plotted,
// which it puts back whenever the same build of the application is monitored again.
// What the board refuses or leaves unanswered is posted as a notification naming the
// variable; a fault that ends the session drops the charts, is posted, and stays in
// failure until the next start.
class ExternalMonitor : public AbstractExternalMonitor
{
    Q_OBJECT
    Q_PROPERTY(QList<SimulinkDataTypes::SimulinkVariable *> simulinkVariables READ simulinkVariables NOTIFY
                   simulinkVariablesChanged)
    Q_PROPERTY(SimulinkVariableFilterProxyModel *filteredModel READ filteredModel NOTIFY filteredModelReady)
    Q_PROPERTY(
        QList<plotContainer *> plotContainers READ plotContainers WRITE setPlotContainers NOTIFY plotContainersChanged)
    Q_PROPERTY(bool initialized READ initialized NOTIFY initializedChanged)
    // Where the plotted signals of this monitor's board are remembered.
    Q_PROPERTY(QString settingsCategory READ settingsCategory NOTIFY settingsCategoryChanged)
    // Samples missing from the board's streams, and datagrams from the board that were
    // dropped before they were read, since the monitor was made, added to what the
    // board's earlier monitors counted where a record of them is kept (carryLossesIn).
    Q_PROPERTY(qint64 lostSamples READ lostSamples NOTIFY lostSamplesChanged)
    Q_PROPERTY(qint64 droppedDatagrams READ droppedDatagrams NOTIFY droppedDatagramsChanged)
    // Samples that reached this computer but that the program could not read in time:
    // its own, apart from what the link lost.
    Q_PROPERTY(qint64 unreadSamples READ unreadSamples NOTIFY unreadSamplesChanged)
    Q_PROPERTY(QString failure READ failure NOTIFY failureChanged)
    // Nothing came of the streamed signals for longer than their rate allows (the board
    // stopped them, or another program receives its datagrams); posted once each time.
    Q_PROPERTY(bool streamsSilent READ streamsSilent NOTIFY streamsSilentChanged)

public:
    static constexpr int PlotContainerCount = 4;
    static constexpr int SlotsPerContainer = 4;

    // settings: where the selection is stored; null: the application's settings.
    ExternalMonitor(QObject *parent, DatalinkManager *packetRouter, const QByteArray *buildID = nullptr,
                    QSettings *settings = nullptr);
    ~ExternalMonitor() override;

    monitoring::Interface *interface() const { return m_interface; }
    QList<SimulinkDataTypes::SimulinkVariable *> simulinkVariables() const;
    SimulinkVariableFilterProxyModel *filteredModel() const { return m_filteredModel; }
    SimulinkVariableModel *variableModel() const { return m_variableModel; }
    QList<plotContainer *> plotContainers() const { return m_plotContainers; }
    void setPlotContainers(const QList<plotContainer *> &containers);
    bool initialized() const;
    // The settings group of the board's plotted signals: one per board, or, for a board
    // not identified, the one that earlier versions kept for every board.
    QString settingsCategory() const;
    // The board, by its serial number, whose plotted signals this monitor remembers;
    // empty: not identified.
    void setBoard(const QString &serialNumber);
    QByteArray buildID() const { return m_buildID; }
    qint64 lostSamples() const;
    qint64 droppedDatagrams() const;
    qint64 unreadSamples() const;
    // Goes on from the counts that the earlier monitors of the board reached, and leaves
    // its own in the record when it goes.
    void carryLossesIn(monitoring::LossesByBoard *record, const QString &board);
    // Why the session ended, for the user; empty while it runs or starts.
    QString failure() const { return m_failure; }
    bool streamsSilent() const;

    Q_INVOKABLE void getListLength();
    Q_INVOKABLE void changeVisibleType(uint type);
    Q_INVOKABLE void restoreFromSettings();
    Q_INVOKABLE SimulinkDataTypes::SimulinkSignal *signalFromPath(const QVariant &path);
    // A model path (a "/" in a name written "//") as people read it.
    Q_INVOKABLE QString readablePath(const QString &path) const;

public slots:
    void start() override;
    void reset() override;
    void setCurrentBuildID(QByteArray buildID) override;

signals:
    void simulinkVariablesChanged();
    void initializedChanged();
    void plotContainersChanged();
    void filteredModelReady();
    void buildIDChanged();
    void lostSamplesChanged();
    void droppedDatagramsChanged();
    void unreadSamplesChanged();
    void signalToRestore(int plotContainerIndex, QVariant path, QPoint elementIndex, int slotIndex);
    void failureChanged();
    void streamsSilentChanged();
    void settingsCategoryChanged();

private slots:
    void initializePlotContainers();
    void restoreSignalPlot(int plotContainerIndex, const QVariant &path, QPoint elementIndex, int slotIndex);
    void endSession(const QString &reason);

private:
    // Takes the containers out of the list and deletes them once nothing uses them.
    void dropPlotContainers();
    void setFailure(const QString &failure);
    // Takes, for a board that has kept no selection of its own yet, the one of the
    // group shared by every board in earlier versions.
    void adoptSharedSelection();
    // Posts a notification from the board this monitor belongs to.
    void notify(const QString &title, const QString &text) const;
    QString key(const QString &name) const { return settingsCategory() + '/' + name; }
    // A stored element index: a point of whole numbers, or none.
    static std::optional<QPoint> storedElement(const QVariant &value);
    // Why a stored slot does not fit the running model; empty when it does.
    QString unfitSelection(const QVariant &name, const QVariant &path, const std::optional<QPoint> &element);

    monitoring::Interface *m_interface;
    SimulinkVariableModel *m_variableModel = nullptr;
    SimulinkVariableFilterProxyModel *m_filteredModel;
    QList<plotContainer *> m_plotContainers;
    QSettings *m_settings;
    QByteArray m_buildID;
    QString m_selectionBoard;
    QPointer<DatalinkManager> m_packetRouter;
    quint64 m_droppedBefore = 0;
    QPointer<monitoring::LossesByBoard> m_lossRecord;
    QString m_board;
    qint64 m_lostBefore = 0;
    qint64 m_droppedOnEarlierLinks = 0;
    qint64 m_unreadBefore = 0;
    QString m_failure;
};
