/*
 * Tests ErrorHandler, the list of notifications it keeps under rising keys, and
 * NotificationListModel, which mirrors that list for the views in batched updates. Table rows
 * script posting, merging, progress, buttons, removal, takes, dismissals and deletions, then
 * compare the keys still listed and the objects still alive. Property checks built with
 * HALVORA_CHECK_RULE and rapidcheck generators replay random event sequences against time order
 * and the capacity rules. Other tests cover the update interval, keys wider than an int, posting
 * from worker threads, escaped texts for screens, equality, signal order and one log line per
 * level. Tests that post many warnings silence the Qt message handler and restore it through a
 * scope guard, and they flush deferred deletes before checking which objects survive.
 */
#include "ErrorHandler.h"
#include "LogCapture.h"
#include "NotificationMessage.h"
#include "NotificationMsgProgress.h"
#include "NotificationMsgProgressButton.h"
#include "PropertyCheck.h"
#include "RegisteredTest.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <limits>
#include <memory>

namespace {

using Level = halvora::ErrorLevel;

// One thing a poster, the user or QML does to the list, and what it should answer.
struct Step
{
    // Each action reads the step's key either as the key the handler must return or as the
    // notification the action targets.
    enum Action {
        PostMessage,  // addMessage(level, title, origin): expect key
        AddProgress,  // addNotification(progress notification): expect key
        AddButton,    // addNotification(button notification): expect key
        SetProgress,  // updateProgress(value) on key
        EnableButton, // enableButton(true) on key
        Press,        // buttonPressed() on key
        Remove,       // removeFromList(key)
        Clear,        // clearNotifications()
        Take,         // takeNotification(key): expect it back when flag is set
        Dismiss,      // the notification's own deleteSelf(), as QML "CLEAR"
        Destroy,      // its owner deletes it outright
    };
    Action action;
    NotificationKey key = NoNotification;
    QString title;
    QString origin;
    // Kept as an int so that rows can carry levels outside the enum, such as 5 or -1, which the
    // handler must refuse.
    int level = int(Level::Info);
    bool flag = false;  // delete when complete / delete on press / take expected to succeed
    float value = 0.0f; // progress
};

// The expected key is the key addMessage must return: a new key, the key of the entry it merges
// into, or NoNotification when it is refused.
Step post(const QString &title, const QString &origin, NotificationKey expectedKey, Level level = Level::Info)
{
    return {Step::PostMessage, expectedKey, title, origin, int(level)};
}
// The fixed origin lets a plain message with the same title, text and level merge into this entry.
// The flag becomes delete-when-complete.
Step addProgress(const QString &title, bool deleteWhenComplete, NotificationKey expectedKey,
                 int level = int(Level::Info))
{
    return {Step::AddProgress, expectedKey, title, QStringLiteral("Device updater"), level, deleteWhenComplete};
}
// The flag becomes delete-on-press. The button is named "Upload" in lifecycle.
Step addButton(const QString &title, bool deleteOnPress, NotificationKey expectedKey)
{
    return {Step::AddButton, expectedKey, title, QStringLiteral("Binary list"), int(Level::Info), deleteOnPress};
}
// Builds a step on an existing key, with empty texts. The flag and the value are used only by Take
// and SetProgress.
Step act(Step::Action action, NotificationKey key = NoNotification, bool flag = false, float value = 0.0f)
{
    return {action, key, {}, {}, int(Level::Info), flag, value};
}

// Delivers every pending DeferredDelete event of this thread, so that objects released with
// deleteLater are gone before QPointers or child counts are checked.
void flushDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Registers Step as a metatype so that QList<Step> can serve as a QTest data column.
Q_DECLARE_METATYPE(Step)

namespace {

// One thing that happens to the list while the program runs.
struct ListEvent
{
    // The generator below picks these kinds by their numbers 0 to 4, so their order must match
    // that range and the names in showValue.
    enum Kind { Post, ClockForward, ClockBack, Dismiss, ViewsUpdate };
    Kind kind = Post;
    // Which of a few messages is posted (so that some repeat), how many seconds the
    // clock moves, or which listed notification the user clears.
    int value = 0;
};

// Rapidcheck prints counterexamples with this. The names array is indexed by Kind, so it must
// follow the enum's order.
void showValue(const ListEvent &event, std::ostream &os)
{
    const char *kinds[] = {"post message", "clock forward s", "clock back s", "clear listed #", "views update"};
    os << kinds[event.kind] << ' ' << event.value;
}

} // namespace

namespace rc {
template<>
struct Arbitrary<ListEvent>
{
    // The upper bounds are exclusive, so kinds run from 0 to 4 and values from 0 to 3. Only four
    // messages exist, so posts often repeat one.
    static Gen<ListEvent> arbitrary()
    {
        return gen::build<ListEvent>(gen::set(&ListEvent::kind, gen::cast<ListEvent::Kind>(gen::inRange(0, 5))),
                                     gen::set(&ListEvent::value, gen::inRange(0, 4)));
    }
};
} // namespace rc

class tst_ErrorHandler : public QObject
{
    Q_OBJECT

private slots:
    void lifecycle_data()
    {
        // Each row is a script of steps and the keys expected afterwards. Refused objects are also
        // stored in the map of made objects, under NoNotification, so an empty alive list proves
        // they were freed.
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QList<NotificationKey>>("listed"); // keys in list order afterwards
        QTest::addColumn<QList<NotificationKey>>("alive");  // keys whose objects still exist

        // Keys start at 1 and each new entry takes the next one.
        QTest::newRow("first key is 1, keys rise")
            << QList<Step>{post("a", "Binary list", 1), post("b", "Binary list", 2)} << QList<NotificationKey>{1, 2}
            << QList<NotificationKey>{1, 2};
        // Equal level, title, text and origin merge into the entry already listed, and the call
        // returns that entry's key.
        QTest::newRow("same message twice is listed once")
            << QList<Step>{post("a", "Log downloader", 1, Level::Warning),
                           post("a", "Log downloader", 1, Level::Warning)}
            << QList<NotificationKey>{1} << QList<NotificationKey>{1};
        // A message merged on the posting thread takes no key, so the next distinct message gets
        // 2, not 3.
        QTest::newRow("a merged message takes no key")
            << QList<Step>{post("a", "x", 1), post("a", "x", 1), post("b", "x", 2)} << QList<NotificationKey>{1, 2}
            << QList<NotificationKey>{1, 2};
        // Origin, level and title, the last compared case-sensitively, each count toward identity,
        // so a difference in any one gives a new entry.
        QTest::newRow("other origin is listed again") << QList<Step>{post("a", "SN-0001", 1), post("a", "SN-0002", 2)}
                                                      << QList<NotificationKey>{1, 2} << QList<NotificationKey>{1, 2};
        QTest::newRow("other level is listed again")
            << QList<Step>{post("a", "x", 1, Level::Warning), post("a", "x", 2, Level::Error)}
            << QList<NotificationKey>{1, 2} << QList<NotificationKey>{1, 2};
        QTest::newRow("title differs in case only") << QList<Step>{post("Upload", "x", 1), post("upload", "x", 2)}
                                                    << QList<NotificationKey>{1, 2} << QList<NotificationKey>{1, 2};
        // The type of the notification is no part of identity: a plain message with the progress
        // entry's title, text, origin and level merges into key 1.
        QTest::newRow("a message merges into an equal progress entry")
            << QList<Step>{addProgress("a", false, 1), {Step::PostMessage, 1, "a", "Device updater"}}
            << QList<NotificationKey>{1} << QList<NotificationKey>{1};
        // Clearing does not reset the key counter: the next post after two keys gets 3.
        QTest::newRow("keys keep rising after clear")
            << QList<Step>{post("a", "x", 1), post("b", "x", 2), act(Step::Clear), post("a", "x", 3)}
            << QList<NotificationKey>{3} << QList<NotificationKey>{3};
        QTest::newRow("remove by key") << QList<Step>{post("a", "x", 1), post("b", "x", 2), act(Step::Remove, 1)}
                                       << QList<NotificationKey>{2} << QList<NotificationKey>{2};
        // Removing a key that was never given changes nothing.
        QTest::newRow("remove an absent key") << QList<Step>{post("a", "x", 1), act(Step::Remove, 7)}
                                              << QList<NotificationKey>{1} << QList<NotificationKey>{1};
        // A level outside the enum is refused with NoNotification and takes no key, so the
        // following post still gets 1. The refused object is deleted, not left with its poster.
        QTest::newRow("level beyond Info is refused and freed")
            << QList<Step>{addProgress("a", false, NoNotification, 5), post("b", "x", 1)} << QList<NotificationKey>{1}
            << QList<NotificationKey>{1};
        QTest::newRow("negative level is refused and freed") << QList<Step>{addProgress("a", false, NoNotification, -1)}
                                                             << QList<NotificationKey>{} << QList<NotificationKey>{};
        QTest::newRow("refused message is freed") << QList<Step>{{Step::PostMessage, NoNotification, "a", "x", 5}}
                                                  << QList<NotificationKey>{} << QList<NotificationKey>{};
        // With delete-when-complete set, the update to 1.0 removes and deletes the entry, and so
        // does any value above 1.0 (next row).
        QTest::newRow("progress reaching 1.0 removes it")
            << QList<Step>{addProgress("a", true, 1), act(Step::SetProgress, 1, false, 0.5f),
                           act(Step::SetProgress, 1, false, 1.0f)}
            << QList<NotificationKey>{} << QList<NotificationKey>{};
        QTest::newRow("progress beyond 1.0 removes it")
            << QList<Step>{addProgress("a", true, 1), act(Step::SetProgress, 1, false, 1.5f)}
            << QList<NotificationKey>{} << QList<NotificationKey>{};
        QTest::newRow("progress 1.0 without the flag stays")
            << QList<Step>{addProgress("a", false, 1), act(Step::SetProgress, 1, false, 1.0f)}
            << QList<NotificationKey>{1} << QList<NotificationKey>{1};
        // Enabling and then pressing a delete-on-press button removes and deletes it, while other
        // entries stay.
        QTest::newRow("pressed button with delete-on-press")
            << QList<Step>{addButton("a", true, 1), post("b", "x", 2), act(Step::EnableButton, 1), act(Step::Press, 1)}
            << QList<NotificationKey>{2} << QList<NotificationKey>{2};
        // A press on a disabled button is ignored, even with delete-on-press set.
        QTest::newRow("press on a button never enabled") << QList<Step>{addButton("a", true, 1), act(Step::Press, 1)}
                                                         << QList<NotificationKey>{1} << QList<NotificationKey>{1};
        QTest::newRow("pressed button without delete-on-press stays")
            << QList<Step>{addButton("a", false, 1), act(Step::EnableButton, 1), act(Step::Press, 1)}
            << QList<NotificationKey>{1} << QList<NotificationKey>{1};
        // Taking a notification takes it off the list without deleting it.
        QTest::newRow("taken notification lives on")
            << QList<Step>{post("a", "x", 1), post("b", "x", 2), act(Step::Take, 1, true)} << QList<NotificationKey>{2}
            << QList<NotificationKey>{1, 2};
        // A taken notification that later asks to be deleted through deleteSelf is still deleted.
        QTest::newRow("taken, then its RequestDelete deletes it")
            << QList<Step>{post("a", "x", 1), post("b", "x", 2), act(Step::Take, 1, true), act(Step::Dismiss, 1)}
            << QList<NotificationKey>{2} << QList<NotificationKey>{2};
        // Taking an absent key, or key 0, returns null and leaves the list as it was.
        QTest::newRow("take an absent key")
            << QList<Step>{post("a", "x", 1), act(Step::Take, 2, false), act(Step::Take, 0, false)}
            << QList<NotificationKey>{1} << QList<NotificationKey>{1};
        QTest::newRow("dismissed by the user")
            << QList<Step>{post("a", "x", 1), post("b", "x", 2), act(Step::Dismiss, 2)} << QList<NotificationKey>{1}
            << QList<NotificationKey>{1};
        // The handler notices when an owner deletes a listed notification directly and drops it
        // from the list.
        QTest::newRow("deleted by someone else leaves the list")
            << QList<Step>{addProgress("a", false, 1), post("b", "x", 2), act(Step::Destroy, 1)}
            << QList<NotificationKey>{2} << QList<NotificationKey>{2};
        // Clearing removes every kind of entry and deletes each of them.
        QTest::newRow("clear everything")
            << QList<Step>{post("a", "x", 1), addProgress("b", false, 2), addButton("c", false, 3), act(Step::Clear)}
            << QList<NotificationKey>{} << QList<NotificationKey>{};
    }
    void lifecycle()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(QList<NotificationKey>, listed);
        QFETCH(QList<NotificationKey>, alive);

