// The tray icon against a desktop of the test's own: an X server, a session bus, and on it
// a StatusNotifierWatcher stand-in that takes the icon's registration the way a panel does.
// The test then plays the panel: it reads the icon's tooltip, clicks it, and chooses from
// its menu, all over the bus.

#include "app/TrayIcon.h"

#include "GbkLiteral.h"
#include "PresetPrompt.h"
#include "PrivateSessionBus.h"
#include "PrivateXServer.h"
#include "RecordingOpener.h"
#include "SilentPlayer.h"
#include "TempHome.h"
#include "TestProcess.h"
#include "WaitUntil.h"
#include "app/BookListView.h"
#include "app/MainWindow.h"
#include "watch/ChangeWatch.h"

#include <QAction>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QMenu>
#include <QMutex>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace qw {
namespace {

using namespace std::chrono_literals;
using test::Gbk;

// The item's own interface: its properties are read through it and its Activate method is called
// on it.
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");

/// The panel's side of the tray protocol. It answers on a thread of its own: the program
/// asks it whether a tray is there and waits for the answer.
class WatcherStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ HostRegistered)
    Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ Items)
public:
    // Tells a program that asks that there is a panel to show its icon.
    bool HostRegistered() const { return true; }
    int ProtocolVersion() const { return 0; }
    // Read by the tests on the main thread while registrations arrive on the panel's thread, hence
    // the lock and the copy.
    QStringList Items() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items;
    }
    /// The bus name of the newest registration's sender.
    QString Newest() const
    {
        QMutexLocker lock(&m_mutex);
        return m_senders.isEmpty() ? QString() : m_senders.back();
    }

public Q_SLOTS:
    // Both lists grow together under one lock and are never cleared, so they cover every icon
    // registered during the run, not just the current test's.
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message)
    {
        QMutexLocker lock(&m_mutex);
        m_items << service;
        // The sender's name comes from the message itself, so it can be compared with the name the
        // icon claims for itself.
        m_senders << message.service();
    }
    void RegisterStatusNotifierHost(const QString&) {}

private:
    mutable QMutex m_mutex;
    QStringList m_items;
    QStringList m_senders;
};

// Set in main before the tests run; it points to a local there and is used by the helpers and the
// fixture.
WatcherStandIn* g_watcher = nullptr;

/// The panel's connection to the bus. Calls go out without blocking, and the test's thread
/// handles events meanwhile: the icon answers on that very thread.
QDBusConnection Panel()
{
    // Qt keeps connections by name, so later calls get the one already open as "panel" instead of
    // a new one.
    return QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("panel"));
}

// Sends a call and handles events until the answer is in. A blocking call would hang here, since
// the icon could not answer while its thread waits. An error or a wait of more than 10 seconds is
// noted as a failure, but the reply is still returned, so callers check its arguments before they
// use them.
QDBusMessage CallAndWait(const QDBusMessage& call)
{
    QDBusPendingCall pending = Panel().asyncCall(call);
    EXPECT_TRUE(test::WaitUntil([&] { return pending.isFinished(); }, 10s)) << call.member().toStdString();
    const QDBusMessage reply = pending.reply();
    EXPECT_NE(reply.type(), QDBusMessage::ErrorMessage)
        << call.member().toStdString() << ": " << reply.errorMessage().toStdString();
    return reply;
}

// Calls the newest icon, which is the one of the running test's window, as each test builds a
// window of its own.
QDBusMessage ItemCall(const QString& interface, const QString& method, const QVariantList& arguments = {})
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(g_watcher->Newest(), QStringLiteral("/StatusNotifierItem"), interface, method);
    call.setArguments(arguments);
    return CallAndWait(call);
}

