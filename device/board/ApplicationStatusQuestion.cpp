#include "ApplicationStatusQuestion.h"

#include <algorithm>
#include <iterator>
#include <utility>

void ApplicationStatusQuestion::replyReceived(std::optional<ControlChannel::AppStatus> status)
{
    // More replies than requests: a reply to a request this count never saw, from
    // before a reset. Its age is not known, so it answers nothing.
    if (m_replied >= m_sent)
        return;
    ++m_replied;
    if (!status)
        return;
    std::vector<Question> due;
    const auto answered = std::stable_partition(m_questions.begin(), m_questions.end(),
                                                [this](const Question &q) { return q.firstNewEnough > m_replied; });
    std::move(answered, m_questions.end(), std::back_inserter(due));
    m_questions.erase(answered, m_questions.end());
    // An answer may ask again (a second step): it is counted from this reply on.
    for (Question &question : due)
        if (question.context)
            question.answered(*status);
}

void ApplicationStatusQuestion::ask(const QObject *context, Answer answered)
{
    m_questions.push_back({m_sent + 1, context, std::move(answered)});
}

void ApplicationStatusQuestion::reset()
{
    m_sent = m_replied = 0;
    m_questions.clear();
}
