#pragma once

#include <QDate>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

namespace velmora
{

struct DatePickRequest {
    QDate first;   // earliest date offered
    QDate last;    // latest date offered
    QDate initial; // the date shown when the picker opens
};

// The platform's date picker. The answer comes later, on the UI thread, through done:
// the picked date, or none when the user cancelled. The answer is dropped when owner
// is gone by then, so a closed screen is never touched.
class DatePicker
{
public:
    using Done = std::function<void(std::optional<QDate>)>;
    virtual ~DatePicker() = default;
    virtual void pick(QObject* owner, const DatePickRequest& request, Done done) = 0;

    // The installed picker, else the calendar popup of the screens.
    static DatePicker& current();
    // Tests install a double; nullptr goes back to the popup.
    static void install(DatePicker* picker);
};

// The real picker: a calendar popup drawn by the screen that asked. pick() announces the
// request with requested(); the screen whose view-model is the owner opens its
// DatePickerDialog and answers with accept() or cancel(). One request is open at a time;
// a new one cancels the one before. View-models hand it to their screen as a QObject.
class PopupDatePicker : public QObject, public DatePicker
{
    Q_OBJECT

public:
    static PopupDatePicker& instance();

    void pick(QObject* owner, const DatePickRequest& request, Done done) override;

    // Calendar parts rather than QDate: a JS Date crossing into C++ carries a time zone.
    Q_INVOKABLE void accept(int year, int month, int day);
    Q_INVOKABLE void cancel();

signals:
    // Dates as "yyyy-MM-dd".
    void requested(QObject* owner, const QString& first, const QString& last,
                   const QString& initial);

private:
    explicit PopupDatePicker(QObject* parent = nullptr) : QObject(parent) {}
    void finish(std::optional<QDate> answer);

    QPointer<QObject> owner_;
    Done done_;
};

} // namespace velmora
