#include "app/Title.h"

#include <unistd.h>

#include <vector>

QString applicationTitleFor(const QByteArray &path, const QLocale &locale)
{
    // File names are bytes in the locale's character set; there is no second character set to
    // convert from, so the names are taken as they are.
    QString name = QString::fromLocal8Bit(path);
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype stop = name.indexOf(QLatin1Char('.'));
    if (stop >= 0)
        name.truncate(stop);
    if (name.isEmpty())
        return name;
    // The first character (one code point, even outside the basic plane) keeps its case.
    const qsizetype firstLength = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    QString title = name.left(firstLength) + locale.toLower(name.mid(firstLength));
    if (title.size() > 255)
        title.truncate(title.at(254).isHighSurrogate() ? 254 : 255);
    return title;
}

QByteArray executablePath()
{
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return {};
        if (static_cast<size_t>(length) < buffer.size())
            return QByteArray(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}
