#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QApplication;
class QObject;
class main_Application;
class UriHandler;

// The start-up steps that belong to the single-instance guard and the URI scheme.
namespace halvora::startup {

inline constexpr char kUriScheme[] = "halvora";

// Registers the "halvora" URI scheme to this program when it is missing or points
// elsewhere; the registration helper runs on its own.
void checkUriSchemeRegistration();

// Hands a link from the command line to the running instance. Returns the exit code
// when this process must end here (0 handed over, 1 not); nothing when this is the
// first instance, which keeps the link as pending.
std::optional<int> handOverUri(UriHandler &guard, const QString &uri);

// A start that cannot run here (no display, too little address space): a link goes to
// the running instance as it would otherwise; without a running instance to take it,
// or without a link, the program says why it cannot start. Returns the exit code (0
// handed over, 1 not).
int refuseStart(const std::optional<QString> &uri, const QString &reason);

// Connects the guard's links to the application object, tells the user when the guard
// runs alone, and delivers a pending link.
void connectUriHandling(UriHandler &guard, main_Application &application);

// The settings files of this user that QSettings (also the screens' Settings) reads:
// the program's own, then the organisation's.
QStringList userSettingsFiles();

// Each of those settings files that is no regular file of a settings file's size is
// renamed aside, without being opened, so that reading it cannot hang or fill the
// memory. Returns the notices for the user, one per file set aside.
inline constexpr qint64 kMaximumSettingsSize = 4 * 1024 * 1024;
QStringList setAsideUnreadableSettings();

// Runs the program: the log on its own thread, the application object with the
// guard's links, termination signals that close it, the main window and the event
// loop. Once the window is loaded, whenLoaded may hand back an object that lives
// through the event loop (a scripted session); it goes before the application object.
// Returns the exit code.
using WhenLoaded = std::function<std::unique_ptr<QObject>(main_Application &)>;
int runApplication(QApplication &application, UriHandler &guard, const WhenLoaded &whenLoaded = {});

} // namespace halvora::startup
