/*
 * Maps a text number to a pair of fixed UTF-16 strings, one English and one Chinese, and returns
 * the one that the global or the given language word selects. The table kTexts is turned at
 * compile time into a direct array indexed by number. Each lookup is then one range check and one
 * pointer read. Numbers absent from the table and numbers past kLastTextNumber give an empty
 * QString rather than failing.
 */
#include "texts/texts.h"

#include <array>

#include "platform/system_language.h"

// Read by the one-argument LoadText at every call; until something assigns it, every text comes
// out in English.
quint16 g_language = kLanguageEnglish;

namespace {

// One row of kTexts: number is its slot in the index, and both strings are null-terminated
// literals with static storage, so pointers to them stay valid for the whole run.
struct TextEntry {
    unsigned number;
    const char16_t* english;
    const char16_t* chinese;
};

// Numbers missing from this list have no text in either language.
constexpr TextEntry kTexts[] = {
    {0, u" Ready...", u" 就绪..."},
    {1, u"Summary", u"概述"},
    {2, u"Data", u"数据"},
    {3, u" Instrument has connected.", u" 记录仪已接入."},
    {4, u" Instrument is disconnecting.", u" 记录仪已断开."},
    {5, u" Serial Number:", u" ID序列号:"},
    {6, u" Start Time:", u" 启动时间:"},
    {7, u" Stop Time:", u" 停止时间:"},
    {8, u" Sampling Interval:", u" 记录间隔:"},
    {9, u" Quantity of Data:", u" 数据量:"},
    {10, u" Temp Max.:", u" 温度最大值:"},
    {11, u" Temp Min.:", u" 温度最小值:"},
    {12, u" Temp Avg.:", u" 温度平均值:"},
    {13, u" Temp Upper Limit:", u" 温度报警上限:"},
    {14, u" Temp Lower Limit:", u" 温度报警下限:"},
    {15, u" Humi Max.:", u" 湿度最大值:"},
    {16, u" Humi Min.:", u" 湿度最小值:"},
    {17, u" Humi Avg.:", u" 湿度平均值:"},
    {18, u" Humi Upper Limit:", u" 湿度报警上限:"},
    {19, u" Humi Lower Limit:", u" 湿度报警下限:"},
    {20, u" Description:", u" 描述:"},
    {25, u" Connecting instrument...", u" 正在连接..."},
    {26, u" Downloading data...", u" 正在下载数据..."},
    {27, u" Instrument Malfunctioning...", u" 记录仪不正常..."},
    {28, u" Data download is complete.", u" 数据下载完成."},
    {29, u"Data", u"数据"},
    {30, u"Num", u"序号"},
    {31, u"RecordTime", u"时间"},
    {32, u"Temperature", u"温度"},
    {33, u"Humidity", u"湿度"},
    {34, u"Summary", u"概述"},
    {35, u"Item", u"项目"},
    {36, u"State", u"值"},
    {37, u" This file has saved: ", u" 已保存文件: "},
    {38, u" Failure to save this file : ", u" 保存文件失败: "},
    {39, u" This file has opened: ", u" 已打开文件: "},
    {40, u" Failure to open this file : ", u" 打开文件失败: "},
    {41, u"Scaling data coordinate", u"缩放数据座标"},
    {42, u"Preview Setting:", u"预览设置:"},
    {43, u"Preview", u"预览"},
    {44, u"Print Pages:", u"打印页数:"},
    {45, u"Curver", u"曲线"},
    {46, u"Text", u"文本"},
    {47, u"Start Time:", u"开始时间:"},
    {48, u"End Time:", u"结束时间:"},
    {49, u"Print", u"打印"},
    {50, u"Exit", u"退出"},
    {51, u"Description", u"描述"},
    {52, u" ID", u"ID序列号"},
    {53, u"Start Time", u"启动时间"},
    {54, u"Stop Time", u"停止时间"},
    {55, u"Interval", u"记录间隔"},
    {56, u"Quantity", u"数据量"},
    {57, u"Temp Average", u"温度平均值"},
    {58, u"Temp Alarm", u"温度报警"},
    {59, u"Humi Average", u"湿度平均值"},
    {60, u"Humi Alarm", u"湿度报警"},
    {61, u"Description", u"描述"},
    {62, u"Temp Record", u"温度记录"},
    {63, u"Temp Record", u"温度记录"},
    {64, u"Temp Record", u"温度记录"},
    {65, u"Temp&Humi Record", u"温湿度记录"},
    {66, u"Status:", u"状态:"},
    {67, u"Start Time:", u"启动时间:"},
    {68, u"Sample Interval:", u"记录间隔:"},
    {69, u"Temp Alarm:", u"温度报警:"},
    {70, u"Temperature", u"温度"},
    {71, u"Humi Alarm:", u"湿度报警:"},
    {72, u"Humidity", u"湿度"},
    {73, u"Start", u"启动"},
    {74, u"Stop", u"停止"},
    {75, u"Exit", u"退出"},
    {76, u"Instrument has been unactivated", u"记录仪未启动"},
    {77, u"Instrument has been activate", u"记录仪已启动"},
    {78, u"Activate will be delay", u"记录仪将延时启动"},
    {79, u"Description Setting:", u"描述设置:"},
    {80, u"Sure to start?", u"确定启动？"},
    {81, u"Sure to stop?", u"确定停止？"},
    {100, u"Time set wrong!", u"时间设置错误!"},
    {101, u"Alarm set wrong!", u"报警设置错误!"},
    {102, u"Describe not written!", u"描述未写入!"},
    {130, u"Sure to exit?", u"确定退出?"},
    {131, u"Time calibration has been completed", u"时间已校准"},
    {132, u"Fail to calibrate time", u"时间校准失敗"},
    {141, u"Fail to download data", u"下载失敗"},
    {142, u"Linking...", u"正在连接..."},
    {143, u"Power is not enough,\n please charge!", u"电量不足,\n请充电！"},
    {150, u"Starting...", u"正在启动..."},
    {151, u"Shutting...", u"正在停止..."},
};

// One slot for each number from 0 to kLastTextNumber; the braces start every slot as null, so gaps
// such as 21 to 24 or 82 to 99 stay null. A repeated number keeps its last entry, and an entry
// above kLastTextNumber cannot be indexed in a constant expression, which stops the build.
struct TextIndex {
    std::array<const TextEntry*, kLastTextNumber + 1> byNumber{};
    constexpr TextIndex() {
        for (const TextEntry& e : kTexts) byNumber[e.number] = &e;
    }
};

// A constant built during compilation, so lookups work even from other files' static initialisers,
// before main runs.
constexpr TextIndex kIndex;

}  // namespace

// The range check must come before indexing, since the array holds kLastTextNumber + 1 slots. Only
// kLanguageChinese picks the Chinese string; any other word falls back to English. LoadText(21)
// meets a null slot and LoadText(200) fails the check; both return an empty string.
QString LoadText(unsigned number, quint16 language) {
    if (number > kLastTextNumber) return QString();
    const TextEntry* entry = kIndex.byNumber[number];
    if (!entry) return QString();
    return QString::fromUtf16(language == kLanguageChinese ? entry->chinese : entry->english);
}

// The language is read at the call, so text fetched earlier stays in its old language until the
// caller loads it again.
QString LoadText(unsigned number) {
    return LoadText(number, g_language);
}
