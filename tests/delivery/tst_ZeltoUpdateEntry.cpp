#include "RegisteredTest.h"

#include "DatalinkManager.h"
#include "DownloadStorage.h"
#include "ErrorHandler.h"
#include "FirmwareFileManager.h"
#include "HardwareUpdate.h"
#include "PropertyCheck.h"
#include "VersionControl.h"
#include "Zelto.h"
#include "ZeltoUpdateEntry.h"
#include "support/ExternalTools.h"
#include "support/VersionInfoFixture.h"
#include "SemanticVersion.h"
#include "VersionLikeTexts.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVersionNumber>

#include <memory>
#include <optional>
#include <ostream>
#include <vector>

namespace {

const QString kOs = QStringLiteral("ZeltoOS");
const QString kWireless = QStringLiteral("ZeltoWireless");

// What the board may say it runs: listed versions and one no release lists.
const QStringList kOsAnswers{QStringLiteral("1.2.0"), QStringLiteral("1.3.0"), QStringLiteral("1.2.5")};
const QStringList kWirelessAnswers{QStringLiteral("2.0.0"), QStringLiteral("2.1.0"), QStringLiteral("1.9.0")};

// A release of the board: the operating system and Wi-Fi module versions it is made of.
struct Release
{
    QString name;
    QString os;
    QString wireless;
};

// Release lists the storage may publish, each with its latest release last: the board's
// own release as the latest, a newer operating system, and a newer Wi-Fi module too.
const std::vector<std::vector<Release>> kLists{
    {{"1.0", "1.2.0", "2.0.0"}},
    {{"1.0", "1.2.0", "2.0.0"}, {"1.1", "1.3.0", "2.0.0"}},
    {{"1.0", "1.2.0", "2.0.0"}, {"1.1", "1.3.0", "2.0.0"}, {"1.2", "1.3.0", "2.1.0"}},
    // A Wi-Fi module whose releases are named, not numbered.
    {{"1.0", "1.2.0", "esp-2.0.0"}, {"1.1", "1.3.0", "esp-2.1.0"}},
};

QJsonObject listDocument(const std::vector<Release> &releases)
{
    QJsonObject versions;
    for (const Release &release : releases)
        versions.insert(release.name, QJsonObject{{kOs, release.os}, {kWireless, release.wireless}});
    const QJsonObject zelto{{"LatestVersion", releases.back().name}, {"Versions", versions}};
    return QJsonObject{{"Version", 1}, {"Devices", QJsonObject{{"Zelto", zelto}}}, {"Components", QJsonObject{}}};
}

// One thing that reaches the update list, in the order it arrives.
struct Step
{
    enum Kind { OsAnswer, WirelessAnswer, ListFetched, ListNotFetched, BoardAskedAgain, BoardReconnected };
    Kind kind = OsAnswer;
    // The answer's version, or the list, by index.
    int value = 0;
};

void showValue(const Step &step, std::ostream &os)
{
    switch (step.kind) {
    case Step::OsAnswer:
        os << "board: operating system " << kOsAnswers.at(step.value).toStdString();
        return;
    case Step::WirelessAnswer:
        os << "board: Wi-Fi module " << kWirelessAnswers.at(step.value).toStdString();
        return;
    case Step::ListFetched:
        os << "release list " << step.value << " fetched (latest " << kLists.at(step.value).back().name.toStdString()
           << ")";
        return;
    case Step::ListNotFetched:
        os << "release list not fetched";
        return;
    case Step::BoardAskedAgain:
        os << "board asked again, no answer yet";
        return;
    case Step::BoardReconnected:
        os << "board reconnected";
        return;
    }
}

// What the board said last on its connection and the list fetched last: what the
// update list must show, worked out here from the releases themselves.
struct Expected
{
    std::optional<int> list;
    std::optional<QString> os;
    std::optional<QString> wireless;

