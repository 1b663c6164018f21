#include "LogBurstLimit.h"

#include <QLocale>

#include <algorithm>

namespace {

// The label of the sources beyond MaxSources.
const QString &otherSources()
{
    static const QString label = QStringLiteral("other sources");
    return label;
}

QString levelWords(QtMsgType type)
{
    switch (type) {
    case QtWarningMsg:
        return QStringLiteral("warnings");
    case QtCriticalMsg:
        return QStringLiteral("critical lines");
    case QtInfoMsg:
        return QStringLiteral("info lines");
    case QtFatalMsg:
        return QStringLiteral("fatal lines");
    case QtDebugMsg:
        break;
    }
    return QStringLiteral("debug lines");
}

} // namespace

QString LogBurstLimit::summaryText(qint64 count, QtMsgType type, const QString &source, qint64 seconds)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    QString text = english.toString(count) + QStringLiteral(" more ") + levelWords(type);
    // Lines of no category of their own come from the program at large.
    if (!source.isEmpty() && source != QLatin1String("default"))
        text += QStringLiteral(" from ") + source.left(MaxSourceChars);
    return text + QStringLiteral(" in the last %1 s").arg(seconds);
}

bool LogBurstLimit::close(const Key &key, const Window &window, qint64 seconds, QList<Summary> &due)
{
    if (window.leftOut == 0)
        return false;
    due.append({key.type, summaryText(window.leftOut, key.type, key.source, seconds)});
    return true;
}

bool LogBurstLimit::admit(QtMsgType type, const QString &source, qint64 nowMs, QList<Summary> &due)
{
    // Once a second at most, the windows that ended give their summaries even when
    // their source has gone quiet, and stop taking room.
    if (nowMs - m_lastSweepMs >= 1000)
        due.append(takeDue(nowMs));

    Key key{type, source};
    auto it = m_windows.find(key);
    if (it == m_windows.end()) {
        if (m_windows.size() >= MaxSources)
            key.source = otherSources();
        it = m_windows.find(key);
        if (it == m_windows.end())
            it = m_windows.insert(key, Window{nowMs, 0, 0});
    }
    Window &window = it.value();
    if (nowMs - window.startMs >= WindowMs) {
        // The window ended since the last sweep: a burst that goes on gets no more
        // whole lines.
        const bool goesOn = close(key, window, WindowMs / 1000, due);
        window = Window{nowMs, goesOn ? WholeLines : 0, 0};
    }
    if (window.written < WholeLines) {
        ++window.written;
        return true;
    }
    ++window.leftOut;
    return false;
}

QList<LogBurstLimit::Summary> LogBurstLimit::takeDue(qint64 nowMs, bool all)
{
    m_lastSweepMs = nowMs;
    QList<Summary> due;
    for (auto it = m_windows.begin(); it != m_windows.end();) {
        const qint64 age = nowMs - it->startMs;
        if (!all && age < WindowMs) {
            ++it;
            continue;
        }
        const qint64 seconds = all ? std::clamp<qint64>((age + 999) / 1000, 1, WindowMs / 1000) : WindowMs / 1000;
        if (close(it.key(), it.value(), seconds, due) && !all) {
            // The burst goes on into a window of summaries only; one with nothing
            // left out ends it.
            it.value() = Window{it->startMs + (age / WindowMs) * WindowMs, WholeLines, 0};
            ++it;
        } else {
            it = m_windows.erase(it);
        }
    }
    return due;
}
