#include "ApplicationStatusQuestion.h"
#include "RegisteredTest.h"

#include <QObject>
#include <QTest>

#include <memory>

using S = ControlChannel::AppStatus;

// Which of the board's replies answers a question about its application: never one to
// a request sent before the question, whatever the order of requests, replies, lost
// replies and error replies.
class tst_ApplicationStatusQuestion : public QObject
{
    Q_OBJECT

private slots:
    // Each row: requests out before the question, then what comes back in order
    // ('s' a status reply, 'e' an error reply, 'r' a request sent, 'q' the question's
    // own request); the reply that answers it, counted from 1 among the replies, or 0.
    void answersOnlyWithANewEnoughReply_data()
    {
        QTest::addColumn<QString>("events");
        QTest::addColumn<int>("answeredBy");
        QTest::newRow("its own reply") << "q s" << 1;
        QTest::newRow("an older reply comes first") << "r q s s" << 2;
        QTest::newRow("two older replies") << "r r q s s s" << 3;
        QTest::newRow("its reply is an error: the next one") << "q e r s" << 2;
        QTest::newRow("a reply lost on the way: the next one") << "r q s r s" << 2;
        QTest::newRow("no reply yet") << "r q s" << 0;
        QTest::newRow("a reply nobody asked for") << "s q s" << 2;
    }
    void answersOnlyWithANewEnoughReply()
    {
        QFETCH(QString, events);
        QFETCH(int, answeredBy);
        ApplicationStatusQuestion question;
        QObject asker;
        int replies = 0;
        int answered = 0;
        for (const QString &event : events.split(QLatin1Char(' '))) {
            if (event == QLatin1String("r")) {
                question.requestSent();
            } else if (event == QLatin1String("q")) {
                question.ask(&asker, [&](S status) {
                    QCOMPARE(status, S::Running);
                    QCOMPARE(answered, 0);
                    answered = replies;
                });
                question.requestSent();
            } else {
                ++replies;
                question.replyReceived(event == QLatin1String("s") ? std::optional<S>(S::Running) : std::nullopt);
            }
        }
        QCOMPARE(answered, answeredBy);
    }

    // The asker gone, or the link gone: nothing is answered.
    void noAnswerOnceItsAskerOrTheLinkHasGone()
    {
        ApplicationStatusQuestion question;
        int answers = 0;
        auto asker = std::make_unique<QObject>();
        question.ask(asker.get(), [&](S) { ++answers; });
        question.requestSent();
        asker.reset();
        question.replyReceived(S::Stopped);
        QCOMPARE(answers, 0);

        QObject stays;
        question.ask(&stays, [&](S) { ++answers; });
        question.requestSent();
        question.reset();
        question.replyReceived(S::Stopped);
        QCOMPARE(answers, 0);
    }
};

HALVORA_TEST_APPLESS_MAIN(tst_ApplicationStatusQuestion)
#include "tst_ApplicationStatusQuestion.moc"
