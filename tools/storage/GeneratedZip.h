#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// ZIP archives written from a list of entries, without libzip, for packages the storage
// peer serves: honest ones, and the hostile ones a storage in the wrong hands could
// serve. An entry of zeros is deflated once per MiB and repeated, so an archive whose
// entries unpack to many GiB is written in milliseconds and stays a few MiB. Sizes and
// counts past the classic format's fields get its ZIP64 records.
namespace GeneratedZip {

struct Entry
{
    // As it stands in the archive; folders end in "/".
    QByteArray name;
    QByteArray content;
    // When not 0, the entry holds that many zero bytes instead of `content`.
    quint64 zeros = 0;
};

QByteArray archive(const QList<Entry> &entries);

} // namespace GeneratedZip
