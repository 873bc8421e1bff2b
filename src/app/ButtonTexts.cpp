/*
 * Supplies Chinese captions for Qt's standard buttons through a translator that looks each English
 * caption up in a small fixed table. Qt calls translate() for the texts it needs; requests for
 * another context or an unlisted caption get no answer here, so they fall through to whatever else
 * is installed.
 */
#include "app/ButtonTexts.h"

#include <QCoreApplication>
#include <QTranslator>

#include <string_view>

namespace qw {
namespace {

class ChineseButtonTexts : public QTranslator
{
public:
    using QTranslator::QTranslator;

    // No translation file is loaded, so the base class would report itself empty, and
    // installTranslator() would then return false and send no language change event.
    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override
    {
        (void)disambiguation;
        (void)n;
        // Qt asks its platform theme for a standard button's text under this context.
        if (!context || !sourceText || std::string_view(context) != "QPlatformTheme")
            return {};
        struct Text
        {
            std::string_view english;
            const char16_t* chinese;
        };
        // The English side must match Qt's source text exactly, mnemonic included: "&Yes" is
        // found, "Yes" is not.
        static constexpr Text kTexts[] = {
            {"OK", u"确定"},
            {"Cancel", u"取消"},
            {"&Yes", u"是(&Y)"},
            {"&No", u"否(&N)"},
            {"Yes to &All", u"全是(&A)"},
            {"N&o to All", u"全否(&O)"},
            {"Close", u"关闭"},
            {"Save", u"保存"},
            {"Save All", u"全部保存"},
            {"Open", u"打开"},
            {"Apply", u"应用"},
            {"Reset", u"重置"},
            {"Abort", u"中止"},
            {"Retry", u"重试"},
            {"Ignore", u"忽略"},
            {"Discard", u"放弃"},
            {"Don't Save", u"不保存"},
            {"Close without Saving", u"关闭且不保存"},
            {"Help", u"帮助"},
            {"Restore Defaults", u"恢复默认值"},
        };
        for (const Text& text : kTexts)
            if (text.english == sourceText)
                return QString::fromUtf16(text.chinese);
        // A null string makes Qt ask the next translator, and finally use the English source text.
        return {};
    }
};

} // namespace

void InstallChineseButtonTexts(QCoreApplication& application)
{
    // Owned by the application, so it lives as long as any box can be shown.
    application.installTranslator(new ChineseButtonTexts(&application));
}

} // namespace qw
