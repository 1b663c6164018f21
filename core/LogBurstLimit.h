#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QtGlobal>

// Decides which lines of a burst reach the log whole. A source (a logging category,
// such as a board's serial number) may write WholeLines lines of one level in a
// window of WindowMs; the lines beyond are only counted, and the count is written as
// one summary line once the window is over ("12,345 more warnings from SIM0001 in the
// last 10 s"). While the burst goes on, every later window gives its summary only, so
// that a source that never stops costs one line per window. A window with no line
// left out ends the burst.
//
// Not thread-safe: the logging handler calls it under its lock.
class LogBurstLimit
{
public:
    static constexpr qint64 WindowMs = 10000;
    static constexpr int WholeLines = 1000;
    // Sources followed at once; the lines of any further source share one count.
    static constexpr int MaxSources = 1000;
    // A source's name in a summary is cut at this length.
    static constexpr qsizetype MaxSourceChars = 100;

    struct Summary
    {
        QtMsgType type;
        QString text;
    };

    // True when the line goes to the log whole. The summaries of windows that ended
    // are added to due, to be written before this line.
    bool admit(QtMsgType type, const QString &source, qint64 nowMs, QList<Summary> &due);
    // The summaries of the windows that ended by nowMs; with all, of every window,
    // ended or not (at shutdown).
    QList<Summary> takeDue(qint64 nowMs, bool all = false);

    static QString summaryText(qint64 count, QtMsgType type, const QString &source, qint64 seconds);

private:
    struct Window
    {
        qint64 startMs = 0;
        int written = 0;
        qint64 leftOut = 0;
    };
    struct Key
    {
        QtMsgType type;
        QString source;
        bool operator==(const Key &other) const { return type == other.type && source == other.source; }
    };
    friend size_t qHash(const Key &key, size_t seed) { return qHashMulti(seed, int(key.type), key.source); }

    // Writes the window's summary, if it left lines out, and returns whether the
    // burst goes on into the next window.
    static bool close(const Key &key, const Window &window, qint64 seconds, QList<Summary> &due);

    QHash<Key, Window> m_windows;
    qint64 m_lastSweepMs = 0;
};
