#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QTableView>
#include <QTreeWidget>
#include <memory>

#include "platform/system_language.h"
#include "recording/page_texts.h"
#include "recording/sample_recording.h"
#include "recording/units.h"
#include "test_support.h"
#include "texts/texts.h"
#include "views/data_page.h"
#include "views/dialog_layout.h"
#include "views/summary_page.h"

namespace {

// Widgets need the one application object; it lives for the whole run. The pages are tested
// headless however the binary is started, unless a platform was asked for explicitly.
class ApplicationEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "pages_tests";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

  private:
    std::unique_ptr<QApplication> m_app;
};
[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// Every static of the summary page, as the main window and the export look them up.
constexpr int kStaticIds[] = {1038, 1039, 1040, 1041, 1042, 1112, 1058, 1059, 1060,
                              1061, 1062, 1063, 1064, 1065, 1066, 1067, 1043, 1069,
                              1070, 1071, 1047, 1113, 1072, 1049, 1073, 1074, 1075,
                              1076, 1077, 1078, 1079, 1080, 1131, 1068};
constexpr int kHumidityIds[] = {1063, 1064, 1065, 1066, 1067, 1076, 1077, 1078, 1079, 1080};

QString Blanks(int n) {
    return QString(n, QLatin1Char(' '));
}

void Sample(CRecording& r, int kind, bool humidityAlarm = true, int count = 48) {
    SampleSpec spec;
    spec.kind = kind;
    spec.count = count;
    if (!humidityAlarm) spec.humiUpper = spec.humiLower = 50.0f;
    GenerateSampleRecording(r, spec);
}

void Refresh(CSummFormView& page) {
    page.UpdateHumidityRows();
    page.ShowValues();
}

TEST(SummaryPage, CaptionsInBothLanguages) {
    struct Case {
        quint16 language;
        QString serial, description, humiLower, item, state;
    };
    const Case cases[] = {
        {kLanguageEnglish, " Serial Number:", " Description:", " Humi Lower Limit:", "Item",
         "State"},
        {kLanguageChinese, QStringLiteral(u" ID序列号:"), QStringLiteral(u" 描述:"),
         QStringLiteral(u" 湿度报警下限:"), QStringLiteral(u"项目"), QStringLiteral(u"值")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        LanguageScope language(c.language);
        auto r = NewRecording();
        CSummFormView page(*r);
        page.SetCaptions();
        EXPECT_EQ(page.Control(1038)->text(), c.serial);
        EXPECT_EQ(page.Control(1112)->text(), c.description);
        EXPECT_EQ(page.Control(1067)->text(), c.humiLower);
        EXPECT_TRUE(page.Control(1113)->text().isEmpty());  // values stay empty
        EXPECT_TRUE(page.Control(1131)->text().isEmpty());  // frames have no caption

        const QTreeWidget* list = page.ItemList();
        EXPECT_TRUE(list->isHidden());
        ASSERT_EQ(list->columnCount(), 2);
        EXPECT_EQ(list->headerItem()->text(0), c.item);
        EXPECT_EQ(list->headerItem()->text(1), c.state);
        EXPECT_EQ(list->columnWidth(0), 150);
        EXPECT_EQ(list->columnWidth(1), 150);
    }
}

TEST(SummaryPage, RefreshFollowsKindAndPresentBits) {
    LanguageScope en(kLanguageEnglish);
    auto r = NewRecording();
    CSummFormView page(*r);
    page.SetCaptions();
    auto text = [&page](int id) { return page.Control(id)->text(); };
    auto humidityShown = [&page] {
        bool all = true, none = true;
        for (int id : kHumidityIds) (page.Control(id)->isHidden() ? all : none) = false;
        EXPECT_TRUE(all || none) << "humidity rows shown only in part";
        return all;
    };

    // A temperature-humidity recording with both alarms: everything shows.
    Sample(*r, kKindTempHumi);
    r->m_description = QStringLiteral("Store A");
    Refresh(page);
    EXPECT_TRUE(humidityShown());
    EXPECT_EQ(text(1043), r->m_id);
    EXPECT_EQ(text(1113), QStringLiteral("Store A"));
    EXPECT_EQ(text(1079), r->m_humiUpperText);
    EXPECT_FALSE(text(1079).trimmed().isEmpty());

    // Without the humidity alarm the humidity limits are blanked, the statistics stay; a
    // description whose bit is not set leaves the old one on the page.
    Sample(*r, kKindTempHumi, /*humidityAlarm=*/false);
    r->m_description = QStringLiteral("Store B");
    r->m_present &= ~kPresentDescription;
    Refresh(page);
    EXPECT_TRUE(humidityShown());
    EXPECT_EQ(text(1079), Blanks(23));
    EXPECT_EQ(text(1080), Blanks(22));
    EXPECT_EQ(text(1076), r->m_humiMaxText);
    EXPECT_FALSE(text(1076).trimmed().isEmpty());
    EXPECT_EQ(text(1113), QStringLiteral("Store A"));

    // A logger without limits: the temperature limits are blanked over the old values and the
    // humidity rows go, while their frame stays.
    Sample(*r, kKindTempShort);
    Refresh(page);
    EXPECT_FALSE(humidityShown());
    EXPECT_FALSE(page.Control(1068)->isHidden());
    EXPECT_EQ(text(1074), Blanks(22));
    EXPECT_EQ(text(1075), Blanks(26));
    EXPECT_EQ(text(1072), r->m_tempMaxText);
    EXPECT_EQ(text(1113), r->m_description);

    // A failed open resets the recording to kind 0: the page keeps what it showed.
    QStringList before;
    for (const SummaryRow& row : kSummaryRows) before << text(row.controlId);
    Sample(*r, kKindTempHumi);
    r->Reset();
    Refresh(page);
    EXPECT_FALSE(humidityShown());
    QStringList after;
    for (const SummaryRow& row : kSummaryRows) after << text(row.controlId);
    EXPECT_EQ(after, before);
}

TEST(SummaryPage, ItemListHoldsTenOrFifteenRows) {
    LanguageScope en(kLanguageEnglish);
    auto r = NewRecording();
    CSummFormView page(*r);
    const QTreeWidget* list = page.ItemList();
    struct Case {
        int kind, rows;
    };
    // Kind 1 after kind 4 also shows that a refill leaves nothing of the longer list behind.
    for (const Case c : {Case{kKindTempHumi, 15}, Case{kKindTemp, 10}}) {
        SCOPED_TRACE(c.kind);
        Sample(*r, c.kind);
        page.FillSummaryList();
        ASSERT_EQ(list->topLevelItemCount(), c.rows);
        const QTreeWidgetItem* first = list->topLevelItem(0);
        EXPECT_EQ(first->text(0), QStringLiteral(" Serial Number:"));
        EXPECT_EQ(first->text(1), r->m_id);
        const QTreeWidgetItem* last = list->topLevelItem(c.rows - 1);
        EXPECT_EQ(last->text(0), r->m_labels[c.rows - 1]);
        EXPECT_EQ(last->text(1), r->m_values[c.rows - 1]);
    }
}

TEST(SummaryPage, RescaleMovesEveryStaticAboutItsCentre) {
    struct Case {
        float scale;
        int left, top;
    };
    for (const Case c : {Case{1.37f, 0, 0}, Case{2.5f, 0, 0}, Case{1.5f, 37, 91}}) {
        SCOPED_TRACE(c.scale);
        auto r = NewRecording();
        CSummFormView page(*r);
        std::vector<QRect> unscaled;
        for (int id : kStaticIds) {
            ASSERT_NE(page.Control(id), nullptr) << id;
            unscaled.push_back(page.Control(id)->geometry());
        }
        page.Rescale(c.scale, c.left, c.top);
        const int pixels = ScaledFont(DialogFont(), c.scale).pixelSize();
        for (size_t i = 0; i < unscaled.size(); ++i) {
            const QLabel* control = page.Control(kStaticIds[i]);
            SCOPED_TRACE(kStaticIds[i]);
            const QRect expected = ScaleAboutCentre(unscaled[i], c.scale);
            const QRect actual = control->geometry();
            EXPECT_EQ(control->font().pixelSize(), pixels);
            if (c.left == 0 && c.top == 0) {
                EXPECT_EQ(actual, expected);
            } else {
                // Scaled where it lies on screen, then placed back relative to the scaled
                // page: the same place up to the truncations.
                EXPECT_EQ(actual.size(), expected.size());
                EXPECT_NEAR(actual.x(), expected.x(), 1);
                EXPECT_NEAR(actual.y(), expected.y(), 1);
            }
        }
    }
}

QStringList Headings(const QAbstractItemModel& model) {
    QStringList headings;
    for (int c = 0; c < model.columnCount(); ++c)
        headings << model.headerData(c, Qt::Horizontal).toString();
    return headings;
}

TEST(DataPage, ColumnsFollowTheKind) {
    LanguageScope en(kLanguageEnglish);
    auto r = NewRecording();
    CDataFormView page(*r);
    const QAbstractItemModel& model = *page.Model();
    EXPECT_EQ(model.columnCount(), 0);  // nothing before the first rebuild

    // Empty recordings still show their headings; a kind-1 recording after a kind-4 one loses
    // the humidity column.
    struct Case {
        int kind, count;
        QStringList headings;
    };
    const Case cases[] = {
        {kKindTempHumi, 0, {"Num", "RecordTime", "Temperature", "Humidity"}},
        {kKindTemp, 0, {"Num", "RecordTime", "Temperature"}},
        {kKindTempHumi, 48, {"Num", "RecordTime", "Temperature", "Humidity"}},
        {kKindTemp, 48, {"Num", "RecordTime", "Temperature"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << "/" << c.count);
        Sample(*r, c.kind, true, 48);
        r->m_shownCount = c.count;
        page.Rebuild();
        EXPECT_EQ(Headings(model), c.headings);
        EXPECT_EQ(page.List()->horizontalHeader()->count(), c.headings.size());
        EXPECT_EQ(model.rowCount(), c.count);
        EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
                  int(Qt::AlignCenter));
    }
}

TEST(DataPage, CellsAreTheListTexts) {
    LanguageScope en(kLanguageEnglish, /*fahrenheit=*/false);
    auto r = NewRecording();
    FillKind1(*r);  // limits 0.00 .. 5.00, alarm on
    r->m_series[0] = 5.0f;
    r->m_series[1] = 5.01f;
    r->m_series[2] = -1000.0f;
    r->m_series[3] = 2.5f;
    r->m_times[3] = 0;
    r->m_shownCount = 4;
    CDataFormView page(*r);
    page.Rebuild();
    const QAbstractItemModel& model = *page.Model();
    auto cell = [&model](int row, int column) {
        return model.data(model.index(row, column)).toString();
    };

    EXPECT_EQ(cell(0, 0), QStringLiteral("1"));
    EXPECT_EQ(cell(0, 2), QStringLiteral(u"5.00\u00B0C"));  // exactly at the limit
    EXPECT_EQ(cell(1, 2), QStringLiteral(u"5.01\u00B0C*"));
    EXPECT_EQ(cell(2, 2), QString());
    EXPECT_EQ(cell(3, 1), QString());

    // The unit changes what the cells say without a rebuild; the alarm still compares Celsius.
    g_tempUnit = g_unitF;
    EXPECT_EQ(cell(0, 2), QStringLiteral(u"41.00\u00B0F"));
    EXPECT_EQ(cell(1, 2), QStringLiteral(u"41.02\u00B0F*"));

    // What the export reads through the model is exactly what the list texts are.
    Sample(*r, kKindTempHumi);
    page.Rebuild();
    for (int row = 0; row < model.rowCount(); ++row)
        for (int column = 0; column < model.columnCount(); ++column)
            ASSERT_EQ(cell(row, column), ListCellText(*r, row, column)) << row << "," << column;
}

// Passes the page's model through unchanged and counts the cell texts the view asks for.
class CountingProxy : public QIdentityProxyModel {
  public:
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole) ++displayCalls;
        return QIdentityProxyModel::data(index, role);
    }
    mutable int displayCalls = 0;
};

