#pragma once

#include "report_actions.h"
#include "services/resident_stats.h"

#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velmora
{

class LocalDatabase;

// What the resident statistics screen shows and does: the figures of section I, the
// breakdown cards with their shares and bar lengths, the column rule of the cards, the
// report buttons and legend when the report template is there, and the two exports.
// The figures are read and counted off the UI thread; the newest load wins.
class NhanKhauStatsViewModel : public ReportActionRunner
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY loadingChanged)
    Q_PROPERTY(bool templateAvailable READ templateAvailable NOTIFY statisticsChanged)
    // [{caption, value}] in the order of the card.
    Q_PROPERTY(QVariantList sectionI READ sectionI NOTIFY statisticsChanged)
    // [{key, title, emptyText, chart, lines: [{label, count, share, proportion}]}]
    Q_PROPERTY(QVariantList cards READ cards NOTIFY statisticsChanged)
    Q_PROPERTY(QString sectionITitle READ sectionITitle CONSTANT)
    Q_PROPERTY(QString legendHtml READ legendHtml CONSTANT)

public:
    static constexpr double cardSpacing = 16;
    static constexpr double columnStep = 356;
    static inline const QString emptyCardText = QStringLiteral("Chưa có dữ liệu.");

    explicit NhanKhauStatsViewModel(QObject* parent = nullptr);
    // Tests bring their own parts; they must outlive the view-model.
    NhanKhauStatsViewModel(LocalDatabase& database, Ct12Kv8Service& service, SaveDialog& saveDialog,
                           QObject* parent = nullptr);

    // Cards side by side for an available width: one per 356 px (with the 16 px gap
    // counted once more), never fewer than one nor more than four.
    static int columnsFor(double availableWidth);
    static double cardWidthFor(double availableWidth);
    Q_INVOKABLE int columnCount(double availableWidth) const { return columnsFor(availableWidth); }
    Q_INVOKABLE double cardWidth(double availableWidth) const
    {
        return cardWidthFor(availableWidth);
    }

    static QVariantList sectionIFor(const ResidentStatistics& stats);
    static QVariantList cardsFor(const ResidentStatistics& stats);

    bool isLoading() const { return loading_; }
    QString loadError() const { return loadError_; }
    bool templateAvailable() const { return templateAvailable_; }
    QVariantList sectionI() const { return sectionI_; }
    QVariantList cards() const { return cards_; }
    const ResidentStatistics& statistics() const { return stats_; }
    QString sectionITitle() const;
    QString legendHtml() const;

    // Reads and counts everything again (opening, pull-to-refresh, the refresh button).
    Q_INVOKABLE void refresh();
    // "Nhập CT12" / "Nhập KV8": the report screen on its tab; the figures are read again
    // when the page shows once more (pageShownAgain).
    Q_INVOKABLE void openCt12() { openReport(0); }
    Q_INVOKABLE void openKv8() { openReport(1); }
    Q_INVOKABLE void pageShownAgain();
    // "Xuất nhanh (giá trị đã lưu)" and "Tải biểu mẫu trống".
    Q_INVOKABLE void quickExport();
    Q_INVOKABLE void downloadTemplate();

signals:
    void loadingChanged();
    void statisticsChanged();
    // A load has ended, with figures or with an error (tests and benchmarks wait for it).
    void loaded();

private:
    LocalDatabase& database() const;
    void openReport(int tab);
    void finishLoad(quint64 serial, QFuture<ResidentStatistics> done);

    LocalDatabase* database_;
    bool loading_ = true;
    QString loadError_;
    bool templateAvailable_ = false;
    bool reportOpened_ = false;
    quint64 loadSerial_ = 0;
    ResidentStatistics stats_;
    QVariantList sectionI_;
    QVariantList cards_;
};

} // namespace velmora
