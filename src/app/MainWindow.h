#pragma once
// The program's one window: the book list, the check timer and the popup menu that opens
// the watch list for editing. It also runs the startup sequence once it exists.

#include "app/WindowSkin.h"

#include <QWidget>

#include <memory>

class QAction;
class QMenu;
class QMessageBox;
class QMimeData;

namespace qw {

class BookListView;
class ChangeWatch;
class HistoryWindow;
class TrayIcon;
class UpdateCommand;
class UpdateRecord;
class CheckTimer;
class FetchEngine;
class Notifier;
class Prompt;
class ShellOpener;
struct ShelfImport;
class ShelfImportJob;
class TunePlayer;
class UpdateUi;

class MainWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kOuterWidth = 525;
    static constexpr int kOuterHeight = 317;

    /// `prompt` null: the watch asks with a timed box owned by this window; `updateUi` null:
    /// the update notice uses the desktop's boxes and browser; `notifier` null: changes are
    /// also told to the desktop's notification service.
    MainWindow(ShellOpener& opener, TunePlayer& player, Prompt* prompt = nullptr, UpdateUi* updateUi = nullptr,
               Notifier* notifier = nullptr);
    ~MainWindow() override;

    /// The startup sequence. Runs before the event loop starts: the skin, the update notice,
    /// the data folder, the watch list (whose pages are then fetched off this thread and
    /// fill the rows as they come), then the check timer and the re-checks. False when the
    /// program must end at once (the skin library could not be put in place); no later
    /// step has run then.
    bool OnMainWindowCreated();

    /// How the skin's failure message is shown; a plain box by default.
    void SetPlainMessage(PlainMessage message) { m_plainMessage = std::move(message); }

    BookListView& BookList() { return *m_bookList; }
    CheckTimer& Timer() { return *m_checkTimer; }
    QMenu& SettingsMenu() { return *m_settingsMenu; }
    QAction& AddBookItem() { return *m_addBookItem; }
    QAction& AddAddressItem() { return *m_addAddressItem; }
    /// Opens the "添加网址" dialog (not modal to the program: the window keeps working),
    /// its address field filled with `address` or from the clipboard.
    void OpenAddAddress(const QString& address = {});
    /// The http or https address a drag carries (a link from a browser, or its text); "".
    static QString AddressIn(const QMimeData& mime);
    QAction& ImportSourcesItem() { return *m_importSourcesItem; }
    /// Imports a book source file into 书源.json and tells the reader how it went in a box
    /// that does not hold the window up; the box's text is returned too.
    QString ImportBookSourcesFrom(const QString& file);
    /// The local source file a drag carries (a .json or .txt file); "".
    static QString SourceFileIn(const QMimeData& mime);
    QAction& ImportShelfItem() { return *m_importShelfItem; }
    /// Imports the Android reader's shelf in `file` off the window's thread; its box (not
    /// modal) shows how far it got for a large shelf, then the summary. False, and nothing
    /// started, while another import runs.
    bool ImportShelfFrom(const QString& file);
    /// The box of the latest shelf import; null before the first.
    QMessageBox* ShelfImportBox() { return m_shelfBox; }
    bool ShelfImportRunning() const;
    /// The local shelf file a drag carries (a zip, or JSON that holds books rather than
    /// sources); "".
    static QString ShelfFileIn(const QMimeData& mime);
    QAction& PauseBookItem() { return *m_pauseBookItem; }
    /// Pauses the row's book, or resumes it when it is paused.
    void TogglePauseOfRow(int row);
    QAction& CheckNowItem() { return *m_checkNowItem; }
    QAction& OpenBookItem() { return *m_openBookItem; }
    QAction& RemoveBookItem() { return *m_removeBookItem; }
    /// Asks once (a box that does not hold the window up), then removes the row's line from
    /// the watch list; the row goes when the engine reads the list again.
    void RemoveBookOfRow(int row);
    QAction& AutostartItem() { return *m_autostartItem; }
    QAction& HistoryItem() { return *m_historyItem; }
    QAction& HideToTrayItem() { return *m_hideToTrayItem; }
    /// Opens "更新记录", or brings it forward; it shows the history as it is now.
    HistoryWindow& ShowHistory();
    /// The icon in the desktop's tray; null where the desktop has no tray.
    TrayIcon* Tray() { return m_tray; }
    /// Hidden in the tray by the close box or Esc: the program goes on running.
    bool KeptInTray() const { return m_keptInTray; }
    /// Checks the books' pages; exists once the startup has read the watch list.
    FetchEngine* Engine() { return m_fetchEngine.get(); }
    ChangeWatch& Watch() { return *m_changeWatch; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void OnShelfImported(const ShelfImport& result);
    void SetUpWatch(TunePlayer& player, Prompt* prompt, UpdateUi* updateUi, Notifier* notifier);
    void BuildSettingsMenu();
    void OnBookListRightClick();
    void OnAddBookSelected();
    void ShowSettingsMenu(QPoint where);
    /// Hands the book's page address to the desktop, when it is an http or https address.
    void OpenBookOfRow(int row);
    /// Sizes the window so that its frame, title bar included, measures 525 x 317, and
    /// with `centre` places it in the middle of its screen.
    void FitOuterSize(bool centre);
    /// Makes the tray icon when the desktop has a tray and there is none yet.
    void FollowTray();
    /// Whether the window is hidden in the tray, for this window and for the process's hooks.
    void KeepInTray(bool kept);
    void BringForward();
    void Quit();

    ShellOpener& m_opener;
    BookListView* m_bookList = nullptr;
    CheckTimer* m_checkTimer = nullptr;
    QMenu* m_settingsMenu = nullptr;
    QAction* m_addBookItem = nullptr;
    QAction* m_addAddressItem = nullptr;
    QAction* m_importSourcesItem = nullptr;
    QAction* m_importShelfItem = nullptr;
    QAction* m_pauseBookItem = nullptr;
    QMessageBox* m_shelfBox = nullptr;
    std::unique_ptr<ShelfImportJob> m_shelfImport;
    QAction* m_checkNowItem = nullptr;
    QAction* m_openBookItem = nullptr;
    QAction* m_removeBookItem = nullptr;
    QAction* m_autostartItem = nullptr;
    QAction* m_historyItem = nullptr;
    QAction* m_hideToTrayItem = nullptr;
    TrayIcon* m_tray = nullptr;
    HistoryWindow* m_historyWindow = nullptr;
    bool m_keptInTray = false;
    bool m_quitting = false;
    std::unique_ptr<Prompt> m_ownPrompt;
    std::unique_ptr<UpdateUi> m_ownUpdateUi;
    UpdateUi* m_updateUi = nullptr;
    PlainMessage m_plainMessage;
    std::unique_ptr<UpdateCommand> m_updateCommand;
    std::unique_ptr<UpdateRecord> m_updateRecord;
    std::unique_ptr<ChangeWatch> m_changeWatch;
    std::unique_ptr<FetchEngine> m_fetchEngine;
    bool m_shownBefore = false;
};

} // namespace qw
