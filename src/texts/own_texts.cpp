#include "texts/own_texts.h"

#include "platform/system_language.h"
#include "texts/texts.h"

namespace {

struct OwnEntry {
    OwnText id;
    const char16_t* english;
    const char16_t* chinese;
};

// Status texts begin with one blank, as the numbered ones do.
constexpr OwnEntry kOwnTexts[] = {
    {OwnText::kFileBusyDuringDownload, u" Please wait: a download is under way.",
     u" 请稍候：正在下载数据。"},
    {OwnText::kDownloadIncomplete,
     u" Download incomplete: %1 of %2 readings received before the instrument went.",
     u" 数据下载未完成：仪器断开前已收到 %1 / %2 条数据。"},
    {OwnText::kUsbAccessDenied,
     u" Instrument at %1 found, but this user may not open it: install the udev rule "
     u"70-molvane-loggers.rules and plug it in again.",
     u" 发现仪器（%1），但当前用户无权打开：请安装 udev 规则 70-molvane-loggers.rules "
     u"后重新插入仪器。"},
    {OwnText::kSerialAccessDenied,
     u" Port %1 of the instrument cannot be opened: permission denied. Add this user to the "
     u"dialout group and log in again.",
     u" 无法打开仪器端口 %1：权限不足。请将当前用户加入 dialout 组后重新登录。"},
};

}  // namespace

QString LoadOwnText(OwnText text, quint16 language) {
    for (const OwnEntry& e : kOwnTexts)
        if (e.id == text)
            return QString::fromUtf16(language == kLanguageChinese ? e.chinese : e.english);
    return QString();
}

QString LoadOwnText(OwnText text) {
    return LoadOwnText(text, g_language);
}
