#pragma once

#include "platform/date_picker.h"

#include <QList>

namespace velmora::test
{

// A date picker that answers at once with what the test put in it (none: the user
// cancels) and remembers every request. Installed for its lifetime.
class FakeDatePicker : public DatePicker
{
public:
    FakeDatePicker() { DatePicker::install(this); }
    ~FakeDatePicker() override { DatePicker::install(nullptr); }

    void pick(QObject*, const DatePickRequest& request, Done done) override
    {
        requests.append(request);
        done(answer);
    }

    std::optional<QDate> answer;
    QList<DatePickRequest> requests;
};

} // namespace velmora::test
