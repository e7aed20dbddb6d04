#pragma once

#include "services/ct12_kv8_service.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velmora
{

// One report form as the screen edits it: a row per input cell in discovery order (its
// label, section, whether it is computed, and the text typed in it), the period and
// when the form was last saved. A row that opens a section carries the section's title
// as its heading, so the list draws the group headings without a second list.
class Ct12Kv8FormModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the report screen's view-model.")
    Q_PROPERTY(QString period READ period WRITE setPeriod NOTIFY periodChanged)
    Q_PROPERTY(QString savedAt READ savedAt NOTIFY savedAtChanged)
    // "Lần lưu gần nhất: " and when; empty when the form was never saved.
    Q_PROPERTY(QString savedAtText READ savedAtText NOTIFY savedAtChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        CellRole = Qt::UserRole + 1,
        LabelRole,
        SectionRole,
        HeadingRole,
        AutoComputedRole,
        ValueRole,
        // Why the last text typed into the cell was refused; empty once one is taken.
        ErrorRole,
    };

    // The cells are numbers in the workbook: a letter would turn one into a text cell.
    static inline const QString notANumberMessage = QStringLiteral("Chỉ được nhập số.");
    // Digits with an optional sign and one decimal mark ("," or "."), spaces around; the
    // unfinished forms met while typing ("-", "12,") included.
    static bool isNumberText(const QString& text);

    explicit Ct12Kv8FormModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

    // Fresh texts for every cell from the defaults (the empty text where there is none),
    // the period saved last or else fallbackPeriod, and the saved-at text.
    void reset(const QList<Ct12InputCell>& cells, const ReportDefaults& defaults,
               const QString& fallbackPeriod);

    QString period() const { return period_; }
    void setPeriod(const QString& period);
    QString savedAt() const { return savedAt_; }
    QString savedAtText() const;

    // False, with the cell's error set, when the text is not a number: the cell keeps its
    // value and the field shows it again.
    Q_INVOKABLE bool setValue(int row, const QString& text);
    Q_INVOKABLE QString value(int row) const;
    // The row of a cell coordinate, or -1.
    Q_INVOKABLE int rowOf(const QString& cell) const;
    // What a save sends: every cell's text, trimmed, empty ones and computed ones included.
    ReportValues _collect() const;
    QList<Ct12InputCell> cells() const { return cells_; }

signals:
    void periodChanged();
    void savedAtChanged();
    void countChanged();

private:
    QList<Ct12InputCell> cells_;
    QStringList values_;
    QStringList errors_;
    QString period_;
    QString savedAt_;
};

} // namespace velmora
