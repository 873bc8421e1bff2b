/*
 * Takes a book's address and name, tries the page on a worker thread and appends the book to the
 * watch list. Read starts the worker, which loads the rules and sources, reads the page and posts
 * its result back to ShowResult on the dialog's own thread. Widgets, the last result and the
 * address it belongs to are touched on that thread alone, so m_cancel is the one member both
 * threads use. Add relies on that stored result, so a book normally goes in after a read, or after
 * one warning when there was no good one.
 */
#include "app/AddAddressDialog.h"

#include "text/WebAddress.h"

#include "read/BookSourceFile.h"
#include "read/SiteRules.h"
#include "storage/NativePath.h"
#include "text/CodePage.h"
#include "text/QtText.h"
#include "watch/WatchList.h"

#include <QClipboard>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

namespace qw {
// The constructor, Read and Add share this one test; an empty return means the text is refused.
QString AddAddressDialog::HttpAddressIn(const QString& text)
{
    return WebPageAddress(text);
}

AddAddressDialog::AddAddressDialog(QWidget* parent, const QString& address) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("添加网址"));
    m_address = new QLineEdit(this);
    m_name = new QLineEdit(this);
    m_found = new QLabel(this);
    // Chapter names come from a page, and a label left to guess the format would lay out text such
    // as "<b>" as markup.
    m_found->setTextFormat(Qt::PlainText);
    m_message = new QLabel(this);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_readButton = new QPushButton(QStringLiteral("读取"), this);
    m_addButton = new QPushButton(QStringLiteral("添加"), this);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);

    setMinimumWidth(450);
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("网址："), m_address);
    form->addRow(QStringLiteral("书名："), m_name);
    form->addRow(QStringLiteral("最新章节："), m_found);
    form->addRow(m_message);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_readButton);
    buttons->addWidget(m_addButton);
    buttons->addWidget(cancel);
    form->addRow(buttons);

    // Return reads until a read went well, then adds; Esc cancels.
    m_readButton->setDefault(true);
    // Buttons in a dialog are auto-default, so without this a focused button would take Return
    // away from the default one.
    m_addButton->setAutoDefault(false);
    m_addButton->setEnabled(false); // until a read was tried: there is nothing to judge before
    cancel->setAutoDefault(false);
    connect(m_readButton, &QPushButton::clicked, this, &AddAddressDialog::Read);
    connect(m_addButton, &QPushButton::clicked, this, [this] { Add(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // A given address goes in unchecked, since Read and Add both test the field again.
    m_address->setText(!address.isEmpty() ? address : HttpAddressIn(QGuiApplication::clipboard()->text()));
}

AddAddressDialog::~AddAddressDialog()
{
    // The flag must be set before the join, or closing would wait for the whole transfer. The join
    // keeps the members alive while the worker uses them; a result still queued is dropped with
    // the dialog.
    m_cancel = true;
    if (m_reader.joinable())
        m_reader.join();
}

QString AddAddressDialog::Message() const
{
    return m_message->text();
}

QString AddAddressDialog::LayerText(const ReadingLayer& layer)
{
    switch (layer.kind) {
    case LayerKind::Tags:
        return QStringLiteral("由网页信息读取");
    case LayerKind::BuiltIn:
        return QStringLiteral("由内置规则读取");
    case LayerKind::Source:
    case LayerKind::SourceToc:
        return QStringLiteral("由书源读取");
    case LayerKind::Rule:
    case LayerKind::None:
        break;
    }
    return QStringLiteral("由站点规则读取");
}

void AddAddressDialog::Read()
{
    if (Reading())
        return;
    // "www.example.com/book/1" as typed: a site's address without a scheme is an https one.
    if (const QString typed = m_address->text().trimmed(); !typed.isEmpty() && !typed.contains(QStringLiteral("://")))
        m_address->setText(QStringLiteral("https://") + typed);
    // A finished worker stays joinable until joined, and assigning over a joinable std::thread
    // ends the program.
    if (m_reader.joinable())
        m_reader.join();
    const QString address = m_address->text().trimmed();
    if (HttpAddressIn(address).isEmpty()) {
        m_message->setText(QStringLiteral("这不是 http 或 https 网址"));
        return;
    }
    // With the old result gone, Reading() turns true as soon as the new thread is assigned.
    m_result.reset();
    m_warned = false;
    m_readAddress = address;
    m_found->clear();
    m_message->setText(QStringLiteral("正在读取…"));
    const Text page = Utf8ToAnsi(address.toStdString());
    // The files' paths are known here; the files themselves are read on the reading thread.
    const std::string rulesPath = NativePath(SiteRulesFile());
    const std::string sourcesPath = NativePath(BookSourcesFile());
    m_reader = std::thread([this, page, rulesPath, sourcesPath] {
        // Both are locals that outlive the ReadBookPage call using what ForAddress picked from
        // them.
        const SiteRules rules = LoadSiteRulesFrom(LocalFiles(), rulesPath);
        const BookSources sources = LoadBookSourcesFrom(LocalFiles(), sourcesPath);
        const BookPageResult result = ReadBookPage(page, {.handleEvents = false,
                                                          .cancel = &m_cancel,
                                                          .rule = rules.ForAddress(page),
                                                          .source = sources.ForAddress(page)});
        // Queued, so ShowResult runs on the dialog's thread with its own copy of the result;
        // widgets may not be touched from the worker.
        QMetaObject::invokeMethod(
            this, [this, result] { ShowResult(result); }, Qt::QueuedConnection);
    });
}

void AddAddressDialog::ShowResult(const BookPageResult& result)
{
    // This ends Reading(), though the thread remains to be joined by the next Read or the
    // destructor.
    m_result = result;
    // Enabled after a failed read too, because Add accepts such a book on a second press.
    m_addButton->setEnabled(true);
    // A name the reader typed is kept.
    if (m_name->text().trimmed().isEmpty())
        m_name->setText(ToQString(result.bookName));
    if (!result.found) {
        m_message->setText(QStringLiteral("读取失败：") + QString::fromStdString(ReaderFailureText(result.reason)));
        return;
    }
    m_found->setText(ToQString(result.chapter) + QStringLiteral("  ") + ToQString(result.time));
    m_message->setText(LayerText(result.layer));
    m_addButton->setDefault(true);
}

bool AddAddressDialog::Add()
{
    const QString address = m_address->text().trimmed();
    const QString name = m_name->text().trimmed();
    if (HttpAddressIn(address).isEmpty()) {
        m_message->setText(QStringLiteral("这不是 http 或 https 网址"));
        return false;
    }
    if (name.isEmpty()) {
        m_message->setText(QStringLiteral("请填写书名"));
        return false;
    }
    // A page that could not be read may still be added, once the reader was told why.
    const bool readWell = m_result && m_result->found && m_readAddress == address;
    // The first press without a good read of this very address only warns, and the second goes on
    // to add. For example, after reading ".../book/1" and editing the field to ".../book/2", the
    // stored result no longer counts and the reason given is that the address was not read. A new
    // Read clears the warning.
    if (!readWell && !m_warned) {
        const QString why = m_result && m_readAddress == address
                                ? QString::fromStdString(ReaderFailureText(m_result->reason))
                                : QStringLiteral("还没有读取这个网址");
        m_message->setText(QStringLiteral("读取失败：") + why + QStringLiteral("。再按“添加”仍然添加。"));
        m_warned = true;
        return false;
    }
    // Only Added closes the dialog; every refusal leaves it open with both fields intact for
    // correction.
    switch (AddToWatchList(Utf8ToAnsi(name.toStdString()), Utf8ToAnsi(address.toStdString()))) {
    case AddBookResult::Added:
        accept();
        return true;
    case AddBookResult::NameListed:
        m_message->setText(QStringLiteral("书名已在列表中：") + name);
        return false;
    case AddBookResult::AddressListed:
        m_message->setText(QStringLiteral("网址已在列表中"));
        return false;
    case AddBookResult::NameUnfit:
        m_message->setText(QStringLiteral("书名不能含有“--”或换行，也不能以“-”结尾：请修改书名"));
        return false;
    case AddBookResult::AddressUnfit:
        m_message->setText(QStringLiteral("网址不能含有“--”或空白，小说列表无法保存这样的网址"));
        return false;
    case AddBookResult::ListNotText:
        m_message->setText(
            QStringLiteral("小说列表含有零字节或无法识别的字符，为免丢失内容未作修改：请先用编辑器检查它"));
        return false;
    case AddBookResult::NotWritten:
        break;
    }
    m_message->setText(QStringLiteral("无法写入小说列表"));
    return false;
}

} // namespace qw
