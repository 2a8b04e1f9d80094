/*
 * Shows one unit's state as a tile. The constructor builds the widgets once, without texts; Show
 * then sets them anew from the state it is given, hides the lines that have nothing to say and
 * recolours the frame, so nothing of an earlier state stays behind. LookOf reduces the state to a
 * look, from which both the symbol and the colours are taken, so the two agree. A press on the
 * reprint button leaves as a signal with the port last shown.
 */
#include "station/unit_tile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "form/unit_types.h"
#include "protocol/commands.h"
#include "station/qt_text.h"
#include "station/station_texts.h"

namespace {

QLabel* NewLabel(int pixels, bool bold, QWidget* parent)
{
    auto* label = new QLabel(parent);
    QFont font = StationFont(pixels);
    font.setBold(bold);
    label->setFont(font);
    // Left to itself, QLabel guesses whether a text is rich text, and a value from a unit that
    // looks like markup would be rendered instead of shown.
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

TileLook LookOf(TileState state)
{
    // Without a default, a compiler that warns about switches names a state added later and not
    // handled here.
    switch (state) {
    case TileState::Ok:
        return TileLook::Ok;
    case TileState::Failed:
        return TileLook::Failed;
    case TileState::Refused:
        return TileLook::Refused;
    case TileState::Claimed:
    case TileState::Reading:
    case TileState::Writing:
    case TileState::Verifying:
        return TileLook::Working;
    case TileState::Waiting:
        break;
    }
    return TileLook::Idle;
}

QString TileStateText(const UnitTileState& tile)
{
    QString words;
    switch (tile.state) {
    case TileState::Waiting:
        words = QString::fromUtf8(kStateWaitingText);
        break;
    case TileState::Claimed:
        words = QString::fromUtf8(kStateClaimedText);
        break;
    case TileState::Reading:
        words = QString::fromUtf8(kStateReadingText);
        break;
    case TileState::Writing:
        // Each arg fills the lowest numbered place left, so kStateWritingText needs two of them,
        // the pieces done first and the total second.
        words = QString::fromUtf8(kStateWritingText).arg(tile.pieces).arg(kBlockPieces);
        break;
    case TileState::Verifying:
        words = QString::fromUtf8(kStateVerifyingText);
        break;
    case TileState::Ok:
        words = QString::fromUtf8(kStateOkText);
        break;
    case TileState::Failed:
        words = QString::fromUtf8(kStateFailedText);
        break;
    case TileState::Refused:
        words = QString::fromUtf8(kStateRefusedText);
        break;
    }
    return SymbolOf(LookOf(tile.state)) + QStringLiteral(" ") + words;
}

QString TileTypeText(const UnitTileState& tile)
{
    return tile.unitType ? Utf8(UnitTypeText(*tile.unitType)) : QString();
}

QString TileValuesText(const UnitTileState& tile)
{
    QStringList parts;
    if (tile.planRow) parts << QString::fromUtf8(kRowText).arg(*tile.planRow);
    for (const auto& [key, value] : tile.values) parts << OutsideText(key + "=" + value);
    // Joined with a full-width space, which sets the pairs apart more clearly than a plain one.
    // With neither a row nor values the text is empty, and Show hides the line on that.
    return parts.join(QStringLiteral("　"));
}

UnitTile::UnitTile(bool labels, QWidget* parent) : QFrame(parent), m_labels(labels)
{
    setFrameShape(QFrame::Box);
    setLineWidth(2);
    // Without this the background colour that Show puts in the palette would not be painted.
    setAutoFillBackground(true);
    // Lets the keyboard reach the tile, so that a screen reader can read its name and description;
    // a click does not take the focus.
    setFocusPolicy(Qt::TabFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(2);
    m_portLine = NewLabel(kBodyPixels, false, this);
    m_state = NewLabel(kTileStatePixels, true, this);
    m_serial = NewLabel(kTileSerialPixels, true, this);
    m_type = NewLabel(kBodyPixels, false, this);
    m_values = NewLabel(kBodyPixels, false, this);
    m_values->setWordWrap(true);
    m_reason = NewLabel(kBodyPixels, true, this);
    m_reason->setWordWrap(true);
    m_pieces = new QProgressBar(this);
    // The range is the block's count of pieces, so Show passes tile.pieces on without scaling.
    m_pieces->setRange(0, kBlockPieces);
    m_pieces->setTextVisible(false);
    m_pieces->setMaximumHeight(14);
    m_reprint = new QPushButton(QString::fromUtf8(kReprintText), this);
    m_reprint->setFont(StationFont(kBodyPixels));
    // Reads m_port when the button is pressed, not when it is connected, so the signal names the
    // port of the latest Show.
    connect(m_reprint, &QPushButton::clicked, this, [this] { Q_EMIT ReprintAsked(Utf8(m_port)); });
    // The order here is the order from top to bottom. The list's type is spelled out because the
    // pointers are of different classes.
    for (QWidget* widget : std::initializer_list<QWidget*>{m_portLine, m_state, m_serial, m_type, m_values, m_pieces,
                                                           m_reason})
        column->addWidget(widget);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_reprint);
    column->addLayout(buttons);
    // Takes up spare height, so the lines stay together at the top of a tall tile.
    column->addStretch();
}

void UnitTile::Show(const UnitTileState& tile)
{
    // Kept as it came, since ReprintAsked hands it back as the port's name; only the text on the
    // tile goes through OutsideText.
    m_port = tile.port;
    const QString port = QString::fromUtf8(kPortText).arg(OutsideText(tile.port));
    m_portLine->setText(port + (tile.unplugged ? QString::fromUtf8(kUnpluggedText) : QString()));
    m_state->setText(TileStateText(tile));
    m_serial->setText(tile.serial.empty() ? QString::fromUtf8(kTileNoSerialText) : OutsideText(tile.serial));
    m_type->setText(TileTypeText(tile));
    m_type->setVisible(tile.unitType.has_value());
    m_values->setText(TileValuesText(tile));
    m_values->setVisible(!m_values->text().isEmpty());
    m_reason->setText(OutsideText(tile.reason));
    m_reason->setVisible(!tile.reason.empty());
    m_pieces->setValue(tile.pieces);
    // The bar stays while the unit is verified, so it does not vanish between the last piece and
    // the result.
    m_pieces->setVisible(tile.state == TileState::Writing || tile.state == TileState::Verifying);
    // Reads the state's label, so it has to come after that was set; the same holds for the tile's
    // name and description below.
    m_pieces->setAccessibleName(port + QStringLiteral(" ") + m_state->text());
    m_reprint->setVisible(m_labels && tile.state == TileState::Ok);
    m_reprint->setAccessibleName(QString::fromUtf8(kReprintText) + QStringLiteral(" ") + port);

    const TileColours colours = ColoursOf(LookOf(tile.state));
    // Starts from the present palette so that only two roles change; the labels inside take over
    // the text colour from the tile.
    QPalette shown = palette();
    shown.setColor(QPalette::Window, colours.background);
    shown.setColor(QPalette::WindowText, colours.text);
    setPalette(shown);
    // What a screen reader says when the tile gets the focus.
    setAccessibleName(port + QStringLiteral(" ") + m_state->text());
    setAccessibleDescription(QStringList{m_serial->text(), m_type->text(), m_values->text(), m_reason->text()}.join(
        QStringLiteral(" ")));
}
