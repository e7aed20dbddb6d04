/*
 * Backs the detail page of one rental room: its facts, its tenants with their contracts, and the
 * form that adds or edits a tenant. The house slug, room record id and room code must be set
 * before reload(), which reads the whole house into memory; the row, detail and form methods then
 * answer from that copy without going to the service. Saving and deleting write through the
 * service and reload afterwards. A QR code, given as text or decoded from a picture, fills a copy
 * of the form that goes back to QML and is not stored until saveTenant() is called.
 */
#include "nha_tro_room_detail_view_model.h"

#include "data/errors.h"
#include "notice_service.h"
#include "platform/date_picker.h"
#include "platform/file_chooser.h"
#include "services/pure_task.h"
#include "services/qr_code.h"
#include "services/rental/nha_tro_rules.h"
#include "services/rental/nha_tro_service.h"
#include "services/rental/nha_tro_text.h"

#include <QImage>

namespace velmora
{

namespace
{

const QString required = QStringLiteral("Không được để trống");

// Blank is judged on trimmed text, but text that has content is returned with its spaces
// untouched.
QString orDash(const QString& text)
{
    return text.trimmed().isEmpty() ? QStringLiteral("-") : text;
}

QString isoText(const QDate& date)
{
    return nha_tro::storedDate(date);
}

// An invalid QVariant reaches QML as undefined, which marks the date as not set.
QVariant dateOrNone(const std::optional<QDate>& date)
{
    return date ? QVariant(isoText(*date)) : QVariant();
}

// QVariant::toDate() takes a date or ISO text such as 2024-03-05. An unset value or unreadable
// text gives an invalid date, which becomes nullopt here so callers can choose their own default.
std::optional<QDate> dateFrom(const QVariant& value)
{
    const QDate date = value.toDate();
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

// Keeps values outside the choice list away from the form and from storage. The three lists used
// with it all start with an empty entry, so the empty result is itself a valid choice.
QString allowed(const QString& value, const QStringList& values)
{
    return values.contains(value) ? value : QString();
}

} // namespace

// Either pointer may be null; the process-wide instance is then looked up at the time of use.
// Objects passed in are not owned and must outlive this one.
NhaTroRoomDetailViewModel::NhaTroRoomDetailViewModel(NhaTroService* service, FileChooser* chooser,
                                                     QObject* parent)
    : QObject(parent), service_(service), chooser_(chooser)
{
}

QObject* NhaTroRoomDetailViewModel::datePopups() const
{
    return &PopupDatePicker::instance();
}

// Gives the earliest day, the latest day and the day the picker opens on. A birth date runs from
// 1900-01-01 to today and opens on 2000-01-01 when none is set, which is closer to most tenants
// than today would be. Any other field name is treated as a contract date.
DatePickRequest NhaTroRoomDetailViewModel::dateRange(const QString& field, const QVariant& current,
                                                     const QDate& today)
{
    const std::optional<QDate> chosen = dateFrom(current);
    if (field == QLatin1String("dob"))
        return {QDate(1900, 1, 1), today, chosen.value_or(QDate(2000, 1, 1))};
    // The contract's dates: the start is always set; an open end starts the picker today.
    return {QDate(2000, 1, 1), QDate(2100, 1, 1), chosen.value_or(today)};
}

void NhaTroRoomDetailViewModel::pickDate(const QString& field, const QVariant& current)
{
    DatePicker::current().pick(this, dateRange(field, current, today()),
                               [this, field](std::optional<QDate> date) {
                                   // No date means nothing was picked: no signal is sent, so the
                                   // form keeps its current value.
                                   if (date)
                                       emit datePicked(field, isoText(*date));
                               });
}

NhaTroService& NhaTroRoomDetailViewModel::service() const
{
    return service_ ? *service_ : NhaTroService::instance();
}

// A valid today_ pins the day; otherwise the clock is read on every call, so a page left open past
// midnight moves on to the new day. All date decisions here go through this method, which keeps
// them consistent with a pinned day.
QDate NhaTroRoomDetailViewModel::today() const
{
    return today_.isValid() ? today_ : QDate::currentDate();
}

// This setter and the two below only store the value and announce it. Nothing is read again, so
// rows and tenants still belong to the earlier room until reload() runs.
void NhaTroRoomDetailViewModel::setHouseSlug(const QString& slug)
{
    slug_ = slug;
    emit changed();
}

void NhaTroRoomDetailViewModel::setRoomRecordId(const QString& id)
{
    roomRecordId_ = id;
    emit changed();
}

void NhaTroRoomDetailViewModel::setRoomCode(const QString& code)
{
    roomCode_ = code;
    emit changed();
}

// The empty first entry stands for no choice. The texts are both shown and stored, so changing one
// makes allowed() drop the values already saved under the old text.
QStringList NhaTroRoomDetailViewModel::genderValues()
{
    return {QString(), QStringLiteral("Nam"), QStringLiteral("Nữ")};
}

QStringList NhaTroRoomDetailViewModel::relationshipValues()
{
    return {QString(),
            QStringLiteral("Chủ hộ"),
            QStringLiteral("Cha"),
            QStringLiteral("Mẹ"),
            QStringLiteral("Vợ"),
            QStringLiteral("Chồng"),
            QStringLiteral("Anh"),
            QStringLiteral("Chị"),
            QStringLiteral("Em"),
            QStringLiteral("Bạn"),
            QStringLiteral("Cháu"),
            QStringLiteral("Ông nội"),
            QStringLiteral("Bà nội"),
            QStringLiteral("Ông ngoại"),
            QStringLiteral("Bà ngoại"),
            QStringLiteral("Khác")};
}

// Unlike gender and relationship, these are stored codes; paymentCycleLabel() turns them into the
// text shown.
QStringList NhaTroRoomDetailViewModel::paymentCycleValues()
{
    return {QString(), QStringLiteral("monthly"), QStringLiteral("quarterly")};
}

QString NhaTroRoomDetailViewModel::paymentCycleLabel(const QString& value)
{
    if (value == QLatin1String("monthly"))
        return QStringLiteral("Hàng tháng");
    if (value == QLatin1String("quarterly"))
        return QStringLiteral("Hàng quý");
    return QStringLiteral("—");
}

QString NhaTroRoomDetailViewModel::choiceLabel(const QString& value)
{
    return value.isEmpty() ? QStringLiteral("—") : value;
}

// Text that is not a date gives the caller's own wording for none, so 2024-03-05 becomes
// 05/03/2024 while an empty value becomes whatever was passed in.
QString NhaTroRoomDetailViewModel::dateText(const QVariant& date, const QString& none)
{
    const QDate day = date.toDate();
    return day.isValid() ? day.toString(QStringLiteral("dd/MM/yyyy")) : none;
}

QString NhaTroRoomDetailViewModel::deleteTenantText(const QString& fullName)
{
    return u'"' + fullName +
           QStringLiteral("\" và toàn bộ lịch sử hợp đồng thuê sẽ bị xoá. Hành động này không "
                          "thể hoàn tác.");
}

void NhaTroRoomDetailViewModel::reload()
{
    loading_ = true;
    emit changed();
    try {
        // Cleared first, so a room that is no longer listed leaves room_ empty and roomRows()
        // shows dashes instead of the old facts.
        room_.reset();
        for (const Row& room : service().rooms(slug_))
            if (room.text(QStringLiteral("_id")) == roomRecordId_)
                room_ = room;
        // Tenants and contracts are kept for the whole house, not just this room, because a
        // tenant's history can include contracts for other rooms.
        houseTenants_ = service().tenants(slug_);
        contracts_ = service().contracts(slug_);
        listed_.clear();
        for (const nha_tro::_TenantWithContract& entry :
             nha_tro::roomTenants(roomCode_.trimmed(), houseTenants_, contracts_, today()))
            listed_.append({entry.tenant, entry.contract});
    } catch (const VelmoraError& error) {
        NoticeService::instance().showError(error.message());
    }
    loading_ = false;
    emit changed();
}

QVariantList NhaTroRoomDetailViewModel::roomRows() const
{
    auto row = [](const QString& label, const QString& value) {
        return QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
    };
    const QString zone = room_ ? room_->text(QStringLiteral("zone")) : QString();
    const QString number = room_ ? room_->text(QStringLiteral("room_number")) : QString();
    QVariantList rows{
        row(QStringLiteral("Khu"), zone.isEmpty() ? QStringLiteral("-") : zone),
        row(QStringLiteral("Số phòng"), number.isEmpty() ? QStringLiteral("-") : number)};
    // The note is the one optional row: zone and number always appear, with a dash when empty,
    // while a blank note adds no row.
    const QString note = room_ ? room_->text(QStringLiteral("note")).trimmed() : QString();
    if (!note.isEmpty())
        rows.append(row(QStringLiteral("Ghi chú"), note));
    return rows;
}

QVariantList NhaTroRoomDetailViewModel::tenants() const
{
    QVariantList shown;
    // Each tenant is paired with the contract that reload() matched to this room, so the period
    // shown belongs to that contract. A start of 2024-01-05 with no end reads "Từ 2024-01-05 ·
    // Không thời hạn".
    for (const auto& [tenant, contract] : listed_) {
        const QString start = contract.text(QStringLiteral("start_date"));
        const QString end = contract.text(QStringLiteral("end_date"));
        shown.append(QVariantMap{
            {QStringLiteral("recordId"), tenant.text(QStringLiteral("_id"))},
            {QStringLiteral("name"), tenant.text(QStringLiteral("full_name"))},
            {QStringLiteral("idLine"),
             QStringLiteral("CCCD: ") + orDash(tenant.text(QStringLiteral("id_number")))},
            {QStringLiteral("periodLine"),
             QStringLiteral("Từ ") + (start.isEmpty() ? QStringLiteral("-") : start) +
                 (end.trimmed().isEmpty() ? QStringLiteral(" · Không thời hạn")
                                          : QStringLiteral(" đến ") + end)},
        });
    }
    return shown;
}

// Searches by the record's _id, which differs from the tenant_id column that links a tenant to
// contracts. All tenants of the house are searched, including those not listed in this room.
std::optional<Row> NhaTroRoomDetailViewModel::tenantByRecordId(const QString& id) const
{
    for (const Row& tenant : houseTenants_)
        if (tenant.text(QStringLiteral("_id")) == id)
            return tenant;
    return std::nullopt;
}

QVariantMap NhaTroRoomDetailViewModel::tenantDetail(const QString& tenantRecordId) const
{
    const std::optional<Row> tenant = tenantByRecordId(tenantRecordId);
    // An unknown id gives an empty map, so QML must check for that before reading title, rows or
    // history.
    if (!tenant)
        return {};
    auto row = [](const QString& label, const QString& value) {
        return QVariantMap{{QStringLiteral("label"), label},
                           {QStringLiteral("value"), orDash(value)}};
    };
    const QVariantList rows{
        row(QStringLiteral("Số CCCD/CMND"), tenant->text(QStringLiteral("id_number"))),
        row(QStringLiteral("Ngày sinh"), nha_tro::_fmtDate(tenant->text(QStringLiteral("dob")))),
        row(QStringLiteral("Giới tính"), tenant->text(QStringLiteral("gender"))),
        row(QStringLiteral("Mối quan hệ"), tenant->text(QStringLiteral("relationship"))),
        row(QStringLiteral("Số điện thoại"), tenant->text(QStringLiteral("phone"))),
        row(QStringLiteral("Địa chỉ thường trú"), tenant->text(QStringLiteral("home_address"))),
    };
    QVariantList history;
    // Joined by tenant_id over the contracts of the whole house, which is why every line names its
    // room.
    for (const Row& contract :
         nha_tro::_contractHistory(tenant->text(QStringLiteral("tenant_id")), contracts_)) {
        const QString end = contract.text(QStringLiteral("end_date"));
        history.append(QVariantMap{
            {QStringLiteral("ended"), nha_tro::isEnded(contract, today())},
            {QStringLiteral("text"),
             QStringLiteral("Phòng ") + nha_tro::roomCode(contract) + QStringLiteral(" · Từ ") +
                 nha_tro::_fmtDate(contract.text(QStringLiteral("start_date"))) +
                 (end.trimmed().isEmpty() ? QStringLiteral(" · Không thời hạn")
                                          : QStringLiteral(" đến ") + nha_tro::_fmtDate(end))},
        });
    }
    return {{QStringLiteral("title"), tenant->text(QStringLiteral("full_name"))},
            {QStringLiteral("rows"), rows},
            {QStringLiteral("history"), history}};
}

// Serves both adding and editing: an id that matches no tenant gives the blank form with the title
// for a new tenant. Contract fields come from the contract that _activeContractOf() finds for
// today; without one, the end date and payment cycle stay empty.
QVariantMap NhaTroRoomDetailViewModel::formValues(const QString& tenantRecordId) const
{
    const std::optional<Row> tenant = tenantByRecordId(tenantRecordId);
    std::optional<Row> contract;
    if (tenant)
        contract = nha_tro::_activeContractOf(tenant->text(QStringLiteral("tenant_id")), contracts_,
                                              today());
    // Returns empty text when there is no tenant, so the entries below need no separate branch for
    // a new one.
    auto text = [&](const char* column) {
        return tenant ? tenant->text(QLatin1String(column)) : QString();
    };
    const std::optional<QDate> start =
        contract ? nha_tro::readDate(contract->text(QStringLiteral("start_date"))) : std::nullopt;
    return {
        {QStringLiteral("title"),
         tenant ? QStringLiteral("Sửa khách thuê") : QStringLiteral("Thêm khách thuê mới")},
        {QStringLiteral("fullName"), text("full_name")},
        {QStringLiteral("idNumber"), text("id_number")},
        {QStringLiteral("phone"), text("phone")},
        {QStringLiteral("homeAddress"), text("home_address")},
        {QStringLiteral("dob"), dateOrNone(nha_tro::readDate(text("dob")))},
        {QStringLiteral("gender"), allowed(text("gender"), genderValues())},
        {QStringLiteral("relationship"), allowed(text("relationship"), relationshipValues())},
        {QStringLiteral("startDate"), isoText(start ? *start : today())},
        {QStringLiteral("endDate"),
         dateOrNone(contract ? nha_tro::readDate(contract->text(QStringLiteral("end_date")))
                             : std::nullopt)},
        {QStringLiteral("paymentCycle"),
         allowed(contract ? contract->text(QStringLiteral("payment_cycle")) : QString(),
                 paymentCycleValues())},
    };
}

QVariantMap NhaTroRoomDetailViewModel::applyQrText(const QString& text,
                                                   const QVariantMap& form) const
{
    const std::optional<nha_tro::CccdQrFields> fields = nha_tro::_parseCccdQr(text);
    if (!fields) {
        NoticeService::instance().show(nha_tro::unreadableQrText(), 4000);
        return {{QStringLiteral("ok"), false}};
    }
    // Works on a copy of what the user typed, so fields the code does not carry, such as the phone
    // or contract dates, come back unchanged. ID number and name are always overwritten.
    QVariantMap next = form;
    next.insert(QStringLiteral("ok"), true);
    next.insert(QStringLiteral("idNumber"), fields->idNumber);
    next.insert(QStringLiteral("fullName"), fields->fullName);
    // Address, birth date and gender replace the typed values only when the code really holds
    // them, so a sparse code does not wipe what was entered by hand.
    if (!fields->homeAddress.isEmpty())
        next.insert(QStringLiteral("homeAddress"), fields->homeAddress);
    if (fields->dobIsDate())
        next.insert(QStringLiteral("dob"), fields->dob);
    if (!fields->gender.isEmpty())
        next.insert(QStringLiteral("gender"), fields->gender);
    return next;
}

void NhaTroRoomDetailViewModel::applyQrPicture(const QVariantMap& form)
{
    // One picture at a time: a second call while one is being decoded is ignored.
    if (readingPicture_)
        return;
    FileChooser& chooser = chooser_ ? *chooser_ : FileChooser::instance();
    const QList<ChosenFile> files =
        chooser.choose(QStringLiteral("Đọc mã QR từ ảnh"),
                       {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                        QStringLiteral("webp"), QStringLiteral("bmp")});
    // Covers both a dismissed chooser and a file whose bytes could not be had. The busy flag is
    // not yet set, so returning here needs no clean-up.
    if (files.isEmpty() || !files.first().bytes)
        return;
    readingPicture_ = true;
    emit readingPictureChanged();
    // A phone photo takes a while to decode: off the UI thread.
    runPure([bytes = *files.first().bytes]() {
        return qr_code::decode(QImage::fromData(bytes));
    }).then(this, [this, form](QFuture<std::optional<QString>> decoded) {
        // The continuation takes the future itself and not its value, so it also runs when
        // decoding threw; otherwise the flag would stay set and block every later picture.
        readingPicture_ = false;
        emit readingPictureChanged();
        std::optional<QString> text;
        try {
            // result() rethrows an exception from the worker. It is handled like a picture without
            // a code, so the user gets the same notice in both cases.
            text = decoded.result();
        } catch (const std::exception&) {
            text.reset();
        }
        if (!text) {
            NoticeService::instance().show(nha_tro::unreadableQrText(), 4000);
            return;
        }
        const QVariantMap filled = applyQrText(*text, form);
        // When the decoded text is not a readable ID code, applyQrText() has already shown the
        // notice, so nothing more is reported here.
        if (filled.value(QStringLiteral("ok")).toBool())
            emit qrPictureApplied(filled);
    });
}

QVariantMap NhaTroRoomDetailViewModel::saveTenant(const QString& tenantRecordId,
                                                  const QVariantMap& form)
{
    // Errors are keyed by form field so QML can place each message at its input. Both required
    // fields are checked before returning, so the user sees all gaps at once; a non-empty map
    // means nothing was written.
    QVariantMap errors;
    if (form.value(QStringLiteral("fullName")).toString().trimmed().isEmpty())
        errors.insert(QStringLiteral("fullName"), required);
    if (form.value(QStringLiteral("idNumber")).toString().trimmed().isEmpty())
        errors.insert(QStringLiteral("idNumber"), required);
    if (!errors.isEmpty())
        return errors;
    TenantForm values;
    values.fullName = form.value(QStringLiteral("fullName")).toString();
    values.idNumber = form.value(QStringLiteral("idNumber")).toString();
    values.phone = form.value(QStringLiteral("phone")).toString();
    values.homeAddress = form.value(QStringLiteral("homeAddress")).toString();
    values.dob = dateFrom(form.value(QStringLiteral("dob")));
    // Choices are checked again on the way in, because the form map comes from QML or a scanned
    // code and may hold text outside the lists.
    values.gender = allowed(form.value(QStringLiteral("gender")).toString(), genderValues());
    values.relationship =
        allowed(form.value(QStringLiteral("relationship")).toString(), relationshipValues());
    values.startDate = dateFrom(form.value(QStringLiteral("startDate"))).value_or(today());
    // Without a valid date this stays nullopt, which is how an open-ended contract is passed on.
    values.endDate = dateFrom(form.value(QStringLiteral("endDate")));
    values.paymentCycle =
        allowed(form.value(QStringLiteral("paymentCycle")).toString(), paymentCycleValues());
    try {
        service().saveTenant(slug_, roomCode_.trimmed(), tenantRecordId, values, today());
    } catch (const VelmoraError& error) {
        NoticeService::instance().showError(error.message());
    }
    reload();
    return {};
}

void NhaTroRoomDetailViewModel::deleteTenant(const QString& tenantRecordId)
{
    try {
        service().deleteTenant(slug_, tenantRecordId);
    } catch (const VelmoraError& error) {
        NoticeService::instance().showError(error.message());
    }
    // Reloads whether or not the deletion worked, so tenants, contracts and history again match
    // the store.
    reload();
}

} // namespace velmora
