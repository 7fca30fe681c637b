#include "app/PictureLoader.h"

#include <QImageReader>

namespace PictureLoader {

QImage load(const QString &path)
{
    if (path.trimmed().isEmpty())
        return {};
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

} // namespace PictureLoader
