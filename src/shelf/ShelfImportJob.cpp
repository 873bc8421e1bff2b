#include "shelf/ShelfImportJob.h"

#include <QMetaObject>

namespace qw {

ShelfImportJob::ShelfImportJob(QObject& context, std::string nativePath, Callbacks callbacks, FileSystem& files)
    : m_state(std::make_shared<State>())
{
    m_state->callbacks = std::move(callbacks);
    QObject* target = &context;
    m_thread = std::thread([state = m_state, target, path = std::move(nativePath), &files] {
        ShelfImportHooks hooks;
        hooks.cancel = &state->cancel;
        hooks.progress = [&](int done, int total) {
            if (total <= state->callbacks.progressFrom || !state->callbacks.progress)
                return;
            QMetaObject::invokeMethod(
                target,
                [state, done, total] {
                    if (state->wanted)
                        state->callbacks.progress(done, total);
                },
                Qt::QueuedConnection);
        };
        ShelfImport result = ImportShelf(files, path, hooks);
        QMetaObject::invokeMethod(
            target,
            [state, result = std::move(result)] {
                if (!state->wanted)
                    return;
                state->running = false;
                if (state->callbacks.done)
                    state->callbacks.done(result);
            },
            Qt::QueuedConnection);
    });
}

ShelfImportJob::~ShelfImportJob()
{
    m_state->wanted = false;
    m_state->cancel.store(true);
    m_thread.join();
}

bool ShelfImportJob::Running() const
{
    return m_state->running;
}

} // namespace qw
