// Desktop notices against a session bus of the test's own, with a notification service of
// the test's own on it that records what it is asked. The same bus stands in for the system
// bus, where a stand-in for logind says the machine woke.
#include "app/DesktopNotifier.h"
#include "app/SystemWatch.h"

#include "GbkLiteral.h"
#include "MemoryBookTable.h"
#include "PresetPrompt.h"
#include "PrivateSessionBus.h"
#include "RecordingTimer.h"
#include "SilentPlayer.h"
#include "TempHome.h"
#include "TestProcess.h"
#include "WaitUntil.h"
#include "storage/NativePath.h"
#include "storage/ProfileFile.h"
#include "watch/ChangeWatch.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace qw {
namespace {

using namespace std::chrono_literals;
using test::Gbk;

// Plays the desktop's notification service and keeps each call it gets. The class info gives the
// D-Bus interface that callers address, and only the slots marked scriptable are exported by the
// fixture. Calls arrive through the Qt event loop, so a test sees them only after letting events
// run.
class NotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One Notify call: its arguments in the order of the D-Bus method, then the id that was given
    // as the answer.
    struct Notice
    {
        QString app;
        uint replaces;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout;
        uint id;
    };
    std::vector<Notice> notices;
    std::vector<uint> closed;
    // What the service says it can do decides how the body is sent: with body-markup the text must
    // be escaped, without it the text must stay as it is. A test that wants another answer changes
    // this before the notifier asks.
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("actions")};

public Q_SLOTS:
    Q_SCRIPTABLE uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                             const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        // A notice that replaces another keeps that one's id. New ids count up from 100, so the
        // first two notices of a test get 100 and 101, never 0, which in this protocol means that
        // nothing is replaced.
        const uint id = replaces ? replaces : static_cast<uint>(notices.size()) + 100;
        notices.push_back({app, replaces, icon, summary, body, actions, hints, timeout, id});
        return id;
    }
    // Only the request is recorded. No signal about the closing goes back to the notifier.
    Q_SCRIPTABLE void CloseNotification(uint id) { closed.push_back(id); }
    Q_SCRIPTABLE QStringList GetCapabilities() { return capabilities; }
};

// The same string is both the bus name and the interface name, which is why Invoke can use it for
// its signal.
const QString kName = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// Gives each test a fresh home, a notifier on a window, and a service with its own bus connection,
// separate from the one the application uses. The service is not on the bus until a test calls
// Register.
class DesktopNotice : public testing::Test
{
protected:
    DesktopNotice()
        : m_service(QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                                                  QStringLiteral("notification-service")))
    {
        // The comparison store's folder does not exist in a fresh home, and the tests write to the
        // store before any watch has run.
        std::filesystem::create_directories(NativeParentFolder(NativePath(ChangeWatch::ComparisonStorePath())));
    }
    ~DesktopNotice() override
    {
        // The object leaves the bus before the members are destroyed, so no call can reach a
        // service that is gone. Closing the named connection lets the next test open it anew.
        m_service.unregisterObject(kPath);
        m_service.unregisterService(kName);
        QDBusConnection::disconnectFromBus(QStringLiteral("notification-service"));
    }
    // Kept apart from the constructor so that a test can change the capabilities first or run with
    // no service at all. The steps stop at the first that fails, and the result is then false.
    bool Register()
    {
        return m_service.isConnected() && m_service.registerService(kName) &&
               m_service.registerObject(kPath, &service, QDBusConnection::ExportScriptableSlots);
    }
    // Sends the signal a desktop sends when the reader clicks a notice. It is a broadcast, so the
    // notifier has to tell its own ids from others.
    void Invoke(uint id, const QString& action)
    {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kName, QStringLiteral("ActionInvoked"));
        signal << id << action;
        m_service.send(signal);
    }
    // Lets the calls and their answers cross the bus.
    static void Settle()
    {
        // The condition is never met, so this always takes the full 300 ms. It is meant for checks
        // that something did not happen, where there is no event to wait for.
        test::WaitUntil([] { return false; }, 300ms);
    }

    test::TempHome home;
    NotificationService service;
    QWidget window;
    DesktopNotifier* notifier = new DesktopNotifier(window);
    test::MemoryBookTable table;
    test::RecordingTimer timer;
    test::PresetPrompt prompt;
    test::SilentPlayer player;

private:
    QDBusConnection m_service;
};

