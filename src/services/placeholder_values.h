#pragma once

#include "data/row.h"
#include "services/docx/docx_fill.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

// Values for placeholder keys that need no typing: from a stored record, from the
// name of the issuing police unit, and from the clock. Pure functions, safe to call
// from any thread.
namespace velmora::placeholders
{

// For each key of the column table, the first of its columns whose value is present
// and not empty, as text (untrimmed, unformatted); keys without such a column are left
// out. Key order follows the column table.
docx::OrderedValues mapPlaceholders(const Row& record);
docx::OrderedValues mapPlaceholders(const QVariantMap& record);

// The three derived keys, in their order, from the issuing unit's name, e.g.
// "Công an phường Bình Phú" → "CÔNG AN PHƯỜNG BÌNH PHÚ", "TRƯỞNG CÔNG AN PHƯỜNG",
// "Phường Bình Phú". All three are empty for a blank unit.
docx::OrderedValues computeDerivedPlaceholders(const QString& issuingUnit);

// The bare place name for the date line: "Công an xã tân lập" → "tân lập".
QString deriveDiaDanhFromDonViLapHoSo(const QString& issuingUnit);

bool isTimeKey(const QString& key);
bool isDerivedKey(const QString& key);
bool isMultiLineKey(const QString& key);

// The clock value of a time key at an instant (local time): "Ngay", "Thang", hours and
// minutes on two digits, "Nam" in full; any other key gives an empty text.
QString timeValue(const QString& key, const QDateTime& instant);

// Case helpers of the derivations, exposed for their tests. A character is one UTF-16
// unit, cased with the full Unicode mapping.
QString _titleCaseVi(const QString& text);
QString _capitalizeFirst(const QString& text);

} // namespace velmora::placeholders
