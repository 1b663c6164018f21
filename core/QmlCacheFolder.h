#pragma once

#include <QString>

// Where the QML engine keeps what it compiled of the program's screens between starts.
//
// The screens' resources all carry one fixed time, so that every clone compiles them
// to the same source and the compiler cache reuses it; that time is all the engine
// compares before it runs a compiled file from its cache. So each build keeps its
// compiled screens in a folder of its own, named for what the build carries: no
// build runs what another compiled, whatever the version number or the clock say.
namespace halvora::qmlcache {

// A name that changes with any byte or path of the QML and JavaScript files below the
// resource root, with Qt's version and with the commit the program was built from.
QString buildIdentity(const QString &resourceRoot = QStringLiteral(":/"));

// This build's folder below the engine's cache root: the user's QML_DISK_CACHE_PATH
// where set, else "qmlcache" in the program's cache folder.
QString folderFor(const QString &identity);

// Points the QML engine at this build's folder. Call it before the first QML file
// loads: the engine reads the place once. What the engine would read there is checked
// first: a unit that is no regular file, or whose size is not the size it states (a
// disk that filled, a copy cut short), is set aside, since the engine maps it as it is
// and crashes on what is missing; and where the last start ended before its window was
// loaded, the whole folder is set aside and this start compiles afresh.
void useFolderOfThisBuild();

// Tells that the main window loaded with this start's cache: the next start trusts it.
void windowLoaded();

// Sets aside, below the folder, the units that the engine could not read whole; returns
// their names. A folder that holds nothing else is left as it is.
QStringList setAsideDamagedUnits(const QString &folder);

} // namespace halvora::qmlcache