    void take(const Step &step)
    {
        switch (step.kind) {
        case Step::OsAnswer:
            os = kOsAnswers.at(step.value);
            break;
        case Step::WirelessAnswer:
            wireless = kWirelessAnswers.at(step.value);
            break;
        case Step::ListFetched:
            list = step.value;
            break;
        case Step::BoardReconnected:
            os.reset();
            wireless.reset();
            break;
        case Step::ListNotFetched:
        case Step::BoardAskedAgain:
            break;
        }
    }
    bool answered() const { return os && wireless; }
    static bool lower(const QString &a, const QString &b)
    {
        return QVersionNumber::fromString(a) < QVersionNumber::fromString(b);
    }
    bool offer() const
    {
        if (!answered() || !list)
            return false;
        const Release &latest = kLists.at(*list).back();
        return lower(*os, latest.os) || lower(*wireless, latest.wireless);
    }
    QString current() const
    {
        if (list)
            for (const Release &release : kLists.at(*list))
                if (release.os == *os && release.wireless == *wireless)
                    return release.name;
        return kOs + QLatin1Char(' ') + *os;
    }
    QString text() const
    {
        if (offer())
            return QStringLiteral("New update available");
        return list ? QStringLiteral("Device up-to-date") : QStringLiteral("Could not check for updates");
    }
};

// Version texts a board may send that are no whole version, and a few that are: a
// prefix, a fourth number, a number past an int, NUL bytes, digits and letters of other
// scripts, nothing at all; beside them texts made of what versions are made of.
rc::Gen<QString> boardVersionTexts()
{
    static const std::vector<QString> texts{QStringLiteral("v1.5.0"),
                                            QStringLiteral("1.5.0.1"),
                                            QStringLiteral("99999999999.0.0"),
                                            QStringLiteral("2147483648.0.0"),
                                            QStringLiteral("1.2.2147483648"),
                                            QStringLiteral("1.2.0") + QChar(0),
                                            QString(QChar(0)),
                                            QStringLiteral("1.3") + QChar(0) + QStringLiteral(".0"),
                                            QString::fromUtf16(u"\u0661.\u0663.\u0660"),
                                            QString::fromUtf16(u"\uff11.\uff13.\uff10"),
                                            QString::fromUtf16(u"\u05d2\u05e8\u05e1\u05d4 1.3.0"),
                                            QString::fromUtf16(u"1.3.0\u202e"),
                                            QString(),
                                            QStringLiteral("1.2.0"),
                                            QStringLiteral("1.3.0"),
                                            QStringLiteral("1.4"),
                                            QStringLiteral("2.0.0"),
                                            QStringLiteral("2.1.0"),
                                            QStringLiteral("2.1.0-rc1"),
                                            QStringLiteral("esp-2.1.0"),
                                            QStringLiteral("esp-2.0.0"),
                                            QStringLiteral(" 9.9.9 ")};
    return rc::gen::oneOf(rc::gen::elementOf(texts), versionLikeTexts());
}

// A text as a counterexample shows it: what is not printable ASCII as \u and its code.
std::string escaped(const QString &text)
{
    std::string shown;
    for (const QChar c : text) {
        if (c.unicode() >= 32 && c.unicode() < 127)
            shown += char(c.unicode());
        else
            shown += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toStdString();
    }
    return shown;
}

// What the entry must make of one component's text against the latest version: the
// latest one's own text is up to date whatever it reads, no text is no version told.
struct Weighed
{
    std::optional<SemanticVersion> read;
    bool behind = false;
    bool unreadable = false;

    Weighed(const QString &text, const QString &latest)
        : read(SemanticVersion::read(text))
    {
        const std::optional<SemanticVersion> latestRead = SemanticVersion::read(latest);
        behind = read && latestRead && *read < *latestRead;
        unreadable = !text.isEmpty() && text != latest && !read;
    }
};

} // namespace

namespace rc {
template<>
struct Arbitrary<Step>
{
    static Gen<Step> arbitrary()
    {
        return gen::build<Step>(gen::set(&Step::kind, gen::cast<Step::Kind>(gen::inRange(0, 6))),
                                gen::set(&Step::value, gen::inRange(0, 3)));
    }
};
} // namespace rc

// The firmware state of one board as the update list tells it, fed the board's answers
// and the storage's release lists in any order.
class tst_ZeltoUpdateEntry : public QObject
{
    Q_OBJECT

    QTemporaryDir m_storage;

    QString listFolder(int list) const { return m_storage.filePath(QStringLiteral("list%1").arg(list)); }

    // Points the storage at a folder, fetches the list from it and waits for the load.
    bool fetch(VersionControl &versions, const QString &folder) const
    {
        qputenv(DownloadStorage::kBaseVariable, QUrl::fromLocalFile(folder + QLatin1Char('/')).toString().toUtf8());
        QSignalSpy loaded(&versions, &VersionControl::VersionControlUpdated);
        return versions.refresh() == 0 && loaded.wait(20000);
    }

