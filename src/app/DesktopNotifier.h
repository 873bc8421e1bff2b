#pragma once
// Desktop notices of new chapters through the freedesktop notification service on the
// session bus. Calls never wait for an answer, so a slow or missing service cannot hold up
// the window; without a session bus or a service nothing is shown and nothing is said.
// Choosing a notice (its default action) brings the window forward.

#include "watch/Notifier.h"

#include <QObject>
#include <QPointer>

#include <map>

class QWidget;

namespace qw {

class DesktopNotifier : public QObject, public Notifier
{
    Q_OBJECT
public:
    /// The icon name and desktop entry of the installed program.
    static constexpr const char* kAppId = "org.quillwatch.Quillwatch";

    explicit DesktopNotifier(QWidget& window);

    void ChangeFound(TextView title, TextView chapter) override;
    void ChangeConfirmed(TextView title) override;

private Q_SLOTS:
    void OnActionInvoked(uint id, const QString& action);
    void OnNotificationClosed(uint id, uint reason);

private:
    QPointer<QWidget> m_window;
    bool m_bodyMarkup = true;   // until the service says otherwise, the body is escaped as markup
    std::map<Text, uint> m_ids; // title -> the notice shown for it
};

} // namespace qw
