#pragma once

#include "ct12_kv8_form_model.h"
#include "report_actions.h"

#include <QtQml/qqmlregistration.h>

namespace velmora
{

// What the "CT12 / KV8" report screen decides: the two forms built from the template's
// input cells and the saved defaults, the tab shown, and the exports ("Lưu & Xuất",
// "Xuất nhanh", "Tải biểu mẫu trống"). After a save the forms are built afresh, so the
// previous-period fields show what was just saved as this period.
class Ct12Kv8ViewModel : public ReportActionRunner
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(QString loadError READ loadError NOTIFY loadingChanged)
    Q_PROPERTY(int currentTab READ currentTab WRITE setCurrentTab NOTIFY currentTabChanged)
    Q_PROPERTY(QStringList tabTitles READ tabTitles CONSTANT)
    Q_PROPERTY(velmora::Ct12Kv8FormModel* ct12 READ ct12 CONSTANT)
    Q_PROPERTY(velmora::Ct12Kv8FormModel* kv8 READ kv8 CONSTANT)

public:
    enum Form { Ct12 = 0, Kv8 = 1 };
    Q_ENUM(Form)

    explicit Ct12Kv8ViewModel(QObject* parent = nullptr);
    // Tests bring their own parts; they must outlive the view-model.
    Ct12Kv8ViewModel(Ct12Kv8Service& service, SaveDialog& saveDialog, QObject* parent = nullptr);

    bool isLoading() const { return loading_; }
    QString loadError() const { return loadError_; }
    int currentTab() const { return currentTab_; }
    void setCurrentTab(int tab);
    QStringList tabTitles() const;
    Ct12Kv8FormModel* ct12() const { return ct12_; }
    Ct12Kv8FormModel* kv8() const { return kv8_; }
    Q_INVOKABLE velmora::Ct12Kv8FormModel* form(int which) const;

    // Builds both forms from the input cells and the saved defaults.
    Q_INVOKABLE void load();
    // "Lưu & Xuất" of a form: saves what is on it, offers the workbook, then reloads.
    Q_INVOKABLE void saveAndExport(int which);
    // "Xuất nhanh": the workbook from what was saved last, not from the screen.
    Q_INVOKABLE void quickExport(int which);
    Q_INVOKABLE void downloadTemplate();

signals:
    void loadingChanged();
    void currentTabChanged();
    // A load has ended, with forms or with an error.
    void loaded();

private:
    struct Loaded;
    void finishLoad(quint64 serial, const Loaded& result, const QString& error);

    Ct12Kv8FormModel* ct12_;
    Ct12Kv8FormModel* kv8_;
    bool loading_ = true;
    QString loadError_;
    int currentTab_ = Ct12;
    quint64 loadSerial_ = 0;
};

} // namespace velmora
