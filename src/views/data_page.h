#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QWidget>

#include "recording/recording.h"

class QTableView;

// The colour of a reading outside an alarm limit in force, beside its '*'.
inline const QColor kOutOfLimitColor(255, 0, 0);

// The readings of the recording as a virtual table: it knows only how many rows and columns
// there are (as of the last Rebuild) and makes a cell's text when the view asks for it, so a
// recording of 60000 readings costs no more to show than one of ten.
class CRecordListModel : public QAbstractTableModel {
  public:
    explicit CRecordListModel(const CRecording& recording, QObject* parent = nullptr);

    // Takes the column count for the recording's kind and its shown count as the row count.
    void Rebuild();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

  private:
    const CRecording& m_recording;
    int m_rows = 0;
    int m_columns = 0;  // none before the first Rebuild
};

// The record list page: one list (control 1081) covering the page, one row per reading. Home
// and End go to the first and the last reading, as in a report list.
class CDataFormView : public QWidget {
  public:
    explicit CDataFormView(CRecording& recording, QWidget* parent = nullptr);

    // Columns for the current kind (humidity only for temperature-humidity loggers), sized to
    // their contents within the list, and the shown count as the number of rows.
    void Rebuild();
    // Scales the list's font and size by the factor (the list stays at the page's top-left)
    // and rebuilds so that the column widths follow.
    void Rescale(float scale, int left, int top);

    QTableView* List() const { return m_list; }
    QAbstractItemModel* Model() const { return m_model; }
    float Scale() const { return m_scale; }

  private:
    // Each column at least as wide as its heading and its widest cells. Where there is room,
    // the page's own widths (by the factor) stay; where they would not fit beside each other,
    // what they have beyond their contents is given up in proportion, so that the list needs no
    // horizontal scrolling, whatever face and factor lay the page out.
    void FitColumns();
    // The width the columns have without a horizontal scroll bar: the list's, less its frame
    // and, while the rows do not all fit, the vertical scroll bar.
    int RoomForColumns() const;

    const CRecording& m_recording;
    CRecordListModel* m_model = nullptr;
    QTableView* m_list = nullptr;
    QFont m_font;
    float m_scale = 1.0f;
};