TEST_F(DesktopNotice, OneNoticePerChangeWithdrawnWhenTheReaderConfirms)
{
    ASSERT_TRUE(Register());
    ChangeWatch watch(table, timer, prompt, player);
    watch.AddNotifier(notifier);
    // An older chapter is stored beforehand. Without it the check would be the first sight of this
    // book, which is stored with nothing to confirm.
    ASSERT_TRUE(ProfileFile(NativePath(ChangeWatch::ComparisonStorePath()))
                    .Write(Gbk("对比更新"), Gbk("斗破苍穹"), Gbk("第一章")));
    table.AppendRow();
    table.SetCellText(0, BookTable::TitleColumn, Gbk("斗破苍穹"));
    table.SetCellText(0, BookTable::ChapterColumn, Gbk("第二章 <b>风</b> & 雨"));

    prompt.answers = {Prompt::kCancel};
    watch.OnCheckTimer();
    ASSERT_TRUE(test::WaitUntil([&] { return !service.notices.empty(); }, 5s));
    // A copy, because later notices can make the vector move its elements.
    const NotificationService::Notice notice = service.notices[0];
    EXPECT_EQ(notice.app, QStringLiteral("Quillwatch"));
    EXPECT_EQ(notice.icon, QStringLiteral("org.quillwatch.Quillwatch"));
    EXPECT_EQ(notice.summary, QStringLiteral("更新提示"));
    EXPECT_EQ(notice.body, QStringLiteral("斗破苍穹\n第二章 &lt;b&gt;风&lt;/b&gt; &amp; 雨")) << "text, never markup";
    EXPECT_TRUE(notice.actions.contains(QStringLiteral("default")));
    EXPECT_EQ(notice.hints.value(QStringLiteral("desktop-entry")).toString(),
              QStringLiteral("org.quillwatch.Quillwatch"));

    watch.OnCheckTimer(); // the box comes back (timed out this time)
    // A wrong second notice would still be on its way when the check returns, so the bus gets time
    // before the count is looked at.
    Settle();
    EXPECT_EQ(prompt.asked.size(), 2u);
    EXPECT_EQ(service.notices.size(), 1u) << "a returning box sends no second notice";
    EXPECT_TRUE(service.closed.empty());

    prompt.answers = {Prompt::kOk};
    watch.OnCheckTimer();
    ASSERT_TRUE(test::WaitUntil([&] { return !service.closed.empty(); }, 5s));
    EXPECT_EQ(service.closed, std::vector<uint>{notice.id}) << "the confirmed book's notice is withdrawn";

    table.SetCellText(0, BookTable::ChapterColumn, Gbk("第三章"));
    prompt.answers = {Prompt::kCancel};
    watch.OnCheckTimer();
    ASSERT_TRUE(test::WaitUntil([&] { return service.notices.size() == 2; }, 5s)) << "a new change, a new notice";
    // A zero here means a notice of its own: the withdrawn one is not brought back under its old
    // id.
    EXPECT_EQ(service.notices[1].replaces, 0u);
    EXPECT_EQ(service.notices[1].body, QStringLiteral("斗破苍穹\n第三章"));
}

TEST_F(DesktopNotice, AServiceWithoutMarkupGetsTheTextAsItIs)
{
    // Must come before the first notice, since the notifier learns the capabilities from the
    // service.
    service.capabilities = {QStringLiteral("body")};
    ASSERT_TRUE(Register());
    // The notifier is called directly here, without a watch. A service that does not know markup
    // would show escapes letter by letter, so the brackets and the ampersand must arrive
    // unchanged.
    notifier->ChangeFound({Gbk("书"), "<i>1</i> & 2", {}, {}});
    ASSERT_TRUE(test::WaitUntil([&] { return !service.notices.empty(); }, 5s));
    EXPECT_EQ(service.notices[0].body, QStringLiteral("书\n<i>1</i> & 2"));
}

TEST_F(DesktopNotice, ItsDefaultActionBringsTheWindowForward)
{
    ASSERT_TRUE(Register());
    window.show();
    window.showMinimized();
    ASSERT_TRUE(test::WaitUntil([&] { return window.isMinimized(); }, 5s));
    notifier->ChangeFound({Gbk("书"), Gbk("第二章"), {}, {}});
    ASSERT_TRUE(test::WaitUntil([&] { return !service.notices.empty(); }, 5s));
    // Neither signal may move the window: the first has the right action with an id that was never
    // given out, the second the right id with another action.
    Invoke(service.notices[0].id + 1, QStringLiteral("default")); // another program's notice
    Invoke(service.notices[0].id, QStringLiteral("other"));
    Settle();
    EXPECT_TRUE(window.isMinimized());
    Invoke(service.notices[0].id, QStringLiteral("default"));
    EXPECT_TRUE(test::WaitUntil([&] { return !window.isMinimized() && window.isVisible(); }, 5s));
}

