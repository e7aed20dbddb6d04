#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace velmora
{

class NhaTroService;

// The rental houses list: the header count, one entry per house (display name, slug,
// synced mark), adding a house and deleting one with everything in it.
class NhaTroHousesViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ isLoading NOTIFY changed)
    Q_PROPERTY(QVariantList houses READ houses NOTIFY changed)
    Q_PROPERTY(QString headerText READ headerText NOTIFY changed)

public:
    explicit NhaTroHousesViewModel(QObject* parent = nullptr)
        : NhaTroHousesViewModel(nullptr, parent)
    {
    }
    explicit NhaTroHousesViewModel(NhaTroService* service, QObject* parent = nullptr);

    bool isLoading() const { return loading_; }
    // Each: {"slug", "name" (the display name), "synced"}.
    QVariantList houses() const { return houses_; }
    QString headerText() const;

    Q_INVOKABLE void reload();
    // "Thêm" in the dialog: an empty name adds nothing.
    Q_INVOKABLE void addHouse(const QString& name);
    Q_INVOKABLE void deleteHouse(const QString& slug);
    Q_INVOKABLE static QString deleteDialogText(const QString& displayName);
    Q_INVOKABLE static QString emptyText();

signals:
    void changed();

private:
    NhaTroService& service() const;
    NhaTroService* service_;
    QVariantList houses_;
    bool loading_ = true;
};

} // namespace velmora
