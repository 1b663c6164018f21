#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>

class main_Application;
class QQuickItem;
class QQuickWindow;

// What a user does in one session beside a simulated board, step by step, in the
// program's own event loop: every home tile opened and left again, the board's
// firmware updated on the device updates screen, a log downloaded and exported to a
// MAT-file from the Data Grabber through its export dialog, a signal plotted on the
// workspace for some seconds, and home again. Each step checks that it did what it
// should within its time; the first that does not ends the tour. The tour prints one
// line at its end ("Soak tour completed in 42.1 s", or "Soak tour failed: <step>: <why>
// after 42.1 s", with a picture of the window) and leaves the program running, to be
// closed from outside as a user closes it.
class SoakTour : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        QString picture;        // saved when a step fails
        QString exportFolder;   // where the log's MAT-file goes
        QString signal;         // the signal plotted
        int plotSeconds = 3;    // how long it is plotted
        double timeScale = 1.0; // every step's time limit times this (a slow build)
    };

    SoakTour(main_Application &program, QQuickWindow *window, Settings settings, QObject *parent = nullptr);

    void start();

signals:
    void finished(bool completed);

private:
    enum class Outcome { Waiting, Done, Failed };
    struct Step
    {
        QString what;
        // Starts the step; an empty text, or why it could not start.
        std::function<QString()> act;
        // Whether the step is done; on Failed, `why` says why.
        std::function<Outcome(QString &why)> check;
        int limitMs = 10000;
    };

    void add(Step step) { m_steps.append(std::move(step)); }
    void next();
    void poll();
    void fail(const QString &why);
    void complete();

    QQuickItem *currentPage() const;
    QObject *selectedBoard() const;
    QString boardSerial() const;
    bool boardConnected() const;
    QString click(QQuickItem *item);
    QQuickItem *tile(const QString &name) const;

    void addTileVisits();
    void addTileVisit(const QString &name);
    void addBackHome(const QString &name);
    void addFirmwareUpdate();
    void addLogExport();
    void addPlot();

    main_Application &m_program;
    QPointer<QQuickWindow> m_window;
    const Settings m_settings;
    QList<Step> m_steps;
    Step m_current;
    QTimer m_poll;
    QElapsedTimer m_stepClock;
    QElapsedTimer m_tourClock;
    QPointer<QQuickItem> m_home;

    // Found on the way.
    QString m_serial;
    QString m_newFirmware;
    QPointer<QObject> m_log;
    QUrl m_exported;
    QString m_dialogFolders;
    qsizetype m_samplesBefore = 0;
};
