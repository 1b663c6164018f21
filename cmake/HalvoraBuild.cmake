# Language level, compiler launcher, warnings and sanitizers shared by every target.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

find_program(HALVORA_CCACHE ccache)
if(HALVORA_CCACHE)
    # Paths relative to the clone, and the build folder not hashed (a debug build would
    # hash it), so that a clone in any folder hits what another one compiled; the
    # sloppiness lets precompiled headers, and the files of a fresh clone, be cached.
    # The inode cache keeps the hash of each file it read, so the precompiled headers
    # (some 180 MB) are hashed once per build rather than once for every source.
    # Every build of the tree gets it, whichever script configures it.
    set(HALVORA_CCACHE_LAUNCHER env "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" CCACHE_NOHASHDIR=1
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        CCACHE_INODECACHE=1 "${HALVORA_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER ${HALVORA_CCACHE_LAUNCHER})
    set(CMAKE_C_COMPILER_LAUNCHER ${HALVORA_CCACHE_LAUNCHER})
endif()

# rcc stores each file's modification time in what it generates, and a fresh clone sets
# them all to the time of checkout: with one fixed time, the resources of every clone
# compile to the same source and hit the compiler cache. The QML engine's disk cache
# compares only that time, so the program keeps what it compiles in a folder of each
# build's own (app/QmlCacheFolder).
set_property(GLOBAL PROPERTY RULE_LAUNCH_CUSTOM "env QT_RCC_SOURCE_DATE_OVERRIDE=1")

option(HALVORA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(HALVORA_WERROR "Treat compiler warnings as errors" OFF)

add_library(halvora_compile_options INTERFACE)
target_compile_options(halvora_compile_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
    -Woverloaded-virtual -Wimplicit-fallthrough
    $<$<BOOL:${HALVORA_WERROR}>:-Werror>)
target_compile_definitions(halvora_compile_options INTERFACE
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
# __FILE__ (Qt's debug log context) relative to the clone: a unity batch names its
# sources by their absolute paths, which would make every batch that logs miss the
# compiler cache in another clone.
target_compile_options(halvora_compile_options INTERFACE "-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=")

if(HALVORA_SANITIZE)
    # vptr checks misfire across Qt's own uninstrumented libraries.
    set(HALVORA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize=vptr
        -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_compile_options(${HALVORA_SANITIZER_FLAGS})
    add_link_options(-fsanitize=address,undefined)
    # A sanitized build runs the tests: its reports need functions, files and lines,
    # which line tables give at a fraction of the compile and link time of full
    # debug information. HALVORA_FULL_DEBUG_INFO keeps the variables for a debugger.
    option(HALVORA_FULL_DEBUG_INFO "Full debug information in a sanitized build" OFF)
    if(NOT HALVORA_FULL_DEBUG_INFO)
        add_compile_options($<$<CONFIG:Debug,RelWithDebInfo>:-g1>)
    endif()
    # The QtTest programs' own sources (the checks, not the code they check) compile
    # without UBSan: its checks nearly double what a test source costs to compile at
    # -O0, and the program's libraries and tools keep them. AddressSanitizer stays
    # everywhere. The QtTest programs' precompiled headers are made the same way.
    set(HALVORA_TEST_SOURCE_SANITIZER_FLAGS -fno-sanitize=undefined)
endif()

# A faster linker where the toolchain has one: most of the build's link steps are test
# programs, and GNU ld spends seconds on each one's debug information.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld HALVORA_HAVE_LLD)
if(HALVORA_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
endif()

# Precompiled Qt headers, made once and reused by every project target, so that the Qt
# headers are not parsed again for each source file (Qt compiles all its users with
# -fPIC, so one precompiled form fits libraries and programs alike). The headers are
# named with their module folder: a target that cannot use the precompiled form reads
# them as text and still finds them. GCC only. GCC writes a different precompiled file
# every time it makes one, but the compiler cache hands back the file it stored, byte
# for byte, so the sources that use it hit the cache in another clone too.
option(HALVORA_PRECOMPILED_HEADERS "Precompile the Qt headers that most sources use" ON)
if(HALVORA_PRECOMPILED_HEADERS AND NOT CMAKE_COMPILER_IS_GNUCXX)
    set(HALVORA_PRECOMPILED_HEADERS OFF)
endif()
set(HALVORA_PRECOMPILED_QT_HEADERS
    QtCore/QByteArray QtCore/QCoreApplication QtCore/QDateTime QtCore/QDebug
    QtCore/QDir QtCore/QElapsedTimer QtCore/QFile QtCore/QFileInfo
    QtCore/QFuture QtCore/QHash QtCore/QJsonArray QtCore/QJsonDocument
    QtCore/QJsonObject QtCore/QList QtCore/QLoggingCategory QtCore/QMap
    QtCore/QObject QtCore/QPointer QtCore/QProcess QtCore/QRegularExpression
    QtCore/QStandardPaths QtCore/QString QtCore/QStringList QtCore/QTimer
    QtCore/QUrl QtCore/QVariant QtCore/QtEndian QtQml/QQmlEngine QtQml/qqml.h)
# What every QtTest program reads besides: the parts of QtTest that do not depend on
# the Qt modules a test links (qtest.h itself chooses its main by them).
set(HALVORA_PRECOMPILED_QT_TEST_HEADERS
    QtCore/QAbstractItemModel QtCore/QBitArray QtCore/QCborArray QtCore/QCborMap
    QtCore/QCborValue QtCore/QUuid QtCore/QRect QtCore/QSize QtCore/QPoint
    QtTest/qtestcase.h QtTest/qtestdata.h QtTest/qbenchmark.h QtTest/qsignalspy.h)

if(HALVORA_PRECOMPILED_HEADERS)
    # The compiler cache needs the precompiled header named in the preprocessed source.
    target_compile_options(halvora_compile_options INTERFACE -fpch-preprocess)
endif()

# _halvora_precompiled_headers_target(<name> <QtTest?>): the target that makes one set.
function(_halvora_precompiled_headers_target name with_test)
    if(TARGET ${name})
        return()
    endif()
    add_library(${name} OBJECT "${CMAKE_SOURCE_DIR}/cmake/PrecompiledQt.cpp")
    # Every user links Qt Core; the QML headers come by their module folder alone,
    # since GCC refuses the header to a source that lacks any macro it was made with
    # (QT_QML_LIB and the like).
    target_link_libraries(${name} PRIVATE Qt6::Core halvora_compile_options)
    set(headers ${HALVORA_PRECOMPILED_QT_HEADERS})
    if(with_test)
        # Made with the macros of every QtTest program (halvora_add_test).
        target_link_libraries(${name} PRIVATE Qt6::Test)
        target_compile_options(${name} PRIVATE ${HALVORA_TEST_SOURCE_SANITIZER_FLAGS})
        set_target_properties(${name} PROPERTIES QT_TESTCASE_BUILDDIR ".")
        list(APPEND headers ${HALVORA_PRECOMPILED_QT_TEST_HEADERS})
    endif()
    foreach(header IN LISTS headers)
        # C++ only: a C source of the target must not see them.
        target_precompile_headers(${name} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:<${header}>>")
    endforeach()
endfunction()

# _halvora_links_qt(<out> <items...>): whether the link items hand Qt's headers and
# macros on to the target that links them.
function(_halvora_links_qt out)
    foreach(item IN LISTS ARGN)
        if(item MATCHES "^Qt6?::")
            set(${out} TRUE PARENT_SCOPE)
            return()
        endif()
        if(TARGET "${item}")
            get_target_property(imported ${item} IMPORTED)
            get_target_property(used ${item} INTERFACE_LINK_LIBRARIES)
            if(NOT imported AND used)
                _halvora_links_qt(found ${used})
                if(found)
                    set(${out} TRUE PARENT_SCOPE)
                    return()
                endif()
            endif()
        endif()
    endforeach()
    set(${out} FALSE PARENT_SCOPE)
endfunction()

function(_halvora_use_precompiled_headers target)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        return()
    endif()
    # A target without Qt (the fuzz driver) has neither its headers nor its macros.
    get_target_property(linked ${target} LINK_LIBRARIES)
    _halvora_links_qt(uses_qt ${linked})
    if(NOT uses_qt)
        return()
    endif()
    get_target_property(qtest_program ${target} HALVORA_QTEST_PROGRAM)
    if(qtest_program)
        set(shared halvora_precompiled_qt_test)
        _halvora_precompiled_headers_target(${shared} TRUE)
    else()
        set(shared halvora_precompiled_qt)
        _halvora_precompiled_headers_target(${shared} FALSE)
    endif()
    target_precompile_headers(${target} REUSE_FROM ${shared})
    if(type STREQUAL "EXECUTABLE")
        # A program's moc output is mostly included by its sources, which leaves the
        # generated moc collection empty; loading the precompiled headers would cost it
        # more than a second for nothing.
        get_target_property(binary_dir ${target} BINARY_DIR)
        set_source_files_properties("${binary_dir}/${target}_autogen/mocs_compilation.cpp"
            TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
endfunction()

# Libraries compile their sources in batches (unity builds): the Qt and project headers,
# most of what a source costs to compile, are read once per batch. A source that cannot
# share a batch (it gives a name in an anonymous namespace that another source of the
# library gives too) is kept apart with SKIP_UNITY_BUILD_INCLUSION, which the library's
# CMakeLists.txt sets. The compiler cache still hits across clones (by the batch's
# preprocessed form, with __FILE__ relative to the clone).
option(HALVORA_UNITY_BUILD "Compile the libraries' sources in batches" ON)
set(HALVORA_UNITY_BATCH_SIZE 8 CACHE STRING "Sources in one batch of a library's unity build")

# halvora_configure_target(<target>): the options every project target gets.
function(halvora_configure_target target)
    target_link_libraries(${target} PRIVATE halvora_compile_options)
    get_target_property(type ${target} TYPE)
    if(HALVORA_UNITY_BUILD AND type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${HALVORA_UNITY_BATCH_SIZE})
    endif()
    if(HALVORA_PRECOMPILED_HEADERS)
        # Decided at the end of the folder's CMakeLists.txt, once it has named what the
        # target links.
        cmake_language(EVAL CODE "cmake_language(DEFER CALL _halvora_use_precompiled_headers [[${target}]])")
    endif()
    # A debug build keeps a QML module's files as byte code, which a QML debugger steps
    # through and which compiles in a fraction of the time. qmlcachegen's native code
    # also comes out differently from one run to the next, so no compiler cache could
    # reuse it.
    get_target_property(qml_uri ${target} QT_QML_MODULE_URI)
    if(qml_uri AND CMAKE_BUILD_TYPE STREQUAL "Debug")
        set_property(TARGET ${target} APPEND PROPERTY QT_QMLCACHEGEN_ARGUMENTS --only-bytecode)
    endif()
    # The C++ that qmlcachegen writes for a QML module's files is not ours to mend.
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "/\\.rcc/qmlcache/")
    if(sources)
        set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS -w)
    endif()
endfunction()
