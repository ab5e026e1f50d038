#pragma once

#include <QFont>
#include <QWidget>
#include <functional>

#include "recording/analysis.h"
#include "recording/zone_choice.h"
#include "views/analysis_drawing.h"

class CZoneEditor;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;

// The Analysis page: the figures of `mvlog stats` as a table (temperature and, for
// temperature-humidity loggers, humidity side by side), a histogram of the temperature
// readings and the time below, in and above the range. The figures come from the same
// analysis and texts as the command line; the page only shows them. The activation energy of
// the mean kinetic temperature can be changed in a box below. The alarm zones chosen in the
// zone editor are judged in the same pass and shown a row each; Report... asks the window for
// the trip report of what the page shows.
class CAnalysisFormView : public QWidget {
  public:
    explicit CAnalysisFormView(const CRecording& recording, QWidget* parent = nullptr);

    // Analyses the recording anew and shows it in the current language and unit.
    void Refresh();
    // Fonts by the window's factor; the page's own layout places everything in its area.
    void Rescale(float scale, int left, int top);

    // Changes the energy (kJ/mol, kept within 40..150) and refreshes, as the box does.
    void SetActivationEnergy(double kj);
    double ActivationEnergy() const { return m_activationEnergy; }
    // Judges with the zones of the choice from now on and refreshes (the window's remembered
    // choice at start-up).
    void SetZoneChoice(const ZoneChoice& choice);
    const ZoneChoice& Zones() const;
    // Report... is on only while the window offers Print.
    void SetReportEnabled(bool enabled);

    // Called with the choice the user applied in the zone editor.
    std::function<void(const ZoneChoice&)> m_zoneChoiceApplied;
    // Called by Report..., with whether the readings' pages are wanted.
    std::function<void(bool readings)> m_report;

    QTableWidget* Table() const { return m_table; }
    QDoubleSpinBox* EnergyBox() const { return m_energy; }
    CZoneEditor* ZoneEditor() const { return m_zoneEditor; }
    QTableWidget* ZoneTable() const { return m_zoneTable; }
    QTabWidget* LowerTabs() const { return m_lower; }
    QPushButton* ReportButton() const { return m_reportButton; }
    QCheckBox* ReportReadings() const { return m_reportReadings; }
    const RecordingAnalysis& Analysis() const { return m_analysis; }
    const HistogramPicture& Histogram() const { return m_histogram; }
    const RangeBarPicture& RangeBar() const { return m_rangeBar; }
    float Scale() const { return m_scale; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void FillTable();
    void FillZoneTable();
    void FitZoneColumns();
    void FitTable();

    const CRecording& m_recording;
    RecordingAnalysis m_analysis;
    HistogramPicture m_histogram;
    RangeBarPicture m_rangeBar;
    double m_activationEnergy = kDefaultActivationEnergyKj;
    QTableWidget* m_table = nullptr;
    QWidget* m_histogramView = nullptr;
    QWidget* m_rangeBarView = nullptr;
    QLabel* m_energyCaption = nullptr;
    QDoubleSpinBox* m_energy = nullptr;
    QTabWidget* m_lower = nullptr;  // the pictures, and the zones
    CZoneEditor* m_zoneEditor = nullptr;
    QTableWidget* m_zoneTable = nullptr;
    QCheckBox* m_reportReadings = nullptr;
    QPushButton* m_reportButton = nullptr;
    QFont m_font;
    float m_scale = 1.0f;
};
