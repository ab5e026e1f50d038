#pragma once

#include <QDialog>
#include <QImage>
#include <QRect>
#include <QString>
#include <functional>

#include "print/print_content.h"
#include "print/print_pages.h"

class CRecording;
class QPrinter;

// Control ids of the print preview dialog.
enum PrintDlgControl : int {
    kPrnExit = 1,
    kPrnPreview = 1093,
    kPrnPages = 1094,
    kPrnPagesUpDown = 1095,
    kPrnCurve = 1096,
    kPrnText = 1097,
    kPrnStartTime = 1098,
    kPrnEndTime = 1099,
    kPrnPrint = 1100,
    kPrnFirst = 1101,
    kPrnPrevious = 1102,
    kPrnNext = 1103,
    kPrnLast = 1104,
    kPrnSettingsGroup = 1105,
    kPrnScrollBar = 1106,
    kPrnPageLabel = 1107,
    kPrnArea = 1108,
    kPrnPagesLabel = 1109,
    kPrnStartLabel = 1110,
    kPrnEndLabel = 1111,
    kPrnKindGroup = 1132,
};

// The rules of the dialog that need no widgets.

// The pages edit read when Preview is pressed: its leading digits (anything else counts as 0),
// kept within 1 to 99. `shown` is what the edit shows afterwards.
struct PagesEditValue {
    int pages = 1;
    QString shown;
};
PagesEditValue ReadPagesEdit(const QString& text);

// A change of the pages edit enables Preview when it holds a character and curve pages are shown.
inline bool PagesEditEnablesPreview(const QString& text, bool curvePages) {
    return !text.isEmpty() && curvePages;
}

// Which of first, previous, next and last are enabled for the page shown.
struct NavigationState {
    bool first = false, previous = false, next = false, last = false;
};
NavigationState Navigation(int currentPage, int totalPages);

// The page a page button leads to.
int PageAfterButton(int button, int currentPage, int totalPages);

// One wheel notch over a text page: the new scroll position and over-scroll count, and what to
// do with them. The fourth notch beyond an end turns the page.
enum class WheelAction { Scroll, Nothing, NextPage, PreviousPage };
struct WheelStep {
    int position = 0;
    int overscroll = 0;
    WheelAction action = WheelAction::Scroll;
};
WheelStep WheelNotch(int position, int maxPosition, int overscroll, int delta);

// Millimetres of a length in device pixels at the given resolution.
inline double PixelsToMm(int pixels, int dpi) {
    return double(pixels) * 25.4 / double(dpi);
}

// The scale that fits the nominal page of the kind into a printable area in millimetres.
float PrintScale(PageKind kind, double widthMm, double heightMm);

// The print preview (dialog 142, "Print Preview"): one page of the recording at a time, curve
// or text pages, for a chosen time range; prints every page of the kind shown.
class CMvrdPrintDlg : public QDialog {
  public:
    explicit CMvrdPrintDlg(const CRecording& recording, QWidget* parent = nullptr);
    ~CMvrdPrintDlg() override;

    // Set before the dialog runs: the main window's scale factor.
    void SetScale(float scale) { m_scale = scale; }
    float Scale() const { return m_scale; }

    // The opening sequence; exec() runs it, tests may too.
    void Initialise();
    int exec() override;

    QWidget* Control(int id) const;

    // Handlers.
    void OnPreview();
    void OnCurve();
    void OnText();
    void OnPageButton(int button);
    void OnStartChanged();
    void OnEndChanged();
    void OnPagesEditChanged();
    void OnScroll(int position);
    void OnWheelNotch(int delta);
    void PrintAll();

    // State, for whoever drives the dialog.
    PageKind Kind() const { return m_mode == 1 ? PageKind::Curve : PageKind::Text; }
    int CurrentPage() const { return m_currentPage; }
    int TotalPages() const { return m_totalPages; }
    bool PreviewValid() const { return m_previewValid; }
    bool StartInvalid() const { return m_startInvalid; }
    bool EndInvalid() const { return m_endInvalid; }
    int SourceY() const { return m_srcY; }
    int Overscroll() const { return m_overscroll; }
    const QImage& PageImage() const { return m_page; }
    const PrintContent& Content() const { return m_content; }
    // The largest scroll position of a text page in the preview.
    int MaxScroll() const;

    // Seams: the message of a wrong time range, and the print dialog (true: print to `printer`).
    std::function<void(const QString&)> m_tell;
    std::function<bool(QPrinter&)> m_choosePrinter;
    // Before pages go to a file: `go` is called, at once or later, with true to write it or
    // false to leave it unwritten (whoever says no tells why). Without it they go at once.
    std::function<void(const QString& file, std::function<void(bool)> go)> m_beforeFile;
    // After pages went out: to the file when printed to one (a PDF), else to the printer named.
    struct Printed {
        QString file;
        QString printer;
        int pages = 0;
    };
    std::function<void(const Printed&)> m_printed;

    // Draws the shown part of the page into the drawing area.
    void PaintArea(QPainter& painter, const QRect& client);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void CreateControls();
    void LayoutForScale();
    void PlaceUpDownArrows();
    void RenderPreview(int page);
    void ShowRenderedPage();
    void UpdateNavigation();
    void FocusAfterTurn();
    void SetPageLabel(int blanks);
    void SetPagesEdit(const QString& text);
    void PaintTimeLabels();
    void Enable(int id, bool enabled);
    time64 PickerTime(int id) const;
    void SetPickerTime(int id, time64 t);
    void Tell(const QString& message);
    void PrintPages(QPrinter& printer, PageKind kind);
    void EnablePrinting(bool enabled);

    const CRecording& m_recording;
    PrintContent m_content;
    float m_scale = 1.0f;
    bool m_initialised = false;
    int m_mode = 1;
    int m_currentPage = 1;
    int m_totalPages = 1;
    int m_savedCurvePages = 1;
    bool m_hasData = false;
    bool m_previewValid = false;
    bool m_startInvalid = false;
    bool m_endInvalid = false;
    QImage m_page;
    QRect m_dest;
    int m_srcY = 0;
    int m_overscroll = 0;
    int m_wheelRest = 0;  // a part of a notch from a fine-grained wheel
};
