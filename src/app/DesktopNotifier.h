#pragma once
// Desktop notices of new chapters through the freedesktop notification service on the
// session bus. Calls never wait for an answer, so a slow or missing service cannot hold up
// the window; without a session bus or a service nothing is shown and nothing is said.
// Choosing a notice (its default action) brings the window forward.

#include "report/Notifier.h"

#include <QObject>
#include <QPointer>

#include <map>
#include <memory>
#include <utility>
#include <vector>

class QWidget;

namespace qw {

class DesktopNotifier : public QObject, public Notifier
{
    Q_OBJECT
public:
    /// The icon name and desktop entry of the installed program.
    static constexpr const char* kAppId = "org.quillwatch.Quillwatch";

    explicit DesktopNotifier(QWidget& window);

    void ChangeFound(const FoundChapter& change) override;
    void ChangeConfirmed(const FoundChapter& change) override;

private Q_SLOTS:
    void OnActionInvoked(uint id, const QString& action);
    void OnNotificationClosed(uint id, uint reason);

private:
    /// The bus is first looked at when there is something to say: a program that never
    /// finds a change never opens a connection.
    void Connect();
    void Send(const Text& title, const Text& chapter);

    QPointer<QWidget> m_window;
    enum class State { Unconnected, AskingCapabilities, Ready, NoBus } m_state = State::Unconnected;
    bool m_bodyMarkup = true;
    std::vector<std::pair<Text, Text>> m_waiting; // found while the service's capabilities were asked
    std::map<Text, uint> m_ids;                   // title -> the notice shown for it
    /// Title -> whether the reader confirmed it while its Notify call was still unanswered:
    /// the notice that call makes is then withdrawn as soon as its id is known.
    std::map<Text, std::shared_ptr<bool>> m_unanswered;
};

} // namespace qw
