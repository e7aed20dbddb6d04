#pragma once

#include "data/row.h"
#include "platform/date_picker.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace velmora
{

class FileChooser;
class NhaTroService;

// One room: its record, the tenants renting it now with their contracts, the tenant
// detail with the contract history, the tenant form (values, the identity card's QR
// text, saving) and deleting a tenant with its contracts.
class NhaTroRoomDetailViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString houseSlug READ houseSlug WRITE setHouseSlug NOTIFY changed)
    Q_PROPERTY(QString roomRecordId READ roomRecordId WRITE setRoomRecordId NOTIFY changed)
    Q_PROPERTY(QString roomCode READ roomCode WRITE setRoomCode NOTIFY changed)
    Q_PROPERTY(bool loading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool occupied READ isOccupied NOTIFY changed)
    Q_PROPERTY(QVariantList roomRows READ roomRows NOTIFY changed)
    Q_PROPERTY(QVariantList tenants READ tenants NOTIFY changed)
    Q_PROPERTY(bool readingPicture READ isReadingPicture NOTIFY readingPictureChanged)
    // The calendar popup's requests and answers (a PopupDatePicker); the screen opens its
    // DatePickerDialog when a request names this view-model as owner.
    Q_PROPERTY(QObject* datePopups READ datePopups CONSTANT)

public:
    explicit NhaTroRoomDetailViewModel(QObject* parent = nullptr)
        : NhaTroRoomDetailViewModel(nullptr, nullptr, parent)
    {
    }
    explicit NhaTroRoomDetailViewModel(NhaTroService* service, FileChooser* chooser = nullptr,
                                       QObject* parent = nullptr);

    QString houseSlug() const { return slug_; }
    void setHouseSlug(const QString& slug);
    QString roomRecordId() const { return roomRecordId_; }
    void setRoomRecordId(const QString& id);
    QString roomCode() const { return roomCode_; }
    void setRoomCode(const QString& code);
    bool isLoading() const { return loading_; }
    QString title() const { return QStringLiteral("Phòng ") + roomCode_; }
    bool isOccupied() const { return !listed_.isEmpty(); }
    // {"label", "value"}: "Khu", "Số phòng" and, when the note is not blank, "Ghi chú".
    QVariantList roomRows() const;
    // Each: {"recordId", "name", "idLine", "periodLine"}.
    QVariantList tenants() const;

    Q_INVOKABLE void reload();
    // {"title", "rows": [{"label", "value"}], "history": [{"ended", "text"}]}.
    Q_INVOKABLE QVariantMap tenantDetail(const QString& tenantRecordId) const;
    // The form's starting values for a tenant (empty id: a new one): "title", "fullName",
    // "idNumber", "phone", "homeAddress", "dob" (a date or undefined), "gender",
    // "relationship", "startDate", "endDate" (a date or undefined), "paymentCycle".
    Q_INVOKABLE QVariantMap formValues(const QString& tenantRecordId) const;
    // The form after pasting a card's QR text: the number and the name always replaced,
    // the others only when the text carries them. {"ok": false} and a notice when the text
    // is not a card's code.
    Q_INVOKABLE QVariantMap applyQrText(const QString& text, const QVariantMap& form) const;
    // Reads the card's code from a picture the officer chooses (on the thread pool), then
    // as applyQrText; the filled form comes back through qrPictureApplied. Nothing comes
    // back when the officer cancels or the picture holds no readable code (a notice says so).
    Q_INVOKABLE void applyQrPicture(const QVariantMap& form);
    // Opens the date picker for "dob", "startDate" or "endDate" with that field's range and
    // starting day; the picked day comes back through datePicked.
    Q_INVOKABLE void pickDate(const QString& field, const QVariant& current);
    // The days a field offers and the one the picker starts on.
    static DatePickRequest dateRange(const QString& field, const QVariant& current,
                                     const QDate& today);
    // {"fullName": msg, "idNumber": msg} for empty required fields (nothing saved); an
    // empty map when saved.
    Q_INVOKABLE QVariantMap saveTenant(const QString& tenantRecordId, const QVariantMap& form);
    Q_INVOKABLE void deleteTenant(const QString& tenantRecordId);
    Q_INVOKABLE static QString deleteTenantText(const QString& fullName);

    Q_INVOKABLE static QStringList genderValues();
    Q_INVOKABLE static QStringList relationshipValues();
    Q_INVOKABLE static QStringList paymentCycleValues();
    Q_INVOKABLE static QString paymentCycleLabel(const QString& value);
    // "—" for the empty value.
    Q_INVOKABLE static QString choiceLabel(const QString& value);
    Q_INVOKABLE static QString dateText(const QVariant& date, const QString& none);

    bool isReadingPicture() const { return readingPicture_; }
    QObject* datePopups() const;
    void setToday(const QDate& today) { today_ = today; }

signals:
    void changed();
    void readingPictureChanged();
    void qrPictureApplied(const QVariantMap& form);
    // date: "yyyy-MM-dd".
    void datePicked(const QString& field, const QString& date);

private:
    NhaTroService& service() const;
    QDate today() const;
    std::optional<Row> tenantByRecordId(const QString& id) const;

    NhaTroService* service_;
    FileChooser* chooser_;
    bool readingPicture_ = false;
    QString slug_;
    QString roomRecordId_;
    QString roomCode_;
    bool loading_ = true;
    std::optional<Row> room_;
    QList<Row> houseTenants_;
    QList<Row> contracts_;
    QList<std::pair<Row, Row>> listed_; // tenant, contract
    QDate today_;
};

} // namespace velmora
