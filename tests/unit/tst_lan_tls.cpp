#include "common/lan_test_support.h"
#include "services/lan/lan_tls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

using namespace velmora;

namespace
{

// What openssl itself says about a PEM file.
QString opensslText(const QStringList& arguments, const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments + QStringList{"-in", path});
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

void age(const QString& path, double days)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(qint64(-days * 24 * 3600)),
                             QFileDevice::FileModificationTime));
}

} // namespace

class TstLanTls : public QObject
{
    Q_OBJECT
private slots:
    void newIdentityIsWhatOpensslReads()
    {
        QTemporaryDir dir;
        LanTlsStore store(dir.path());
        const LanTlsIdentity identity = test::await(store.loadOrCreate());

        const QString text = opensslText({"x509", "-noout", "-text"}, store.certPath());
        QVERIFY2(text.contains("Version: 3 (0x2)"), qPrintable(text));
        QVERIFY(text.contains("Serial Number: 1 (0x1)"));
        QVERIFY(text.contains("Signature Algorithm: sha256WithRSAEncryption"));
        QVERIFY(text.contains("Subject: CN = Velmora (LAN), O = VLMR"));
        QVERIFY(text.contains("Issuer: CN = Velmora (LAN), O = VLMR"));
        QVERIFY(text.contains("Public-Key: (2048 bit)"));
        QVERIFY(text.contains("Exponent: 65537 (0x10001)"));
        QVERIFY(text.contains("DNS:localhost, IP Address:127.0.0.1"));
        const QSslCertificate cert(identity.certPem.toUtf8());
        QCOMPARE(cert.effectiveDate().daysTo(cert.expiryDate()), qint64(LanTlsStore::validityDays));
        QVERIFY(qAbs(cert.effectiveDate().secsTo(QDateTime::currentDateTimeUtc())) < 120);

        // The key: unencrypted PKCS #8 with 64-character lines, readable by its owner only.
        QVERIFY(identity.keyPem.startsWith("-----BEGIN PRIVATE KEY-----\n"));
        for (const QString& line : identity.keyPem.split('\n'))
            QVERIFY(line.size() <= 64);
        const QString key = opensslText({"pkey", "-noout", "-text"}, store.keyPath());
        QVERIFY2(key.contains("Private-Key: (2048 bit"), qPrintable(key));
        QProcess stat;
        stat.start("stat", {"-c", "%a", store.keyPath()});
        QVERIFY(stat.waitForFinished(10000));
        QCOMPARE(stat.readAllStandardOutput().trimmed(), QByteArray("600"));

        // The fingerprint matches openssl's own SHA-256 fingerprint of the certificate.
        QString reference =
            opensslText({"x509", "-noout", "-fingerprint", "-sha256"}, store.certPath());
        reference = reference.section('=', 1).trimmed().remove(':').toLower();
        QCOMPARE(identity.fingerprint, reference);
        QCOMPARE(identity.fingerprint.size(), 64);

        // Qt accepts the pair as a server identity.
        const QSslConfiguration context = identity.securityContext();
        QVERIFY(!context.localCertificate().isNull());
        QVERIFY(!context.privateKey().isNull());
        QCOMPARE(context.protocol(), QSsl::TlsV1_2OrLater);
    }

    void fingerprintIgnoresLineEndings()
    {
        const QString pem = test::sharedIdentity().certPem;
        QString crlf = pem;
        crlf.replace("\n", "\r\n");
        QCOMPARE(certFingerprintFromPem(crlf), certFingerprintFromPem(pem));
        QCOMPARE(certFingerprintFromPem(pem), test::sharedIdentity().fingerprint);
    }

    void reuseDependsOnCertificateAge_data()
    {
        QTest::addColumn<double>("days");
        QTest::addColumn<bool>("reused");
        QTest::newRow("fresh") << 0.0 << true;
        QTest::newRow("3619 days and a bit") << 3619.5 << true;
        QTest::newRow("3620 days and a bit") << 3620.1 << false;
        QTest::newRow("older than the certificate") << 4000.0 << false;
    }
    void reuseDependsOnCertificateAge()
    {
        QFETCH(double, days);
        QFETCH(bool, reused);
        QTemporaryDir dir;
        LanTlsStore first(dir.path());
        test::writeFile(first.certPath(), test::sharedIdentity().certPem.toUtf8());
        test::writeFile(first.keyPath(), test::sharedIdentity().keyPem.toUtf8());
        age(first.certPath(), days);

        LanTlsStore second(dir.path());
        const LanTlsIdentity identity = test::await(second.loadOrCreate());
        QCOMPARE(identity.fingerprint == test::sharedIdentity().fingerprint, reused);
        // Whatever was chosen is what is on disk, key and certificate together.
        QCOMPARE(certFingerprintFromPem(QString::fromUtf8([&] {
                     QFile f(second.certPath());
                     f.open(QIODevice::ReadOnly);
                     return f.readAll();
                 }())),
                 identity.fingerprint);
        const bool keyKept = [&] {
            QFile f(second.keyPath());
            f.open(QIODevice::ReadOnly);
            return QString::fromUtf8(f.readAll()) == test::sharedIdentity().keyPem;
        }();
        QCOMPARE(keyKept, reused);
    }

    void oneMissingFileMakesBothAnew_data()
    {
        QTest::addColumn<bool>("keepCert");
        QTest::newRow("only the certificate") << true;
        QTest::newRow("only the key") << false;
    }
    void oneMissingFileMakesBothAnew()
    {
        QFETCH(bool, keepCert);
        QTemporaryDir dir;
        LanTlsStore store(dir.path());
        if (keepCert)
            test::writeFile(store.certPath(), test::sharedIdentity().certPem.toUtf8());
        else
            test::writeFile(store.keyPath(), test::sharedIdentity().keyPem.toUtf8());
        const LanTlsIdentity identity = test::await(store.loadOrCreate());
        QVERIFY(identity.fingerprint != test::sharedIdentity().fingerprint);
        QVERIFY(QFileInfo::exists(store.certPath()));
        QVERIFY(QFileInfo::exists(store.keyPath()));
        QVERIFY(identity.keyPem != test::sharedIdentity().keyPem);
    }

    void identityIsKeptForTheProcess()
    {
        QTemporaryDir dir;
        LanTlsStore store(dir.path());
        // Two callers before the first key is ready share the one generation.
        QFuture<LanTlsIdentity> a = store.loadOrCreate();
        QFuture<LanTlsIdentity> b = store.loadOrCreate();
        const QString first = test::await(a).fingerprint;
        QCOMPARE(test::await(b).fingerprint, first);
        QFile::remove(store.certPath());
        QCOMPARE(test::await(store.loadOrCreate()).fingerprint, first);
    }

    void unwritableFolderFailsThroughTheFuture()
    {
        QTemporaryDir dir;
        test::writeFile(dir.filePath("lan_tls"), "a file where the folder should be");
        LanTlsStore store(dir.path());
        QVERIFY_THROWS_EXCEPTION(VelmoraError, test::await(store.loadOrCreate()));
    }
};

QTEST_GUILESS_MAIN(TstLanTls)
#include "tst_lan_tls.moc"
