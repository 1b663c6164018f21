#pragma once

#include <QList>
#include <QPointer>
#include <QString>

#include <atomic>

class QQuickItem;
class QQuickWindow;

// Opens each tile of the home screen in turn as a user does (a click on the tile,
// then a click on the menu bar's back tab) and prints what every screen costs while
// nothing on it changes: the program's CPU time over the given seconds as a share of
// one core (from /proc/self/stat, so every thread counts, the renderer's too) and the
// frames the window drew meanwhile; home first and again once every screen was
// visited, as the view stack keeps the visited screens behind it. The goal: every
// figure under 2 % of a core, with the log screen listing the expected logs.
class IdleTour
{
public:
    // expectedLogs: how many logs the board serves, which the log screen (the screen
    // with "shownRows") lists before it is measured.
    IdleTour(QQuickWindow *window, int seconds, int expectedLogs);

    // Prints the figures and the goal; true when the goal is met.
    bool run();

private:
    struct Figure
    {
        QString screen;
        double share = 0; // of one core, in percent
        int frames = 0;
        QString note;
    };

    // The program's CPU time so far, in seconds.
    static double cpuSeconds();
    Figure measure(const QString &screen);
    QQuickItem *viewStack() const;
    QQuickItem *currentPage() const;
    void click(QQuickItem *item);
    bool openTile(QQuickItem *home, int index, QString *name);
    bool goHome(QQuickItem *home);
    void printFigure(const Figure &figure);

    QPointer<QQuickWindow> m_window;
    const int m_seconds;
    const int m_expectedLogs;
    std::atomic<int> m_frames{0};
    QList<Figure> m_figures;
};