/// The ToolTip property: (icon name, icon pixmaps, title, text).
QString ToolTipOnTheBus()
{
    const QDBusMessage reply = ItemCall(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                        {kItemInterface, QStringLiteral("ToolTip")});
    if (reply.arguments().isEmpty())
        return {};
    // The property arrives wrapped in a variant, and its structure is still undecoded inside, so
    // it has to be read field by field below.
    const QDBusArgument tip = reply.arguments().at(0).value<QDBusVariant>().variant().value<QDBusArgument>();
    QString iconName;
    QString title;
    QString text;
    tip.beginStructure();
    tip >> iconName;
    // The pictures aren't needed, but the argument is read strictly in order, so they must be
    // stepped through to reach the title and text.
    tip.beginArray();
    while (!tip.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray pixels;
        tip.beginStructure();
        tip >> width >> height >> pixels;
        tip.endStructure();
    }
    tip.endArray();
    tip >> title >> text;
    tip.endStructure();
    // Joined, so the tests don't depend on which of the two fields carries the words.
    return title + text;
}

/// Walks a menu layout, (id, properties, children), noting each item's label and id.
void ReadLayout(const QDBusArgument& layout, std::map<QString, int>& ids)
{
    int id = 0;
    QVariantMap properties;
    layout.beginStructure();
    layout >> id >> properties;
    layout.beginArray();
    while (!layout.atEnd()) {
        QDBusVariant child;
        // Children come as variants, each holding a layout of the same shape.
        layout >> child;
        ReadLayout(child.variant().value<QDBusArgument>(), ids);
    }
    layout.endArray();
    layout.endStructure();
    // Entries without a label, such as the root or a separator, are left out.
    if (properties.contains(QStringLiteral("label")))
        ids[properties.value(QStringLiteral("label")).toString()] = id;
}

/// The icon's menu over the bus: its items by label.
std::map<QString, int> MenuOnTheBus(QString& menuPath)
{
    // The item only names the path of its menu; the menu itself is a separate object at that path,
    // with an interface of its own.
    const QDBusMessage path = ItemCall(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                       {kItemInterface, QStringLiteral("Menu")});
    menuPath = path.arguments().value(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
    QDBusMessage call = QDBusMessage::createMethodCall(
        g_watcher->Newest(), menuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
    // Asks from the root item 0, to any depth (-1), and with an empty list of names, which means
    // all properties.
    call.setArguments({0, -1, QStringList()});
    const QDBusMessage reply = CallAndWait(call);
    std::map<QString, int> ids;
    // The answer is a revision number and then the layout, so the layout is the second argument.
    // An error reply leaves the map empty.
    if (reply.arguments().size() == 2)
        ReadLayout(reply.arguments().at(1).value<QDBusArgument>(), ids);
    return ids;
}

// Reads the menu anew each time, so that the id belongs to the menu as it is now, then reports a
// click on it.
void ChooseFromMenu(const QString& label)
{
    QString menuPath;
    const std::map<QString, int> ids = MenuOnTheBus(menuPath);
    const auto item = ids.find(label);
    // This leaves only the helper, not the test that called it; the failure is recorded all the
    // same.
    ASSERT_NE(item, ids.end()) << label.toStdString();
    QDBusMessage call = QDBusMessage::createMethodCall(
        g_watcher->Newest(), menuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
    // The item's id, the kind of event, unused data, and a time stamp of 0. The types must match
    // the protocol, hence the wrapped variant and the unsigned number.
    call.setArguments({item->second, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(QString())), 0u});
    CallAndWait(call);
}

class TrayIconTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(window.Tray(), nullptr) << "the stand-in is a tray";
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Earlier tests have left their entries in the list, so a longer list, not a filled one,
        // shows that this window's icon has arrived.
        ASSERT_TRUE(test::WaitUntil([this] { return g_watcher->Items().size() > registeredBefore; }, 10s))
            << "the icon registers with the panel";
    }
    // Lets events still queued be handled before the window goes.
    void TearDown() override { QCoreApplication::processEvents(); }

    void AddBook(const char* title, const char* chapter)
    {
        BookListView& list = window.BookList();
        const int row = list.AppendRow();
        list.SetCellText(row, BookTable::TitleColumn, Gbk(title));
        list.SetCellText(row, BookTable::ChapterColumn, Gbk(chapter));
    }

    test::TempHome home;
    test::RecordingOpener opener;
    test::SilentPlayer player;
    test::PresetPrompt prompt;
    // Must stay above the window, as members are initialised in the order of declaration and the
    // count has to be taken before the new icon can register.
    qsizetype registeredBefore = g_watcher->Items().size();
    MainWindow window{opener, player, &prompt};
};

