#include "app/Resources.h"

#include "IconPixels.inc"

#include <QImage>
#include <QPixmap>
#include <QtGlobal>

void initProgramResources()
{
    // The listing is compiled into this library; a static library's resources are registered
    // only when asked for.
    Q_INIT_RESOURCE(arifmometr);
}

QIcon programIcon()
{
    // The image refers to the pixels where they are; the pixmap is its own copy.
    const QImage image(reinterpret_cast<const uchar *>(kIconPixels), kIconWidth, kIconHeight,
                       QImage::Format_ARGB32);
    return QIcon(QPixmap::fromImage(image));
}
