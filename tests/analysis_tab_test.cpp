#include <gtest/gtest.h>

#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>

#include "app/main_window.h"
#include "platform/system_language.h"
#include "recording/units.h"
#include "test_support.h"
#include "texts/own_texts.h"
#include "views/analysis_page.h"
#include "views/summary_page.h"
#include "widget_app.h"

namespace {

QString MeanCell(CMolvaneVelquistDlg& w) {
    return w.AnalysisPage()->Table()->item(1, 1)->text();
}

TEST(AnalysisTab, BesideTheOtherPagesAndRefreshedWithThem) {
    App();
    for (const auto& [language, caption] :
         {std::pair{kLanguageEnglish, u"Analysis"}, {kLanguageChinese, u"分析"}}) {
        LanguageScope scope(language, /*fahrenheit=*/false);
        QTemporaryDir dir;
        auto source = NewRecording();
        FillKind1(*source);  // mean 1.95 degrees C
        const QString path = SaveRecording(*source, dir, QStringLiteral("trip.mvrd"));
        auto r = NewRecording();
        CMolvaneVelquistDlg w(*r, QString(), QSize(1920, 1080));
        auto* tabs = static_cast<QTabWidget*>(w.Control(IDC_PAGES));
        ASSERT_EQ(tabs->count(), 3);
        EXPECT_EQ(tabs->widget(2), w.AnalysisPage());
        EXPECT_EQ(tabs->tabText(2), QString::fromUtf16(caption));
        EXPECT_EQ(MeanCell(w), LoadOwnText(OwnText::kStatsNoReadings));

        w.OpenRecording(path, QStringLiteral("trip.mvrd"));
        EXPECT_EQ(MeanCell(w), QStringLiteral(u"1.95\u00B0C"));
        w.OnUnit(true);
        EXPECT_EQ(MeanCell(w), QStringLiteral(u"35.51\u00B0F"));
        tabs->setCurrentIndex(2);
        EXPECT_FALSE(w.AnalysisPage()->isHidden());
        EXPECT_TRUE(w.SummaryPage()->isHidden());
        // Its font follows the window's scale as the other pages' do.
        EXPECT_EQ(w.AnalysisPage()->Scale(), w.Scale());
    }
}

}  // namespace