    // A board on USB that has told who it is, its link up.
    static Zelto *connectedBoard(QObject &owner)
    {
        auto *pending = new OstDevice(&owner);
        emit pending->getDatalinkManager()->deviceInfoReceived(QStringLiteral("SN-ORDER"), dlComm::Type(1),
                                                               AbstractDataLink::USB, 0);
        auto *board = new Zelto(pending, ZeltoOptions());
        board->setParent(&owner);
        delete pending;
        emit board->getDatalinkManager()->isConnected(true);
        return board;
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
        QCoreApplication::setApplicationName(QStringLiteral("Halvora Lab"));
        // Every case weighs versions a few times: their debug lines would drown the result.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        QVERIFY(m_storage.isValid());
        for (int list = 0; list < int(kLists.size()); ++list) {
            const QString path = listFolder(list) + QStringLiteral("/halvora/versionInfo.data");
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QVERIFY(ExternalTools::writeFile(path, VersionInfoFixture::file(listDocument(kLists.at(list)))));
        }
        QVERIFY(QDir().mkpath(m_storage.filePath(QStringLiteral("empty/halvora"))));
    }

    void cleanupTestCase() { qunsetenv(DownloadStorage::kBaseVariable); }

    // The offer, the current firmware and what the screen says follow the board's last
    // answers and the last release list that came, whatever came first: a list after
    // the answers, answers after a list, a list that could not be fetched, the board
    // asked again and not answering yet, a board that reconnects.
    void followsTheLatestAnswersAndList()
    {
        HALVORA_CHECK_RULE("the offer and the current firmware come from the board's last answers and the last list",
                           [this](const std::vector<Step> &steps) {
                               VersionControl versions;
                               // No list from an earlier case to fall back on.
                               QFile::remove(versions.versionFilePath());
                               FirmwareFileManager files{&versions};
                               HardwareUpdate updates(nullptr, FirmwareUpdateSettings{&versions, &files});

                               QObject owner;
                               auto *pending = new OstDevice(&owner);
                               emit pending->getDatalinkManager()->deviceInfoReceived(QStringLiteral("SN-ORDER"),
                                                                                      dlComm::Type(1),
                                                                                      AbstractDataLink::USB, 0);
                               auto *board = new Zelto(pending, ZeltoOptions());
                               board->setParent(&owner);
                               delete pending;
                               emit board->getDatalinkManager()->isConnected(true);
                               updates.ostDeviceConnected(board, true);

                               Expected expected;
                               for (const Step &step : steps) {
                                   switch (step.kind) {
                                   case Step::OsAnswer:
                                       emit board->FirmwareStateReceived(true, kOsAnswers.at(step.value), 0, 0);
                                       break;
                                   case Step::WirelessAnswer:
                                       emit board->FirmwareWirelessReceived(true, kWirelessAnswers.at(step.value));
                                       break;
                                   case Step::ListFetched:
                                       RC_ASSERT(fetch(versions, listFolder(step.value)));
                                       break;
                                   case Step::ListNotFetched:
                                       RC_ASSERT(fetch(versions, m_storage.filePath(QStringLiteral("empty"))));
                                       break;
                                   case Step::BoardAskedAgain:
                                       updates.entryFor(board->serialNumber())->refresh();
                                       break;
                                   case Step::BoardReconnected:
                                       updates.ostDeviceConnected(board, false);
                                       updates.ostDeviceConnected(board, true);
                                       break;
                                   }
                                   expected.take(step);
                               }

                               DeviceUpdateEntry *entry = updates.entryFor(board->serialNumber());
                               RC_ASSERT(entry != nullptr);
                               RC_ASSERT(entry->latestVersionKnown() == expected.list.has_value());
                               RC_ASSERT(entry->updateAvailable() == expected.offer());
                               RC_ASSERT(updates.property("availableUpdates").toInt() == (expected.offer() ? 1 : 0));
                               if (expected.answered()) {
                                   RC_ASSERT(entry->currentFwVersion().toStdString()
                                             == expected.current().toStdString());
                                   RC_ASSERT(entry->progressText().toStdString() == expected.text().toStdString());
                               }
                               QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                               ErrorHandler::instance()->clearNotifications();
                           });
    }