TEST_F(TrayIconTest, RegistersAndItsTooltipCountsTheChaptersNotYetConfirmed)
{
    EXPECT_EQ(g_watcher->Items().back(), g_watcher->Newest()) << "registered under its own bus name";
    EXPECT_EQ(ToolTipOnTheBus(), QStringLiteral("Quillwatch：没有未确认的新章节"));

    std::filesystem::create_directories(home.Path() + "/Documents/vorlix/soft/Quillmark");
    AddBook("甲", "一");
    AddBook("乙", "一");
    // The first check only takes in the chapters as they are; the changes made after it are what
    // the next check finds.
    window.Watch().OnCheckTimer(); // first sights
    window.BookList().SetCellText(0, BookTable::ChapterColumn, Gbk("二"));
    window.BookList().SetCellText(1, BookTable::ChapterColumn, Gbk("二"));
    // One answer for each changed book. Both are refused, so both chapters stay unconfirmed and
    // the count is 2.
    prompt.answers = {Prompt::kCancel, Prompt::kCancel};
    window.Watch().OnCheckTimer();
    ASSERT_EQ(prompt.asked.size(), 2u);
    // Asked again until it fits, because the new tooltip may reach the bus a little after the
    // check.
    EXPECT_TRUE(test::WaitUntil([] { return ToolTipOnTheBus() == QStringLiteral("Quillwatch：2 个新章节未确认"); }, 5s))
        << ToolTipOnTheBus().toStdString();

    // The two unconfirmed chapters are asked about again; one is accepted, so the count falls from
    // 2 to 1.
    prompt.answers = {Prompt::kOk, Prompt::kCancel};
    window.Watch().OnCheckTimer();
    EXPECT_TRUE(test::WaitUntil([] { return ToolTipOnTheBus() == QStringLiteral("Quillwatch：1 个新章节未确认"); }, 5s))
        << ToolTipOnTheBus().toStdString();
}

TEST_F(TrayIconTest, AClickAndTheMenuBringTheWindowCheckAndQuit)
{
    QString menuPath;
    // Only these labels are demanded; further entries in the menu would not fail the test.
    std::map<QString, int> ids = MenuOnTheBus(menuPath);
    for (const char* label : {"显示窗口", "立即检查", "退出"})
        EXPECT_TRUE(ids.count(QString::fromUtf8(label))) << label;

    window.hide();
    // The two numbers are the click's screen position, which the protocol passes along.
    ItemCall(kItemInterface, QStringLiteral("Activate"), {0, 0});
    EXPECT_TRUE(test::WaitUntil([this] { return window.isVisible(); }, 5s)) << "a click shows the window";

    window.hide();
    ChooseFromMenu(QStringLiteral("显示窗口"));
    EXPECT_TRUE(test::WaitUntil([this] { return window.isVisible(); }, 5s));

    // Listens to the window's own menu action, so the tray entry is shown to go through the same
    // action exactly once.
    QSignalSpy checks(&window.CheckNowItem(), &QAction::triggered);
    ChooseFromMenu(QStringLiteral("立即检查"));
    EXPECT_TRUE(test::WaitUntil([&] { return checks.count() == 1; }, 5s));

    ChooseFromMenu(QStringLiteral("退出"));
    EXPECT_TRUE(test::WaitUntil([this] { return !window.isVisible(); }, 5s));
    // Tells quitting from hiding: the window is gone from the screen in both cases, but only a
    // hidden one is kept in the tray.
    EXPECT_FALSE(window.KeptInTray());
}

