#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmora
{

// The first UTF-16 unit upper-cased (full mapping) when that changes it; the rest, and
// an empty text, left as they are.
QString capitalizeFirst(const QString& value);

// Text shaping the shared list views need (headings and labels in capitals, values
// with a capital first letter), kept out of QML so it is tested once.
class ListText : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE static QString capitalizeFirst(const QString& value)
    {
        return velmora::capitalizeFirst(value);
    }
    Q_INVOKABLE static QString upper(const QString& value) { return value.toUpper(); }
};

} // namespace velmora