    // A version the board sends that is no whole version is not known: nothing is
    // offered for it, neither as newer nor as older, the home screen counts no update
    // for it, and the entry says that the board's version could not be read and which
    // text it sent. The latest version's own text is up to date, whatever it reads; no
    // text is no version told, and nothing is offered for it either. The other
    // component is weighed by its own version.
    void unreadableVersionsAreUnknown_data()
    {
        QTest::addColumn<int>("list");
        QTest::newRow("numbered releases") << 2;
        QTest::newRow("a Wi-Fi module's releases named") << 3;
    }
    void unreadableVersionsAreUnknown()
    {
        QFETCH(int, list);
        VersionControl versions;
        QFile::remove(versions.versionFilePath());
        QVERIFY(fetch(versions, listFolder(list)));
        const Release latest = kLists.at(list).back();
        FirmwareFileManager files{&versions};
        HALVORA_CHECK_RULE("an unreadable version offers nothing and is named as sent", [&] {
            const QString osText = *boardVersionTexts();
            const QString wirelessText = *boardVersionTexts();
            RC_LOG() << "operating system \"" << escaped(osText) << "\", Wi-Fi module \"" << escaped(wirelessText)
                     << "\"\n";
            QObject owner;
            Zelto *board = connectedBoard(owner);
            HardwareUpdate updates(nullptr, FirmwareUpdateSettings{&versions, &files});
            updates.ostDeviceConnected(board, true);
            emit board->FirmwareStateReceived(true, osText, 0, 0);
            emit board->FirmwareWirelessReceived(true, wirelessText);

            const Weighed os(osText, latest.os);
            const Weighed wireless(wirelessText, latest.wireless);
            const QString both = osText + wirelessText;
            RC_CLASSIFY(os.unreadable, "operating system unreadable");
            RC_CLASSIFY(wireless.unreadable, "Wi-Fi module unreadable");
            RC_CLASSIFY(!wireless.read && wirelessText == latest.wireless, "the latest's own text, no version");
            RC_CLASSIFY(osText.isEmpty() || wirelessText.isEmpty(), "no version told");
            RC_CLASSIFY(both.contains(QChar(0)), "NUL");
            RC_CLASSIFY(both.contains(QStringLiteral("99999999999")) || both.contains(QStringLiteral("2147483648")),
                        "a number past an int");
            RC_CLASSIFY(std::any_of(both.begin(), both.end(), [](QChar c) { return c.unicode() > 127; }),
                        "other scripts");
            RC_CLASSIFY((os.read && *SemanticVersion::read(latest.os) < *os.read)
                            || (wireless.read && SemanticVersion::read(latest.wireless)
                                && *SemanticVersion::read(latest.wireless) < *wireless.read),
                        "newer than the latest");
            RC_CLASSIFY(os.behind || wireless.behind, "an update is due");
            const bool offer = os.behind || wireless.behind;
            QStringList unreadable;
            if (os.unreadable)
                unreadable.append(osText);
            if (wireless.unreadable)
                unreadable.append(wirelessText);

            DeviceUpdateEntry *entry = updates.entryFor(board->serialNumber());
            RC_ASSERT(entry != nullptr);
            RC_ASSERT(entry->updateAvailable() == offer);
            RC_ASSERT(updates.property("availableUpdates").toInt() == (offer ? 1 : 0));
            RC_ASSERT(entry->unreadableVersions() == unreadable);
            const QString text = offer                   ? QStringLiteral("New update available")
                                 : !unreadable.isEmpty() ? QStringLiteral("Version could not be read")
                                                         : QStringLiteral("Device up-to-date");
            RC_ASSERT(entry->progressText().toStdString() == text.toStdString());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ErrorHandler::instance()->clearNotifications();
        });
    }

    // The board's application is asked about again when the update is asked for: it
    // may have started since the button was drawn. No update starts over it, and the
    // user is told which board runs it.
    void noUpdateStartsWhileTheApplicationRuns()
    {
        VersionControl versions;
        QFile::remove(versions.versionFilePath());
        QVERIFY(fetch(versions, listFolder(2)));
        FirmwareFileManager files{&versions};
        QObject owner;
        Zelto *board = connectedBoard(owner);
        HardwareUpdate updates(nullptr, FirmwareUpdateSettings{&versions, &files});
        updates.ostDeviceConnected(board, true);
        emit board->FirmwareStateReceived(true, QStringLiteral("1.2.0"), 0, 0);
        emit board->FirmwareWirelessReceived(true, QStringLiteral("2.1.0"));
        DeviceUpdateEntry *entry = updates.entryFor(board->serialNumber());
        QVERIFY(entry);
        QCOMPARE(entry->updateState(), DeviceUpdateEntry::UpdateAvailable);
        ErrorHandler::instance()->clearNotifications();

        QVERIFY(board->setProperty("appStatus", QVariant::fromValue(ControlChannel::Running)));
        QVERIFY(board->appRunning());
        entry->startUpdate();
        QCOMPARE(entry->updateState(), DeviceUpdateEntry::UpdateAvailable);
        QVERIFY(!board->updateServiceClaim()->isHeldBy(entry));
        const QList<AbstractNotification *> notices = ErrorHandler::instance()->getNotificationList();
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0]->getTitle(), QStringLiteral("Firmware update not started"));
        QCOMPARE(notices[0]->getMessage(), QStringLiteral("The application on the Zelto Exploration (SN-ORDER) is "
                                                          "running. Stop it, then update the firmware."));
        ErrorHandler::instance()->clearNotifications();
    }
};

HALVORA_TEST_GUILESS_MAIN(tst_ZeltoUpdateEntry)
#include "tst_ZeltoUpdateEntry.moc"
