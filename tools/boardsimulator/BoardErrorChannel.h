#pragma once

#include "BoardChannel.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QTimer>

#include <chrono>

// The board's message service on channel 6: it answers the host's log-level
// requests with a level reply, and pushes the board's text messages, with whatever
// flags a test asks for.
class BoardErrorChannel : public BoardChannel
{
    Q_OBJECT

public:
    enum Flag : uint8_t {
        Kernel = 0x01,
        LevelReply = 0x02,
        Part = 0x04,
        LastPart = 0x08,
        Overflow = 0x10,
    };
    static constexpr int RequestSize = 8;

    explicit BoardErrorChannel(BoardSimulator *board);

    uint8_t logLevel() const { return m_logLevel; }
    const QList<QByteArray> &requests() const { return m_requests; }

    // Failure modes of the level reply.
    bool silent = false;    // no level reply
    bool wrongSize = false; // the reply declares one text byte more than it carries

    void handleMessage(BoardLink *link, const QByteArray &payload, bool reliable) override;

    // A packet as the board builds it: level, flags, text length, text.
    static QByteArray packet(uint8_t level, uint8_t flags, const QByteArray &text);
    // Sends a message on every link.
    void pushMessage(uint8_t level, uint8_t flags, const QByteArray &text);
    // Sends any bytes as one packet on every link.
    void pushRaw(const QByteArray &packet);

    // Once the host has set its log level, the board sends this many distinct
    // warnings ("[<n>.0] Warning <n> of <count>") as fast as the link takes them: a
    // slice per turn of its event loop, the next once the link has taken the last, so
    // that its heartbeats go out between them and never wait behind a long queue.
    // With a length, each warning is padded to that many characters and sent in parts,
    // as a board sends a long message. With a duration the flood ends after it, however
    // many of the warnings are left.
    void floodWarningsOnLevel(int count, int length = 0, std::chrono::milliseconds duration = {})
    {
        m_floodCount = count;
        m_floodLength = length;
        m_floodDuration = duration;
    }
    int warningsSent() const { return m_floodSent; }

signals:
    void requestReceived(QByteArray request);
    void floodStarted();
    // The last warning of the flood is sent, after the given time of flooding.
    void floodEnded(int sent, qint64 milliseconds);

private:
    void sendWarningSlice();

    uint8_t m_logLevel = 0;
    int m_floodCount = 0;
    int m_floodLength = 0;
    int m_floodSent = 0;
    std::chrono::milliseconds m_floodDuration{0};
    QElapsedTimer m_floodClock;
    bool m_flooding = false;
    QTimer m_floodTimer;
    QList<QByteArray> m_requests;
};
