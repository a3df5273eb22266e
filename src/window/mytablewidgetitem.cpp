#include "mytablewidgetitem.h"

#include <QStringList>
#include <QVector>

namespace {

quint32 parseDottedQuad(const QStringRef& text)
{
    const QVector<QStringRef> parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return 0;
    quint32 value = 0;
    for (const QStringRef& part : parts) {
        bool ok = false;
        const uint octet = part.toUInt(&ok, 10);
        if (!ok || octet > 255 || part.isEmpty() || part.at(0) == QLatin1Char('+'))
            return 0;
        value = (value << 8) | octet;
    }
    return value;
}

} // namespace

quint32 addressSortKey(const QString& text)
{
    if (text.count(QLatin1Char('.')) != 3)
        return 0;
    QStringRef address(&text);
    // The IP column reads "address  (mode)": compare only the address before the first blank.
    if (text.contains(QLatin1String("DHCP")) || text.contains(QLatin1String("Static"))) {
        const int blank = text.indexOf(QLatin1Char(' '));
        if (blank >= 0)
            address = text.leftRef(blank);
    }
    return parseDottedQuad(address);
}

MYTablewidgetItem::MYTablewidgetItem(const QString& text) : QTableWidgetItem(text) {}

bool MYTablewidgetItem::operator<(const QTableWidgetItem& other) const
{
    return addressSortKey(text()) < addressSortKey(other.text());
}
