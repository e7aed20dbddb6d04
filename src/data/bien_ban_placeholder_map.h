#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// The vocabulary of placeholder keys that official-record templates use: which record
// columns fill a key, the label shown beside a key's entry field, and the key groups
// (derived, time, officer, multi-line) that screens and generators treat specially.
namespace velmora::placeholders
{

// A key and the record columns tried for it, in order. One row lists the column names
// of several tables (subjects, residents, tenants) at once.
struct PlaceholderColumns {
    QString key;
    QStringList columns;
};

struct PlaceholderLabel {
    QString key;
    QString label;
};

// A place-name prefix of an issuing unit (compared in lower case) and the kind of
// administrative unit it stands for.
struct PlaceNamePrefix {
    QString prefix;
    QString kind;
};

const QList<PlaceholderColumns>& placeholderColumns();
const QList<PlaceholderLabel>& placeholderLabels();
// The label of a key, or the key itself when the table has no row for it.
QString placeholderLabel(const QString& key);

// "DonViLapHoSoHoa", "ChucDanhTruongCongAn", "DiaDanhDayDu".
const QStringList& derivedKeys();
// The key whose value the derived keys are computed from.
inline const QString issuingUnitKey = QStringLiteral("DonViLapHoSo");
// The place name of the date line, kept in step with the issuing unit by the forms.
inline const QString placeNameKey = QStringLiteral("DiaDanh");
// "GioLapBienBan", "PhutLapBienBan", "GioKetThuc", "PhutKetThuc", "Ngay", "Thang", "Nam".
const QStringList& timeKeys();
// The twelve keys of up to three participating officers, in group order.
const QStringList& officerKeyList();
const QSet<QString>& officerKeys();
// Keys entered in a multi-line text area.
const QStringList& multiLineKeys();

const QList<PlaceNamePrefix>& placeNamePrefixes();
// "công an phường ", "công an xã ", "công an thị trấn ".
const QStringList& unitPrefixes();

} // namespace velmora::placeholders
