#pragma once

#include <QFont>
#include <QWidget>

#include "recording/analysis.h"
#include "views/analysis_drawing.h"

class QDoubleSpinBox;
class QLabel;
class QTableWidget;

// The Analysis page: the figures of `mvlog stats` as a table (temperature and, for
// temperature-humidity loggers, humidity side by side), a histogram of the temperature
// readings and the time below, in and above the range. The figures come from the same
// analysis and texts as the command line; the page only shows them. The activation energy of
// the mean kinetic temperature can be changed in a box below.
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

    QTableWidget* Table() const { return m_table; }
    QDoubleSpinBox* EnergyBox() const { return m_energy; }
    const RecordingAnalysis& Analysis() const { return m_analysis; }
    const HistogramPicture& Histogram() const { return m_histogram; }
    const RangeBarPicture& RangeBar() const { return m_rangeBar; }
    float Scale() const { return m_scale; }

  private:
    void FillTable();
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
    QFont m_font;
    float m_scale = 1.0f;
};
