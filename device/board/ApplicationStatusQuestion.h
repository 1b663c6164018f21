#pragma once

#include "ControlChannel.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The board's own word on its application, for a step that a running application
// forbids (writing firmware). The answer is the first status the board reports to a
// request sent at or after the question, never a report it sent before: the
// application may have started a moment ago, from this program, another host or the
// board itself. The board answers its requests in the order they came, so counting
// requests and replies tells which reply is new enough; a reply lost on the way only
// makes a question wait for the next one. Main thread only.
class ApplicationStatusQuestion
{
public:
    using Answer = std::function<void(ControlChannel::AppStatus status)>;

    // Counts a status request on its way to the board.
    void requestSent() { ++m_sent; }
    // A reply to a status request: its status, or nothing when the board answered with
    // an error. Answers the questions it is new enough for.
    void replyReceived(std::optional<ControlChannel::AppStatus> status);
    // `answered` gets the status the board reports to the next request sent, or to a
    // later one; never once `context` has gone. The caller sends that request.
    void ask(const QObject *context, Answer answered);
    // The link went: no reply is coming to the requests sent, nor to the questions.
    void reset();

private:
    struct Question
    {
        uint64_t firstNewEnough = 0; // the number of the first request that may answer it
        QPointer<const QObject> context;
        Answer answered;
    };

    uint64_t m_sent = 0;
    uint64_t m_replied = 0;
    std::vector<Question> m_questions;
};
