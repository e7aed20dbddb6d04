/*
 * Keeps the process's installed date picker and the popup used when there is none. The popup holds
 * one pending callback: pick() stores it, and accept(), cancel() or a newer pick() end it through
 * finish().
 */
#include "date_picker.h"

namespace velmora
{

namespace
{
DatePicker* installed = nullptr;
}

DatePicker& DatePicker::current()
{
    return installed ? *installed : PopupDatePicker::instance();
}

// The pointer is stored but not owned, so the picker must stay alive until another one or nullptr
// replaces it.
void DatePicker::install(DatePicker* picker)
{
    installed = picker;
}

PopupDatePicker& PopupDatePicker::instance()
{
    static PopupDatePicker picker;
    return picker;
}

void PopupDatePicker::pick(QObject* owner, const DatePickRequest& request, Done done)
{
    if (done_)
        finish(std::nullopt);
    owner_ = owner;
    done_ = std::move(done);
    emit requested(owner, request.first.toString(Qt::ISODate), request.last.toString(Qt::ISODate),
                   request.initial.toString(Qt::ISODate));
}

void PopupDatePicker::accept(int year, int month, int day)
{
    // An impossible date such as 30 February is answered like a cancel.
    const QDate date(year, month, day);
    finish(date.isValid() ? std::optional<QDate>(date) : std::nullopt);
}

void PopupDatePicker::cancel()
{
    finish(std::nullopt);
}

void PopupDatePicker::finish(std::optional<QDate> answer)
{
    // Taken out first: the answer may open the next request.
    Done done = std::exchange(done_, nullptr);
    const bool ownerAlive = !owner_.isNull();
    owner_ = nullptr;
    if (done && ownerAlive)
        done(answer);
}

} // namespace velmora
