/*
 * Builds the application icon from one XPM image, at its own size and scaled to 16 pixels.
 */
#include "screen/app_icon.h"

#include <QPixmap>

#include "screen/resources/unitsetter_icon.xpm"

QIcon ApplicationIcon()
{
    const QPixmap pixmap(unitsetter_icon);
    QIcon icon;
    icon.addPixmap(pixmap);
    icon.addPixmap(pixmap.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return icon;
}
