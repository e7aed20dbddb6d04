/*
 * Makes, stores and reloads the self-signed certificate and RSA key of the phone link, and turns
 * them into server TLS settings. loadOrCreate() answers from memory first, then from the two PEM
 * files while they are young enough, and last by generating a new pair on the thread pool and
 * writing it. The fingerprint is computed from the certificate's PEM text each time and has no
 * file of its own, so it follows the certificate. identity_ and pending_ carry the state between
 * calls without a lock, so loadOrCreate() belongs on the store's own thread.
 */
#include "lan_tls.h"

#include "data/errors.h"
#include "services/future_util.h"
#include "services/pure_task.h"
#include "services/small_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslKey>
#include <QSslSocket>
#include <memory>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace velmora
{

namespace
{

// Binds an OpenSSL free function into the deleter's type, so the pointers below release their
// object on every way out, including when check() throws halfway.
template <typename T, void (*Free)(T*)> struct OpenSslFree {
    void operator()(T* p) const { Free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY, EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, OpenSslFree<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using X509Ptr = std::unique_ptr<X509, OpenSslFree<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, OpenSslFree<BIO, BIO_free_all>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, OpenSslFree<X509_EXTENSION, X509_EXTENSION_free>>;

[[noreturn]] void fail(const char* step)
{
    throw VelmoraError(
        QStringLiteral("Không tạo được chứng chỉ TLS (%1).").arg(QString::fromLatin1(step)));
}

// Takes the outcome already compared, because OpenSSL reports success in different ways: 1, a
// non-null pointer or a positive size.
void check(bool ok, const char* step)
{
    if (!ok)
        fail(step);
}

// The memory still belongs to the BIO, so the text is copied out before the caller's BioPtr frees
// it.
QString bioText(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QString::fromLatin1(data, qsizetype(size));
}

PkeyPtr generateRsaKey()
{
    PkeyCtxPtr context(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
    check(context != nullptr, "keygen context");
    check(EVP_PKEY_keygen_init(context.get()) == 1, "keygen init");
    check(EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), 2048) == 1, "key size");
    // 65537 is OpenSSL's default public exponent; set it anyway so it cannot drift.
    BIGNUM* exponent = BN_new();
    check(exponent != nullptr && BN_set_word(exponent, RSA_F4) == 1, "exponent");
    // set1 copies the exponent, so ours must still be freed. The result is kept and checked only
    // after BN_free, since a throw in between would leak the number.
    const int setExponent = EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context.get(), exponent);
    BN_free(exponent);
    check(setExponent == 1, "exponent");
    EVP_PKEY* key = nullptr;
    check(EVP_PKEY_keygen(context.get(), &key) == 1, "keygen");
    return PkeyPtr(key);
}

// Must run before X509_sign: the signature covers the extensions, and one added later would
// invalidate it.
void addSubjectAltNames(X509* cert)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate stands as both issuer and subject because it signs itself.
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    ExtPtr extension(
        X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"));
    check(extension != nullptr, "subjectAltName");
    // X509_add_ext stores a copy, so the ExtPtr still frees its own extension; -1 appends at the
    // end.
    check(X509_add_ext(cert, extension.get(), -1) == 1, "subjectAltName");
}

QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("Không đọc được tệp %1: %2").arg(path, file.errorString()));
    return QString::fromUtf8(file.readAll());
}

// Both files stay their owner's alone, like everything in the data folder; a failed write
// keeps the earlier file whole.
void writeText(const QString& path, const QString& text)
{
    const QString problem = writeFileAtomically(path, text.toUtf8());
    if (!problem.isEmpty())
        throw IoError(QStringLiteral("Không ghi được tệp %1: %2").arg(path, problem));
}

} // namespace

namespace
{

QList<QSslCipher> strongCiphers()
{
    // TLS 1.3 suites are all sound; for 1.2 only forward-secret key exchange with an AEAD
    // cipher, which every phone of recent years offers.
    QList<QSslCipher> strong;
    for (const QSslCipher& cipher : QSslConfiguration::supportedCiphers()) {
        const QString name = cipher.name();
        const bool tls13 = cipher.protocol() == QSsl::TlsV1_3;
        // OpenSSL's names tell the suites apart: ECDHE-RSA-AES128-GCM-SHA256 passes, while
        // ECDHE-RSA-AES128-SHA256 has no AEAD mark and AES128-GCM-SHA256 has no ECDHE- prefix, so
        // both are left out.
        const bool aead = name.contains(QLatin1String("-GCM-")) ||
                          name.contains(QLatin1String("CHACHA20-POLY1305"));
        if (tls13 || (name.startsWith(QLatin1String("ECDHE-")) && aead))
            strong.append(cipher);
    }
    return strong;
}

} // namespace

QSslConfiguration LanTlsIdentity::securityContext() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(certPem.toUtf8(), QSsl::Pem));
    // The algorithm is stated, not detected: it has to change together with generateRsaKey() if
    // another key type is ever used.
    configuration.setPrivateKey(QSslKey(keyPem.toUtf8(), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey));
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setCiphers(strongCiphers());
    return configuration;
}

// Joins all lines that are neither empty nor "-----" markers and hashes the decoded bytes, so line
// endings do not affect the result. Text without a Base64 body gives the hash of zero bytes, not
// an empty string.
QString certFingerprintFromPem(const QString& pem)
{
    QByteArray body;
    const QStringList lines = pem.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1String("-----")))
            continue;
        body += line.toLatin1();
    }
    const QByteArray der = QByteArray::fromBase64(body);
    return QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex());
}

