/*
 * Keeps one optional base style sheet for the whole program and builds the application's look from
 * it. SkinH_Attach fills it from the library file once the digest matches; SkinH_AttachRes then
 * joins a skin's own sheet to it and sets the result on the QApplication; SkinH_Detach empties
 * both. Attaching must therefore come first, and a failed step leaves the current look as it was.
 */
#include "app/SkinEngine.h"

#include "app/SkinLog.h"

#include "storage/LocalFileSystem.h"
#include "storage/NativePath.h"
#include "storage/ShellFolders.h"

#include <QApplication>
#include <QCryptographicHash>

#include <optional>
#include <string_view>

namespace qw {
namespace {

constexpr std::string_view kLibraryHeader = "QUILLWATCH-SKIN-LIBRARY 1\n";
constexpr std::string_view kDigestPrefix = "sha256 ";
constexpr std::string_view kSkinHeader = ".SHE1\n";

// The base style sheet of an attached library.
std::optional<QString>& AttachedBase()
{
    // Empty means unattached, which is different from an attached library whose sheet is empty.
    static std::optional<QString> base;
    return base;
}

// The library's body when the file is a library image whose digest matches.
std::optional<std::string_view> CheckedBody(std::string_view image)
{
    // The layout is the header line, a line of "sha256 " and the hex digest, then the body. With
    // 64 hex digits the second line break is at offset 71 after the header, and the body starts at
    // 72.
    if (!image.starts_with(kLibraryHeader))
        return std::nullopt;
    image.remove_prefix(kLibraryHeader.size());
    const std::size_t lineEnd = image.find('\n');
    if (!image.starts_with(kDigestPrefix) || lineEnd == std::string_view::npos)
        return std::nullopt;
    // The prefix holds no line break, so once it has matched, lineEnd lies past it and this length
    // cannot wrap below zero.
    const std::string_view digest = image.substr(kDigestPrefix.size(), lineEnd - kDigestPrefix.size());
    const std::string_view body = image.substr(lineEnd + 1);
    const QByteArray actual = QCryptographicHash::hash(QByteArrayView(body.data(), static_cast<qsizetype>(body.size())),
                                                       QCryptographicHash::Sha256)
                                  .toHex();
    // toHex writes lower-case digits and the comparison is exact, so a digest in capitals, or one
    // followed by a carriage return, fails. Only the body is hashed, not the two lines before it.
    if (actual != QByteArrayView(digest.data(), static_cast<qsizetype>(digest.size())))
        return std::nullopt;
    return body;
}

} // namespace

Text SkinLibraryPath()
{
    return JoinPath(SystemFolderPath(), "\\SkinH_EL.dll");
}

// Returns 1 when the file cannot be read and 2 when its check fails; in both cases a base attached
// earlier stays.
int SkinH_Attach()
{
    const std::string path = NativePath(SkinLibraryPath());
    const FileSystem::ReadResult file = LocalFiles().ReadFile(path);
    if (file.status != FileSystem::ReadResult::Status::Ok) {
        qCWarning(lcSkin) << "cannot read the skin library" << path.c_str() << "; the default look stays";
        return 1;
    }
    const std::optional<std::string_view> body = CheckedBody(file.bytes);
    if (!body) {
        qCWarning(lcSkin) << "the skin library" << path.c_str() << "fails its check; the default look stays";
        return 2;
    }
    // The body is only a view into file.bytes, so it is converted to a QString of its own before
    // the file's buffer goes away.
    AttachedBase() = QString::fromUtf8(body->data(), static_cast<qsizetype>(body->size()));
    return 0;
}

int SkinH_AttachRes(const unsigned char* data, int size, const char*, int, int, int)
{
    // The cast gives null without an application or with a plain QCoreApplication, neither of
    // which can carry a style sheet; that counts as 1, like a missing base.
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!AttachedBase() || !application || !data || size < 0)
        return 1;
    const std::string_view skin(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
    if (!skin.starts_with(kSkinHeader))
        return 2;
    const std::string_view sheet = skin.substr(kSkinHeader.size());
    // This replaces the whole application sheet, so skins do not pile up. The skin follows the
    // base because, between equally specific rules, Qt lets the later one win.
    application->setStyleSheet(*AttachedBase() + QLatin1Char('\n') +
                               QString::fromUtf8(sheet.data(), static_cast<qsizetype>(sheet.size())));
    return 0;
}

void SkinH_Detach()
{
    AttachedBase().reset();
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
        application->setStyleSheet(QString());
}

} // namespace qw