        // The poster stands for the code that creates notifications. It is their parent until the
        // handler adopts them, which is checked below.
        ErrorHandler handler;
        QObject poster;
        QMap<NotificationKey, QPointer<AbstractNotification>> made;
        const QDateTime time = QDateTime::currentDateTimeUtc();

        for (const Step &step : steps) {
            // Null for steps with no key, such as Clear, and for keys never made.
            AbstractNotification *target = made.value(step.key);
            switch (step.action) {
            case Step::PostMessage: {
                // The handler builds this notification itself, so its pointer is fetched by key in
                // order to track it.
                const NotificationKey key = handler.addMessage(Level(step.level), AbstractNotification::HalvoraLab,
                                                               step.title, "text", step.origin, time);
                QCOMPARE(key, step.key);
                if (key != NoNotification)
                    made.insert(key, handler.notification(key));
                break;
            }
            case Step::AddProgress: {
                // Progress entries are created here and handed to addNotification, which must
                // return the row's expected key or NoNotification.
                auto *progress = new NotificationMsgProgress(&poster, Level(step.level),
                                                             AbstractNotification::HalvoraLab, step.title, "text",
                                                             step.origin, time);
                progress->enableProgress(true);
                progress->deleteAfterFireButton(step.flag);
                made.insert(step.key, progress);
                QCOMPARE(handler.addNotification(progress), step.key);
                break;
            }
            case Step::AddButton: {
                auto *button = new NotificationMsgProgressButton(&poster, Level(step.level),
                                                                 AbstractNotification::HalvoraLab, step.title, "text",
                                                                 "Upload", step.origin, time);
                button->deleteOnFireButton(step.flag);
                made.insert(step.key, button);
                QCOMPARE(handler.addNotification(button), step.key);
                break;
            }
            case Step::SetProgress:
                // Called by name through the meta-object, so updateProgress must be an invokable
                // method. QVERIFY fails if it is not found.
                QVERIFY(QMetaObject::invokeMethod(target, "updateProgress", Q_ARG(float, step.value)));
                break;
            case Step::EnableButton:
                qobject_cast<NotificationMsgProgressButton *>(target)->enableButton(true);
                break;
            case Step::Press:
                qobject_cast<NotificationMsgProgressButton *>(target)->buttonPressed();
                break;
            case Step::Remove:
                // Called the same way, so removeFromList must be reachable through the
                // meta-object.
                QVERIFY(QMetaObject::invokeMethod(&handler, "removeFromList", Q_ARG(NotificationKey, step.key)));
                break;
            case Step::Clear:
                handler.clearNotifications();
                break;
            case Step::Take:
                // Expects the object back only when the flag is set. Either way, the key no longer
                // names a listed notification afterwards.
                QCOMPARE(handler.takeNotification(step.key), step.flag ? target : nullptr);
                QCOMPARE(handler.notification(step.key), nullptr);
                break;
            case Step::Dismiss:
                // The notification's own request to be deleted, as the views' clear action sends
                // it.
                target->deleteSelf();
                break;
            case Step::Destroy:
                delete target;
                break;
            }
        }
        // Removals queue deleteLater, so the alive check below is only meaningful after this
        // flush.
        flushDeferredDeletes();

