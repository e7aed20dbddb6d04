#pragma once

#include "data/process_wide.h"

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <optional>

namespace velmora
{

// The phone link's self-signed TLS identity: certificate and key in PEM, and the
// SHA-256 fingerprint that phones pin after reading it from the pairing QR code.
struct LanTlsIdentity {
    QString certPem;
    QString keyPem;
    QString fingerprint; // 64 lower-case hexadecimal digits

    // Server-side TLS settings: this certificate and key, TLS 1.2 and newer only, no
    // client certificates (phones authenticate with their device token instead).
    QSslConfiguration securityContext() const;
};

// SHA-256 over the certificate's DER bytes, read from the Base64 body of the PEM text
// (line feeds or carriage return + line feed alike).
QString certFingerprintFromPem(const QString& pem);

// Makes a fresh identity: RSA-2048 key, X.509 v3 certificate for "Velmora (LAN)" valid
// 3 650 days, PKCS #8 key. Pure and CPU-heavy: meant for the thread pool.
LanTlsIdentity generateLanTlsIdentity();

// Keeps the identity in "lan_tls" under the data folder: reused while the certificate
// file is younger than 3 620 days, otherwise made anew (off the UI thread) and written.
class LanTlsStore : public QObject, public ProcessWide<LanTlsStore>
{
    Q_OBJECT
public:
    static inline const QString folderName = QStringLiteral("lan_tls");
    static inline const QString certFileName = QStringLiteral("lan_tls_cert.pem");
    static inline const QString keyFileName = QStringLiteral("lan_tls_key.pem");
    static constexpr int validityDays = 3650;
    static constexpr int reuseDays = 3620;

    explicit LanTlsStore(QString dataDir, QObject* parent = nullptr);

    // The identity, loaded or made once per process. Errors (folder, key generation,
    // writing) come back through the future as VelmoraError.
    QFuture<LanTlsIdentity> loadOrCreate();

    QString folderPath() const;
    QString certPath() const;
    QString keyPath() const;

    // Both files when the certificate file was modified less than reuseDays whole days
    // before now; none otherwise (either file missing, or too old).
    std::optional<LanTlsIdentity> loadIfFresh(const QDateTime& now) const;

private:
    QString dataDir_;
    std::optional<LanTlsIdentity> identity_;
    std::optional<QFuture<LanTlsIdentity>> pending_;
};

} // namespace velmora
