// Renders the main window in each built-in skin on the offscreen platform: one picture of
// skin 9, one of skin 9 with its popup menu open and a row whose last check failed, the add
// dialog after a read and the history window in skin 9, and a contact sheet of all
// thirteen. Run by scripts/skin-shots.
//   skin_shots <output folder>
#include "app/AddAddressDialog.h"
#include "app/BookListView.h"
#include "app/HistoryWindow.h"
#include "app/MainWindow.h"
#include "app/ShellOpener.h"
#include "app/SkinEngine.h"
#include "report/UpdateHistory.h"
#include "resources/BuiltInSkins.h"
#include "storage/NativePath.h"
#include "storage/ShellFolders.h"
#include "text/CodePage.h"
#include "watch/TunePlayer.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

class Nothing final : public qw::ShellOpener, public qw::TunePlayer
{
public:
    bool OpenFile(const std::string&, const std::string&, ShowCommand) override { return false; }
    bool OpenAddress(const std::string&) override { return false; }
    void Play(const std::string&, int) override {}
};

// Sample books, as a reader would see them.
void FillList(qw::BookListView& list)
{
    const char* rows[][3] = {
        {"小阁老", "第八百二十章 风起青萍", "2026-12-15 20:00"},
        {"官居一品", "第一千零一章 大结局", "2026-12-14 08:30"},
        {"凡人修仙传", "第三百章 初入乱星海", "2026-12-13 21:12"},
        {"斗破苍穹", "第五章 炼药师", "2026-12-12 12:00"},
        {"雪中悍刀行", "第一章 小二上酒", "2026-12-11 18:45"},
    };
    for (int i = 0; i < 5; ++i) {
        const int row = list.AppendRow();
        list.SetCellText(row, 0, std::to_string(row + 1));
        for (int column = 0; column < 3; ++column)
            list.SetCellText(row, column + 1, qw::Utf8ToAnsi(rows[i][column]));
    }
    list.setCurrentItem(list.topLevelItem(1));
}

QImage Shot(int skin)
{
    const std::string_view data = qw::BuiltInSkin(skin);
    qw::SkinH_AttachRes(reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()), "", 0, 0,
                        0);
    Nothing nothing;
    qw::MainWindow window(nothing, nothing);
    FillList(window.BookList());
    window.show();
    QCoreApplication::processEvents();
    return window.grab().toImage();
}

// The popup is a window of its own: it is drawn onto the window's picture where it opened.
QImage MenuShot()
{
    Nothing nothing;
    qw::MainWindow window(nothing, nothing);
    FillList(window.BookList());
    window.BookList().MarkRowFailed(3, qw::Utf8ToAnsi("最近一次检查失败：超时"));
    window.show();
    QCoreApplication::processEvents();
    QMenu& menu = window.SettingsMenu();
    menu.popup(window.mapToGlobal(QPoint(200, 70)));
    QCoreApplication::processEvents();
    QImage image = window.grab().toImage();
    QPainter painter(&image);
    painter.drawImage(window.mapFromGlobal(menu.pos()), menu.grab().toImage());
    menu.close();
    return image;
}

// The add dialog as a reader sees it before reading: an address typed, the name empty.
QImage AddDialogShot()
{
    qw::AddAddressDialog dialog(nullptr, QStringLiteral("www.novels.example/book/42"));
    dialog.NameField()->setText(QStringLiteral("雪中悍刀行"));
    dialog.show();
    QCoreApplication::processEvents();
    return dialog.grab().toImage();
}

// The history window over a few entries of this year and one of last year's.
QImage HistoryShot()
{
    const QDateTime now = QDateTime::currentDateTime();
    qw::UpdateHistory history(qw::NativePath(qw::HistoryFile()));
    const char* entries[][3] = {
        {"雪中悍刀行", "第一章 小二上酒", "2026-12-11 18:45"},
        {"斗破苍穹", "第五章 炼药师", "2026-12-12 12:00"},
        {"凡人修仙传", "第三百章 初入乱星海", "2026-12-13 21:12"},
        {"官居一品", "第一千零一章 大结局", "2026-12-14 08:30"},
        {"小阁老", "第八百二十章 风起青萍", "2026-12-15 20:00"},
    };
    int hoursAgo = 30;
    for (const auto& entry : entries) {
        const QDateTime found = now.addSecs(-3600 * hoursAgo);
        history.Add({found, QString::fromUtf8(entry[0]), QString::fromUtf8(entry[1]), QString::fromUtf8(entry[2]),
                     QStringLiteral("https://novels.example/book"),
                     hoursAgo > 6 ? std::optional(found.addSecs(600)) : std::nullopt});
        hoursAgo -= 6;
    }
    Nothing nothing;
    qw::HistoryWindow window(nothing, nullptr);
    window.show();
    QCoreApplication::processEvents();
    return window.grab().toImage();
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: skin_shots <output folder>\n");
        return 2;
    }
    const std::filesystem::path out = std::filesystem::absolute(argv[1]);
    char home[] = "/tmp/quillwatch-shots-XXXXXX";
    if (!::mkdtemp(home))
        return 1;
    ::setenv("HOME", home, 1);
    ::setenv("XDG_DATA_HOME", (std::string(home) + "/.local/share").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);

    // The engine reads its library from the system folder, as at a real start.
    const std::string library = qw::NativePath(qw::SkinLibraryPath());
    std::filesystem::create_directories(std::filesystem::path(library).parent_path());
    std::ofstream(library, std::ios::binary) << qw::BuiltInSkinLibrary();
    if (qw::SkinH_Attach() != 0)
        return 1;

    std::filesystem::create_directories(out);
    Shot(9).save(QString::fromStdString((out / "skin-9.png").string()));
    MenuShot().save(QString::fromStdString((out / "window-menu.png").string()));
    AddDialogShot().save(QString::fromStdString((out / "add-dialog.png").string()));
    std::filesystem::create_directories(std::filesystem::path(qw::NativePath(qw::HistoryFile())).parent_path());
    HistoryShot().save(QString::fromStdString((out / "history.png").string()));

    constexpr int kColumns = 4;
    QImage sheet;
    for (int skin = 1; skin <= qw::kBuiltInSkinCount; ++skin) {
        const QImage shot = Shot(skin).scaled(QSize(262, 158), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (sheet.isNull()) {
            const int rows = (qw::kBuiltInSkinCount + kColumns - 1) / kColumns;
            sheet = QImage(kColumns * (shot.width() + 12) + 12, rows * (shot.height() + 30) + 12, QImage::Format_RGB32);
            sheet.fill(QColor(0xf6, 0xf6, 0xf6));
        }
        QPainter painter(&sheet);
        const int x = 12 + ((skin - 1) % kColumns) * (shot.width() + 12);
        const int y = 12 + ((skin - 1) / kColumns) * (shot.height() + 30);
        painter.drawImage(x, y, shot);
        painter.setPen(Qt::black);
        painter.drawText(QRect(x, y + shot.height() + 2, shot.width(), 22), Qt::AlignCenter,
                         QStringLiteral("%1").arg(skin));
    }
    sheet.save(QString::fromStdString((out / "skins.png").string()));
    std::filesystem::remove_all(home);
    std::printf("wrote skin-9.png, window-menu.png, add-dialog.png, history.png and skins.png in %s\n", out.c_str());
    return 0;
}
