#include "RegisteredTest.h"
#include "RenderingSetup.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

namespace {

const QString FontFolder = QStringLiteral("/usr/share/fonts/truetype/dejavu");

// A window whose text in one family keeps being drawn: a square turns under it, so a
// frame follows a frame. "round" changes the sizes, so that each round makes new font
// engines for the family.
const QByteArray TextWindow = R"(
import QtQuick
Window {
    width: 480; height: 360; visible: true
    property string family
    property int round: 0
    Column {
        Repeater {
            model: 8
            Text {
                objectName: "text" + index
                font.family: family
                font.pixelSize: 9 + index * 3 + round
                text: "Glyphs of round " + round + " at " + font.pixelSize + " px"
            }
        }
    }
    Rectangle {
        x: 400; y: 280; width: 40; height: 40; color: "steelblue"
        RotationAnimation on rotation { from: 0; to: 360; duration: 400; loops: Animation.Infinite }
    }
}
)";

// The shown item of that object name.
QQuickItem *findItem(QQuickItem *under, const QString &name)
{
    if (under->objectName() == name)
        return under;
    for (QQuickItem *child : under->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

} // namespace

class tst_TextRendering : public QObject
{
    Q_OBJECT

private slots:
    // Application fonts added while a window draws text in an application font's face,
    // as a screen's FontLoader adds them, then more text in that face: Qt 6.4 keeps
    // each thread's FreeType faces in a table of that thread, so a face that another
    // thread than its own let go of last stays in its own thread's table, freed, and
    // the next text in it reads freed memory (a sanitizer build reports it; a Release
    // build crashes now and then, or as the window closes). Drawn as the program draws,
    // on the window's thread, every face is made, used and freed on one thread.
    void textInAnApplicationFaceWhileFontsAreAdded()
    {
        const QStringList files = QDir(FontFolder).entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name);
        const QString shown = FontFolder + QStringLiteral("/DejaVuSans-Bold.ttf");
        if (!QFileInfo::exists(shown) || files.size() < 6)
            QSKIP("the DejaVu fonts (fonts-dejavu-core) are not installed");
        const int shownId = QFontDatabase::addApplicationFont(shown);
        QVERIFY(shownId >= 0);
        const QString family = QFontDatabase::applicationFontFamilies(shownId).value(0);

        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(TextWindow, QUrl(QStringLiteral("qrc:/TextWindow.qml")));
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        window->setProperty("family", family);

        const QThread *windowThread = window->thread();
        std::atomic<int> frames{0};
        std::atomic<int> framesElsewhere{0};
        connect(
            window.get(), &QQuickWindow::beforeRendering, window.get(),
            [&] {
                ++frames;
                if (QThread::currentThread() != windowThread)
                    ++framesElsewhere;
            },
            Qt::DirectConnection);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY(frames > 5);

        int round = 0;
        for (const QString &file : files) {
            if (file == QFileInfo(shown).fileName())
                continue;
            // Added while the text is drawn: the font caches of both threads are let go.
            QVERIFY(QFontDatabase::addApplicationFont(FontFolder + u'/' + file) >= 0);
            const int before = frames;
            QTRY_VERIFY(frames > before + 5);
            // New sizes in the shown face: new engines of its face on the window's thread.
            window->setProperty("round", ++round);
            const int laidOut = frames;
            QTRY_VERIFY(frames > laidOut + 5);
            const QQuickItem *text = findItem(window->contentItem(), QStringLiteral("text7"));
            QVERIFY(text);
            QVERIFY(text->implicitWidth() > 0);
        }
        QVERIFY(round >= 5);
        QCOMPARE(framesElsewhere.load(), 0);
        // The window goes, and with it whatever held glyphs of the faces.
        window.reset();
        QTest::qWait(100);
    }
};

// The program's rendering is set up before the application object, as the program does.
int main(int argc, char *argv[])
{
    halvora::startup::prepareRendering();
    QGuiApplication application(argc, argv);
    tst_TextRendering test;
    return halvora::test::execTest(&test, argc, argv);
}
#include "tst_TextRendering.moc"