TEST_F(TrayIconTest, CloseAndEscHideToTheTrayOnlyWhenTheReaderSetIt)
{
    // The item is enabled, and off, as the menu opens.
    Q_EMIT window.SettingsMenu().aboutToShow();
    // Read only after the menu's signal, since the item's state is settled as the menu opens.
    EXPECT_TRUE(window.HideToTrayItem().isEnabled());
    EXPECT_FALSE(window.HideToTrayItem().isChecked());

    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.KeptInTray()) << "off: the close box ends the program as before";
    // With nothing kept in the tray, closing the last window may end the program.
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Triggering the item switches it from off to on, and the next line reads the setting back
    // rather than the item's check mark.
    window.HideToTrayItem().trigger();
    EXPECT_TRUE(HideToTrayOnClose()) << "stored in the settings file";
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.KeptInTray());
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed()) << "a box closing while hidden ends nothing";

    // Coming back from the tray also ends the kept state, so the Esc step below starts from a
    // plain visible window.
    ItemCall(kItemInterface, QStringLiteral("Activate"), {0, 0});
    ASSERT_TRUE(test::WaitUntil([this] { return window.isVisible(); }, 5s));
    EXPECT_FALSE(window.KeptInTray());
    // Esc is the window's shortcut: it counts once the X server has made the window active,
    // which comes a moment after asking.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(test::WaitUntil([this] { return !window.isVisible(); }, 5s));
    EXPECT_TRUE(window.KeptInTray()) << "Esc hides too";

    // The window is already hidden here, so its visibility can't show that the entry worked; the
    // wait is for the kept state to end.
    ChooseFromMenu(QStringLiteral("退出"));
    EXPECT_TRUE(test::WaitUntil([this] { return !window.KeptInTray(); }, 5s)) << "退出 ends it";
    EXPECT_FALSE(window.isVisible());
    // Hiding had switched this off; it must be on again for the program to end.
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
}

} // namespace
} // namespace qw

// The bus, the X server and the panel must all be there before the application first looks.
int main(int argc, char* argv[])
{
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs neither a bus nor a display, so it is answered before either is
    // started.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    // Both servers are declared outside the block that holds the application, so they are stopped
    // only after it has gone.
    qw::test::PrivateSessionBus bus;
    qw::test::PrivateXServer display;
    if (bus.Address().empty() || display.Display().empty()) {
        std::fprintf(stderr, "dbus-daemon or Xvfb did not start\n");
        return 1;
    }
    qw::test::KeepTestsOnLoopback(bus.Address().c_str());
    ::setenv("DISPLAY", display.Display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    // Qt chooses its platform and display while QApplication is constructed, so the environment
    // has to be settled by now. The tray needs the real X platform, not the offscreen one.
    qputenv("QT_QPA_PLATFORM", "xcb");
    int result = 0;
    {
        QApplication application(argc, argv);
        // The thread runs an event loop for the watcher. It is started before the first blocking
        // call below, which would otherwise wait for ever.
        QThread panel;
        panel.start();
        qw::WatcherStandIn watcher;
        // Calls from the bus are delivered on the thread the object belongs to, so from here on
        // its slots run on the panel's thread.
        watcher.moveToThread(&panel);
        bool registered = false;
        // Runs on the panel's thread and blocks until done, so the flag can be read without a lock
        // and the name is on the bus before any test starts. The object is registered before the
        // name, so whoever sees the name also finds the object.
        QMetaObject::invokeMethod(
            &watcher,
            [&] {
                QDBusConnection connection = QDBusConnection::connectToBus(
                    qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("watcher"));
                // Only slots and properties are exported; Newest is neither, so it stays a helper
                // for the tests and can't be called over the bus.
                registered =
                    connection.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) &&
                    connection.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
            },
            Qt::BlockingQueuedConnection);
        qw::g_watcher = &watcher;
        if (registered)
            result = RUN_ALL_TESTS();
        else
            std::fprintf(stderr, "the watcher stand-in could not register\n");
        // The connection is closed on the thread that uses it, and before quit: once the event
        // loop has ended, this blocking call would get no answer.
        QMetaObject::invokeMethod(
            &watcher, [] { QDBusConnection::disconnectFromBus(QStringLiteral("watcher")); },
            Qt::BlockingQueuedConnection);
        panel.quit();
        // A QThread must not be destroyed while it runs, and the watcher, which goes first, must
        // no longer be in use by it.
        panel.wait();
        // Without a registered watcher no test has run, so the 0 set at the start must not be
        // reported as success.
        result = registered ? result : 1;
    }
    return result;
}

#include "TrayIconTest.moc"