        QList<NotificationKey> listedKeys;
        // Maps each listed pointer back to its key. A pointer never made here maps to 0 and breaks
        // the comparison.
        for (AbstractNotification *notification : handler.getNotificationList())
            listedKeys.append(made.key(notification, 0));
        QCOMPARE(listedKeys, listed);
        QCOMPARE(handler.getNotificationCount(), quint32(listed.size()));
        // Every listed notification is a child of the handler, including those created with the
        // poster as parent.
        for (NotificationKey key : listed)
            QCOMPARE(handler.notification(key)->parent(), &handler);

        QList<NotificationKey> aliveKeys;
        // The map is ordered by key and a deleted object's QPointer reads as null, so aliveKeys
        // come out ascending and hold only live objects.
        for (auto it = made.cbegin(); it != made.cend(); ++it)
            if (it.value())
                aliveKeys.append(it.key());
        QCOMPARE(aliveKeys, alive);

        // The views' rows, once the model has been brought up to date, are the list.
        handler.model()->update();
        QList<NotificationKey> shownKeys;
        for (int row = 0; row < handler.model()->rowCount(); ++row)
            shownKeys.append(made.key(handler.model()->at(row), 0));
        QCOMPARE(shownKeys, listed);
    }

    // What the views see of a burst: nothing while it lasts, then, on the model's
    // update, one removal of the rows that left and one insertion of those that
    // entered. A notification that entered and left within the burst never shows, and
    // nothing resets the views.
    void burstReachesTheViewsTogether_data()
    {
        // Each row gives how many messages are shown before the burst, how many distinct ones are
        // posted, and the row counts of the single removal and insertion expected on update.
        QTest::addColumn<int>("before");          // posted and shown before the burst
        QTest::addColumn<int>("burst");           // distinct messages posted between two updates
        QTest::addColumn<QList<int>>("removed");  // the rows of each removal
        QTest::addColumn<QList<int>>("inserted"); // the rows of each insertion
        QTest::newRow("one message") << 0 << 1 << QList<int>{} << QList<int>{1};
        QTest::newRow("a burst within the capacity") << 0 << 300 << QList<int>{} << QList<int>{300};
        // 1200 posts into an empty list: those that entered and left within the burst never show,
        // so one insertion of Capacity rows and no removal.
        QTest::newRow("a burst beyond the capacity") << 0 << 1200 << QList<int>{} << QList<int>{ErrorHandler::Capacity};
        // 200 posts onto a full list push out its 200 oldest rows, so one removal of 200 and one
        // insertion of 200.
        QTest::newRow("a burst onto a full list")
            << ErrorHandler::Capacity << 200 << QList<int>{200} << QList<int>{200};
        // A burst larger than the list replaces every row, so one removal and one insertion, each
        // of Capacity rows.
        QTest::newRow("a burst that replaces a full list")
            << ErrorHandler::Capacity << 2000 << QList<int>{ErrorHandler::Capacity}
            << QList<int>{ErrorHandler::Capacity};
    }
    void burstReachesTheViewsTogether()
    {
        QFETCH(int, before);
        QFETCH(int, burst);
        QFETCH(QList<int>, removed);
        QFETCH(QList<int>, inserted);
        // Every warning posted is logged, so logging is silenced for the test and restored by the
        // guard.
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &,
                                                                    const QString &) {});
        const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
        ErrorHandler handler;
        NotificationListModel *model = handler.model();
        const QDateTime time = QDateTime::currentDateTimeUtc();
        int posted = 0;
        // The running number makes every message distinct, so none merges and each takes a new
        // key.
        const auto postSome = [&](int count) {
            for (int i = 0; i < count; ++i)
                handler.addMessage(Level::Warning, AbstractNotification::Device, "Warning received from Zelto",
                                   QStringLiteral("Wheel %1 slips").arg(++posted), "SN-1", time);
        };
        postSome(before);
        model->update();
        QCOMPARE(model->rowCount(), before);

        QList<int> insertions;
        QList<int> removals;
        int resets = 0;
        // The counts are recorded only for changes during the burst and its update, not for the
        // rows set up before.
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [&](const QModelIndex &, int first, int last) { insertions.append(last - first + 1); });
        connect(model, &QAbstractItemModel::rowsRemoved, this,
                [&](const QModelIndex &, int first, int last) { removals.append(last - first + 1); });
        connect(model, &QAbstractItemModel::modelReset, this, [&] { ++resets; });
        postSome(burst);
        // Notifications that left during the burst are deleted here, so the update must work from
        // keys and cope with rows whose objects are gone.
        flushDeferredDeletes(); // those that left may be gone before the update
        QVERIFY(removals.isEmpty());
        QVERIFY(insertions.isEmpty());
        // One update must deliver the whole burst in at most one removal and one insertion, with
        // no reset.
        model->update();
        QCOMPARE(removals, removed);
        QCOMPARE(insertions, inserted);
        QCOMPARE(resets, 0);
        QCOMPARE(model->rowCount(), std::min(before + burst, ErrorHandler::Capacity));
        // The count property of the model must agree with rowCount after the update.
        QCOMPARE(model->property("count").toInt(), model->rowCount());
        const NotificationList listed = handler.getNotificationList();
        for (int row = 0; row < model->rowCount(); ++row)
            QCOMPARE(model->at(row), listed.at(row));
    }

    // The first change after a quiet spell reaches the views on the next turn of the
    // event loop; the changes that follow within the interval wait for it to pass.
    void updatesFollowAtMostEveryInterval()
    {
        ErrorHandler handler;
        NotificationListModel *model = handler.model();
        const auto post = [&](const QString &title) {
            return handler.addMessage(Level::Info, AbstractNotification::HalvoraLab, title, "text", "Updater",
                                      QDateTime::currentDateTimeUtc());
        };
        QElapsedTimer clock;
        QList<qint64> insertedAtMs;
        // Records when each insertion reaches the views, measured from the first post.
        connect(model, &QAbstractItemModel::rowsInserted, this, [&] { insertedAtMs.append(clock.elapsed()); });
        clock.start();
        post("first");
        // Posting does not update the model synchronously. The first change after a quiet spell
        // arrives on the next event loop turn (below).
        QVERIFY(insertedAtMs.isEmpty()); // not from within the post
        QCoreApplication::processEvents();
        QCOMPARE(insertedAtMs.size(), 1);
        post("second");
        // The second post falls within the interval of the first update, so it waits for the
        // timer.
        QTRY_COMPARE(insertedAtMs.size(), 2);
        // A coarse timer may fire up to 5 % early; a busy machine only makes the gap longer.
        QVERIFY2(insertedAtMs[1] - insertedAtMs[0] >= NotificationListModel::kUpdateInterval.count() - 15,
                 qPrintable(QString::number(insertedAtMs[1] - insertedAtMs[0])));
        QCOMPARE(model->rowCount(), 2);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        // Waiting past the interval makes the clear that follows the first change after a quiet
        // spell again.
        QTest::qWait(NotificationListModel::kUpdateInterval.count() + 20);
        handler.clearNotifications();
        // The spy is created after clearNotifications returns, yet must see one reset, so the
        // reset reaches the views on the next loop turn. A clear resets the model rather than
        // removing its rows.
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        QCoreApplication::processEvents();
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(removed.count(), 0);
    }

    // Keys rise past 2^31 and 2^32, as after a day of a flood of board warnings: a key
    // posted from another thread, or on this one, still names its notification, and
    // none is taken for a refusal.
    void keysGoOnPastTheWidthOfAnInt_data()
    {
        QTest::addColumn<NotificationKey>("after");
        // Starting 2 below the limit, the eight posts take keys from 2^31 - 1 up to 2^31 + 6, and
        // the same way around 2^32.
        QTest::newRow("2^31") << NotificationKey((1ULL << 31) - 2);
        QTest::newRow("2^32") << NotificationKey((1ULL << 32) - 2);
    }
    void keysGoOnPastTheWidthOfAnInt()
    {
        QFETCH(NotificationKey, after);
        ErrorHandler handler;
        handler.continueKeysAfter(after);
        const QDateTime time = QDateTime::currentDateTimeUtc();
        QList<NotificationKey> keys;
        QThread poster;
        // A plain object on the second thread runs the lambdas posted to it. It is deleted on that
        // thread when the thread finishes.
        auto *onPoster = new QObject;
        onPoster->moveToThread(&poster);
        connect(&poster, &QThread::finished, onPoster, &QObject::deleteLater);
        poster.start();
        // Each turn posts once here and once on the other thread, so keys alternate between the
        // two: even indices here, odd ones there.
        for (int i = 0; i < 4; ++i) {
            keys << handler.addMessage(Level::Info, AbstractNotification::HalvoraLab, QStringLiteral("here %1").arg(i),
                                       "text", "origin", time);
            // The blocking connection keeps this thread waiting while the other posts, so the
            // appends to keys never overlap and follow the order of posting.
            QMetaObject::invokeMethod(
                onPoster,
                [&handler, &keys, i, time] {
                    keys << handler.addMessage(Level::Info, AbstractNotification::HalvoraLab,
                                               QStringLiteral("there %1").arg(i), "text", "origin", time);
                },
                Qt::BlockingQueuedConnection);
        }
        poster.quit();
        poster.wait();
        // Posts from the other thread are listed through queued events, which must be delivered
        // before the keys are looked up.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(keys.size(), 8);
        for (qsizetype i = 0; i < keys.size(); ++i) {
            // Each key is one more than the one before, with none skipped and none equal to a
            // refusal's NoNotification.
            QCOMPARE(keys[i], after + NotificationKey(i) + 1);
            AbstractNotification *listed = handler.notification(keys[i]);
            QVERIFY(listed);
            QCOMPARE(listed->getTitle(), QStringLiteral("%1 %2").arg(i % 2 ? "there" : "here").arg(i / 2));
        }
    }

    // A notification posted on another thread takes its key at once and is listed
    // later: the views put it among the rows by its key.
    void lateEntriesTakeTheirPlaceByKey()
    {
        // The model is used alone here: listed() and unlisted() announce changes by key, and
        // update() applies them to the rows.
        NotificationListModel model;
        QObject owner;
        const auto make = [&] {
            return new NotificationMessage(&owner, Level::None, AbstractNotification::HalvoraLab, "t", "m", "o",
                                           QDateTime());
        };
        QList<QPair<int, int>> insertions;
        connect(&model, &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex &, int first, int last) {
            insertions.append({first, last});
        });
        AbstractNotification *five = make();
        model.listed(5, five);
        model.update();
        AbstractNotification *three = make();
        AbstractNotification *seven = make();
        AbstractNotification *four = make();
        // Keys arrive out of order. On update, 3 and 4 go in before 5 as rows 0 to 1, and 7 goes
        // after it as row 3, hence the insertions {0,1} and {3,3}.
        model.listed(7, seven);
        model.listed(3, three);
        model.listed(4, four);
        model.update();
        QCOMPARE(insertions, (QList<QPair<int, int>>{{0, 0}, {0, 1}, {3, 3}}));
        QCOMPARE(model.at(0), three);
        QCOMPARE(model.at(1), four);
        QCOMPARE(model.at(2), five);
        QCOMPARE(model.at(3), seven);
        // Unlisting only records the change. The rows stay until the next update.
        model.unlisted(4);
        model.unlisted(7);
        // A deleted object still listed in a row reads as null there rather than as a dangling
        // pointer.
        delete four; // gone before the update: its row holds null
        QCOMPARE(model.at(1), nullptr);
        // After the update only 3 and 5 remain, so five moves up to row 1.
        model.update();
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.at(1), five);
        // The EntryRole data gives the notification as a QObject, under the role name "entry" for
        // QML.
        QCOMPARE(model.data(model.index(1), NotificationListModel::EntryRole).value<QObject *>(), five);
        QCOMPARE(model.roleNames().value(NotificationListModel::EntryRole), QByteArray("entry"));
    }

    // The list and its rows stand in the order of the times they show, the oldest
    // first, after any posts, repeats (which take the new time), clearings and steps of
    // the clock, forward or back.
    void listStaysInTimeOrder()
    {
        // Every warning posted is logged: thousands of lines say nothing here.
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &,
                                                                    const QString &) {});
        const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
        // Fixed start time. The clock only moves by whole seconds, so the ISO strings compared
        // below sort as the times do.
        HALVORA_CHECK_RULE("the list and its rows are in the order of their times, then of posting",
                           [](const std::vector<ListEvent> &events) {
                               ErrorHandler handler;
                               QHash<const QObject *, int> keyOf;
                               QDateTime clock(QDate(2026, 3, 29), QTime(7, 21, 33), Qt::UTC);
                               for (const ListEvent &event : events) {
                                   switch (event.kind) {
                                   case ListEvent::Post: {
                                       // keyOf maps each entry to its key. A repeat returns the
                                       // key it merged into and overwrites the same pair.
                                       const int key = handler.addMessage(
                                           Level::Warning, AbstractNotification::Device, "Warning received from Zelto",
                                           QStringLiteral("Wheel %1 slips").arg(event.value), "SN-1", clock);
                                       keyOf.insert(handler.notification(key), key);
                                       break;
                                   }
                                   case ListEvent::ClockForward:
                                       clock = clock.addSecs(event.value);
                                       break;
                                   case ListEvent::ClockBack:
                                       // Steps back at least one second, value plus one, so every
                                       // ClockBack really moves the clock.
                                       clock = clock.addSecs(-event.value - 1);
                                       break;
                                   case ListEvent::Dismiss: {
                                       const NotificationList listed = handler.getNotificationList();
                                       if (!listed.isEmpty())
                                           listed.at(event.value % listed.size())->deleteSelf();
                                       break;
                                   }
                                   case ListEvent::ViewsUpdate:
                                       handler.model()->update();
                                       break;
                                   }
                               }
                               // Pending deletions and a final update bring the rows in line with
                               // the list before the checks.
                               flushDeferredDeletes();
                               handler.model()->update();

                               const NotificationList listed = handler.getNotificationList();
                               RC_ASSERT(handler.model()->rowCount() == int(listed.size()));
                               for (int row = 0; row < listed.size(); ++row) {
                                   RC_ASSERT(handler.model()->at(row) == listed.at(row));
                                   if (row == 0)
                                       continue;
                                   const AbstractNotification *before = listed.at(row - 1);
                                   const AbstractNotification *after = listed.at(row);
                                   // The time strings must never decrease from row to row, and
                                   // entries with equal times stand in the order their keys were
                                   // given.
                                   RC_ASSERT(before->getTime().toString(Qt::ISODate).toStdString()
                                             <= after->getTime().toString(Qt::ISODate).toStdString());
                                   if (before->getTime() == after->getTime())
                                       RC_ASSERT(keyOf.value(before) < keyOf.value(after));
                               }
                           });
    }

    void repeatedMessageOnlyMovesItsTime()
    {
        ErrorHandler handler;
        const QDateTime first(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
        const QDateTime later = first.addSecs(90);
        // The first post of this message takes key 1.
        QCOMPARE(handler.addMessage(Level::Warning, AbstractNotification::Device, "Zelto boot error", "text", "SN-0042",
                                    first),
                 1);
        AbstractNotification *listed = handler.notification(1);
        QSignalSpy listSpy(&handler, &ErrorHandler::NotificationListChanged);
        QSignalSpy countSpy(&handler, &ErrorHandler::NotificationCountChanged);
        QSignalSpy timeSpy(listed, &AbstractNotification::firedTimeChanged);

        // The repeat returns key 1 and only moves the entry's time: firedTimeChanged fires once,
        // and neither the list nor the count signal fires.
        QCOMPARE(handler.addMessage(Level::Warning, AbstractNotification::Device, "Zelto boot error", "text", "SN-0042",
                                    later),
                 1);
        QCOMPARE(timeSpy.count(), 1);
        QCOMPARE(listed->getTime(), later);
        QCOMPARE(listSpy.count(), 0);
        QCOMPARE(countSpy.count(), 0);
        flushDeferredDeletes();
        QCOMPARE(handler.getNotificationList(), NotificationList{listed});
        // After the flush the handler has one child only, so the repeat leaves no second
        // notification object behind.
        QCOMPARE(handler.findChildren<AbstractNotification *>(Qt::FindDirectChildrenOnly).size(), 1);
    }

    // Beyond its capacity the list lets the oldest notifications go that are not
    // modal; a modal one leaves only when no other is left.
    void capacityLetsTheOldestGoFirst_data()
    {
        // Capacity + 2 notifications are added, so exactly two must leave. Each row gives the keys
        // marked modal and the keys expected to leave.
        QTest::addColumn<QList<int>>("modalKeys");
        QTest::addColumn<QList<int>>("leaving");
        QTest::newRow("none modal") << QList<int>{} << QList<int>{1, 2};
        // The oldest entry is modal, so the next two oldest, 2 and 3, leave instead.
        QTest::newRow("the oldest modal") << QList<int>{1} << QList<int>{2, 3};
        QTest::newRow("the oldest two modal") << QList<int>{1, 2} << QList<int>{3, 4};
        // When all are modal, the oldest modal ones, 1 and 2, leave.
        QTest::newRow("all modal") << [] {
            QList<int> all;
            for (int key = 1; key <= ErrorHandler::Capacity + 2; ++key)
                all << key;
            return all;
        }() << QList<int>{1, 2};
    }
    void capacityLetsTheOldestGoFirst()
    {
        QFETCH(QList<int>, modalKeys);
        QFETCH(QList<int>, leaving);
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &,
                                                                    const QString &) {});
        const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
        ErrorHandler handler;
        QMap<int, QPointer<AbstractNotification>> made;
        const QDateTime time = QDateTime::currentDateTimeUtc();
        for (int key = 1; key <= ErrorHandler::Capacity + 2; ++key) {
            // Created without a parent. The handler takes ownership, and a notification let go is
            // deleted.
            auto *notification = new NotificationMessage(nullptr, Level::Warning, AbstractNotification::Device,
                                                         "Warning", QString::number(key), "SN-1", time);
            notification->setModal(modalKeys.contains(key));
            made.insert(key, notification);
            QCOMPARE(handler.addNotification(notification), key);
            // The count grows with each add and then stays at Capacity.
            QCOMPARE(handler.getNotificationCount(), quint32(std::min(key, ErrorHandler::Capacity)));
        }
        flushDeferredDeletes();
        for (auto it = made.cbegin(); it != made.cend(); ++it) {
            // A notification has been deleted exactly when it is among the leaving keys, and only
            // the others still resolve by key.
            QCOMPARE(!it.value(), leaving.contains(it.key()));
            QCOMPARE(handler.notification(it.key()) != nullptr, !leaving.contains(it.key()));
        }
        QCOMPARE(handler.findChildren<AbstractNotification *>(Qt::FindDirectChildrenOnly).size(),
                 ErrorHandler::Capacity);
    }

    // Whatever time a notice shows (a clock stepped back, none at all), the one just
    // posted or repeated is listed: beyond the capacity the notices that arrived first
    // leave first, the modal ones only when no other is left.
    void newestNoticeIsNeverTheOneDropped()
    {
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &,
                                                                    const QString &) {});
        const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
        HALVORA_CHECK_RULE("the newest notice is listed, and only notices that arrived before every listed one left",
                           [] {
                               // Small lists cross their bound in a few posts; now and then the program's own.
                               const int capacity = *rc::gen::weightedOneOf<int>(
                                   {{9, rc::gen::inRange(1, 9)}, {1, rc::gen::just(int(ErrorHandler::Capacity))}});
                               ErrorHandler handler(nullptr, capacity);
                               QDateTime clock(QDate(2026, 3, 29), QTime(7, 21, 33), Qt::UTC);
                               const int posts = *rc::gen::inRange(std::max(1, capacity - 3), capacity + 30);
                               QHash<int, qint64> arrivalOf; // by key; a repeat arrives anew
                               qint64 arrivals = 0;
                               QSet<int> modal;
                               QSet<int> gone;
                               QHash<const AbstractNotification *, int> keyOf;
                               bool steppedBack = false;
                               bool withoutTime = false;
                               bool repeated = false;
                               for (int i = 0; i < posts; ++i) {
                                   QDateTime time = clock;
                                   QString message = QStringLiteral("Wheel %1 slips").arg(i);
                                   // Kinds 0 to 5: 0 steps the clock back up to four hours, 1
                                   // posts with no time, 2 may repeat any earlier message, 3 adds
                                   // a modal notice, and 4 and 5 post a plain new one.
                                   const int kind = *rc::gen::inRange(0, 6);
                                   if (kind == 0) {
                                       clock = clock.addSecs(-*rc::gen::inRange(1, 4 * 3600));
                                       time = clock;
                                       steppedBack = true;
                                   } else if (kind == 1) {
                                       time = QDateTime();
                                       withoutTime = true;
                                   } else if (kind == 2) {
                                       // The index may equal i, so some "repeats" are in fact new
                                       // messages.
                                       message = QStringLiteral("Wheel %1 slips").arg(*rc::gen::inRange(0, i + 1));
                                       repeated = true;
                                   }
                                   // The clock moves one second per post, so plain posts always
                                   // carry rising times.
                                   clock = clock.addSecs(1);
                                   int key = 0;
                                   if (kind == 3) {
                                       auto *notification = new NotificationMessage(nullptr, Level::Warning,
                                                                                    AbstractNotification::Device,
                                                                                    "Warning received from Zelto",
                                                                                    message, "SN-1", time);
                                       notification->setModal(true);
                                       key = handler.addNotification(notification);
                                       modal.insert(key);
                                   } else {
                                       key = handler.addMessage(Level::Warning, AbstractNotification::Device,
                                                                "Warning received from Zelto", message, "SN-1", time);
                                   }
                                   const bool newestListed = handler.notification(key) != nullptr;
                                   RC_ASSERT(newestListed);
                                   keyOf.insert(handler.notification(key), key);
                                   // Arrival counts posts, not keys, and a repeat takes a fresh
                                   // arrival under its old key.
                                   arrivalOf.insert(key, ++arrivals);

                                   // Finds the earliest arrival among the non-modal entries still
                                   // listed, and how many non-modal entries other than the newest
                                   // remain.
                                   qint64 earliestListed = std::numeric_limits<qint64>::max();
                                   int otherNonModalListed = 0;
                                   for (const AbstractNotification *listed : handler.getNotificationList()) {
                                       const int listedKey = keyOf.value(listed);
                                       if (!modal.contains(listedKey)) {
                                           earliestListed = std::min(earliestListed, arrivalOf.value(listedKey));
                                           otherNonModalListed += listedKey != key;
                                       }
                                   }
                                   // Each key is judged once, when it is first found missing: a
                                   // modal one may leave only if no other non-modal one is listed,
                                   // and a non-modal one only if it arrived before every non-modal
                                   // one still listed.
                                   for (auto it = arrivalOf.cbegin(); it != arrivalOf.cend(); ++it) {
                                       if (handler.notification(it.key()) || gone.contains(it.key()))
                                           continue;
                                       gone.insert(it.key());
                                       if (modal.contains(it.key()))
                                           RC_ASSERT(otherNonModalListed == 0);
                                       else
                                           RC_ASSERT(it.value() < earliestListed);
                                   }
                                   RC_ASSERT(int(handler.getNotificationCount()) <= capacity);
                               }
                               // These labels sort the generated runs in rapidcheck's report,
                               // showing how often each case was reached.
                               RC_CLASSIFY(!gone.isEmpty(), "past the capacity");
                               RC_CLASSIFY(capacity == ErrorHandler::Capacity, "the program's capacity");
                               RC_CLASSIFY(steppedBack, "the clock stepped back");
                               RC_CLASSIFY(withoutTime, "a notice without a time");
                               RC_CLASSIFY(repeated, "a repeat");
                               RC_CLASSIFY(!modal.isEmpty(), "modal notices");
                           });
    }

    // A notification's texts can hold a file name or a board's serial number and
    // message: the screens read them with the format characters escaped, as the log
    // shows them, while the notification keeps them as they were.
    void screensReadFormatCharactersEscaped()
    {
        ErrorHandler handler;
        // Texts holding format characters: the properties read by the screens must show them
        // escaped, while the stored texts keep them.
        const QString title = QStringLiteral("Board \u202Egnp.exe");
        const QString message = QStringLiteral("/tmp/\u2067abc\u2069\u200B.elf does not exist.");
        const QString origin = QStringLiteral("SN\u202E-0042");
        const int key = handler.addMessage(Level::Warning, AbstractNotification::Device, title, message, origin,
                                           QDateTime::currentDateTimeUtc());
        const AbstractNotification *listed = handler.notification(key);
        QVERIFY(listed);
        // A format character is shown as a backslash, u and four lowercase hex digits, and the
        // characters around it are kept.
        QCOMPARE(listed->property("title").toString(), QStringLiteral("Board \\u202egnp.exe"));
        QCOMPARE(listed->property("message").toString(),
                 QStringLiteral("/tmp/\\u2067abc\\u2069\\u200b.elf does not exist."));
        QCOMPARE(listed->property("origin").toString(), QStringLiteral("SN\\u202e-0042"));
        // getMessage returns the text exactly as posted.
        QCOMPARE(listed->getMessage(), message);
        // Plain text is what it was, letters of any script included; a sentence with
        // right-to-left letters is laid out left to right, as the program's sentences are.
        const int plain = handler.addMessage(Level::Info, AbstractNotification::HalvoraLab, QStringLiteral("\u6F22"),
                                             QStringLiteral("a\\b \u05D0"), QStringLiteral("Binary list"),
                                             QDateTime::currentDateTimeUtc());
        QCOMPARE(handler.notification(plain)->property("title").toString(), QStringLiteral("\u6F22"));
        QCOMPARE(handler.notification(plain)->property("message").toString(),
                 QStringLiteral("\u2066a\\b \u05D0\u2069"));
    }

    // Merging looks notifications up by what they say now, also after a change.
    void mergeFollowsTheListedTexts()
    {
        ErrorHandler handler;
        const QDateTime time = QDateTime::currentDateTimeUtc();
        const auto post = [&](const QString &title, const QString &message) {
            return handler.addMessage(Level::Info, AbstractNotification::HalvoraLab, title, message, "Updater", time);
        };
        // Key 1 says Update/Downloading and key 2 Other/Downloading.
        QCOMPARE(post("Update", "Downloading"), 1);
        QCOMPARE(post("Other", "Downloading"), 2);
        // After this change key 1 says Update/Installing, so that post merges into 1, and
        // Update/Downloading is new again and takes 3.
        handler.notification(1)->changeMessageTextSlot("Installing");
        QCOMPARE(post("Update", "Installing"), 1);
        QCOMPARE(post("Update", "Downloading"), 3);
        // Key 2 now says the same as key 1, and a merge picks the older, 1.
        handler.notification(2)->changeTitleTextSlot("Update");
        handler.notification(2)->changeMessageTextSlot("Installing");
        QCOMPARE(post("Update", "Installing"), 1); // the older of two equal ones
        // With 1 removed, the same post merges into 2. Once 2 is taken, nothing matches and key 4
        // is given. After a clear, key 5.
        QVERIFY(QMetaObject::invokeMethod(&handler, "removeFromList", Q_ARG(NotificationKey, 1)));
        QCOMPARE(post("Update", "Installing"), 2);
        handler.takeNotification(2);
        QCOMPARE(post("Update", "Installing"), 4);
        handler.clearNotifications();
        QCOMPARE(post("Update", "Installing"), 5);
    }

    // A flood of distinct messages (a board that sends many warnings) keeps the list,
    // and what it holds in memory, at its capacity.
    void floodOfDistinctMessagesStaysBounded()
    {
        // Static because the message handler is a lambda without captures, converted to a function
        // pointer, and can only reach a static.
        static int logLines = 0;
        logLines = 0;
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &,
                                                                    const QString &) { ++logLines; });
        const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
        ErrorHandler handler;
        const QDateTime time = QDateTime::currentDateTimeUtc();
        constexpr int Flood = 100000;
        for (int i = 1; i <= Flood; ++i) {
            // Every message is distinct, so each post takes the next key and none merges.
            QCOMPARE(handler.addMessage(Level::Warning, AbstractNotification::Device, "Warning received from Zelto",
                                        QStringLiteral("Wheel %1 slips").arg(i), "SN-1", time),
                     i);
            // Flushing now and then keeps the queued deletions of dropped entries from piling up
            // over the flood.
            if (i % 1000 == 0)
                flushDeferredDeletes();
        }
        flushDeferredDeletes();
        // One log line per warning, including the warnings whose entries were dropped later.
        QCOMPARE(logLines, Flood);
        QCOMPARE(handler.getNotificationCount(), quint32(ErrorHandler::Capacity));
        QCOMPARE(handler.findChildren<AbstractNotification *>(Qt::FindDirectChildrenOnly).size(),
                 ErrorHandler::Capacity);
        // Only the newest Capacity messages remain, oldest first: the first is message Flood -
        // Capacity + 1 and the last is message Flood.
        QCOMPARE(handler.getNotificationList().constFirst()->getMessage(),
                 QStringLiteral("Wheel %1 slips").arg(Flood - ErrorHandler::Capacity + 1));
        QCOMPARE(handler.getNotificationList().constLast()->getMessage(), QStringLiteral("Wheel %1 slips").arg(Flood));
    }

    void equality_data()
    {
        QTest::addColumn<QString>("differs");
        QTest::addColumn<bool>("equal");
        // The type and the time of a notification play no part in equality, while level, source,
        // title, message and origin each do. Message text is compared case-sensitively.
        QTest::newRow("nothing") << "" << true;
        QTest::newRow("type") << "type" << true;
        QTest::newRow("time") << "time" << true;
        QTest::newRow("level") << "level" << false;
        QTest::newRow("source") << "source" << false;
        QTest::newRow("title") << "title" << false;
        QTest::newRow("message in case only") << "message" << false;
        QTest::newRow("origin") << "origin" << false;
    }
    void equality()
    {
        QFETCH(QString, differs);
        QFETCH(bool, equal);
        const QDateTime time = QDateTime::currentDateTimeUtc();
        NotificationMessage one(nullptr, Level::Info, AbstractNotification::Device, "Title", "Text", "SN-1", time);
        // Gives the other value only for the field this row names, so each row differs from one in
        // that field alone.
        const auto field = [&](const char *name, auto same, auto other) { return differs == name ? other : same; };
        std::unique_ptr<AbstractNotification> two;
        // The type row compares a plain message with a progress notification that has the same
        // fields.
        if (differs == "type")
            two = std::make_unique<NotificationMsgProgress>(nullptr, Level::Info, AbstractNotification::Device, "Title",
                                                            "Text", "SN-1", time);
        else
            two = std::make_unique<NotificationMessage>(
                nullptr, field("level", Level::Info, Level::None),
                field("source", AbstractNotification::Device, AbstractNotification::HalvoraLab),
                field("title", QString("Title"), QString("Other")), field("message", QString("Text"), QString("text")),
                field("origin", QString("SN-1"), QString("SN-2")), field("time", time, time.addDays(1)));
        // Both directions are checked, so the comparison must not depend on which side is which.
        QCOMPARE(one == *two, equal);
        QCOMPARE(*two == one, equal);
    }

    // Actions on one notification, and the signals it gives in order.
    void notificationSignals_data()
    {
        QTest::addColumn<bool>("withButton");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QStringList>("emitted");

        // Progress starts at 0, so setting 0 again emits nothing, and a repeated value is told
        // only once.
        QTest::newRow("same progress again") << false << QStringList{"progress 0"} << QStringList{};
        QTest::newRow("new progress") << false << QStringList{"progress 0.25", "progress 0.25"}
                                      << QStringList{"ProgressChanged 0.25"};
        // Enabling progress again while it is enabled emits nothing.
        QTest::newRow("enable progress twice")
            << true << QStringList{"enableProgress", "enableProgress"} << QStringList{"ProgressEnabledChanged true"};
        // Reaching 1 with the delete flag gives the value first and then the delete request. A
        // value of 2 counts as complete too.
        QTest::newRow("complete with delete") << false << QStringList{"deleteWhenComplete", "progress 1"}
                                              << QStringList{"ProgressChanged 1", "RequestDelete"};
        QTest::newRow("button progress complete with delete") << true << QStringList{"deleteWhenComplete", "progress 2"}
                                                              << QStringList{"ProgressChanged 2", "RequestDelete"};
        QTest::newRow("complete without delete")
            << true << QStringList{"progress 1"} << QStringList{"ProgressChanged 1"};
        // A disabled button ignores a press, with or without delete-on-press.
        QTest::newRow("press while disabled") << true << QStringList{"deleteOnPress", "press"} << QStringList{};
        // Each press of an enabled button fires, and with delete-on-press the delete request
        // follows the fire.
        QTest::newRow("press while enabled") << true << QStringList{"enableButton", "press", "press"}
                                             << QStringList{"ButtonEnabledChanged true", "FireButton", "FireButton"};
        QTest::newRow("press with delete-on-press")
            << true << QStringList{"enableButton", "deleteOnPress", "press"}
            << QStringList{"ButtonEnabledChanged true", "FireButton", "RequestDelete"};
        // The button starts named "Upload", so renaming to that emits nothing, and the change in
        // case is told once.
        QTest::newRow("rename") << true << QStringList{"rename Upload", "rename upload", "rename upload"}
                                << QStringList{"ButtonNameChanged upload"};
        // A title or message change through the slot also moves the fired time. setTitleText with
        // false changes only the title.
        QTest::newRow("title from a poster fires the time")
            << false << QStringList{"changeTitle", "setTitleQuietly"}
            << QStringList{"titleTextChanged", "firedTimeChanged", "titleTextChanged"};
        QTest::newRow("message from a poster fires the time")
            << true << QStringList{"changeMessage"} << QStringList{"messageTextChanged", "firedTimeChanged"};
        // setExpanded tells its change on every call, even with the same value.
        QTest::newRow("expanded is told every time")
            << false << QStringList{"collapse", "collapse"} << QStringList{"expandedChanged", "expandedChanged"};
    }
    void notificationSignals()
    {
        QFETCH(bool, withButton);
        QFETCH(QStringList, actions);
        QFETCH(QStringList, emitted);

        // The start time lies a day back, so a moved time is clearly later in the final check.
        const QDateTime time = QDateTime::currentDateTimeUtc().addDays(-1);
        std::unique_ptr<AbstractNotification> notification;
        if (withButton)
            notification = std::make_unique<NotificationMsgProgressButton>(nullptr, Level::Info,
                                                                           AbstractNotification::HalvoraLab, "t", "m",
                                                                           "Upload", "Binary list", time);
        else
            notification = std::make_unique<NotificationMsgProgress>(nullptr, Level::Info,
                                                                     AbstractNotification::HalvoraLab, "t", "m",
                                                                     "Device updater", time);
        auto *button = qobject_cast<NotificationMsgProgressButton *>(notification.get());
        auto *progress = qobject_cast<NotificationMsgProgress *>(notification.get());
        AbstractNotification *self = notification.get();

        QStringList seen;
        const auto record = [&seen](const QString &name) { seen.append(name); };
        // RequestDelete carries the notification that sends it.
        connect(self, &AbstractNotification::RequestDelete, this, [&, self](AbstractNotification *who) {
            QCOMPARE(who, self);
            record("RequestDelete");
        });
        connect(self, &AbstractNotification::titleTextChanged, this, [&] { record("titleTextChanged"); });
        connect(self, &AbstractNotification::messageTextChanged, this, [&] { record("messageTextChanged"); });
        connect(self, &AbstractNotification::firedTimeChanged, this, [&] { record("firedTimeChanged"); });
        connect(self, &AbstractNotification::expandedChanged, this, [&] { record("expandedChanged"); });
        const auto recordProgress = [&](float value) { record("ProgressChanged " + QString::number(value)); };
        const auto recordEnabled = [&](bool on) {
            record(QString("ProgressEnabledChanged ") + (on ? "true" : "false"));
        };
        if (button) {
            connect(button, &NotificationMsgProgressButton::ProgressChanged, this, recordProgress);
            connect(button, &NotificationMsgProgressButton::ProgressEnabledChanged, this, recordEnabled);
            connect(button, &NotificationMsgProgressButton::FireButton, this, [&] { record("FireButton"); });
            connect(button, &NotificationMsgProgressButton::ButtonEnabledChanged, this,
                    [&](bool on) { record(QString("ButtonEnabledChanged ") + (on ? "true" : "false")); });
            connect(button, &NotificationMsgProgressButton::ButtonNameChanged, this,
                    [&](const QString &name) { record("ButtonNameChanged " + name); });
        } else {
            connect(progress, &NotificationMsgProgress::ProgressChanged, this, recordProgress);
            connect(progress, &NotificationMsgProgress::ProgressEnabledChanged, this, recordEnabled);
        }

        for (const QString &action : actions) {
            // The first word picks the action, and the rest of the line is its argument.
            const QString word = action.section(' ', 0, 0);
            const QString argument = action.section(' ', 1);
            if (word == "progress")
                QVERIFY(QMetaObject::invokeMethod(self, "updateProgress", Q_ARG(float, argument.toFloat())));
            else if (word == "enableProgress")
                QVERIFY(QMetaObject::invokeMethod(self, "enableProgress", Q_ARG(bool, true)));
            else if (word == "deleteWhenComplete")
                button ? button->deleteOnProgressComplete(true) : progress->deleteAfterFireButton(true);
            else if (word == "deleteOnPress")
                button->deleteOnFireButton(true);
            else if (word == "enableButton")
                button->enableButton(true);
            else if (word == "press")
                button->buttonPressed();
            else if (word == "rename")
                button->changeButtonName(argument);
            else if (word == "changeTitle")
                self->changeTitleTextSlot("new title");
            else if (word == "setTitleQuietly")
                self->setTitleText("quiet title", false);
            else if (word == "changeMessage")
                self->changeMessageTextSlot("new message");
            else if (word == "collapse")
                self->setExpanded(false);
            else
                QFAIL(qPrintable("unknown action " + action));
        }
        // Signals must come in exactly this order, with no extra ones.
        QCOMPARE(seen, emitted);
        if (emitted.contains("firedTimeChanged"))
            QVERIFY(self->getTime() > time);
    }

    void logLinePerLevel_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("logged");
        QTest::addColumn<int>("type");
        // Error and CriticalError log a critical line, Warning a warning line, and Info and None
        // nothing.
        QTest::newRow("CriticalError") << int(Level::CriticalError) << true << int(QtCriticalMsg);
        QTest::newRow("Error") << int(Level::Error) << true << int(QtCriticalMsg);
        QTest::newRow("Warning") << int(Level::Warning) << true << int(QtWarningMsg);
        QTest::newRow("Info") << int(Level::Info) << false << 0;
        QTest::newRow("None") << int(Level::None) << false << 0;
    }
    void logLinePerLevel()
    {
        QFETCH(int, level);
        QFETCH(bool, logged);
        QFETCH(int, type);

        // Captures every log line written while it exists.
        LogCapture log(LogCapture::everyLine());
        {
            // Creating and destroying a notification within this scope must log at most the one
            // line for its level.
            NotificationMessage message(nullptr, Level(level), AbstractNotification::HalvoraLab,
                                        "Firmware update failed", "The board did not answer", "Device updater",
                                        QDateTime::currentDateTimeUtc());
        }
        const QList<LogCapture::Line> logLines = log.entries();

        if (!logged) {
            QVERIFY(logLines.isEmpty());
            return;
        }
        QCOMPARE(logLines.size(), 1);
        QCOMPARE(int(logLines.first().type), type);
        // The line reads as the title in brackets, followed by the message.
        QCOMPARE(logLines.first().text, QString("[Firmware update failed] The board did not answer"));
    }

    // Workers post while the main thread runs; everything lands on the main thread.
    void postsFromWorkerThreads()
    {
        ErrorHandler handler;
        QObject progressSource; // emits from workers, so the queued connection decides
        QList<QThread *> signalThreads;
        // A direct connection runs the lambda in the emitting thread, so the list records which
        // thread each change signal came from.
        connect(
            &handler, &ErrorHandler::NotificationListChanged, &handler,
            [&] { signalThreads.append(QThread::currentThread()); }, Qt::DirectConnection);

        int messageKey = 0;
        int repeatedKey = 0;
        int progressKey = 0;
        QPointer<NotificationMsgProgress> progress;
        std::unique_ptr<QThread> worker(QThread::create([&] {
            // Keys are taken at once on the worker: the repeat takes 2 even though it is merged
            // later on the main thread, so 2 never names an entry.
            messageKey = handler.addMessage(Level::Warning, AbstractNotification::HalvoraLab, "Parsing failed",
                                            "file.hlf", "Log parser", QDateTime::currentDateTimeUtc());
            repeatedKey = handler.addMessage(Level::Warning, AbstractNotification::HalvoraLab, "Parsing failed",
                                             "file.hlf", "Log parser", QDateTime::currentDateTimeUtc());
            // This object is destroyed when the lambda returns, so the progress entry survives
            // only because addNotification has taken it away from this parent.
            QObject poster; // the worker's own object, parent of the notification until it is added
            progress = new NotificationMsgProgress(&poster, Level::Info, AbstractNotification::HalvoraLab, "Converting",
                                                   "file.hlf", "Log parser", QDateTime::currentDateTimeUtc());
            progress->deleteAfterFireButton(true);
            progressKey = handler.addNotification(progress);
            // By now the notification lives on the main thread, so the automatic connection queues
            // this call to it.
            QMetaObject::invokeMethod(progress, "updateProgress", Qt::AutoConnection, Q_ARG(float, 0.5f));
        }));
        worker->start();
        QVERIFY(worker->wait(10000));

        QCOMPARE(messageKey, 1);
        QCOMPARE(repeatedKey, 2); // taken at once; the repeat merges, so 2 stays unused
        QCOMPARE(progressKey, 3);
        // The entries are listed on the main thread's event loop: the message and the progress,
        // with the repeat merged into 1.
        QTRY_COMPARE(handler.getNotificationCount(), 2u);
        QVERIFY(progress);
        QCOMPARE(handler.notification(3), progress.data());
        // The handler has moved the notification to its own thread and taken it as a child.
        QCOMPARE(progress->thread(), thread());
        QCOMPARE(progress->parent(), &handler);
        QTRY_COMPARE(progress->property("progress").toFloat(), 0.5f);
        QCOMPARE(handler.notification(1)->getTitle(), QString("Parsing failed"));
        QCOMPARE(handler.notification(1)->thread(), thread());
        QCOMPARE(handler.notification(2), nullptr);

        // Driven from another worker by its signal: completion removes it on the main thread.
        connect(this, &tst_ErrorHandler::progressFromWorker, progress, &NotificationMsgProgress::updateProgress);
        std::unique_ptr<QThread> finisher(QThread::create([this] { emit progressFromWorker(1.0f); }));
        finisher->start();
        QVERIFY(finisher->wait(10000));
        QTRY_VERIFY(!progress);
        QCOMPARE(handler.getNotificationCount(), 1u);

        // Many workers at once: every post listed under its own key.
        QList<std::shared_ptr<QThread>> crowd;
        // Four workers post 25 distinct messages each, and each also adds one notification with a
        // level outside the enum, which is refused. With the one entry left, 101 are listed.
        for (int w = 0; w < 4; ++w) {
            crowd.append(std::shared_ptr<QThread>(QThread::create([&handler, w] {
                for (int i = 0; i < 25; ++i)
                    handler.addMessage(Level::Info, AbstractNotification::Device, "Board message",
                                       QString("worker %1 message %2").arg(w).arg(i), "SN-7",
                                       QDateTime::currentDateTimeUtc());
                handler.addNotification(new NotificationMessage(nullptr, Level(7), AbstractNotification::Device,
                                                                "refused", "", "SN-7", QDateTime()));
            })));
            crowd.last()->start();
        }
        for (const auto &thread : crowd)
            QVERIFY(thread->wait(10000));
        QTRY_COMPARE(handler.getNotificationCount(), 101u);

        // Every list change was signalled on the main thread, whatever thread posted it.
        for (QThread *signalThread : signalThreads)
            QCOMPARE(signalThread, thread());
    }

    void processWideListLivesOnTheMainThread()
    {
        ErrorHandler *fromWorker = nullptr;
        // The first call to instance() comes from a worker, yet the handler it creates lives on
        // the main thread, has no parent, and is the one later calls return.
        std::unique_ptr<QThread> worker(QThread::create([&] { fromWorker = ErrorHandler::instance(); }));
        worker->start();
        QVERIFY(worker->wait(10000));
        QVERIFY(fromWorker);
        QCOMPARE(fromWorker->thread(), thread());
        QCOMPARE(fromWorker->parent(), nullptr);
        QCOMPARE(ErrorHandler::instance(), fromWorker);
    }

signals:
    // Emitted from the finisher thread to drive a progress entry across threads.
    void progressFromWorker(float progress);
};

HALVORA_TEST_GUILESS_MAIN(tst_ErrorHandler)
#include "tst_ErrorHandler.moc"
