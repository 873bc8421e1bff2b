/*
 * Shows one desktop notice per book over the session bus and takes it back once the reader
 * confirms the change. The first change opens the connection and asks what the service can do;
 * changes found meanwhile wait in m_waiting and are sent when the answer arrives. Each Notify
 * answer brings an id, kept under the title, which later serves to replace the notice, close it or
 * recognise a click on it. Since answers come late, a confirmation may overtake one, and
 * m_unanswered covers that gap.
 */
#include "app/DesktopNotifier.h"

#include "ProgramInfo.h"
#include "text/QtText.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace qw {
namespace {

Q_LOGGING_CATEGORY(lcNotify, "quillwatch.notify", QtWarningMsg)

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage Call(const QString& method)
{
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

// A title or chapter is the site's text: where the service reads markup, it is shown as
// text, never as markup.
QString BodyText(const QString& text, bool markup)
{
    // Without markup support the entities themselves would be shown, so the text goes out
    // unchanged. With it, "a<b" is sent as "a&lt;b".
    if (!markup)
        return text;
    QString escaped;
    for (const QChar c : text) {
        if (c == u'&')
            escaped += QLatin1String("&amp;");
        else if (c == u'<')
            escaped += QLatin1String("&lt;");
        else if (c == u'>')
            escaped += QLatin1String("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

} // namespace

DesktopNotifier::DesktopNotifier(QWidget& window) : QObject(&window), m_window(&window) {}

void DesktopNotifier::Connect()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // This state is final: Connect() runs only from Unconnected, so later changes are neither
        // sent nor queued.
        m_state = State::NoBus;
        return;
    }
    m_state = State::AskingCapabilities;
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(OnActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(OnNotificationClosed(uint, uint)));
    // Whether the body is read as markup decides how it is written, so the first notices
    // wait for the answer (or its failure: then there is likely no service at all).
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(Call(QStringLiteral("GetCapabilities"))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<QStringList> reply = *call;
        // On an error reply m_bodyMarkup keeps its initial true, so the texts are escaped.
        if (reply.isValid())
            m_bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
        // Ready is set before the queue is sent, and std::exchange empties m_waiting first, so no
        // change is sent twice or queued again.
        m_state = State::Ready;
        for (const auto& [title, chapter] : std::exchange(m_waiting, {}))
            Send(title, chapter);
        call->deleteLater();
    });
}

void DesktopNotifier::ChangeFound(const FoundChapter& change)
{
    const Text& title = change.title;
    const Text& chapter = change.chapter;
    if (m_state == State::Unconnected)
        Connect();
    if (m_state == State::AskingCapabilities)
        m_waiting.emplace_back(title, chapter);
    else if (m_state == State::Ready)
        Send(title, chapter);
}

void DesktopNotifier::Send(const Text& title, const Text& chapter)
{
    // A title that already has a notice passes its id, and the service replaces that notice
    // instead of adding another. An id of 0 asks for a new one; it is written 0u because the
    // protocol wants an unsigned integer there. The closing -1 leaves the display time to the
    // service.
    const auto shown = m_ids.find(title);
    QDBusMessage notify = Call(QStringLiteral("Notify"));
    notify << QString::fromLatin1(kProgramName) << (shown == m_ids.end() ? 0u : shown->second)
           << QString::fromLatin1(kAppId) << QStringLiteral("更新提示")
           << BodyText(ToQString(title) + QLatin1Char('\n') + ToQString(chapter), m_bodyMarkup)
           << QStringList{QStringLiteral("default"), QStringLiteral("打开")}
           << QVariantMap{{QStringLiteral("desktop-entry"), QString::fromLatin1(kAppId)},
                          {QStringLiteral("category"), QStringLiteral("im.received")}}
           << -1;
    // The flag is shared by m_unanswered and the reply handler, so ChangeConfirmed() can still
    // reach a call that is under way.
    auto withdrawn = std::make_shared<bool>(false);
    m_unanswered[title] = withdrawn;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(notify), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, title, withdrawn](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        // A second change of the same book may have put a newer flag under this title. Comparing
        // the pointers lets the older reply leave that newer entry alone.
        if (const auto latest = m_unanswered.find(title); latest != m_unanswered.end() && latest->second == withdrawn)
            m_unanswered.erase(latest);
        const QDBusPendingReply<uint> reply = *call;
        if (!reply.isValid()) {
            qCDebug(lcNotify) << "no notice shown:" << reply.error().message();
            return;
        }
        if (*withdrawn) {
            // OK came before the service said which notice it showed.
            QDBusMessage close = Call(QStringLiteral("CloseNotification"));
            close << reply.value();
            QDBusConnection::sessionBus().asyncCall(close);
            return;
        }
        // The id is stored only for a notice that is still wanted, so a withdrawn one never enters
        // m_ids.
        m_ids[title] = reply.value();
    });
}

void DesktopNotifier::ChangeConfirmed(const FoundChapter& change)
{
    const Text& title = change.title;
    // A confirmed change can be in any of three stages: still queued, sent but unanswered, or
    // shown. Each is undone in turn.
    std::erase_if(m_waiting, [title](const auto& waiting) { return waiting.first == title; });
    if (const auto unanswered = m_unanswered.find(title); unanswered != m_unanswered.end()) {
        *unanswered->second = true;
        m_unanswered.erase(unanswered);
    }
    const auto shown = m_ids.find(title);
    if (shown == m_ids.end())
        return;
    QDBusMessage close = Call(QStringLiteral("CloseNotification"));
    close << shown->second;
    // The id is forgotten at once, without waiting for the service's closing signal, which then
    // finds nothing to erase.
    m_ids.erase(shown);
    QDBusConnection::sessionBus().asyncCall(close);
}

void DesktopNotifier::OnActionInvoked(uint id, const QString& action)
{
    // The service's signals reach every program that listens, so ids of other programs' notices
    // arrive here as well.
    const bool ours = std::any_of(m_ids.begin(), m_ids.end(), [id](const auto& entry) { return entry.second == id; });
    if (!ours || action != QLatin1String("default") || !m_window)
        return;
    m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
}

void DesktopNotifier::OnNotificationClosed(uint id, uint)
{
    // Once a notice is gone its id must not be passed for replacement, so the next change of that
    // book starts with 0 again.
    std::erase_if(m_ids, [id](const auto& entry) { return entry.second == id; });
}

} // namespace qw
