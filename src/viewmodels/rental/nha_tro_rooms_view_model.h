#pragma once

#include "data/row.h"

#include <QDate>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace velmora
{

class FileChooser;
class NhaTroImport;
class NhaTroService;
class SaveDialog;

// The rooms of one house: the three figures, the contracts running out soon, the room
// and tenant searches, room changes, and the two-sheet workbook. The workbook is read on
// the thread pool and written a batch at a time between which the window draws; progress
// shows once the work has taken half a second.
class NhaTroRoomsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString houseSlug READ houseSlug WRITE setHouseSlug NOTIFY changed)
    Q_PROPERTY(bool loading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool hasRooms READ hasRooms NOTIFY changed)
    Q_PROPERTY(int total READ total NOTIFY changed)
    Q_PROPERTY(int letCount READ letCount NOTIFY changed)
    Q_PROPERTY(int freeCount READ freeCount NOTIFY changed)
    Q_PROPERTY(QString letCaption READ letCaption NOTIFY changed)
    Q_PROPERTY(QString expiringTitle READ expiringTitle NOTIFY changed)
    Q_PROPERTY(QStringList expiringLines READ expiringLines NOTIFY changed)
    Q_PROPERTY(QVariantList rooms READ rooms NOTIFY changed)
    Q_PROPERTY(bool showTenantResults READ showTenantResults NOTIFY changed)
    Q_PROPERTY(QVariantList tenantHits READ tenantHits NOTIFY changed)
    Q_PROPERTY(bool busy READ isBusy NOTIFY progressChanged)
    Q_PROPERTY(bool progressVisible READ isProgressVisible NOTIFY progressChanged)
    Q_PROPERTY(int progressDone READ progressDone NOTIFY progressChanged)
    Q_PROPERTY(int progressTotal READ progressTotal NOTIFY progressChanged)

public:
    static constexpr int progressDelayMs = 500;
    // How long one import batch may hold this thread.
    static constexpr int batchBudgetMs = 40;

    explicit NhaTroRoomsViewModel(QObject* parent = nullptr)
        : NhaTroRoomsViewModel(nullptr, nullptr, nullptr, parent)
    {
    }
    NhaTroRoomsViewModel(NhaTroService* service, FileChooser* chooser, SaveDialog* saveDialog,
                         QObject* parent = nullptr);
    ~NhaTroRoomsViewModel() override;

    QString houseSlug() const { return slug_; }
    void setHouseSlug(const QString& slug);
    bool isLoading() const { return loading_; }
    bool hasRooms() const { return !rooms_.isEmpty(); }
    int total() const;
    int letCount() const;
    int freeCount() const { return total() - letCount(); }
    // "Đang thuê · P% lấp đầy".
    QString letCaption() const;
    // "Hợp đồng sắp hết hạn (N)"; empty when none.
    QString expiringTitle() const;
    // The first five, then "…và K hợp đồng khác" when there are more.
    QStringList expiringLines() const;
    // Each: {"id", "code", "title" (the code or "(chưa có mã)"), "detail", "let", "synced"}.
    QVariantList rooms() const;
    bool showTenantResults() const { return !tenantQuery_.isEmpty(); }
    // Each: {"name", "line", "roomRecordId" (empty when the room is not in the house), "roomCode"}.
    QVariantList tenantHits() const;

    Q_INVOKABLE void reload();
    Q_INVOKABLE void setRoomQuery(const QString& text);
    Q_INVOKABLE void setTenantQuery(const QString& text);
    // "" when added; "Không được để trống" for an empty code (the dialog stays open).
    Q_INVOKABLE QString addRoom(const QString& code, const QString& zone, const QString& number,
                                const QString& note);
    Q_INVOKABLE void editRoom(const QString& roomRecordId, const QString& zone,
                              const QString& number, const QString& note);
    Q_INVOKABLE void deleteRoom(const QString& roomRecordId, const QString& code);
    Q_INVOKABLE QString deleteRoomText(const QString& code) const;
    Q_INVOKABLE QVariantMap roomValues(const QString& roomRecordId) const;
    Q_INVOKABLE void downloadTemplate();
    Q_INVOKABLE void importExcel();
    // "Huỷ" of the progress: the rows written so far stay, and the message says what they were.
    Q_INVOKABLE void cancelImport();

    bool isBusy() const { return busy_; }
    bool isProgressVisible() const { return progressVisible_; }
    int progressDone() const { return progressDone_; }
    int progressTotal() const { return progressTotal_; }

    void setToday(const QDate& today) { today_ = today; }

signals:
    void changed();
    void progressChanged();
    // An import that was started has ended, whatever its outcome.
    void importFinished();

private:
    NhaTroService& service() const;
    QDate today() const;
    void runImportStep();
    void endImport();

    NhaTroService* service_;
    FileChooser* chooser_;
    SaveDialog* saveDialog_;
    QString slug_;
    bool loading_ = true;
    QList<Row> rooms_;
    QList<Row> tenants_;
    QList<Row> contracts_;
    QSet<QString> letCodes_;
    QString roomQuery_;
    QString tenantQuery_;
    QDate today_;

    bool busy_ = false;
    bool progressVisible_ = false;
    bool cancelRequested_ = false;
    int progressDone_ = 0;
    int progressTotal_ = 0;
    QTimer progressDelay_;
    std::unique_ptr<NhaTroImport> import_;
};

} // namespace velmora
