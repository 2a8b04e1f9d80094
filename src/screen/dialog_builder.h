#pragma once
// Builds the settings dialog's controls from its template and converts the
// template's dialog units to pixels.

#include <QFont>
#include <QRect>
#include <QString>
#include <string_view>
#include <unordered_map>
#include <vector>

class QLabel;
class QWidget;
struct ControlTemplate;

// Pixels per four horizontal and per eight vertical dialog units.
struct DialogBaseUnits {
    double x = 6.0;
    double y = 12.0;
};

// The base units of the dialog font ("MS UI Gothic" 9 pt: about 6 x 12 px at
// 96 DPI), scaled to the screen's DPI. They are kept even where a fallback
// font is used, so the dialog keeps its proportions.
DialogBaseUnits BaseUnitsForDpi(double logicalDpi);

// Converts corners, not sizes, rounding to nearest: width = map(x + w) - map(x).
QRect MapDialogRect(const DialogBaseUnits& units, int x, int y, int w, int h);

// "MS UI Gothic" 9 pt where it exists, else a Japanese sans font of the same
// pixel size.
QFont DialogFont(double logicalDpi);

// A template caption or message text as a widget shows it ("\r\n", or a bare
// "\r", becomes a line break), and back.
QString CaptionForDisplay(std::string_view caption);
QString CaptionFromDisplay(const QString& shown);

struct DialogControls {
    std::unordered_map<int, QWidget*> byId;  // identified controls
    std::vector<QWidget*> inOrder;           // every control, in tab order
};

// Creates every control of the template as a child of surface, in tab
// order, placed, captioned and shown or hidden as the template says, and
// sizes the surface. Controls get no change notifications wired here. They
// are named for screen readers once one is there (at once if it already is).
DialogControls BuildDialogControls(QWidget& surface);

// Gives dialog the dialog font and a surface for its controls that fills
// it, and that FitDialogToScreen puts into a scroll area where the screen is
// smaller than the dialog, so that every control can still be reached.
QWidget& AddScrollingSurface(QWidget& dialog);

// Sizes dialog to show all of surface, or as much as the available area of
// its screen holds (the surface then scrolls), and keeps it on that area.
void FitDialogToScreen(QWidget& dialog, QWidget& surface);

// A line named for screen readers, such as the status line, speaks its text
// after its name; a line not named (yet) is left alone.
void SpeakLineText(QLabel& label);

// The template entry that built widget, or nullptr.
const ControlTemplate* TemplateOf(const QWidget* widget);
