/*
 * Gives the station its fonts, tile colours and tile symbols. Both fonts start from the dialog's
 * face; ColoursOf and SymbolOf switch over the same TileLook and share Idle as their fallback, so
 * a new look needs a case in each.
 */
#include "station/station_style.h"

#include "screen/dialog_builder.h"
#include "station/station_texts.h"

QFont StationFont(int pixelSize)
{
    QFont font = DialogFont(96);
    // Replaces only the size; the families DialogFont chose stay.
    font.setPixelSize(pixelSize);
    return font;
}

QFont LabelFont()
{
    QFont font = DialogFont(96);
    QStringList families = font.families();
    // Prepended in reverse: DejaVu Sans is tried first, then Liberation Sans, then the dialog's
    // families.
    families.prepend(QStringLiteral("Liberation Sans"));
    families.prepend(QStringLiteral("DejaVu Sans"));
    font.setFamilies(families);
    return font;
}

TileColours ColoursOf(TileLook look)
{
    switch (look) {
    case TileLook::Ok:
        return {QColor(0x1b, 0x7a, 0x2e), Qt::white};
    case TileLook::Failed:
        return {QColor(0xb3, 0x1b, 0x1b), Qt::white};
    case TileLook::Refused:
        return {QColor(0xe8, 0xa3, 0x17), Qt::black};
    case TileLook::Working:
        return {QColor(0x1f, 0x4e, 0x9c), Qt::white};
    case TileLook::Idle:
        break;
    }
    return {QColor(0xdd, 0xdd, 0xdd), Qt::black};
}

QString SymbolOf(TileLook look)
{
    switch (look) {
    case TileLook::Ok:
        return QString::fromUtf8(kOkSymbol);
    case TileLook::Failed:
        return QString::fromUtf8(kFailedSymbol);
    case TileLook::Refused:
        return QString::fromUtf8(kRefusedSymbol);
    case TileLook::Working:
        return QString::fromUtf8(kWorkingSymbol);
    case TileLook::Idle:
        break;
    }
    return QString::fromUtf8(kIdleSymbol);
}
