#pragma once

#include <QHash>
#include <QList>
#include <QString>

// The built-in official-record templates shipped as assets, and the hand-made field
// list with its defaults that every built-in template is filled from.
namespace velmora::bien_ban_dt
{

// A built-in template. assetPath is relative to the application's asset root.
struct BienBanDtTemplate {
    QString key;
    QString label;
    QString assetPath;
    QString filePrefix;
};

const QList<BienBanDtTemplate>& dtTemplates();
// The first built-in template with this key; nullptr when none has it.
const BienBanDtTemplate* findDtTemplate(const QString& key);
// The first built-in template with this key; throws BienBanStateError when none has it.
const BienBanDtTemplate& dtTemplateByKey(const QString& key);

// One entry field of a subject document. type: "text", "textarea", or "__sub__" for a
// sub-heading that only shows its label.
struct DocField {
    QString key;
    QString label;
    QString type;
    QString value;
    bool isSubHeading() const { return type == QLatin1String("__sub__"); }
    bool operator==(const DocField&) const = default;
};

// A titled group of fields.
struct DocSection {
    QString title;
    QList<DocField> fields;
    bool operator==(const DocSection&) const = default;
};

// The four sections of every built-in template, each field holding its default.
const QList<DocSection>& builtinFieldList();
// Field key → the subject column (table "doi_tuong") that pre-fills it.
const QHash<QString, QString>& builtinPrefillColumns();

} // namespace velmora::bien_ban_dt
