/*
 * Loads the cells and the saved defaults of both forms one request after another, then fills the
 * two form models together once everything has arrived. A serial number taken at the start of each
 * load lets finishLoad() drop the outcome of an older one. Saving copies one form, hands the work
 * to _run() of the base class and loads both forms again afterwards. The quick export and the
 * blank template go through _run() too, but leave the forms alone.
 */
#include "ct12_kv8_view_model.h"

#include "data/errors.h"
#include "services/future_util.h"
#include "viewmodels/error_text.h"

#include <memory>

namespace velmora
{

// What one load gathers on its way through the chain. The continuations share it, and the forms
// see nothing of it before finishLoad().
struct Ct12Kv8ViewModel::Loaded {
    QList<Ct12InputCell> ct12Cells;
    QList<Ct12InputCell> kv8Cells;
    ReportDefaults ct12Defaults;
    ReportDefaults kv8Defaults;
};

Ct12Kv8ViewModel::Ct12Kv8ViewModel(QObject* parent)
    : ReportActionRunner(nullptr, nullptr, parent), ct12_(new Ct12Kv8FormModel(this)),
      kv8_(new Ct12Kv8FormModel(this))
{
}

Ct12Kv8ViewModel::Ct12Kv8ViewModel(Ct12Kv8Service& service, SaveDialog& saveDialog, QObject* parent)
    : ReportActionRunner(&service, &saveDialog, parent), ct12_(new Ct12Kv8FormModel(this)),
      kv8_(new Ct12Kv8FormModel(this))
{
}

void Ct12Kv8ViewModel::setCurrentTab(int tab)
{
    // Any number other than Kv8 counts as Ct12, the same rule form() follows, so 7 selects the
    // first tab.
    tab = tab == Kv8 ? Kv8 : Ct12;
    if (tab == currentTab_)
        return;
    currentTab_ = tab;
    emit currentTabChanged();
}

QStringList Ct12Kv8ViewModel::tabTitles() const
{
    return {QStringLiteral("CT12"), QStringLiteral("KV8")};
}

Ct12Kv8FormModel* Ct12Kv8ViewModel::form(int which) const
{
    return which == Kv8 ? kv8_ : ct12_;
}

void Ct12Kv8ViewModel::load()
{
    const quint64 serial = ++loadSerial_;
    // loading_ starts out true, so the first load sends no signal here.
    if (!loading_) {
        loading_ = true;
        emit loadingChanged();
    }
    auto loaded = std::make_shared<Loaded>();
    Ct12Kv8Service& reports = service();
    // Each middle step returns another future, which unwrap() flattens so that the next step gets
    // the plain result. An exception skips those steps and reaches the last one, which takes the
    // future itself and meets the error in result().
    guardedStart<QList<Ct12InputCell>>([&] { return reports.ct12Inputs(); })
        .then(this,
              [this, loaded](const QList<Ct12InputCell>& cells) {
                  loaded->ct12Cells = cells;
                  return service().kv8Inputs();
              })
        .unwrap()
        .then(this,
              [this, loaded](const QList<Ct12InputCell>& cells) {
                  loaded->kv8Cells = cells;
                  return service().ct12Defaults();
              })
        .unwrap()
        .then(this,
              [this, loaded](const ReportDefaults& defaults) {
                  loaded->ct12Defaults = defaults;
                  return service().kv8Defaults();
              })
        .unwrap()
        .then(this, [this, serial, loaded](QFuture<ReportDefaults> done) {
            try {
                loaded->kv8Defaults = done.result();
                finishLoad(serial, *loaded, QString());
            } catch (const std::exception& error) {
                finishLoad(serial, *loaded, userErrorText(exceptionText(error)));
            }
        });
}

void Ct12Kv8ViewModel::finishLoad(quint64 serial, const Loaded& result, const QString& error)
{
    // loading_ stays true on this path; the newest load is the one that clears it.
    if (serial != loadSerial_)
        return; // a newer load is on its way
    loadError_ = error;
    // After an error both forms keep the texts they had.
    if (error.isEmpty()) {
        const QString thisMonth = report_files::currentPeriod(today());
        ct12_->reset(result.ct12Cells, result.ct12Defaults, thisMonth);
        kv8_->reset(result.kv8Cells, result.kv8Defaults, thisMonth);
    }
    loading_ = false;
    // Also the notify signal of loadError, so it must come after loadError_ is set.
    emit loadingChanged();
    emit loaded();
}

void Ct12Kv8ViewModel::saveAndExport(int which)
{
    // A running load is about to replace the texts, so a save has to wait until it has ended.
    if (isBusy() || loading_)
        return;
    const Ct12Kv8FormModel* model = form(which);
    // The texts and the period are copied here, so typing during the export does not change what
    // is saved.
    const ReportValues values = model->_collect();
    const QString period = model->period().trimmed();
    _run(
        [this, which, values, period] {
            return which == Kv8 ? service().submitKv8(period, values)
                                : service().submitCt12(period, values);
        },
        report_files::savedReportName(period), [this] { load(); });
}

void Ct12Kv8ViewModel::quickExport(int which)
{
    _run(
        [this, which] {
            return which == Kv8 ? service().exportKv8Quick() : service().exportCt12Quick();
        },
        report_files::quickExportName(today()));
}

void Ct12Kv8ViewModel::downloadTemplate()
{
    _run([this] { return service()._templateBytes(); }, report_files::blankFormName());
}

} // namespace velmora
