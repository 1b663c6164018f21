/*
 * Builds the text of who holds a port: each holder becomes its user's text, followed by its
 * processes when any are listed, and the holders' texts are joined by "; ".
 */
#include "PortHoldersText.h"

#include "ShownText.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("PortHoldersText", text);
}

QString userText(uint uid)
{
    if (uid == SocketOwners::thisUser())
        return tr("this user");
    const QString name = SocketOwners::userName(uid);
    // A uid whose name lookup comes back empty is shown bare; a found name goes through
    // ShownText::name, so the sentence can isolate it.
    return name.isEmpty() ? tr("user %1").arg(uid) : tr("user %1 (%2)").arg(uid).arg(ShownText::name(name));
}

} // namespace

QString portHoldersText(const QList<PortHolder> &holders)
{
    QStringList texts;
    for (const PortHolder &holder : holders) {
        QStringList processes;
        for (const HoldingProcess &process : holder.processes) {
            processes.append(process.name.isEmpty() ? QString::number(process.id)
                                                    : tr("%1 %2").arg(process.id).arg(ShownText::name(process.name)));
        }
        const QString user = userText(holder.uid);
        texts.append(processes.isEmpty() ? user : tr("%1, process %2").arg(user, processes.join(QStringLiteral(", "))));
    }
    // Two holders with the same user and the same processes would print alike; only the first of
    // them keeps its place.
    texts.removeDuplicates();
    return texts.join(QStringLiteral("; "));
}