TEST_F(DesktopNotice, WithoutAServiceTheWatchGoesOnAsBefore)
{
    // Register is not called, so nobody on the bus owns the notification name and the notifier's
    // calls have no one to answer them.
    ChangeWatch watch(table, timer, prompt, player);
    watch.AddNotifier(notifier);
    ASSERT_TRUE(ProfileFile(NativePath(ChangeWatch::ComparisonStorePath())).Write(Gbk("对比更新"), "t", "1"));
    table.AppendRow();
    table.SetCellText(0, BookTable::TitleColumn, "t");
    table.SetCellText(0, BookTable::ChapterColumn, "2");
    prompt.answers = {Prompt::kOk};
    watch.OnCheckTimer();
    Settle();
    EXPECT_EQ(prompt.asked.size(), 1u);
    // The new chapter has reached the store, so asking and confirming do not depend on a notice
    // having been shown.
    EXPECT_EQ(ProfileFile(NativePath(ChangeWatch::ComparisonStorePath())).Read(Gbk("对比更新"), "t"), "2");
    EXPECT_TRUE(service.notices.empty());
}

TEST_F(DesktopNotice, ANoticeWhoseIdComesAfterOkIsWithdrawnAtOnce)
{
    ASSERT_TRUE(Register());
    // This first notice gets the question about capabilities out of the way. What follows then
    // tests only the wait for the answer to Notify.
    notifier->ChangeFound({"first", "c1", {}, {}});
    Settle(); // the service's capabilities are known from here on
    ASSERT_EQ(service.notices.size(), 1u);

    notifier->ChangeFound({"second", "c2", {}, {}});
    // No events run between these two calls, so the notifier cannot know the id yet. It has to
    // remember the confirmation and close the notice when the id arrives.
    notifier->ChangeConfirmed({"second", "c2", {}, {}}); // before the service has answered Notify
    Settle();
    ASSERT_EQ(service.notices.size(), 2u);
    EXPECT_EQ(service.closed, std::vector<uint>{service.notices[1].id}) << "withdrawn as soon as its id came";

    // The ordinary case afterwards: this notice's id has long been known, and confirming it adds
    // the second close request.
    notifier->ChangeConfirmed({"first", "c1", {}, {}});
    Settle();
    EXPECT_EQ(service.closed.size(), 2u);
}

TEST(SystemWatch, LogindsWakingAndTheNetworksReturnAreTold)
{
    // logind is on the bus before the program starts, as on a real system.
    QDBusConnection logind = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS"),
                                                           QStringLiteral("logind-stand-in"));
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
    QDBusConnection networkManager = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS"),
                                                                   QStringLiteral("network-manager-stand-in"));
    ASSERT_TRUE(networkManager.registerService(QStringLiteral("org.freedesktop.NetworkManager")));
    int resumed = 0;
    int returned = 0;
    int lost = 0;
    SystemWatch watch(
        {.resumed = [&] { ++resumed; }, .networkReturned = [&] { ++returned; }, .networkLost = [&] { ++lost; }});
    // The watch subscribes without waiting for the bus. A blocking call on the same connection
    // comes back only after the bus has taken everything sent before it, the subscription too,
    // so no signal below can overtake it.
    ASSERT_TRUE(
        QDBusConnection::systemBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")));
    // A stand-in's signal on the system bus.
    auto send = [](QDBusConnection& from, const char* path, const char* interface, const char* name,
                   const QVariant& argument) {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(path), QString::fromLatin1(interface),
                                                         QString::fromLatin1(name));
        signal << argument;
        // The assertion returns only from this lambda, not from the test. It also needs the lambda
        // to return nothing.
        ASSERT_TRUE(from.send(signal));
    };
    auto prepareForSleep = [&](bool sleeping) {
        send(logind, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", sleeping);
    };
    // The signal's argument is true before the machine sleeps and false after it woke, so this
    // pair is one whole sleep and must count as one waking.
    prepareForSleep(true);
    prepareForSleep(false);
    ASSERT_TRUE(test::WaitUntil([&] { return resumed == 1; }, 5s)) << "woke";
    // The wait above ends at the first waking. This pause gives a wrong second one the time to
    // show up.
    test::WaitUntil([] { return false; }, 200ms);
    EXPECT_EQ(resumed, 1) << "going to sleep is not waking";

    watch.OnReachable(true);
    EXPECT_EQ(returned, 0) << "reachable all along";
    watch.OnReachable(false);
    EXPECT_EQ(lost, 1);
    // Only a change of state is told. From here the calls false, true, true add no loss and one
    // return, as the first false already counted and the last true changes nothing.
    watch.OnReachable(false);
    watch.OnReachable(true);
    watch.OnReachable(true);
    EXPECT_EQ(returned, 1) << "once per return";
    EXPECT_EQ(lost, 1) << "once per loss";

    // NetworkManager's states on the bus: 70 connected, 20 disconnected, 40 connecting.
    auto networkState = [&](uint state) {
        send(networkManager, "/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager", "StateChanged",
             state);
    };
    // The network counts as reachable before this, so the first 70 is no return. 20 is a loss and
    // 40 is not yet a connection, and 50 and 70 together may give one return, which takes the
    // count from 1 to 2.
    for (const uint state : {70u, 20u, 40u, 50u, 70u})
        networkState(state);
    ASSERT_TRUE(test::WaitUntil([&] { return returned == 2; }, 5s)) << "connected again after 20 and 40";
    test::WaitUntil([] { return false; }, 200ms);
    EXPECT_EQ(returned, 2) << "from one connected state to another is no return";
    QDBusConnection::disconnectFromBus(QStringLiteral("logind-stand-in"));
    QDBusConnection::disconnectFromBus(QStringLiteral("network-manager-stand-in"));
}

