// Runs the Qt Quick tests of the screens (tests/qml/tst_*.qml) offscreen against real
// services on a temporary data folder: "admin" and an ordinary user "canbo.ha" exist.
#include "app/app_services.h"
#include "common/docx_builder.h"
#include "common/fake_date_picker.h"
#include "common/print_preview_pdf.h"
#include "common/test_support.h"
#include "services/print_preview.h"
#include "services/secure_token.h"
#include "viewmodels/records/record_rows.h"

#include <QDir>
#include <QPromise>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(VelmoraPlugin)

using namespace velmora;

// Print preview without LibreOffice: a PDF of numbered pages drawn here, or a failure.
class StandInPrintPreview : public DocumentPrintPreview
{
public:
    int pages = 0;
    QString failure;

    QFuture<QByteArray> toPdf(const QByteArray&) override
    {
        QPromise<QByteArray> promise;
        promise.start();
        if (!failure.isEmpty())
            promise.setException(std::make_exception_ptr(PrintPreviewError(failure)));
        else
            promise.addResult(test::pdfOfPages(pages));
        promise.finish();
        return promise.future();
    }
};

// Signs users in and out for the tests, as the sign-in screen would.
class QmlTestSupport : public QObject
{
    Q_OBJECT

public:
    static inline const QString password = QStringLiteral("matkhau-thu-01");

public slots:
    void applicationAvailable()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QDir().mkpath(dir_.filePath(QStringLiteral("data")));
        services_ = std::make_unique<AppServices>(dir_.filePath(QStringLiteral("data")), password);
        services_->install();
        test::await(services_->auth.ensureSystemAdmin());
        test::await(services_->auth.createAccount(QStringLiteral("canbo.ha"), password, password));
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("testSupport"), this);
    }

    void cleanupTestCase()
    {
        services_->auth.logout();
        services_.reset();
    }

    // Empty when signed in.
    QString signInAs(const QString& username)
    {
        services_->auth.logout();
        return test::await(services_->auth.login(username, password));
    }
    void signOut() { services_->auth.logout(); }

    // Records for the record screens, written and read the way the screens do.
    QString insertRecord(const QString& table, const QVariantMap& values)
    {
        return services_->database.insertRow(table, values);
    }
    QVariantMap storedRecord(const QString& table, const QString& id)
    {
        const auto row = services_->database.getRow(table, id);
        return row ? row->toVariantMap() : QVariantMap();
    }
    int liveRecordCount(const QString& table)
    {
        return int(services_->database.listRows(table).size());
    }

    // The records written to a fresh database of their own and listed back, as a pane
    // hands them to its grid. Owned by the support object.
    RecordRows* recordRows(const QString& table, const QVariantList& records)
    {
        const QString folder = dir_.filePath(QStringLiteral("rows%1").arg(++listings_));
        QDir().mkpath(folder);
        LocalDatabase database(folder + QStringLiteral("/velmora.db"));
        for (const QVariant& record : records)
            database.insertRow(table, record.toMap());
        auto* rows = new RecordRows(this);
        rows->setRows(table, std::make_shared<const QList<Row>>(database.listRows(table)));
        return rows;
    }

    // From now on the date picker answers at once with this "yyyy-MM-dd" date, or
    // cancels for an empty text; useRealDatePicker() goes back to the calendar popup.
    void answerDatePicker(const QString& isoDate)
    {
        if (!datePicker_)
            datePicker_ = std::make_unique<test::FakeDatePicker>();
        datePicker_->answer = isoDate.isEmpty()
                                  ? std::nullopt
                                  : std::optional<QDate>(QDate::fromString(isoDate, Qt::ISODate));
    }
    void useRealDatePicker() { datePicker_.reset(); }
    bool signedIn() const { return services_->auth.isSignedIn(); }

    // The print preview answers with a PDF of this many pages, or with the failure text
    // when one is given; useRealPrintPreview() goes back to LibreOffice.
    void answerPrintPreview(int pages, const QString& failure)
    {
        printPreview_.pages = pages;
        printPreview_.failure = failure;
        DocumentPrintPreview::installInstance(&printPreview_);
    }
    void useRealPrintPreview() { DocumentPrintPreview::installInstance(nullptr); }

    QString recordText(const QString& table, const QString& id, const QString& column)
    {
        const std::optional<Row> row = services_->database.getRow(table, id);
        return row ? row->text(column) : QString();
    }

    // Phone connection screen: a phone paired as /api/pair would store it (synced once or
    // never); gives its id. deviceCount() counts the paired phones.
    QString pairPhone(const QString& name, bool synced)
    {
        const QString id = services_->devices.createDevice(
            name, secure_token::sha256Hex(secure_token::generateUrlSafeToken(32)));
        if (synced)
            services_->devices.touchLastSync(id);
        return id;
    }
    int deviceCount() { return int(services_->devices.listDevices().size()); }
    void forgetAllPhones()
    {
        for (const DeviceRow& device : services_->devices.listDevices())
            services_->devices.deleteDevice(device.id);
    }
    // Rental houses, written through the service the screens use.
    QString addRentalHouse(const QString& name) { return *services_->nhaTro.addHouse(name); }
    QString addRentalRoom(const QString& slug, const QString& code)
    {
        return services_->nhaTro.addRoom(slug, code, QString(), QString(), QString());
    }
    int liveRentalRows(const QString& table, const QString& slug)
    {
        return int(
            services_->database.listRowsWhere(table, QStringLiteral("house_slug"), slug).size());
    }
    // An uploaded template whose body holds one paragraph per text; its id.
    QString addTemplate(const QString& label, const QStringList& paragraphs)
    {
        QString body;
        for (const QString& text : paragraphs)
            body += test::DocxBuilder::paragraph({text.toHtmlEscaped()});
        services_->bienBan.addCustomTemplate(label, test::DocxBuilder().body(body).build());
        for (const BienBanTemplateEntry& entry : services_->bienBan.listAllTemplates())
            if (!entry.builtin && entry.label == label)
                return entry.id;
        return QString();
    }

private:
    QTemporaryDir dir_;
    std::unique_ptr<AppServices> services_;
    std::unique_ptr<test::FakeDatePicker> datePicker_;
    StandInPrintPreview printPreview_;
    int listings_ = 0;
};

QUICK_TEST_MAIN_WITH_SETUP(velmora_screens, QmlTestSupport)

#include "qml_tests_main.moc"
