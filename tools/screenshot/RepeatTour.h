#pragma once

#include "NotificationKey.h"

#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class main_Application;
class OstDeviceLogEntry;
class QQuickItem;
class QQuickWindow;

// Repeats each everyday action of a user many times in one session beside the board
// simulator, and prints what the program holds every ten cycles: its resident memory,
// threads and open files (from /proc/self). The actions, each a cycle that ends where
// it began:
//   popup     the bell opens the notifications popup, its close button closes it
//   screens   the next home tile opens its screen, the back tab leads home
//   dialog    a log's export button opens the export dialog, which is cancelled
//   download  a board log is downloaded and exported through the dialog, then its
//             MAT-file and its local copy are deleted
//   import    an application file is imported into the binary list, then deleted
//   upload    a listed application is uploaded to the board
//   board     the board is disconnected ("Disconnect Wi-Fi") and connected again
// Each action ends with a line of what its cycles cost, from the first cycle's end
// and from the tenth's (once warmed up). The goal: less than 10 MB over the cycles of
// any one action once warmed up.
class RepeatTour
{
public:
    struct Settings
    {
        int cycles = 200;
        QStringList actions;
        QString exportFolder; // where the download action's MAT-files go
        QString boardImage;   // the application file the import and upload actions take
        QString boardAddress; // where the board action connects again
    };

    static QStringList allActions();

    RepeatTour(main_Application &program, QQuickWindow *window, Settings settings);

    // Runs every action in turn; false when one could not go on (the line says why).
    // goalMet tells whether every action stayed within the goal.
    bool run(bool *goalMet);

private:
    struct Figures
    {
        double residentMb = 0;
        int threads = 0;
        int openFiles = 0;
    };

    static Figures figures();
    bool repeat(const QString &action, const std::function<QString(int)> &cycle, bool *withinGoal);

    QString popupCycle();
    QString screenCycle(int cycle);
    QString dialogCycle();
    QString downloadCycle();
    QString importCycle();
    QString uploadCycle();
    // Presses the upload flow's prompt button once per prompt (key and state).
    void answerUploadPrompt(QSet<QPair<NotificationKey, int>> &answered);
    QString boardCycle();

    // Waits for the condition, then for the window to draw it; an empty text, or why not.
    QString waitDrawn(const std::function<bool()> &condition, int milliseconds, const QString &what);
    QString click(QQuickItem *item);
    QString goHome();
    QString showTile(const QString &name);
    QQuickItem *currentPage() const;
    QQuickItem *tile(const QString &name) const;
    QQuickItem *menu() const;
    QObject *exportDialog() const;
    QQuickItem *logRow(const OstDeviceLogEntry *log) const;
    QQuickItem *exportButton(const OstDeviceLogEntry *log) const;
    OstDeviceLogEntry *boardLog(bool downloaded) const;
    QString boardSerial() const;
    bool boardConnected() const;

    main_Application &m_program;
    QPointer<QQuickWindow> m_window;
    const Settings m_settings;
    QPointer<QQuickItem> m_home;
    QStringList m_tiles;
    QString m_shownTile;
    std::atomic<int> m_frames{0};
};
