#pragma once

#include <QString>
#include <optional>

namespace velmora
{

// The rental-house rules that work on text alone: house slugs and the text of the QR
// code on the back of a citizen identity card (CCCD).
namespace nha_tro
{

// The slug of a house name: lower-cased and trimmed, Vietnamese vowels and "đ" to their
// base letters, runs of white space and underscores to one "-", then everything but
// a–z, 0–9 and "-" dropped (hyphens are not merged: "A - B" gives "a---b").
QString _makeSlug(const QString& name);

// A new house's slug: the name's slug (or "nha-tro" when that is empty), "-" and the
// first eight characters of a fresh random UUID.
QString newHouseSlug(const QString& name);

// "T" or "C" and the first eight characters of a fresh random UUID.
QString newTenantId();
QString newContractId();

// What a CCCD QR text fills in a tenant form. The number and the name always replace the
// form's values; the others only when they carry something (see applies*).
struct CccdQrFields {
    QString idNumber;
    QString fullName;
    // yyyy-MM-dd assembled from ddMMyyyy; may not be a real date (a field written with
    // slashes gives nonsense): the form takes it only when dobIsDate().
    QString dob;
    QString gender; // "Nam", "Nữ" or ""
    QString homeAddress;

    bool dobIsDate() const;
};

// The card's fields split at "|", or none when the text has fewer than three fields.
std::optional<CccdQrFields> _parseCccdQr(const QString& text);

// The notice for a text that is not a card's code.
QString unreadableQrText();

} // namespace nha_tro
} // namespace velmora