LanTlsIdentity generateLanTlsIdentity()
{
    const PkeyPtr key = generateRsaKey();

    X509Ptr cert(X509_new());
    check(cert != nullptr, "certificate");
    check(X509_set_version(cert.get(), 2) == 1, "version"); // 2 means X.509 v3
    check(ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1) == 1, "serial");
    check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) != nullptr, "notBefore");
    // 3650 * 24 * 3600 is 315 360 000 seconds, which still fits where long has 32 bits.
    check(X509_gmtime_adj(X509_getm_notAfter(cert.get()),
                          long(LanTlsStore::validityDays) * 24 * 3600) != nullptr,
          "notAfter");
    X509_NAME* name = X509_get_subject_name(cert.get());
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>("Velmora (LAN)"), -1,
                                     -1, 0) == 1,
          "CN");
    check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>("VLMR"), -1, -1,
                                     0) == 1,
          "O");
    // Subject and issuer are the same name, as a self-signed certificate needs; the name must be
    // complete by now because it is copied.
    check(X509_set_issuer_name(cert.get(), name) == 1, "issuer");
    check(X509_set_pubkey(cert.get(), key.get()) == 1, "public key");
    addSubjectAltNames(cert.get());
    // Signing comes after every other field is set. X509_sign returns the signature's size, hence
    // the test for more than 0.
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signature");

    BioPtr certBio(BIO_new(BIO_s_mem()));
    check(certBio && PEM_write_bio_X509(certBio.get(), cert.get()) == 1, "certificate PEM");
    BioPtr keyBio(BIO_new(BIO_s_mem()));
    // PEM_write_bio_PrivateKey writes the unencrypted PKCS #8 form ("PRIVATE KEY").
    check(keyBio && PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                             nullptr) == 1,
          "key PEM");

    LanTlsIdentity identity;
    identity.certPem = bioText(certBio.get());
    identity.keyPem = bioText(keyBio.get());
    identity.fingerprint = certFingerprintFromPem(identity.certPem);
    return identity;
}

LanTlsStore::LanTlsStore(QString dataDir, QObject* parent)
    : QObject(parent), dataDir_(std::move(dataDir))
{
}

QString LanTlsStore::folderPath() const
{
    return QDir(dataDir_).filePath(folderName);
}

QString LanTlsStore::certPath() const
{
    return QDir(folderPath()).filePath(certFileName);
}

QString LanTlsStore::keyPath() const
{
    return QDir(folderPath()).filePath(keyFileName);
}

// Age is taken from the certificate file's modification time, not from the dates inside the
// certificate. Reuse ends 30 days before validity does (3620 against 3650), so a reused identity
// does not run out soon after loading.
std::optional<LanTlsIdentity> LanTlsStore::loadIfFresh(const QDateTime& now) const
{
    const QFileInfo cert(certPath());
    if (!cert.isFile() || !QFileInfo(keyPath()).isFile())
        return std::nullopt;
    // Whole days, rounded down: 3619 days and 23 hours counts as 3619 and is reused, exactly 3620
    // days is not.
    const qint64 ageSeconds = cert.lastModified().secsTo(now);
    if (ageSeconds / (24 * 3600) >= reuseDays)
        return std::nullopt;
    LanTlsIdentity identity;
    identity.certPem = readText(certPath());
    identity.keyPem = readText(keyPath());
    identity.fingerprint = certFingerprintFromPem(identity.certPem);
    return identity;
}

QFuture<LanTlsIdentity> LanTlsStore::loadOrCreate()
{
    if (identity_)
        return QtFuture::makeReadyFuture(*identity_);
    // Callers that arrive while a key is being made share that one run instead of starting a
    // second that would overwrite its files. A run that failed counts as finished, so the next
    // call tries again.
    if (pending_ && !pending_->isFinished())
        return *pending_;
    return guardedStart<LanTlsIdentity>([this] {
        if (!QDir().mkpath(folderPath()))
            throw IoError(QStringLiteral("Không tạo được thư mục %1.").arg(folderPath()));
        if (std::optional<LanTlsIdentity> loaded = loadIfFresh(QDateTime::currentDateTimeUtc())) {
            identity_ = std::move(loaded);
            return QtFuture::makeReadyFuture(*identity_);
        }
        // The paths are copied so that the pool task never touches this object.
        const QString certFile = certPath();
        const QString keyFile = keyPath();
        // Key generation and the two writes run on the thread pool: the window stays
        // responsive during the second or so a 2048-bit key can take.
        QFuture<LanTlsIdentity> made = runPure([certFile, keyFile] {
            LanTlsIdentity identity = generateLanTlsIdentity();
            writeText(certFile, identity.certPem);
            writeText(keyFile, identity.keyPem);
            return identity;
        });
        // Runs on this object's thread, and only when generation and both writes succeeded, so
        // identity_ never holds something that failed to reach the disk.
        QFuture<LanTlsIdentity> kept = made.then(this, [this](LanTlsIdentity identity) {
            identity_ = identity;
            return identity;
        });
        // The continuation is kept rather than the pool task: once it finishes successfully,
        // identity_ is already set.
        pending_ = kept;
        return kept;
    });
}

} // namespace velmora
