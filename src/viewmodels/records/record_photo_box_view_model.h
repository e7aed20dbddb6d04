#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace velmora
{

class FileChooser;
class RecordPhotoService;

// The photo box of a record: shows the record's photo, and where editable replaces it with
// a picked picture or removes it. Writing and removing run off the UI thread; a box closed
// meanwhile is not touched. A failure is shown as a notice and the buttons work again.
class RecordPhotoBoxViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString table READ table WRITE setTable NOTIFY recordChanged)
    Q_PROPERTY(QString recordId READ recordId WRITE setRecordId NOTIFY recordChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ isBusy NOTIFY stateChanged)
    Q_PROPERTY(bool hasPhoto READ hasPhoto NOTIFY stateChanged)
    // The photo file, with its change stamp as the query so a replaced picture is drawn anew.
    Q_PROPERTY(QUrl photoUrl READ photoUrl NOTIFY stateChanged)

public:
    explicit RecordPhotoBoxViewModel(QObject* parent = nullptr);
    // Tests give their own photo store and chooser; QML uses the process-wide store and
    // the platform's chooser.
    RecordPhotoBoxViewModel(RecordPhotoService& photos, FileChooser& chooser,
                            QObject* parent = nullptr);

    QString table() const { return table_; }
    void setTable(const QString& table);
    QString recordId() const { return recordId_; }
    void setRecordId(const QString& id);
    bool isLoading() const { return loading_; }
    bool isBusy() const { return busy_; }
    bool hasPhoto() const { return !photoPath_.isEmpty(); }
    QString photoPath() const { return photoPath_; }
    QUrl photoUrl() const;

    Q_INVOKABLE void load();
    // "Chọn ảnh": asks for one picture and stores it in place of the old one.
    Q_INVOKABLE void pick();
    // "Xoá": removes the photo without asking.
    Q_INVOKABLE void remove();

    void classBegin() override {}
    void componentComplete() override;

signals:
    void recordChanged();
    void stateChanged();
    // A write or removal has finished (whether or not it worked), for callers that wait.
    void finished();

private:
    RecordPhotoService& photos() const;
    FileChooser& chooser() const;
    template <typename Work> void runBusy(Work work);

    RecordPhotoService* photos_ = nullptr;
    FileChooser* chooser_ = nullptr;
    QString table_;
    QString recordId_;
    QString photoPath_;
    QString token_;
    bool loading_ = true;
    bool busy_ = false;
    bool completed_ = false;
};

} // namespace velmora
