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

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVersionNumber>

#include <memory>
#include <numeric>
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

// How a version was written, on the board or in a release list, as people and other
// programs write them. The case records the numbers it wrote and whether the text is a
// plain version: the expected outcome comes from that record, not from reading the text.
enum class Spelling {
    Plain,       // "1.4.2"
    TwoNumbers,  // "1.4", the patch 0
    Blanks,      // " 1.4.2 "
    PreRelease,  // "1.4.2-rc1", below "1.4.2"
    Prefixed,    // "v1.4.2"
    Named,       // "esp-1.4.2"
    FourNumbers, // "1.4.2.1"
    OtherDigits, // Arabic-Indic digits
    Nul,         // "1.4.2" and a NUL byte, as a fixed-size field sends it
    PastAnInt,   // "2147483648.4.2": one past the largest int
    Missing,     // "" from the board; no entry in the list
};
constexpr int kSpellings = int(Spelling::Missing) + 1;
const char *const kSpellingNames[kSpellings] = {"plain",    "two numbers", "blanks",       "pre-release",
                                                "prefixed", "named",       "four numbers", "other digits",
                                                "NUL",      "past an int", "missing"};

struct Written
{
    int major = 0;
    int minor = 0;
    int patch = 0;
    Spelling spelling = Spelling::Plain;

    bool missing() const { return spelling == Spelling::Missing; }
    // A text this system takes for a version, by what the generator wrote.
    bool plain() const
    {
        return spelling == Spelling::Plain || spelling == Spelling::TwoNumbers || spelling == Spelling::Blanks
               || spelling == Spelling::PreRelease;
    }
    bool preRelease() const { return spelling == Spelling::PreRelease; }
    QString text() const
    {
        const QString numbers = QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
        switch (spelling) {
        case Spelling::Plain:
            return numbers;
        case Spelling::TwoNumbers:
            return QStringLiteral("%1.%2").arg(major).arg(minor);
        case Spelling::Blanks:
            return QLatin1Char(' ') + numbers + QLatin1Char(' ');
        case Spelling::PreRelease:
            return numbers + QStringLiteral("-rc1");
        case Spelling::Prefixed:
            return QLatin1Char('v') + numbers;
        case Spelling::Named:
            return QStringLiteral("esp-") + numbers;
        case Spelling::FourNumbers:
            return numbers + QStringLiteral(".1");
        case Spelling::OtherDigits: {
            QString arabic = numbers;
            for (QChar &c : arabic)
                if (c.isDigit())
                    c = QChar(0x0660 + c.digitValue());
            return arabic;
        }
        case Spelling::Nul:
            return numbers + QChar(0);
        case Spelling::PastAnInt:
            return QStringLiteral("2147483648.%1.%2").arg(minor).arg(patch);
        case Spelling::Missing:
            return QString();
        }
        return QString();
    }
};

void showValue(const Written &written, std::ostream &os)
{
    os << kSpellingNames[int(written.spelling)] << " \"" << escaped(written.text()) << "\"";
}

// One component of a case: what the board reports and what the list names as latest;
// or the board reporting the latest's own text, whatever it reads.
struct ComponentCase
{
    Written board;
    Written latest;
    bool boardRunsTheLatestText = false;

    QString boardText() const { return boardRunsTheLatestText ? latest.text() : board.text(); }
    // The rule, from the case's record: the two are compared when both are versions,
    // or the board runs the very text the list names; a component neither names is not
    // there.
    bool absent() const { return boardText().isEmpty() && latest.missing(); }
    bool sameText() const { return !latest.missing() && boardText() == latest.text(); }
    bool compared() const { return sameText() || (!boardRunsTheLatestText && board.plain() && latest.plain()); }
    bool behind() const
    {
        if (!compared() || sameText())
            return false;
        const auto numbers = [](const Written &w) { return std::make_tuple(w.major, w.minor, w.patch); };
        if (numbers(board) != numbers(latest))
            return numbers(board) < numbers(latest);
        return board.preRelease() && !latest.preRelease();
    }
};

