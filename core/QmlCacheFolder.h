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
// loads: the engine reads the place once.
void useFolderOfThisBuild();

} // namespace halvora::qmlcache