TEST(DataPage, FullRecordingBuildsOnlyTheCellsShown) {
    LanguageScope en(kLanguageEnglish);
    auto r = NewRecording();
    Sample(*r, kKindTempHumi, true, kMaxReadings);
    CountingProxy proxy;
    CDataFormView page(*r);
    // Counted from before the rebuild, so that whatever the page itself asks for counts too.
    proxy.setSourceModel(page.Model());
    page.List()->setModel(&proxy);
    page.Rebuild();
    ASSERT_EQ(proxy.rowCount(), kMaxReadings);

    page.List()->resize(320, 240);
    page.grab();
    page.List()->scrollToBottom();
    page.grab();
    EXPECT_GT(proxy.displayCalls, 0);
    EXPECT_LT(proxy.displayCalls, 1000);
    const QModelIndex last = proxy.index(kMaxReadings - 1, 0);
    EXPECT_EQ(last.data().toString(), QString::number(kMaxReadings));
}

TEST(DataPage, RescaleScalesListFontAndColumns) {
    struct Case {
        float scale;
        int widths[4];
    };
    const Case cases[] = {{1.25f, {56, 137, 100, 93}}, {2.5f, {112, 275, 200, 187}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        auto r = NewRecording();
        Sample(*r, kKindTempHumi);
        CDataFormView page(*r);
        page.Rebuild();
        const QSize before = page.List()->size();
        page.Rescale(c.scale, 40, 80);
        const QTableView& list = *page.List();
        EXPECT_EQ(list.geometry(), QRect(0, 0, int(float(before.width()) * c.scale),
                                         int(float(before.height()) * c.scale)));
        EXPECT_EQ(list.font().pixelSize(), ScaledFont(DialogFont(), c.scale).pixelSize());
        ASSERT_EQ(page.Model()->columnCount(), 4);
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(list.columnWidth(column), c.widths[column]) << column;
    }
}

}  // namespace