rc::Gen<Written> written(bool fromTheBoard)
{
    return rc::gen::apply(
        [fromTheBoard](int major, int minor, int patch, int spelling) {
            Written w{major, minor, patch, Spelling(spelling)};
            if (w.spelling == Spelling::TwoNumbers)
                w.patch = 0;
            // A list names its releases; a NUL or other digits come from a board's field.
            if (!fromTheBoard && (w.spelling == Spelling::Nul || w.spelling == Spelling::OtherDigits))
                w.spelling = Spelling::Plain;
            return w;
        },
        rc::gen::inRange(0, 3), rc::gen::inRange(0, 3), rc::gen::inRange(0, 3), rc::gen::elementOf([] {
            std::vector<int> every(kSpellings);
            std::iota(every.begin(), every.end(), 0);
            return every;
        }()));
}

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

    // "Up to date" only where the versions were compared. Where the board's version or
    // the latest one is no version (a prefix, a name, a fourth number, other digits, a
    // NUL, a number past an int) or is missing, the entry says it could not compare
    // them, with both texts as they came, offers nothing for that component and counts
    // nothing on the home tile; the board running the list's very text is up to date.
    // The other component is weighed by its own versions. The expected outcome comes
    // from how the case wrote its versions, not from reading them back.
    void upToDateOnlyWhenCompared_data()
    {
        QTest::addColumn<bool>("generated");
        QTest::newRow("the issue's cases") << false;
        QTest::newRow("generated") << true;
    }
    void upToDateOnlyWhenCompared()
    {
        QFETCH(bool, generated);
        // What the entry got wrong of a case; empty when it holds.
        const auto mismatch = [this](const ComponentCase &os, const ComponentCase &wireless) -> QString {
            QJsonObject components;
            if (!os.latest.missing())
                components.insert(kOs, os.latest.text());
            if (!wireless.latest.missing())
                components.insert(kWireless, wireless.latest.text());
            const QJsonObject zelto{{"LatestVersion", "9.9"}, {"Versions", QJsonObject{{"9.9", components}}}};
            const QJsonObject list{
                {"Version", 1}, {"Devices", QJsonObject{{"Zelto", zelto}}}, {"Components", QJsonObject{}}};
            const QString folder = m_storage.filePath(QStringLiteral("compared"));
            if (!ExternalTools::writeFile(folder + QStringLiteral("/halvora/versionInfo.data"),
                                          VersionInfoFixture::file(list)))
                return QStringLiteral("the list could not be written");
            VersionControl versions;
            QFile::remove(versions.versionFilePath());
            if (!fetch(versions, folder))
                return QStringLiteral("the list could not be fetched");
            FirmwareFileManager files{&versions};
            QObject owner;
            Zelto *board = connectedBoard(owner);
            HardwareUpdate updates(nullptr, FirmwareUpdateSettings{&versions, &files});
            updates.ostDeviceConnected(board, true);
            emit board->FirmwareStateReceived(true, os.boardText(), 0, 0);
            emit board->FirmwareWirelessReceived(true, wireless.boardText());

            const bool offer = os.behind() || wireless.behind();
            QVariantList uncompared;
            for (const auto &[name, component] : {std::pair{kOs, os}, std::pair{kWireless, wireless}})
                if (!component.absent() && !component.compared())
                    uncompared.append(QVariantMap{
                        {"component", name}, {"board", component.boardText()}, {"latest", component.latest.text()}});
            const QString text = offer                   ? QStringLiteral("New update available")
                                 : !uncompared.isEmpty() ? QStringLiteral("Versions could not be compared")
                                                         : QStringLiteral("Device up-to-date");
            DeviceUpdateEntry *entry = updates.entryFor(board->serialNumber());
            QString wrong;
            if (!entry)
                wrong = QStringLiteral("no entry");
            else if (entry->updateAvailable() != offer)
                wrong = QStringLiteral("an update offered: %1, expected %2").arg(entry->updateAvailable()).arg(offer);
            else if (updates.property("availableUpdates").toInt() != (offer ? 1 : 0))
                wrong =
                    QStringLiteral("counted on the home tile: %1").arg(updates.property("availableUpdates").toInt());
            else if (entry->property("uncomparedVersions").toList() != uncompared)
                wrong = QStringLiteral("not compared: %1 entries, expected %2")
                            .arg(entry->property("uncomparedVersions").toList().size())
                            .arg(uncompared.size());
            else if (entry->progressText() != text)
                wrong = QStringLiteral("the row says \"%1\", expected \"%2\"").arg(entry->progressText(), text);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ErrorHandler::instance()->clearNotifications();
            return wrong;
        };
        if (generated) {
            HALVORA_CHECK_RULE("up to date only where the versions were compared", [&] {
                const auto component = [] {
                    return ComponentCase{*written(true), *written(false),
                                         *rc::gen::weightedElement<bool>({{5, false}, {1, true}})};
                };
                const ComponentCase os = component();
                const ComponentCase wireless = component();
                RC_LOG() << "operating system: board \"" << escaped(os.boardText()) << "\", latest \""
                         << escaped(os.latest.text()) << "\"; Wi-Fi module: board \"" << escaped(wireless.boardText())
                         << "\", latest \"" << escaped(wireless.latest.text()) << "\"\n";
                const auto either = [&](auto property) { return property(os) || property(wireless); };
                RC_CLASSIFY(either([](const ComponentCase &c) {
                                return c.boardText().isEmpty() && !c.latest.missing();
                            }),
                            "the board tells none");
                RC_CLASSIFY(either([](const ComponentCase &c) {
                                return c.latest.missing() && !c.boardText().isEmpty();
                            }),
                            "the list names none");
                RC_CLASSIFY(either([](const ComponentCase &c) { return !c.latest.missing() && !c.latest.plain(); }),
                            "the latest is no version");
                RC_CLASSIFY(either([](const ComponentCase &c) {
                                return c.board.spelling == Spelling::PastAnInt
                                       || c.latest.spelling == Spelling::PastAnInt;
                            }),
                            "a number past an int");
                RC_CLASSIFY(either([](const ComponentCase &c) { return c.board.spelling == Spelling::Nul; }), "NUL");
                RC_CLASSIFY(either([](const ComponentCase &c) { return c.sameText(); }),
                            "the board runs the list's own text");
                RC_CLASSIFY(either([](const ComponentCase &c) { return !c.absent() && !c.compared(); }),
                            "not compared");
                RC_CLASSIFY(os.behind() || wireless.behind(), "an update is due");
                const QString wrong = mismatch(os, wireless);
                RC_LOG() << wrong.toStdString() << "\n";
                RC_ASSERT(wrong.isEmpty());
            });
            return;
        }
        // The board at 1.4.2 against a latest named "v1.5.0" or "esp-2.1.0", and a board
        // that reports no version: shown as up to date before.
        const Written board142{1, 4, 2, Spelling::Plain};
        const Written os130{1, 3, 0, Spelling::Plain};
        for (const auto &[os, wireless] :
             {std::pair<ComponentCase, ComponentCase>{{os130, os130}, {board142, {1, 5, 0, Spelling::Prefixed}}},
              {{os130, os130}, {board142, {2, 1, 0, Spelling::Named}}},
              {{{0, 0, 0, Spelling::Missing}, os130}, {board142, board142}}}) {
            const QString wrong = mismatch(os, wireless);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        }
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
