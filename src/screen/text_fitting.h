#pragma once
// Makes the dialog's texts readable in full: captions beside their boxes and
// values inside their controls. The fallback font sets kana full-width where
// the dialog font sets them narrower, and it is taller, so the template's
// places are often too small for it.

#include <QFont>
#include <QString>
#include <functional>
#include <vector>

class QComboBox;
class QLineEdit;
class QWidget;
struct ControlTemplate;

// How a control's text is fitted: the control first grows into the free room
// beside it (up to freeRightEdge), then the face is set condensed down to
// three quarters of its width, then the size shrinks down to floorPixels;
// what still does not fit makes the control grow regardless.
struct TextFit {
    QFont font;
    int width = 0;  // the control's new width
};

// widest: the pixels the texts need in a font; roomAt: the pixels the
// control has for them at a width (never less for a larger width).
TextFit FitTexts(const QFont& font, int width, const std::function<int()>& freeWidth, int floorPixels,
                 const std::function<int(const QFont&)>& widest, const std::function<int(int)>& roomAt);

// The pixels a closed drop-down list has for its current entry.
int DropDownTextRoom(const QComboBox& list);
// The pixels a line edit has for its text before it scrolls.
int LineEditTextRoom(const QLineEdit& edit);

// The texts a value control must show whole: every entry of a list as the
// dialog starts (a superset of what any refill gives it), the longest value
// an edit takes or shows; empty for other controls.
std::vector<QString> ValueTextsOf(const ControlTemplate& tmpl);

// Fits the caption (a check box, button, label or group box) or the values
// (a list, edit or address) of widget, built from tmpl.
class ControlTextFitter {
public:
    explicit ControlTextFitter(int floorPixels) : m_floorPixels(floorPixels) {}

    void Fit(QWidget& widget, const ControlTemplate& tmpl, const std::function<int()>& freeRightEdge);

private:
    void FitCaption(QWidget& widget, const ControlTemplate& tmpl, const QString& caption,
                    const std::function<int()>& freeRightEdge);
    void FitValues(QWidget& widget, const std::vector<QString>& texts, const std::function<int()>& freeRightEdge);
    void FitWrapped(class QLabel& label, const std::function<int()>& freeRightEdge);
    int Chrome(QWidget& widget, const ControlTemplate& tmpl);

    int m_floorPixels;
    int m_checkBoxChrome = -1;
};

// Whether a control of this template has anything to fit.
bool HasTextToFit(const ControlTemplate& tmpl);
