#pragma once

#include <QFont>
#include <QWidget>
#include <vector>

#include "recording/recording.h"

class QLabel;
class QTreeWidget;

// The summary page: the header of the recording as caption/value pairs (identity, times,
// interval, count, description, temperature and, for temperature-humidity loggers, humidity
// statistics and limits), plus a hidden two-column list of the same pairs for the export.
// The page owns no data: it only shows what the recording's value texts say, and only when
// its owner asks it to.
class CSummFormView : public QWidget {
  public:
    explicit CSummFormView(CRecording& recording, QWidget* parent = nullptr);

    // The 16 captions in the current language.
    void SetCaptions();
    // Humidity captions and values are shown for temperature-humidity loggers only; the
    // humidity frame stays.
    void UpdateHumidityRows();
    // Refreshes the 16 value controls from the recording.
    void ShowValues();
    // Refills the hidden item list: rows 0..9, and 10..14 for temperature-humidity loggers.
    void FillSummaryList();
    // Lays out the 34 statics by the factor; left and top are the page's position on screen.
    void Rescale(float scale, int left, int top);

    // A static by its control id (captions, values, the two frames); null for other ids.
    QLabel* Control(int id) const;
    // The hidden item list (control 1081) the export reads.
    QTreeWidget* ItemList() const { return m_itemList; }

    float Scale() const { return m_scale; }

  private:
    CRecording& m_recording;
    std::vector<QLabel*> m_statics;  // in the order of the page's control table
    QTreeWidget* m_itemList = nullptr;
    QFont m_font;
    float m_scale = 1.0f;
};
