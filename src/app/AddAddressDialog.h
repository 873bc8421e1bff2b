#pragma once
// "添加网址": the reader gives a book's address (typed, from the clipboard, or dropped on the
// window), "读取" reads the page off the window's thread as the watch would (request lines,
// rules, reading layers) and shows the book's name, its newest chapter and time and what
// read them; "添加" appends the book to the watch list's file, which the list follows.

#include "text/Text.h"
#include "watch/BookCheck.h"

#include <QDialog>

#include <atomic>
#include <optional>
#include <thread>

class QLabel;
class QLineEdit;
class QPushButton;

namespace qw {

class AddAddressDialog : public QDialog
{
    Q_OBJECT
public:
    /// `address` fills the address field; when it is empty, the clipboard's text does if it
    /// is an http or https address.
    explicit AddAddressDialog(QWidget* parent = nullptr, const QString& address = {});
    /// Stops a read under way and waits for it (the transfer ends within a poll).
    ~AddAddressDialog() override;

    /// Reads the page of the address in the field; the fields fill when it is read.
    void Read();
    /// Adds the book to the watch list; true when it was added (the dialog then closes).
    bool Add();
    /// A read is under way.
    bool Reading() const { return m_reader.joinable() && !m_result; }

    QLineEdit* AddressField() const { return m_address; }
    QLineEdit* NameField() const { return m_name; }
    /// What the dialog says: the chapter read, or why something failed.
    QString Message() const;

    /// An http or https address in `text` (trimmed), or an empty string.
    static QString HttpAddressIn(const QString& text);
    /// What read the page, in the reader's words ("由网页信息读取", "由书源读取", …).
    static QString LayerText(const ReadingLayer& layer);
    QPushButton* AddButton() const { return m_addButton; }

private:
    void ShowResult(const BookPageResult& result);

    QLineEdit* m_address = nullptr;
    QLineEdit* m_name = nullptr;
    QLabel* m_found = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_readButton = nullptr;
    QPushButton* m_addButton = nullptr;
    std::thread m_reader;
    std::atomic<bool> m_cancel{false};
    std::optional<BookPageResult> m_result; ///< of the last read, once it came
    QString m_readAddress;                  ///< the address it was for
    bool m_warned = false;                  ///< the reader was told the read failed
};

} // namespace qw
