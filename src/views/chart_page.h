#pragma once

#include <QImage>
#include <QWidget>

#include "recording/recording.h"
#include "views/chart_model.h"
#include "views/dialog_layout.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

// The chart page beside the tabs: the recording's temperature curve and, for
// temperature-humidity loggers, its humidity curve, with zoom, scrolling, a value axis fitted
// to the whole recording or to the part in view, and a cursor whose readings are read out
// above the chart. The chart is drawn into an image of its own and then copied to the page,
// so it never flickers; every paint and command prepares the curves anew from the recording,
// which a download may be filling meanwhile.
class CDataModelView : public QWidget {
  public:
    explicit CDataModelView(CRecording& recording, QWidget* parent = nullptr);

    // A new recording, a completed download or a new unit: both curves as the kind allows,
    // no zoom, first reading in view, and a new slider range.
    void Refresh();
    // Lays out the controls and the chart by the factor; left and top are the page's position
    // on screen.
    void Rescale(float scale, int left, int top);

    // A control by its id (1028 .. 1037); null for other ids.
    QWidget* Control(int id) const;
    const ChartModel& Model() const { return m_model; }
    // The chart as last drawn.
    const QImage& Surface() const { return m_surface; }
    float Scale() const { return m_scale; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // Draws the chart into the surface and updates the read-outs.
    void Render();
    // Render, then have the page show the new surface.
    void Redraw();
    void UpdateReadout();
    void UpdateLabelColours();
    // Where the chart lies on the page.
    QRect ChartRect() const;
    // Scrolls by steps of the model's and moves the slider's thumb along.
    void ScrollChart(int steps);

    CRecording& m_recording;
    ChartModel m_model;
    QImage m_surface;
    float m_scale = 1.0f;
    UnitRatio m_units;     // how the page's dialog font lays it out against the classic one
    int m_wheelAngle = 0;  // wheel turned but not yet a whole notch

    QCheckBox* m_tempCheck = nullptr;     // 1028
    QCheckBox* m_humiCheck = nullptr;     // 1029
    QLineEdit* m_tempReadout = nullptr;   // 1030
    QLineEdit* m_humiReadout = nullptr;   // 1031
    QSlider* m_slider = nullptr;          // 1032
    QPushButton* m_zoomIn = nullptr;      // 1033
    QPushButton* m_zoomOut = nullptr;     // 1034
    QCheckBox* m_scalingCheck = nullptr;  // 1035
    QLabel* m_tempUnit = nullptr;         // 1036
    QLabel* m_humiUnit = nullptr;         // 1037
};
