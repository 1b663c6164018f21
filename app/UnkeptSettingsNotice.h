#pragma once

#include <QObject>
#include <QString>

class QSettings;

// Tells the user once, at the first change of the program's settings that cannot be
// written to its settings file (a read-only file, a folder that cannot be written):
// such a change lasts only until the program ends. Every QSettings of the program, the
// screens' Settings too, writes its changes when it takes the update event it posts to
// itself; the notice looks at each one's state right after. Lives on the main thread
// and watches the objects of that thread.
class UnkeptSettingsNotice : public QObject
{
    Q_OBJECT

public:
    // Watches the QSettings objects of settingsFile from now on.
    explicit UnkeptSettingsNotice(QString settingsFile, QObject *parent = nullptr);
    ~UnkeptSettingsNotice() override;

    bool told() const { return m_told; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void checkWritten(QSettings *settings);
    QString cause() const;

    QString m_settingsFile;
    bool m_told = false;
};
