#include "views/chart_page.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>

#include "recording/units.h"
#include "texts/texts.h"
#include "views/chart_drawing.h"
#include "views/dialog_layout.h"

namespace {

enum ControlId : int {
    kTempCheck = 1028,
    kHumiCheck = 1029,
    kTempReadout = 1030,
    kHumiReadout = 1031,
    kSlider = 1032,
    kZoomIn = 1033,
    kZoomOut = 1034,
    kScalingCheck = 1035,
    kTempUnit = 1036,
    kHumiUnit = 1037,
};

// Where the page's template puts its controls, in dialog units.
struct ControlPlace {
    int id;
    int x, y, width, height;
};
constexpr ControlPlace kPlaces[] = {
    {kTempCheck, 41, 10, 9, 10},     {kTempReadout, 53, 8, 122, 12},
    {kTempUnit, 179, 10, 24, 8},     {kHumiCheck, 215, 10, 9, 10},
    {kHumiReadout, 227, 8, 122, 12}, {kHumiUnit, 353, 10, 24, 8},
    {kSlider, 34, 185, 332, 11},     {kZoomIn, 106, 203, 20, 17},
    {kZoomOut, 183, 203, 20, 17},    {kScalingCheck, 252, 206, 121, 10},
};
constexpr int kPageWidth = 389;  // dialog units
constexpr int kPageHeight = 235;
constexpr int kSignSize = 16;  // pixels of the zoom buttons' signs at factor 1

// The zoom buttons show a plus and a minus sign of our own drawing.
QIcon SignIcon(bool plus) {
    QPixmap pixmap(kSignSize, kSignSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.fillRect(3, 7, 10, 2, Qt::black);
    if (plus) painter.fillRect(7, 3, 2, 10, Qt::black);
    return QIcon(pixmap);
}

void SetTextColour(QLabel* label, const QColor& colour) {
    if (!colour.isValid()) {
        label->setPalette(QPalette());  // back to the inherited colours
        return;
    }
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

void SetTextIfChanged(QLineEdit* edit, const QString& text) {
    if (edit->text() != text) edit->setText(text);
}

}  // namespace

CDataModelView::CDataModelView(CRecording& recording, QWidget* parent)
    : QWidget(parent), m_recording(recording) {
    const QFont font = DialogFont();
    setFont(font);
    const DialogBaseUnits units = BaseUnitsOf(font);
    resize(DialogUnitsToPixels(QRect(0, 0, kPageWidth, kPageHeight), units).size());
    m_units = UnitRatioOf(units);
    m_model.Rescale(m_units.x, m_units.y);

    m_tempCheck = new QCheckBox(this);
    m_humiCheck = new QCheckBox(this);
    m_tempReadout = new QLineEdit(this);
    m_humiReadout = new QLineEdit(this);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_zoomIn = new QPushButton(this);
    m_zoomOut = new QPushButton(this);
    m_scalingCheck = new QCheckBox(LoadText(41), this);
    m_tempUnit = new QLabel(g_tempUnit, this);
    m_humiUnit = new QLabel(this);

    for (const ControlPlace& place : kPlaces) {
        QWidget* control = Control(place.id);
        control->setObjectName(QString::number(place.id));
        control->setGeometry(
            DialogUnitsToPixels(QRect(place.x, place.y, place.width, place.height), units));
        control->setFont(font);
    }

    // The curve check boxes wait for the first recording.
    m_tempCheck->setChecked(true);
    m_tempCheck->setEnabled(false);
    m_humiCheck->setEnabled(false);
    for (QLineEdit* readout : {m_tempReadout, m_humiReadout}) {
        readout->setReadOnly(true);
        readout->setEnabled(false);
    }
    m_slider->setRange(0, 0);
    m_zoomIn->setIcon(SignIcon(true));
    m_zoomOut->setIcon(SignIcon(false));
    // Enter on a focused zoom button presses it, as in any dialog.
    m_zoomIn->setAutoDefault(true);
    m_zoomOut->setAutoDefault(true);
    UpdateLabelColours();

    // Check boxes act on the user's clicks only, not on Refresh setting their state.
    connect(m_tempCheck, &QCheckBox::clicked, this, [this](bool checked) {
        m_model.m_showTemp = checked;
        UpdateLabelColours();
        Redraw();
    });
    connect(m_humiCheck, &QCheckBox::clicked, this, [this](bool checked) {
        m_model.m_showHumi = checked;
        Redraw();
    });
    connect(m_scalingCheck, &QCheckBox::clicked, this, [this](bool checked) {
        m_model.m_scaling = checked;
        Redraw();
    });
    connect(m_zoomIn, &QPushButton::clicked, this, [this] {
        m_model.ZoomIn();
        Redraw();
    });
    connect(m_zoomOut, &QPushButton::clicked, this, [this] {
        m_model.ZoomOut();
        Redraw();
    });
    connect(m_slider, &QSlider::valueChanged, this, [this](int position) {
        if (m_model.ScrollTo(position)) Redraw();
    });

    const ChartGeometry& g = m_model.Geometry();
    m_surface = QImage(int(g.W), int(g.H), QImage::Format_RGB32);
    m_surface.fill(Qt::black);
}

QWidget* CDataModelView::Control(int id) const {
    switch (id) {
        case kTempCheck:
            return m_tempCheck;
        case kHumiCheck:
            return m_humiCheck;
        case kTempReadout:
            return m_tempReadout;
        case kHumiReadout:
            return m_humiReadout;
        case kSlider:
            return m_slider;
        case kZoomIn:
            return m_zoomIn;
        case kZoomOut:
            return m_zoomOut;
        case kScalingCheck:
            return m_scalingCheck;
        case kTempUnit:
            return m_tempUnit;
        case kHumiUnit:
            return m_humiUnit;
        default:
            return nullptr;
    }
}

void CDataModelView::Refresh() {
    m_model.Refresh(m_recording);
    m_tempUnit->setText(g_tempUnit);
    m_tempCheck->setEnabled(true);
    m_tempCheck->setChecked(true);
    const bool humidity = m_model.m_showHumi;
    m_humiUnit->setText(humidity ? g_unitRH : QString());
    m_humiCheck->setEnabled(humidity);
    m_humiCheck->setChecked(humidity);
    UpdateLabelColours();

    {
        // A new range is no scroll: the thumb stays where it is and the view starts at the
        // first reading.
        const QSignalBlocker blocker(m_slider);
        const int last = std::max(m_recording.m_shownCount - 1, 0);
        m_slider->setRange(0, last);
        m_slider->setPageStep(std::max(last / 5, 1));
    }
    Redraw();
}

void CDataModelView::Rescale(float scale, int left, int top) {
    m_scale = scale > 0.0f ? std::min(scale, 100.0f) : 1.0f;
    // The chart's lengths are pixels of the classic dialog font: they follow the page's own
    // dialog units, so that the plot reaches the slider and the frame as the controls do.
    m_model.Rescale(m_scale * m_units.x, m_scale * m_units.y);
    const QFont font = ScaledFont(DialogFont(), m_scale);
    // Each control is scaled about its centre as it lies on screen, then placed back relative
    // to the page's own scaled position, as every window of the program does.
    const QPoint screen(left, top);
    const QPoint offset(int(m_scale * float(left)), int(m_scale * float(top)));
    for (const ControlPlace& place : kPlaces) {
        QWidget* control = Control(place.id);
        control->setFont(font);
        control->setGeometry(
            ScaleAboutCentre(control->geometry().translated(screen), m_scale).translated(-offset));
    }
    const int sign = std::max(1, int(float(kSignSize) * m_scale));
    m_zoomIn->setIconSize(QSize(sign, sign));
    m_zoomOut->setIconSize(QSize(sign, sign));

    const ChartGeometry& g = m_model.Geometry();
    m_surface = QImage(int(g.W), int(g.H), QImage::Format_RGB32);
    m_surface.fill(Qt::black);
    update();
}

void CDataModelView::Render() {
    {
        QPainter painter(&m_surface);
        DrawChart(painter, m_model, m_recording);
    }
    UpdateReadout();
}

void CDataModelView::Redraw() {
    Render();
    update();
}

void CDataModelView::UpdateReadout() {
    const ChartReadout readout = ReadoutTexts(m_model, m_recording);
    SetTextIfChanged(m_tempReadout, readout.temperature);
    SetTextIfChanged(m_humiReadout, readout.humidity);
}

void CDataModelView::UpdateLabelColours() {
    const bool shown = m_model.m_showTemp;
    SetTextColour(m_tempUnit, shown ? QColor(230, 0, 0) : QColor());
    SetTextColour(m_humiUnit, shown ? QColor(245, 170, 20) : QColor());
}

void CDataModelView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    const QRect chart = ChartRect();
    // The recording may have grown since the last drawing (a download in progress); repaints
    // of the controls alone need no new chart.
    if (!event->rect().intersects(chart)) return;
    Render();
    QPainter painter(this);
    painter.drawImage(chart.topLeft(), m_surface);
}

QRect CDataModelView::ChartRect() const {
    return QRect(QPoint(0, int(m_model.Geometry().top)), m_surface.size());
}

void CDataModelView::ScrollChart(int steps) {
    if (!m_model.ScrollBy(steps)) return;
    {
        // The thumb follows; the view has moved already.
        const QSignalBlocker blocker(m_slider);
        m_slider->setValue(m_model.m_position);
    }
    Redraw();
}

// The wheel over the chart: Ctrl zooms as the + and - buttons do, otherwise it scrolls as the
// slider does, a tenth of the view per notch, down (or a swipe to the left) towards the later
// readings as in the record list. Fine-grained wheels add up to whole notches.
void CDataModelView::wheelEvent(QWheelEvent* event) {
    if (!ChartRect().contains(event->position().toPoint())) {
        QWidget::wheelEvent(event);
        return;
    }
    event->accept();
    const QPoint angle = event->angleDelta();
    m_wheelAngle += angle.y() != 0 ? angle.y() : angle.x();
    const int notches = m_wheelAngle / QWheelEvent::DefaultDeltasPerStep;
    m_wheelAngle -= notches * QWheelEvent::DefaultDeltasPerStep;
    if (notches == 0) return;
    if (event->modifiers() & Qt::ControlModifier) {
        for (int i = 0; i < std::abs(notches); ++i)
            notches > 0 ? m_model.ZoomIn() : m_model.ZoomOut();
        Redraw();
        return;
    }
    ScrollChart(-notches);
}

bool CDataModelView::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QWidget::event(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const int point = m_model.PointAt(help->pos());
    const QString text = PointTipText(m_model, m_recording, point);
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // The tip stays while the pointer stays about the point's column.
    const int x = m_model.PointX(point);
    const int half = std::max(1, int(m_model.m_readingPixels / 2.0));
    const QRect chart = ChartRect();
    QToolTip::showText(help->globalPos(), text, this,
                       QRect(x - half, chart.top(), 2 * half + 1, chart.height()));
    return true;
}

void CDataModelView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton &&
        m_model.ClickAt(event->position().toPoint(), m_recording))
        Redraw();
    QWidget::mousePressEvent(event);
}

// The controls hand the keys they do not use up to the page. Enter and Escape end here, so the
// main window never takes them as its own; Enter on a focused zoom button has already pressed
// it.
void CDataModelView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
