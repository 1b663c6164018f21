/*
 * Loads the configuration JSON object once, in the constructor, from the user's configuration
 * folder or else from the program's resources, and answers QML's key lookups from it. Reading is
 * capped at kMaximumFileSize, and any failure is logged and leaves an empty object.
 */
#include "ApplicationConfiguration.h"

#include "RegularFile.h"
#include "StandardPaths.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QQmlEngine>

namespace {
Q_LOGGING_CATEGORY(lcConfiguration, "ApplicationConfiguration")

const QString kFileName = QStringLiteral("appconfig.json");
// A few settings; a file far larger is no configuration of the program.
constexpr qint64 kMaximumFileSize = 1024 * 1024;
} // namespace

// The engine becomes the parent, so the object lives as long as that engine; the JavaScript engine
// is not needed.
ApplicationConfiguration *ApplicationConfiguration::create(QQmlEngine *qmlEngine, QJSEngine *)
{
    return new ApplicationConfiguration(qmlEngine);
}

ApplicationConfiguration::ApplicationConfiguration(QObject *parent)
    : QObject(parent)
{
    // Asking for the path also creates the configuration folder.
    QString path = StandardPaths().getConfigPath(kFileName);
    if (!QFile::exists(path))
        path = QStringLiteral(":/") + kFileName; // a configuration compiled into the program, if any
    readFrom(path);
}

bool ApplicationConfiguration::readFrom(const QString &filePath)
{
    // Cleared first, so every early return below leaves the configuration empty rather than
    // holding an earlier file.
    m_configuration = QJsonObject();
    QByteArray bytes;
    if (filePath.startsWith(QLatin1Char(':'))) { // compiled into the program
        QFile file(filePath);
        if (!file.open(QIODevice::ReadOnly)) {
            qCWarning(lcConfiguration) << "Could not open config file";
            return false;
        }
        bytes = file.read(kMaximumFileSize);
    } else {
        const regularfile::Content content = regularfile::read(filePath, kMaximumFileSize);
        // A missing file and one that could not be read are told apart; only the latter logs the
        // reason from content.error.
        if (content.missing) {
            qCWarning(lcConfiguration) << "Could not open config file";
            return false;
        }
        if (!content.read()) {
            qCWarning(lcConfiguration).noquote() << "Leaving out the config file:" << content.error;
            return false;
        }
        bytes = content.bytes;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Valid JSON that is an array or a single value is refused too, since keys are looked up in an
    // object.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qCWarning(lcConfiguration) << "Configuration file is not correctly formatted.";
        return false;
    }
    m_configuration = document.object();
    return true;
}

QVariant ApplicationConfiguration::getConfiguration(const QString &key) const
{
    const auto value = m_configuration.constFind(key);
    if (value == m_configuration.constEnd())
        return {};
    // toVariant turns JSON objects into QVariantMap and arrays into QVariantList.
    return value->toVariant();
}