/// NetworkManager's State property, as a stand-in on the system bus serves it.
class NetworkManagerStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
    Q_PROPERTY(uint State READ State)
public:
    explicit NetworkManagerStandIn(uint state) : m_state(state) {}
    uint State() const { return m_state; }

private:
    uint m_state;
};

// Here no signal is ever sent: the watch can learn the state only by reading the property. A
// network that is down at the start must be told as a loss, one that is up must cause no call at
// all.
TEST(SystemWatch, TheNetworksStateIsAskedAtStart)
{
    struct Case
    {
        const char* name;
        uint state;
        int lost;
    };
    const Case cases[] = {
        {"disconnected", 20, 1},
        {"connecting", 40, 1},
        {"connected to the internet", 70, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Qt hands back an existing connection when a name is used twice, so each case gets a name
        // of its own, such as network-manager-state-20.
        const QString name = QStringLiteral("network-manager-state-%1").arg(row.state);
        QDBusConnection networkManager =
            QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS"), name);
        NetworkManagerStandIn standIn(row.state);
        // The object is put on the connection before the name is taken, so whoever finds the name
        // also finds the property behind it.
        ASSERT_TRUE(networkManager.registerObject(QStringLiteral("/org/freedesktop/NetworkManager"), &standIn,
                                                  QDBusConnection::ExportAllProperties));
        ASSERT_TRUE(networkManager.registerService(QStringLiteral("org.freedesktop.NetworkManager")));
        int lost = 0;
        int returned = 0;
        SystemWatch watch({.resumed = {}, .networkReturned = [&] { ++returned; }, .networkLost = [&] { ++lost; }});
        // For a loss, 5 s is only the upper limit and the wait ends with the call. In the
        // connected case the full 500 ms pass, to give a wrong loss time to appear.
        test::WaitUntil([&] { return lost > 0; }, row.lost > 0 ? 5s : 500ms);
        EXPECT_EQ(lost, row.lost);
        EXPECT_EQ(returned, 0);
        // The name has to be free again before the next case, whose registration would otherwise
        // fail.
        networkManager.unregisterService(QStringLiteral("org.freedesktop.NetworkManager"));
        QDBusConnection::disconnectFromBus(name);
    }
}

} // namespace
} // namespace qw

// The bus must exist before the application first looks for it.
int main(int argc, char* argv[])
{
    qw::test::PrivateSessionBus bus;
    if (bus.Address().empty()) {
        std::fprintf(stderr, "dbus-daemon did not start\n");
        return 1;
    }
    qw::test::KeepTestsOnLoopback(bus.Address().c_str());
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.Address().c_str(), 1);
    // Has to be set before the application object is created, as Qt chooses its platform there.
    // With offscreen the tests need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int result = 0;
    {
        // The inner block ends the application before the bus is destroyed, so Qt does not lose
        // its bus while it is still running. The application and GoogleTest each take their own
        // options out of the same argument list.
        QApplication application(argc, argv);
        testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}

#include "DesktopNoticeTest.moc"
