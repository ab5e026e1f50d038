// The record list page as the user meets it: alarm readings in red, Home and End.
// (The application object comes from the environment in pages_test.cpp.)
#include "views/data_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTableView>

#include "platform/system_language.h"
#include "recording/page_texts.h"
#include "recording/sample_recording.h"
#include "test_support.h"
#include "views/dialog_layout.h"

namespace {

bool IsRed(QRgb pixel) {
    return qRed(pixel) > 180 && qGreen(pixel) < 90 && qBlue(pixel) < 90;
}

// Whether any pixel of the cell's text is drawn in red.
bool CellHasRedText(QTableView& list, const QModelIndex& index) {
    const QImage image = list.viewport()->grab().toImage();
    const QRect cell = list.visualRect(index).adjusted(2, 2, -2, -2);
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            if (IsRed(image.pixel(x, y))) return true;
    return false;
}

TEST(DataPage, ReadingsOutsideALimitAreDrawnInRed) {
    LanguageScope en(kLanguageEnglish, /*fahrenheit=*/true);
    auto r = NewRecording();
    FillKind1(*r);  // temperature limits 0.00 .. 5.00, alarm on
    r->m_kind = 4;
    r->m_humiUpper = 80.0f;
    r->m_humiLower = 30.0f;
    r->m_humiAlarmOn = true;
    const float temps[] = {5.0f, 5.01f, -1000.0f, 2.0f};
    const float humis[] = {50.0f, 50.0f, 80.01f, -1000.0f};
    for (int i = 0; i < 4; ++i) {
        r->m_series[i] = temps[i];
        r->m_humis[i] = humis[i];
    }
    r->m_shownCount = 4;
    CDataFormView page(*r);
    page.Rebuild();
    page.List()->resize(400, 200);
    page.show();
    const QAbstractItemModel& model = *page.Model();

    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            SCOPED_TRACE(testing::Message() << row << "," << column);
            const QModelIndex index = model.index(row, column);
            const bool outside = ListCellOutOfLimit(*r, row, column);
            const QVariant colour = model.data(index, Qt::ForegroundRole);
            if (outside)
                EXPECT_EQ(colour.value<QColor>(), kOutOfLimitColor);
            else
                EXPECT_FALSE(colour.isValid());  // the list's own text colour
            EXPECT_EQ(CellHasRedText(*page.List(), index), outside);
        }
    }
    // Both kinds of alarm are among the rows above.
    EXPECT_TRUE(ListCellOutOfLimit(*r, 1, 2));
    EXPECT_TRUE(ListCellOutOfLimit(*r, 2, 3));
}

void Press(QWidget& widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&widget, &press);
}

TEST(DataPage, HomeAndEndGoToTheFirstAndLastReading) {
    LanguageScope en(kLanguageEnglish);
    auto r = NewRecording();
    SampleSpec spec;
    spec.kind = kKindTempHumi;
    spec.count = 500;
    GenerateSampleRecording(*r, spec);
    CDataFormView page(*r);
    page.Rebuild();
    page.List()->resize(400, 200);
    page.show();
    QTableView& list = *page.List();
    const int last = r->m_shownCount - 1;
    ASSERT_EQ(last, 499);
    auto visible = [&list](int row, int column) {
        return list.viewport()->rect().contains(
            list.visualRect(list.model()->index(row, column)).center());
    };

    // Before any row was chosen, End goes to the last reading, not to a cell of the first row.
    ASSERT_FALSE(list.currentIndex().isValid());
    Press(list, Qt::Key_End);
    EXPECT_EQ(list.currentIndex().row(), last);
    EXPECT_TRUE(list.selectionModel()->isRowSelected(last, QModelIndex()));
    EXPECT_TRUE(visible(last, 0));

    // From the middle of the list, in the temperature column: the column is kept.
    list.setCurrentIndex(list.model()->index(250, 2));
    Press(list, Qt::Key_Home);
    EXPECT_EQ(list.currentIndex(), list.model()->index(0, 2));
    EXPECT_TRUE(visible(0, 2));
    Press(list, Qt::Key_End);
    EXPECT_EQ(list.currentIndex(), list.model()->index(last, 2));
    EXPECT_TRUE(visible(last, 2));

    // Shift+Home selects every reading from the last back to the first.
    Press(list, Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(list.currentIndex().row(), 0);
    EXPECT_EQ(list.selectionModel()->selectedRows().size(), r->m_shownCount);
}

// Every column is as wide as its heading and its widest cells, and together they fit the page
// beside its scroll bar, in both languages and at the window's factors. The face "Sans Serif"
// stands for decides how wide the page is laid out: pages_tests_chinese_locale runs this again
// where it is the Chinese face, as on a Chinese desktop.
TEST(DataPage, ColumnsFitTheirTextsWithinThePage) {
    RecordProperty("face", QFontInfo(DialogFont()).family().toStdString());
    auto r = NewRecording();
    SampleSpec spec;
    spec.kind = kKindTempHumi;
    spec.count = kMaxReadings;
    GenerateSampleRecording(*r, spec);
    // The widest cells a logger's range gives come first, where the view measures its cells:
    // beyond the limits in force, so marked.
    r->m_series[0] = -40.0f;
    r->m_series[1] = 85.0f;
    r->m_humis[0] = 100.0f;
    ASSERT_TRUE(ListCellOutOfLimit(*r, 1, 2) && ListCellOutOfLimit(*r, 0, 3));
    for (const bool chinese : {false, true}) {
        LanguageScope language(chinese ? kLanguageChinese : kLanguageEnglish, !chinese);
        for (const float scale : {0.8f, 1.0f, 1.25f, 1.5f, 2.0f}) {
            SCOPED_TRACE(testing::Message() << (chinese ? "zh " : "en ") << scale);
            CDataFormView page(*r);
            page.Rescale(scale, 0, 0);
            page.show();
            QApplication::processEvents();
            const QTableView& list = *page.List();
            ASSERT_EQ(page.Model()->columnCount(), 4);
            for (int column = 0; column < 4; ++column) {
                // QTableView keeps its measure protected; the base class's is the same one.
                const int cells =
                    static_cast<const QAbstractItemView&>(list).sizeHintForColumn(column);
                EXPECT_GE(list.columnWidth(column), cells) << column;
                EXPECT_GE(list.columnWidth(column),
                          list.horizontalHeader()->sectionSizeHint(column))
                    << column;
            }
            EXPECT_EQ(list.horizontalScrollBar()->maximum(), 0);
        }
    }
}

}  // namespace
