/*
 * Runs the document endpoints of the LAN server over real TLS requests: the template library with
 * its folders and manifest, the template analyses, document generation, people search and the
 * per-subject documents. Requests go from a test through DocsServer::call() to a running server,
 * and the answers are checked by status, headers and often by exact body bytes, because the member
 * order of the JSON is part of what is tested. Most tests share one lazily started server seeded
 * with one subject and one upload, so a test that uploads there deletes its template again. Tests
 * that need a fresh library or a process-wide catalogue build their own server.
 */
#include "common/lan_document_support.h"
#include "data/bien_ban_template_repository.h"
#include "services/zip_archive.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QTest>
#include <QUuid>

using namespace velmora;
using test::DocxBuilder;
using test::HttpAnswer;
using test::RawTlsClient;

namespace
{

// The three texts below are compared whole, with the answers of status 401, 400 and 500, so a
// change of wording or punctuation on the server fails these tests.
const QString unpaired = QStringLiteral("Thiết bị chưa ghép nối hoặc token không hợp lệ.");
const QString invalidBody = QStringLiteral("Dữ liệu gửi lên không hợp lệ.");
const QString internalError = QStringLiteral("Lỗi máy chủ nội bộ.");
// The registered media type of .docx files. Answers carrying a single document are checked against
// it, while the bulk route answers application/zip instead.
const QByteArray docxType =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
// A 1×1 PNG picture.
const QByteArray pngBase64 = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+"
                             "M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

// Compact form has no spaces or line breaks. QJsonObject keeps its keys sorted, not in the order
// written here, so a test that depends on the order of members has to spell its body out as bytes
// instead.
QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A running server with a paired phone, and its own temporary folder.
struct DocsServer {
    // catalogue: also make the upload catalogue process-wide, as the application does,
    // for the answers that read upload times from it.
    explicit DocsServer(bool installCatalogue = false)
    {
        // The catalogue is built on the fixture's own database and folder, and installed before
        // the server starts, so it is in place for the first request. The instance is
        // process-wide, so two servers with a catalogue must not live at the same time.
        if (installCatalogue) {
            catalogue =
                std::make_unique<BienBanTemplateRepository>(f.store.database, f.store.dir.path());
            BienBanTemplateRepository::installInstance(catalogue.get());
        }
        // A constructor cannot use QVERIFY to leave the test, so a failed start ends the whole
        // program through qFatal.
        if (!f.start())
            qFatal("server did not start");
        token = f.pairDirect();
    }
    // The process-wide pointer is cleared in the destructor's body, which runs before the members
    // are destroyed. Without this it would still point at the catalogue after the unique_ptr has
    // deleted it, and a later test in the same process could read it.
    ~DocsServer()
    {
        if (catalogue)
            BienBanTemplateRepository::installInstance(nullptr);
    }

    // The default bearer "<paired>" is a marker that is swapped for this server's token. An empty
    // QString is therefore different from leaving the argument out: it passes an empty token,
    // which the tests for unpaired devices depend on.
    HttpAnswer call(const QByteArray& method, const QString& path, const QByteArray& body = {},
                    const QString& bearer = QStringLiteral("<paired>"))
    {
        HttpHeaders headers;
        // The content type goes out only with a body, so a POST without one also carries no
        // content-type header.
        if (!body.isEmpty())
            headers.append(qMakePair(QByteArray("content-type"), QByteArray("application/json")));
        // Each call builds a new client, so nothing held by the client carries over from one
        // request to the next. The path passes through QUrl, which percent-encodes characters that
        // may not stand in a request line.
        RawTlsClient client(f.port());
        return client.send(method, QUrl(path).toEncoded(),
                           bearer == QLatin1String("<paired>") ? token : bearer, body, headers);
    }

    // Uploads a template through the endpoint; gives its id.
    QString upload(const QString& label, const QByteArray& docx,
                   const QJsonValue& folderId = QJsonValue::Null)
    {
        // The document travels as Base64 inside the JSON, since JSON text cannot hold raw bytes. A
        // null folderId, the default, puts the template at the root of the library.
        const HttpAnswer answer = call("POST", "/api/bien-ban/templates/upload",
                                       json({{"label", label},
                                             {"bytes", QString::fromLatin1(docx.toBase64())},
                                             {"folderId", folderId}}));
        // The success answer holds no id, which is why the catalogue has to be read afterwards. A
        // failure here stops the program, so callers can use the id without checking it.
        if (answer.status != 200 || answer.body != "{\"ok\":true}")
            qFatal("upload failed: %d %s", answer.status, answer.body.constData());
        // Newest first: the one just uploaded leads the catalogue.
        for (const QJsonValue& entry :
             call("GET", "/api/bien-ban/templates").json().value("templates").toArray()) {
            // Built-ins stand before the uploads, so they are skipped. With [builtin_cam_hoa,
            // builtin_ma_tuy, new, old] the loop passes two entries and returns the id of "new".
            // This holds only while nothing else uploads between the two requests.
            if (!entry.toObject().value("builtin").toBool())
                return entry.toObject().value("id").toString();
        }
        // Reached only when the list shows no upload at all; the caller then gets a null string as
        // the id.
        return QString();
    }

    // Writes straight to the database, not through an endpoint. The map's keys are the column
    // names in Vietnamese, such as "Họ và tên", and the row's id is returned for use in the docgen
    // paths.
    QString addSubject(const QVariantMap& values)
    {
        return f.store.database.insertRow(QStringLiteral("doi_tuong"), values);
    }

    // Declared first because members are destroyed in reverse order: the token goes, then the
    // catalogue, and only then the fixture with the database the catalogue was built on.
    test::LanFixture f;
    std::unique_ptr<BienBanTemplateRepository> catalogue;
    QString token;
};

// Lower-case hex, 64 characters long, which is the form the manifest's "hash" member is compared
// with.
QByteArray sha256Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot ending in _data
// first to fill the rows of its test. The server behind shared() keeps its state from one slot to
// the next, so several checks count on earlier tests having removed what they uploaded: the
// library there is two built-ins plus one upload, 3 entries.
class TstLanDocuments : public QObject
{
    Q_OBJECT
private:
    // Empty until shared() is first called. The two ids below are filled in at the same moment and
    // are null strings before that, so a test calls shared() before it uses them or expand().
    std::unique_ptr<DocsServer> shared_;
    QString sharedRecord_;
    QString sharedUpload_;
    DocsServer& shared()
    {
        // Built on first use, so a run of only the tests with their own server never starts this
        // one. It is made without a catalogue, so the process-wide instance is left alone.
        if (!shared_) {
            shared_ = std::make_unique<DocsServer>();
            // The name is also what the search tests rely on: it contains the "T" and "B" of the
            // queries that are too short, and "Bình" for the query typed without diacritics.
            sharedRecord_ = shared_->addSubject({{"Họ và tên", "Trần Văn Bình"}});
            // One text placeholder and one image placeholder, so the same upload serves the value
            // tests, the bad-image rows and the bulk test. Its label has a space, which shows up
            // as an underscore in the names inside the bulk ZIP.
            sharedUpload_ = shared_->upload(
                "Giấy mời", test::minimalDocx({QStringLiteral("Mời ông «HoTen»."),
                                               QStringLiteral("Ảnh: «AnhChanDung»")}));
        }
        return *shared_;
    }
    // "{rec}" and "{up}" in a table's path stand for the seeded record and upload.
    QString expand(QString text)
    {
        // The rows of a table are built before the server need exist, so they cannot contain real
        // ids. Only these two exact marks are replaced, and a plain "{}" body passes unchanged.
        // The text is taken by value because replace() works in place.
        return text.replace("{rec}", sharedRecord_).replace("{up}", sharedUpload_);
    }

private slots:
    // Called by Qt Test after the last test, so the server stops within the run. If no test used
    // it the pointer is empty and reset() does nothing.
    void cleanupTestCase() { shared_.reset(); }

    // Every document route asks for a paired device before anything else, even before
    // reading the body or looking the template up.
    void unpairedDeviceIsRefused_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("bearer");
        // Every route is listed with a path that would reach its handler. The 19 routes give 38
        // rows, one without a token and one with a token the server never issued. A new document
        // route needs a line here to be covered.
        const QList<QPair<QByteArray, QString>> routes = {
            {"GET", "/api/docgen/doi-tuong/{rec}/templates"},
            {"GET", "/api/docgen/doi-tuong/{rec}/builtin_cam_hoa/fields"},
            {"POST", "/api/docgen/doi-tuong/{rec}/builtin_cam_hoa"},
            {"GET", "/api/bien-ban/manifest"},
            {"GET", "/api/bien-ban/templates/{up}/file"},
            {"GET", "/api/bien-ban/templates"},
            {"GET", "/api/bien-ban/templates/{up}/placeholders"},
            {"GET", "/api/bien-ban/templates/{up}/flow"},
            {"POST", "/api/bien-ban/templates/placeholders-multi"},
            {"POST", "/api/bien-ban/templates/upload"},
            {"DELETE", "/api/bien-ban/templates/{up}"},
            {"POST", "/api/bien-ban/templates/{up}/move"},
            {"POST", "/api/bien-ban/templates/{up}/generate"},
            {"POST", "/api/bien-ban/generate-bulk"},
            {"GET", "/api/bien-ban/folders"},
            {"POST", "/api/bien-ban/folders"},
            {"POST", "/api/bien-ban/folders/f1/rename"},
            {"DELETE", "/api/bien-ban/folders/f1"},
            {"GET", "/api/bien-ban/search?q=Tr"},
        };
        for (const auto& [method, path] : routes) {
            QTest::addRow("%s %s no token", method.constData(), qPrintable(path))
                << method << path << QString();
            QTest::addRow("%s %s unknown token", method.constData(), qPrintable(path))
                << method << path << QStringLiteral("khong-phai-token-that");
        }
    }
    void unpairedDeviceIsRefused()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, bearer);
        // Must come before expand() below, since this call is what fills in the ids that "{rec}"
        // and "{up}" turn into.
        DocsServer& server = shared();
        // A POST sends text that is no JSON. A handler that read the body before asking for the
        // token would answer 400 and not 401, so this body is what proves the order of the checks.
        const QByteArray body = method == "POST" ? QByteArray("not json") : QByteArray();
        const HttpAnswer answer = server.call(method, expand(path), body, bearer);
        QCOMPARE(answer.status, 401);
        QCOMPARE(answer.header("content-type"), QByteArray("application/json"));
        QCOMPARE(answer.error(), unpaired);
        // Nothing was deleted on the way.
        QCOMPARE(server.call("GET", "/api/bien-ban/templates").json()["templates"].toArray().size(),
                 3);
    }

    void bodyThatIsNoObjectIsRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        // The 8 routes that take a JSON body, each crossed with the 5 bodies below, make 40 rows.
        // Folder "f1" is never created here, so its row also shows that the body is judged before
        // the folder matters.
        const QStringList paths = {
            "/api/docgen/doi-tuong/{rec}/builtin_cam_hoa",
            "/api/bien-ban/templates/placeholders-multi",
            "/api/bien-ban/templates/upload",
            "/api/bien-ban/templates/{up}/move",
            "/api/bien-ban/templates/{up}/generate",
            "/api/bien-ban/generate-bulk",
            "/api/bien-ban/folders",
            "/api/bien-ban/folders/f1/rename",
        };
        // The first three are valid JSON whose top level is not an object, the fourth ends in the
        // middle of a list, and the last holds the bytes FF and FE, which never occur in UTF-8.
        const QList<QPair<const char*, QByteArray>> bodies = {
            {"array", "[\"builtin_cam_hoa\"]"},
            {"number", "42"},
            {"text", "\"abc\""},
            {"broken", "{\"ids\": ["},
            {"not UTF-8", "{\"name\": \"\xff\xfe\"}"},
        };
        for (const QString& path : paths) {
            for (const auto& [name, body] : bodies)
                QTest::addRow("%s %s", qPrintable(path), name) << path << body;
        }
    }
    void bodyThatIsNoObjectIsRefused()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        // Since C++17 the object expression is evaluated before the arguments, so shared() has set
        // the ids by the time expand() reads them. The body is not expanded, because a trip
        // through QString would replace its invalid bytes.
        const HttpAnswer answer = shared().call("POST", expand(path), body);
        QCOMPARE(answer.status, 400);
        QCOMPARE(answer.error(), invalidBody);
    }

    // The answers other than success, with their exact texts.
    void failureAnswers_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // Two forms of the same message: the file and docgen routes answer the plain text, while
        // the analyses, deletion and generation answer it with "Bad state: " in front. Each row
        // pins the form of its route, so the two must not be merged.
        const QString notFound = QStringLiteral("Không tìm thấy mẫu.");
        const QString badState = QStringLiteral("Bad state: Không tìm thấy mẫu.");
        const QString noRecord = QStringLiteral("Không tìm thấy hồ sơ.");
        const QString missingUpload = QStringLiteral("Thiếu tên mẫu hoặc nội dung file.");
        const QString emptyFolder = QStringLiteral("Tên thư mục không được để trống.");
        const QString badImage =
            QStringLiteral("Ảnh «AnhChanDung» không phải dữ liệu Base64 hợp lệ.");

        QTest::newRow("file of a built-in")
            << QByteArray("GET") << "/api/bien-ban/templates/builtin_cam_hoa/file" << QByteArray()
            << 404 << notFound;
        QTest::newRow("file of an unknown id")
            << QByteArray("GET") << "/api/bien-ban/templates/khong-co/file" << QByteArray() << 404
            << notFound;
        QTest::newRow("placeholders of an unknown id")
            << QByteArray("GET") << "/api/bien-ban/templates/khong-co/placeholders" << QByteArray()
            << 404 << badState;
        QTest::newRow("placeholders of an unknown built-in")
            << QByteArray("GET") << "/api/bien-ban/templates/builtin_khac/placeholders"
            << QByteArray() << 404 << badState;
        QTest::newRow("flow of an unknown id")
            << QByteArray("GET") << "/api/bien-ban/templates/khong-co/flow" << QByteArray() << 404
            << badState;
        // Two ids are unknown and the answer names the first in the order of the request,
        // "khong-co", not the later "cung-khong".
        QTest::newRow("placeholders-multi with an unknown id")
            << QByteArray("POST") << "/api/bien-ban/templates/placeholders-multi"
            << QByteArray("{\"ids\":[\"builtin_cam_hoa\",\"khong-co\",\"cung-khong\"]}") << 404
            << "Bad state: Không tìm thấy mẫu: khong-co";
        // A wrong type for "ids" ends as the general 500 answer, unlike a body that is no object,
        // which gets 400.
        QTest::newRow("placeholders-multi ids not a list")
            << QByteArray("POST") << "/api/bien-ban/templates/placeholders-multi"
            << QByteArray("{\"ids\":\"builtin_cam_hoa\"}") << 500 << internalError;
        // The bytes are a valid document, so only the label can be the cause. Spaces alone count
        // as no label.
        QTest::newRow("upload label of spaces")
            << QByteArray("POST") << "/api/bien-ban/templates/upload"
            << json({{"label", "   "},
                     {"bytes", QString::fromLatin1(test::minimalDocx({"x"}).toBase64())}})
            << 400 << missingUpload;
        QTest::newRow("upload without bytes")
            << QByteArray("POST") << "/api/bien-ban/templates/upload" << json({{"label", "Mẫu"}})
            << 400 << missingUpload;
        QTest::newRow("upload with null bytes")
            << QByteArray("POST") << "/api/bien-ban/templates/upload"
            << json({{"label", "Mẫu"}, {"bytes", QJsonValue::Null}}) << 400 << missingUpload;
        // An empty body counts as an object without members, so the answer is about the missing
        // label and content and not the text for an invalid body.
        QTest::newRow("upload empty body") << QByteArray("POST") << "/api/bien-ban/templates/upload"
                                           << QByteArray() << 400 << missingUpload;
        // "*", "#" and "!" belong to neither Base64 alphabet. The next row sends the number 12 and
        // expects the same text, so a value of the wrong type is reported as bad Base64.
        QTest::newRow("upload bad Base64") << QByteArray("POST") << "/api/bien-ban/templates/upload"
                                           << json({{"label", "Mẫu"}, {"bytes", "UEsD*#!"}}) << 400
                                           << "Nội dung file không phải Base64 hợp lệ.";
        QTest::newRow("upload bytes not a text")
            << QByteArray("POST") << "/api/bien-ban/templates/upload"
            << json({{"label", "Mẫu"}, {"bytes", 12}}) << 400
            << "Nội dung file không phải Base64 hợp lệ.";
        // A real ZIP archive, built in place, with only a styles part. It passes the archive
        // reader and is then refused for having no document, a different text from the one for
        // bytes that are no ZIP.
        QTest::newRow("upload a ZIP without document")
            << QByteArray("POST") << "/api/bien-ban/templates/upload"
            << json({{"label", "Mẫu"}, {"bytes", QString::fromLatin1([] {
                                            ZipArchive zip;
                                            zip.set("word/styles.xml", "<w:styles/>");
                                            return zip.write().toBase64();
                                        }())}})
            << 400 << "File không phải mẫu .docx hợp lệ.";
        QTest::newRow("delete an unknown template")
            << QByteArray("DELETE") << "/api/bien-ban/templates/khong-co" << QByteArray() << 404
            << badState;
        // Built-ins cannot be deleted: for this route their ids are as unknown as any other, with
        // the same answer.
        QTest::newRow("delete a built-in")
            << QByteArray("DELETE") << "/api/bien-ban/templates/builtin_cam_hoa" << QByteArray()
            << 404 << badState;
        QTest::newRow("generate an unknown template")
            << QByteArray("POST") << "/api/bien-ban/templates/khong-co/generate" << QByteArray("{}")
            << 404 << badState;
        // Bad input to generation is answered with 404 here, not 400, and the message names the
        // placeholder at fault. The next row sends a number in place of the text and gets the same
        // answer.
        QTest::newRow("generate with bad Base64 image")
            << QByteArray("POST") << "/api/bien-ban/templates/{up}/generate"
            << json({{"images", QJsonObject{{"AnhChanDung", "khong phai base64!"}}}}) << 404
            << badImage;
        QTest::newRow("generate with an image that is no text")
            << QByteArray("POST") << "/api/bien-ban/templates/{up}/generate"
            << json({{"images", QJsonObject{{"AnhChanDung", 5}}}}) << 404 << badImage;
        QTest::newRow("generate with values that are no object")
            << QByteArray("POST") << "/api/bien-ban/templates/{up}/generate"
            << json({{"values", QJsonArray{"a"}}}) << 404
            << QStringLiteral("\"values\" phải là một đối tượng JSON.");
        QTest::newRow("generate with a value that is no text")
            << QByteArray("POST") << "/api/bien-ban/templates/{up}/generate"
            << json({{"values", QJsonObject{{"HoTen", 7}}}}) << 404
            << QStringLiteral("Giá trị của «HoTen» không phải văn bản.");
        // "{up}" stands inside the body here, not in the path, so the body has to be expanded too.
        // The first id is good and the second is not: one unknown id fails the whole request.
        QTest::newRow("generate-bulk with an unknown id")
            << QByteArray("POST") << "/api/bien-ban/generate-bulk"
            << QByteArray("{\"ids\":[\"{up}\",\"khong-co\"]}") << 404
            << "Bad state: Không tìm thấy mẫu: khong-co";
        QTest::newRow("generate-bulk with bad image")
            << QByteArray("POST") << "/api/bien-ban/generate-bulk"
            << json({{"ids", QJsonArray{"builtin_ma_tuy"}},
                     {"images", QJsonObject{{"AnhChanDung", "@@@"}}}})
            << 404 << badImage;
        // A space, a tab and a space: the name is trimmed before it is tested for emptiness.
        QTest::newRow("create folder with a blank name")
            << QByteArray("POST") << "/api/bien-ban/folders" << json({{"name", " \t "}}) << 400
            << emptyFolder;
        QTest::newRow("create folder without name") << QByteArray("POST") << "/api/bien-ban/folders"
                                                    << QByteArray("{}") << 400 << emptyFolder;
        // No folder "f1" exists, yet the answer is about the name, so the name is checked before
        // the folder is looked for.
        QTest::newRow("rename folder to nothing")
            << QByteArray("POST") << "/api/bien-ban/folders/f1/rename" << json({{"name", ""}})
            << 400 << emptyFolder;
        QTest::newRow("subject templates of an unknown record")
            << QByteArray("GET") << "/api/docgen/doi-tuong/khong-co/templates" << QByteArray()
            << 404 << noRecord;
        QTest::newRow("subject fields of an unknown record")
            << QByteArray("GET") << "/api/docgen/doi-tuong/khong-co/builtin_cam_hoa/fields"
            << QByteArray() << 404 << noRecord;
        QTest::newRow("subject fields of an unknown template")
            << QByteArray("GET") << "/api/docgen/doi-tuong/{rec}/khong-co/fields" << QByteArray()
            << 404 << notFound;
        QTest::newRow("subject document of an unknown record")
            << QByteArray("POST") << "/api/docgen/doi-tuong/khong-co/builtin_cam_hoa"
            << QByteArray("{}") << 404 << noRecord;
        QTest::newRow("subject document of an unknown built-in")
            << QByteArray("POST") << "/api/docgen/doi-tuong/{rec}/builtin_khac" << QByteArray()
            << 404 << notFound;
        // Together with the row above this covers both kinds of id, with and without the
        // "builtin_" prefix. Both give the same plain text, and it makes no difference whether a
        // body is sent.
        QTest::newRow("subject document of an unknown upload")
            << QByteArray("POST") << "/api/docgen/doi-tuong/{rec}/khong-co" << QByteArray("{}")
            << 404 << notFound;
        // The same kind of mistake gets a 404 with its own message from the templates' generate
        // route, but the general 500 here.
        QTest::newRow("subject document values not an object")
            << QByteArray("POST") << "/api/docgen/doi-tuong/{rec}/builtin_cam_hoa"
            << QByteArray("{\"values\":[1]}") << 500 << internalError;
    }
    void failureAnswers()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, error);
        // Called first so that the ids exist when the path and the body are expanded. The bodies
        // of this table are valid UTF-8, so the way through QString and back does not alter them.
        DocsServer& server = shared();
        const HttpAnswer answer =
            server.call(method, expand(path), expand(QString::fromUtf8(body)).toUtf8());
        QVERIFY2(answer.complete, qPrintable(answer.failure));
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.header("content-type"), QByteArray("application/json"));
        // "error" must be the only member, so no detail of the failure may be added beside it
        // without changing this line.
        QCOMPARE(answer.json().keys(), QStringList{"error"});
        QCOMPARE(answer.error(), error);
        // A refused upload stores nothing; a refused delete removes nothing.
        QCOMPARE(server.call("GET", "/api/bien-ban/templates").json()["templates"].toArray().size(),
                 3);
    }

    void uploadOfBytesThatAreNoZipNamesTheReadersFault()
    {
        const HttpAnswer answer = shared().call(
            "POST", "/api/bien-ban/templates/upload",
            json({{"label", "Mẫu"},
                  {"bytes", QString::fromLatin1(QByteArray("xin chao").toBase64())}}));
        QCOMPARE(answer.status, 400);
        QVERIFY2(answer.error().startsWith("Không phải tệp ZIP hợp lệ"),
                 qPrintable(answer.error()));
        // The refusal must come before anything is written. The folder holds exactly one file,
        // that of the shared upload, so a stray second file would show here even if no row for it
        // had been stored.
        QVERIFY(QDir(shared().f.store.path("bien_ban_mau")).entryList(QDir::Files).size() == 1);
    }

    // A fresh library: the JSON texts, members in order, as the phone reads them.
    void libraryLifecycle()
    {
        // A server of its own, because the first checks compare the whole catalogue of an empty
        // library. The catalogue is installed since the manifest gives the upload times.
        DocsServer server(true);
        QCOMPARE(server.call("GET", "/api/bien-ban/templates").body,
                 QByteArray("{\"templates\":[{\"id\":\"builtin_cam_hoa\",\"label\":\"Biên bản cảm "
                            "hóa giáo dục\",\"builtin\":true,\"folderId\":null},{\"id\":\"builtin_"
                            "ma_tuy\",\"label\":\"Biên bản xét nghiệm ma túy\",\"builtin\":true,"
                            "\"folderId\":null}]}"));
        QCOMPARE(server.call("GET", "/api/bien-ban/manifest").body,
                 QByteArray("{\"templates\":[],\"folders\":[]}"));

        // Folders: created (trimmed name, parent kept), listed by name, renamed.
        const HttpAnswer created =
            server.call("POST", "/api/bien-ban/folders", json({{"name", "  Xã hội  "}}));
        QCOMPARE(created.status, 200);
        const QJsonObject folder = created.json();
        // The members are id, name, createdAt and parentId. The id and the time differ in each
        // run, so they are taken from the answer and the raw bytes around them are compared, which
        // also fixes the order of the members.
        QCOMPARE(folder.keys().size(), 4);
        QVERIFY(created.body.startsWith("{\"id\":\"" + folder["id"].toString().toUtf8() +
                                        "\",\"name\":\"Xã hội\",\"createdAt\":\""));
        QVERIFY(created.body.endsWith("\",\"parentId\":null}"));
        const QString folderId = folder["id"].toString();
        const HttpAnswer child = server.call("POST", "/api/bien-ban/folders",
                                             json({{"name", "An ninh"}, {"parentId", folderId}}));
        QCOMPARE(child.json()["parentId"].toString(), folderId);
        QCOMPARE(server
                     .call("POST", "/api/bien-ban/folders/" + folderId + "/rename",
                           json({{"name", " Trật tự "}}))
                     .body,
                 QByteArray("{\"ok\":true}"));
        const HttpAnswer folders = server.call("GET", "/api/bien-ban/folders");
        // The child comes first although it was created later, because "An ninh" sorts before
        // "Trật tự". The renamed folder keeps its id and its createdAt, and the child's text is
        // byte for byte the one its creation returned.
        QCOMPARE(folders.body, "{\"folders\":[" + child.body + ",{\"id\":\"" + folderId.toUtf8() +
                                   "\",\"name\":\"Trật tự\",\"createdAt\":\"" +
                                   folder["createdAt"].toString().toUtf8() +
                                   "\",\"parentId\":null}]}");

        // Upload into the folder, then a second one at the root.
        const QByteArray first = test::minimalDocx({"Ông «HoTen», sinh ngày «NgaySinh»"});
        // The label has spaces around it here and is expected as "Giấy mời" below, so the upload
        // trims it as folder creation trims a name.
        const QString firstId = server.upload("  Giấy mời  ", first, folderId);
        const QByteArray second = test::minimalDocx({"«NoiO» và «HoTen»"});
        const QString secondId = server.upload("Biên bản", second);
        QVERIFY(!QUuid::fromString(firstId).isNull());
        // The stored file is named after the template's id, not its label, so two uploads with the
        // same label cannot overwrite each other.
        const QString stored = server.f.store.path("bien_ban_mau/") + firstId + ".docx";
        QVERIFY(QFile::exists(stored));

        const QJsonArray templates =
            server.call("GET", "/api/bien-ban/templates").json()["templates"].toArray();
        // Two built-ins and two uploads. The built-ins hold places 0 and 1, the newest upload is
        // at 2 and the older one at 3, which the index [3] further down also relies on.
        QCOMPARE(templates.size(), 4);
        QCOMPARE(templates[2].toObject()["id"].toString(), secondId);
        QCOMPARE(templates[3].toObject(), (QJsonObject{{"id", firstId},
                                                       {"label", "Giấy mời"},
                                                       {"builtin", false},
                                                       {"folderId", folderId}}));

        // The manifest: uploads only, newest first, with the hash of the stored bytes.
        const HttpAnswer manifest = server.call("GET", "/api/bien-ban/manifest");
        const QJsonArray entries = manifest.json()["templates"].toArray();
        QCOMPARE(entries.size(), 2);
        const QJsonObject newest = entries[0].toObject();
        // id, label, folderId, createdAt and hash. Unlike the catalogue, the manifest has no
        // "builtin" member, as it lists uploads only.
        QCOMPARE(newest.keys().size(), 5);
        QVERIFY(manifest.body.startsWith(
            "{\"templates\":[{\"id\":\"" + secondId.toUtf8() +
            "\",\"label\":\"Biên bản\",\"folderId\":null,\"createdAt\":\"" +
            newest["createdAt"].toString().toUtf8() + "\",\"hash\":\"" + sha256Hex(second) +
            "\"},{\"id\":\"" + firstId.toUtf8() + "\",\"label\":\"Giấy mời\",\"folderId\":\"" +
            folderId.toUtf8() + "\",\"createdAt\":\""));
        QCOMPARE(entries[1].toObject()["hash"].toString().toLatin1(), sha256Hex(first));
        // The time ends in "Z", so it is written in UTC and does not depend on the time zone of
        // the machine.
        QVERIFY(newest["createdAt"].toString().endsWith('Z'));
        // {"folders": is 11 characters long, so mid(11) leaves the list and the closing brace. The
        // manifest must therefore end with exactly the list that the folders route gives.
        QVERIFY(manifest.body.endsWith(",\"folders\":" + folders.body.mid(11)));
        // The hash is made at each request: a file changed behind the library shows.
        const QByteArray changed = test::minimalDocx({"Khác"});
        test::writeFile(stored, changed);
        QCOMPARE(server.call("GET", "/api/bien-ban/manifest")
                     .json()["templates"]
                     .toArray()[1]
                     .toObject()["hash"]
                     .toString()
                     .toLatin1(),
                 sha256Hex(changed));
        // The original bytes go back, because the checks of the file and its placeholders below
        // expect the first document.
        test::writeFile(stored, first);

        // The file and the analyses of an upload.
        const HttpAnswer file = server.call("GET", "/api/bien-ban/templates/" + firstId + "/file");
        QCOMPARE(file.status, 200);
        QCOMPARE(file.header("content-type"), docxType);
        QCOMPARE(file.body, first);
        QCOMPARE(server.call("GET", "/api/bien-ban/templates/" + firstId + "/placeholders").body,
                 QByteArray("{\"placeholders\":[\"HoTen\",\"NgaySinh\"]}"));
        // Placeholders come in the order of the ids and, within a document, of first appearance.
        // The second template gives NoiO and HoTen; the first then adds only NgaySinh, as HoTen is
        // already in the list.
        QCOMPARE(server
                     .call("POST", "/api/bien-ban/templates/placeholders-multi",
                           json({{"ids", QJsonArray{secondId, firstId}}}))
                     .body,
                 QByteArray("{\"placeholders\":[\"NoiO\",\"HoTen\",\"NgaySinh\"]}"));
        QCOMPARE(server.call("POST", "/api/bien-ban/templates/placeholders-multi", "{}").body,
                 QByteArray("{\"placeholders\":[]}"));

        // Move to the root and back; the move itself checks nothing.
        QCOMPARE(server
                     .call("POST", "/api/bien-ban/templates/" + firstId + "/move",
                           json({{"folderId", QJsonValue::Null}}))
                     .body,
                 QByteArray("{\"ok\":true}"));
        QCOMPARE(server.call("GET", "/api/bien-ban/templates")
                     .json()["templates"]
                     .toArray()[3]
                     .toObject()
                     .value("folderId"),
                 QJsonValue(QJsonValue::Null));
        // A body without folderId is accepted as well.
        QCOMPARE(server.call("POST", "/api/bien-ban/templates/" + firstId + "/move", "{}").status,
                 200);
        // Back into the folder, so that deleting the folder below has a template to bring up.
        // Without this step the last folderId check would pass with no effect of the deletion at
        // all.
        QCOMPARE(server
                     .call("POST", "/api/bien-ban/templates/" + firstId + "/move",
                           json({{"folderId", folderId}}))
                     .status,
                 200);

        // Deleting the folder brings its template and sub-folder to the top.
        QCOMPARE(server.call("DELETE", "/api/bien-ban/folders/" + folderId).body,
                 QByteArray("{\"ok\":true}"));
        const QJsonArray left =
            server.call("GET", "/api/bien-ban/folders").json()["folders"].toArray();
        // Only the parent is gone. The child stays with a null parentId and is not deleted along
        // with it.
        QCOMPARE(left.size(), 1);
        QCOMPARE(left[0].toObject().value("parentId"), QJsonValue(QJsonValue::Null));
        QCOMPARE(server.call("GET", "/api/bien-ban/templates")
                     .json()["templates"]
                     .toArray()[3]
                     .toObject()
                     .value("folderId"),
                 QJsonValue(QJsonValue::Null));

        // Deleting a template removes its row and its file.
        QCOMPARE(server.call("DELETE", "/api/bien-ban/templates/" + firstId).body,
                 QByteArray("{\"ok\":true}"));
        QVERIFY(!QFile::exists(stored));
        // The two routes differ in form for the same missing template: the file route gives the
        // plain text, deletion the one with "Bad state: ".
        QCOMPARE(server.call("GET", "/api/bien-ban/templates/" + firstId + "/file").error(),
                 QString("Không tìm thấy mẫu."));
        QCOMPARE(server.call("DELETE", "/api/bien-ban/templates/" + firstId).error(),
                 QString("Bad state: Không tìm thấy mẫu."));
        QCOMPARE(server.call("GET", "/api/bien-ban/manifest").json()["templates"].toArray().size(),
                 1);
    }

    // A stored file that is damaged or gone: the analyses and generation answer 404 with
    // the reader's text; the manifest still hashes what is there.
    void damagedTemplateFile()
    {
        // Its own server, since this test breaks a stored file and the shared upload must stay
        // whole. The file is changed directly on disk, as the upload route would refuse such
        // bytes.
        DocsServer server(true);
        const QString id = server.upload("Hỏng", test::minimalDocx({"«HoTen»"}));
        const QString stored = server.f.store.path("bien_ban_mau/") + id + ".docx";
        test::writeFile(stored, "khong phai zip");
        const QList<QPair<QByteArray, QString>> calls = {
            {"GET", "/api/bien-ban/templates/" + id + "/placeholders"},
            {"GET", "/api/bien-ban/templates/" + id + "/flow"},
            {"POST", "/api/bien-ban/templates/" + id + "/generate"},
        };
        // The generate call goes out without a body, so the fault can only come from the stored
        // file.
        for (const auto& [method, path] : calls) {
            const HttpAnswer answer = server.call(method, path);
            QCOMPARE(answer.status, 404);
            QVERIFY2(answer.error().startsWith("Không phải tệp ZIP hợp lệ"),
                     qPrintable(answer.error()));
        }
        // The built-in that comes first is sound, yet the whole request fails: the bulk route
        // gives no ZIP with only part of the documents.
        const HttpAnswer bulk = server.call("POST", "/api/bien-ban/generate-bulk",
                                            json({{"ids", QJsonArray{"builtin_cam_hoa", id}}}));
        QCOMPARE(bulk.status, 404);
        QVERIFY2(bulk.error().startsWith("Không phải tệp ZIP hợp lệ"), qPrintable(bulk.error()));
        QCOMPARE(server.call("GET", "/api/bien-ban/manifest")
                     .json()["templates"]
                     .toArray()[0]
                     .toObject()["hash"]
                     .toString()
                     .toLatin1(),
                 sha256Hex("khong phai zip"));

        QVERIFY(QFile::remove(stored));
        const HttpAnswer gone =
            server.call("GET", "/api/bien-ban/templates/" + id + "/placeholders");
        // With the file gone the status stays 404, but the text must not be the "Bad state" one,
        // which would say that the template is unknown while its row is still there.
        QCOMPARE(gone.status, 404);
        QVERIFY(!gone.error().isEmpty());
        QVERIFY(!gone.error().startsWith("Bad state"));
        // The row without its file is a fault of the store, not a missing template.
        QCOMPARE(server.call("GET", "/api/bien-ban/templates/" + id + "/file").status, 500);
        // Deletion succeeds though there is no file left to remove, so a template in this state
        // can still be cleared from the library.
        QCOMPARE(server.call("DELETE", "/api/bien-ban/templates/" + id).status, 200);
    }

    void builtinsAreAnalysedButNotServed()
    {
        DocsServer& server = shared();
        const QJsonArray keys =
            server.call("GET", "/api/bien-ban/templates/builtin_cam_hoa/placeholders")
                .json()["placeholders"]
                .toArray();
        // The list follows the document, so its first key is the first placeholder of the
        // template. HoTen must be listed once however often the template uses it.
        QCOMPARE(keys.first().toString(), QString("CoQuan1"));
        QVERIFY(keys.contains(QJsonValue("YKienNguoiDuocCamHoa")));
        QCOMPARE(keys.toVariantList().count(QVariant("HoTen")), 1);
        const HttpAnswer flow = server.call("GET", "/api/bien-ban/templates/builtin_ma_tuy/flow");
        QCOMPARE(flow.status, 200);
        // Only a lower bound and one known field are checked, so the wording of the built-in can
        // change without breaking this test.
        QVERIFY(flow.json()["nodes"].toArray().size() > 10);
        QVERIFY(flow.body.contains("{\"t\":\"field\",\"v\":\"HoTen\"}"));
        QCOMPARE(server.call("GET", "/api/bien-ban/templates/builtin_cam_hoa/file").status, 404);
    }

    // The flow's JSON form for paragraphs, fields, image slots, alignments and table rows
    // with their widths, header before body.
    void flowJson()
    {
        DocsServer& server = shared();
        const QString centered = QStringLiteral("<w:pPr><w:jc w:val=\"center\"/></w:pPr>");
        // The grid widths add up to 10000. The first row's first cell spans two columns, (2000 +
        // 6000) / 10000 = 0.8, and the second has 0.2. The third row has no spans and gives 0.2,
        // 0.6 and 0.2. The middle row holds only empty paragraphs and does not appear in the
        // expected flow.
        const QString table =
            QStringLiteral("<w:tbl><w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"6000\"/>"
                           "<w:gridCol w:w=\"2000\"/></w:tblGrid>"
                           "<w:tr><w:tc><w:tcPr><w:gridSpan "
                           "w:val=\"2\"/></w:tcPr>%1</w:tc><w:tc>%2</w:tc></w:tr>"
                           "<w:tr><w:tc><w:p/></w:tc><w:tc><w:p/></w:tc></w:tr>"
                           "<w:tr><w:tc>%3</w:tc><w:tc>%4</w:tc><w:tc>%5</w:tc></w:tr></w:tbl>")
                .arg(DocxBuilder::paragraph({"Bên A: «Ho", "Ten»"}),
                     DocxBuilder::paragraph({"«AnhChanDung»"}), DocxBuilder::paragraph({"a"}),
                     DocxBuilder::paragraph({"b"}), DocxBuilder::paragraph({"c"}));
        // Covers several rules at once: "«Ho" and "Ten»" are separate pieces that must join into
        // one field, "both" must come out as "justify", a paragraph without an alignment as
        // "left", and the escaped "&amp;" as a plain "&".
        const QByteArray docx =
            DocxBuilder()
                .header(1, DocxBuilder::paragraph({"CÔNG AN «DonVi»"}, centered))
                .body(DocxBuilder::paragraph({"Họ tên: ", "«HoTen»", ", sinh ngày «NgaySinh»"}) +
                      DocxBuilder::paragraph(
                          {"A &amp; B"}, QStringLiteral("<w:pPr><w:jc w:val=\"both\"/></w:pPr>")) +
                      table)
                .build();
        const QString id = server.upload("Mẫu có bảng", docx);
        const HttpAnswer flow = server.call("GET", "/api/bien-ban/templates/" + id + "/flow");
        QCOMPARE(flow.status, 200);
        QCOMPARE(flow.header("content-type"), QByteArray("application/json"));
        // The whole text is compared, so the order of members and the form of numbers count as
        // well. AnhChanDung comes out as "image" and not "field", although both are written the
        // same way in the document.
        QCOMPARE(
            QString::fromUtf8(flow.body),
            QString::fromUtf8(
                "{\"nodes\":["
                "{\"type\":\"p\",\"align\":\"center\",\"segments\":[{\"t\":\"text\",\"v\":\"CÔNG "
                "AN \"},{\"t\":\"field\",\"v\":\"DonVi\"}]},"
                "{\"type\":\"p\",\"align\":\"left\",\"segments\":[{\"t\":\"text\",\"v\":\"Họ tên: "
                "\"},{\"t\":\"field\",\"v\":\"HoTen\"},{\"t\":\"text\",\"v\":\", sinh ngày \"},"
                "{\"t\":\"field\",\"v\":\"NgaySinh\"}]},"
                "{\"type\":\"p\",\"align\":\"justify\",\"segments\":[{\"t\":\"text\",\"v\":\"A & "
                "B\"}]},"
                "{\"type\":\"row\",\"cells\":[{\"width\":0.8,\"paragraphs\":[{\"align\":\"left\","
                "\"segments\":[{\"t\":\"text\",\"v\":\"Bên A: \"},{\"t\":\"field\",\"v\":"
                "\"HoTen\"}]}]},{\"width\":0.2,\"paragraphs\":[{\"align\":\"left\",\"segments\":"
                "[{\"t\":\"image\",\"v\":\"AnhChanDung\"}]}]}]},"
                "{\"type\":\"row\",\"cells\":[{\"width\":0.2,\"paragraphs\":[{\"align\":\"left\","
                "\"segments\":[{\"t\":\"text\",\"v\":\"a\"}]}]},{\"width\":0.6,\"paragraphs\":[{"
                "\"align\":\"left\",\"segments\":[{\"t\":\"text\",\"v\":\"b\"}]}]},{\"width\":0.2,"
                "\"paragraphs\":[{\"align\":\"left\",\"segments\":[{\"t\":\"text\",\"v\":\"c\"}]}]"
                "}]}]}"));
        // Takes the shared library back to its 3 entries and leaves the seeded upload as the
        // newest again.
        QCOMPARE(server.call("DELETE", "/api/bien-ban/templates/" + id).status, 200);
    }

    // Widths that are whole numbers still read as real numbers.
    void flowWidthOfASingleCellIsReal()
    {
        DocsServer& server = shared();
        // A table without a grid and with a single cell, which then takes the full width.
        const QByteArray docx =
            DocxBuilder()
                .body("<w:tbl><w:tr><w:tc>" + DocxBuilder::paragraph({"«HoTen»"}) +
                      "</w:tc></w:tr></w:tbl>")
                .build();
        const QString id = server.upload("Một ô", docx);
        const HttpAnswer flow = server.call("GET", "/api/bien-ban/templates/" + id + "/flow");
        // The raw bytes are searched because a parsed number can no longer tell 1.0 from 1. A
        // phone that reads the width as a real number may depend on the decimal point.
        QVERIFY2(flow.body.contains("{\"type\":\"row\",\"cells\":[{\"width\":1.0,"),
                 flow.body.constData());
        QCOMPARE(server.call("DELETE", "/api/bien-ban/templates/" + id).status, 200);
    }

    void generateFillsTheDocument()
    {
        DocsServer& server = shared();
        // HoTen stands in the body, split over two pieces, and again in the footer, and DonVi in
        // the header, so the values have to reach all three parts of the document.
        const QByteArray docx = DocxBuilder()
                                    .header(1, DocxBuilder::paragraph({"Đơn vị: «DonVi»"}))
                                    .body(DocxBuilder::paragraph({"Họ tên: «Ho", "Ten»"}) +
                                          DocxBuilder::paragraph({"Ảnh: «AnhChanDung»"}))
                                    .footer(1, DocxBuilder::paragraph({"Ký tên «HoTen»"}))
                                    .build();
        const QString id = server.upload("Giấy triệu tập", docx);
        const HttpAnswer answer = server.call(
            "POST", "/api/bien-ban/templates/" + id + "/generate",
            json(
                {{"values", QJsonObject{{"HoTen", "Nguyễn Thị Hoa"}, {"DonVi", "Phường Bình Phú"}}},
                 {"images", QJsonObject{{"AnhChanDung", QString::fromLatin1(pngBase64)}}}}));
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.header("content-type"), docxType);
        const QString text = test::docxAllText(answer.body, server.f.store.dir.path());
        QVERIFY2(text.contains("Họ tên: Nguyễn Thị Hoa"), qPrintable(text));
        QVERIFY2(text.contains("Đơn vị: Phường Bình Phú"), qPrintable(text));
        QVERIFY2(text.contains("Ký tên Nguyễn Thị Hoa"), qPrintable(text));
        // No opening quote mark may be left anywhere, which also catches a placeholder that was
        // only partly replaced.
        QVERIFY2(!text.contains("«"), qPrintable(text));
        const ZipArchive filled = ZipArchive::read(answer.body);
        // The text cannot show that the picture arrived, so the archive is searched for a PNG
        // among the media parts.
        bool picture = false;
        for (const QString& name : filled.names())
            picture = picture || (name.startsWith("word/media/") && name.endsWith(".png"));
        QVERIFY2(picture, qPrintable(filled.names().join(' ')));

        // URL-safe Base64 is read too; no body at all fills nothing.
        QCOMPARE(
            server
                .call("POST", "/api/bien-ban/templates/" + id + "/generate",
                      json({{"images", QJsonObject{{"AnhChanDung",
                                                    QString::fromLatin1(
                                                        QByteArray::fromBase64(pngBase64).toBase64(
                                                            QByteArray::Base64UrlEncoding))}}}}))
                .status,
            200);
        const HttpAnswer bare = server.call("POST", "/api/bien-ban/templates/" + id + "/generate");
        QCOMPARE(bare.status, 200);
        QCOMPARE(bare.header("content-type"), docxType);
        QCOMPARE(server.call("DELETE", "/api/bien-ban/templates/" + id).status, 200);
    }

    // Keys that meet after the filler's key expansion ("Ho ten" and "Ho_ten"): the one
    // written later in the phone's JSON wins, whatever their sorted order.
    void laterWrittenValueWins_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        // This row tells the rules apart. Sorted, the space (0x20) comes before the underscore
        // (0x5F), so taking the last key of a sorted object would give "Gạch"; the later written
        // one is "Cách". The member "x" puts a brace and an escaped quote inside a string, so a
        // reader that merely counts braces loses its place.
        QTest::newRow("underscore first")
            << QByteArray("{\"x\": {\"a\": [1, \"}\\\"\"]}, \"values\": {\"Ho_ten\": \"Gạch\", "
                          "\"Ho ten\": \"Cách\"}, \"y\": true}")
            << "Cách";
        QTest::newRow("space first")
            << QByteArray("{\"images\":{},\"values\":{\"Ho ten\":\"Cách\",\"Ho_ten\":\"Gạch\"}}")
            << "Gạch";
        // A null value is an empty text, which the filler shows as a row of dots.
        QTest::newRow("escaped key")
            << QByteArray("{\"values\":{\"Ho\\u0020ten\":\"Cách\",\"Ho_ten\":null}}")
            << "..........";
    }
    void laterWrittenValueWins()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        DocsServer& server = shared();
        // Static, so the template is uploaded in the first row that runs and used again by the
        // others.
        static QString id;
        if (id.isEmpty())
            id = server.upload("Khoá trùng", test::minimalDocx({"[«Ho ten»]", "[«Ho_ten»]"}));
        const HttpAnswer answer =
            server.call("POST", "/api/bien-ban/templates/" + id + "/generate", body);
        QCOMPARE(answer.status, 200);
        const QString text = test::docxAllText(answer.body, server.f.store.dir.path());
        // Both placeholders must show the winning value, each in its own paragraph, which the
        // extracted text puts on a line of its own. The brackets show that nothing else was added
        // around it.
        QCOMPARE(text, "[" + expected + "]\n[" + expected + "]");
        // The template goes with the last row, recognised by its tag. The id is not cleared, so a
        // row added after this one would ask for a deleted template; new rows belong before it, or
        // the tag here has to change.
        if (QByteArray(QTest::currentDataTag()) == "escaped key")
            QCOMPARE(server.call("DELETE", "/api/bien-ban/templates/" + id).status, 200);
    }

    void generateBuiltinTemplate()
    {
        DocsServer& server = shared();
        const HttpAnswer answer =
            server.call("POST", "/api/bien-ban/templates/builtin_cam_hoa/generate",
                        json({{"values", QJsonObject{{"HoTen", "Lê Văn Tám"}, {"Ngay", "05"}}}}));
        QCOMPARE(answer.status, 200);
        const QString text = test::docxAllText(answer.body, server.f.store.dir.path());
        QVERIFY2(text.contains("Lê Văn Tám"), qPrintable(text));
    }

    void generateBulkPacksEveryDocument()
    {
        DocsServer& server = shared();
        // The same upload is asked for twice, with a built-in between, to see how equal names are
        // handled. The one set of values and images applies to every document in the request.
        const HttpAnswer answer = server.call(
            "POST", "/api/bien-ban/generate-bulk",
            json({{"ids", QJsonArray{sharedUpload_, "builtin_ma_tuy", sharedUpload_}},
                  {"values", QJsonObject{{"HoTen", "Phạm Minh Đức"}}},
                  {"images", QJsonObject{{"AnhChanDung", QString::fromLatin1(pngBase64)}}}}));
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.header("content-type"), QByteArray("application/zip"));
        const QString scratch = server.f.store.dir.path();
        // Names come from the labels with spaces turned into underscores, in the order of the ids.
        // The second "Giấy mời" gets "_2" rather than replacing the first, since the ZIP needs
        // distinct names.
        QCOMPARE(
            test::zipNamesByPython(answer.body, scratch),
            (QStringList{"Giấy_mời.docx", "Biên_bản_xét_nghiệm_ma_túy.docx", "Giấy_mời_2.docx"}));
        // The repeated document is the one opened, which shows that the second copy is filled like
        // any other and is not an empty entry.
        const QByteArray inner = ZipArchive::read(answer.body).entry("Giấy_mời_2.docx");
        const QString text = test::docxAllText(inner, scratch);
        QVERIFY2(text.contains("Mời ông Phạm Minh Đức."), qPrintable(text));
        // The picture takes the whole run of its placeholder.
        QVERIFY(ZipArchive::read(inner).contains("word/media/image1.png"));
        QVERIFY2(!text.contains("«"), qPrintable(text));
        const QString builtin = test::docxAllText(
            ZipArchive::read(answer.body).entry("Biên_bản_xét_nghiệm_ma_túy.docx"), scratch);
        QVERIFY2(builtin.contains("Phạm Minh Đức"), qPrintable(builtin));
    }

    void generateBulkOfNothingIsAnEmptyZip()
    {
        DocsServer& server = shared();
        // An empty list of ids is not an error: the answer is 200 with a ZIP that has no entries.
        const HttpAnswer answer =
            server.call("POST", "/api/bien-ban/generate-bulk", json({{"ids", QJsonArray{}}}));
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.header("content-type"), QByteArray("application/zip"));
        QCOMPARE(test::zipNamesByPython(answer.body, server.f.store.dir.path()), QStringList());
    }

    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("expected");
        // One letter is too short to search, although the seeded "Trần Văn Bình" contains it.
        QTest::newRow("one letter") << "T" << QByteArray("{\"results\":[]}");
        // The length counts after trimming: this query has four characters but only one letter, so
        // it finds nothing as well.
        QTest::newRow("two spaces and a letter") << "  B " << QByteArray("{\"results\":[]}");
        // Diacritics must match: "binh" does not find "Bình", although it is long enough.
        QTest::newRow("without diacritics") << "binh" << QByteArray("{\"results\":[]}");
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(QByteArray, expected);
        DocsServer& server = shared();
        // QUrlQuery encodes the query, so the spaces around "B" reach the server as %20 and the
        // trimming is left to it. The request is sent with the client directly, since the target
        // is already encoded.
        QUrlQuery q;
        q.addQueryItem("q", query);
        RawTlsClient client(server.f.port());
        const HttpAnswer answer =
            client.send("GET", "/api/bien-ban/search?" + q.toString(QUrl::FullyEncoded).toLatin1(),
                        server.token);
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.body, expected);
    }

    void searchFindsPeopleWithTheirValues()
    {
        DocsServer& server = shared();
        // Both people are named "Đỗ", one in the subjects' table and one among the tenants. The
        // tenant's house_slug equals the slug of the house below, and that is how the house's name
        // gets into the result's source.
        server.addSubject({{"Họ và tên", "Đỗ Thị Lụa"}, {"ĐDCN", "079123456789"}});
        server.f.store.database.insertRow(
            "nt_tenants",
            {{"full_name", "Đỗ Văn Nam"}, {"phone", "0909"}, {"house_slug", "nha-a-1234abcd"}});
        server.f.store.database.insertRow("nt_houses",
                                          {{"name", "Nhà trọ Hoa"}, {"slug", "nha-a-1234abcd"}});
        RawTlsClient client(server.f.port());
        // "+" in a query is a space, as forms send it.
        const HttpAnswer answer =
            client.send("GET", "/api/bien-ban/search?q=%C4%90%E1%BB%97+", server.token);
        QCOMPARE(answer.status, 200);
        const QJsonArray results = answer.json()["results"].toArray();
        QCOMPARE(results.size(), 2);
        // The raw start fixes the order source, label, mapped. The keys() check at the end cannot
        // do that, as it gives the names sorted.
        QVERIFY(answer.body.startsWith(
            "{\"results\":[{\"source\":\"Đối tượng\",\"label\":\"Đỗ Thị Lụa (079123456789)\","
            "\"mapped\":{"));
        const QJsonObject mapped = results[0].toObject()["mapped"].toObject();
        QCOMPARE(mapped["HoTen"].toString(), QString("Đỗ Thị Lụa"));
        // The column ĐDCN is handed out under the placeholder name CCCD, and its value also stands
        // in brackets in the label. For the tenant, the phone number takes that place.
        QCOMPARE(mapped["CCCD"].toString(), QString("079123456789"));
        QCOMPARE(results[1].toObject()["source"].toString(), QString("Nhà trọ – Nhà trọ Hoa"));
        QCOMPARE(results[1].toObject()["label"].toString(), QString("Đỗ Văn Nam (0909)"));
        QCOMPARE(results[1].toObject().keys(), (QStringList{"label", "mapped", "source"}));
    }

    void subjectTemplatesAndFields()
    {
        DocsServer& server = shared();
        // The sex is stored as an empty text on purpose: the fields below must then offer "Nam"
        // rather than nothing.
        const QString record = server.addSubject(
            {{"Họ và tên", "Vũ Thị Mai"}, {"ĐDCN", "001190000123"}, {"Giới tính", ""}});
        const HttpAnswer templates =
            server.call("GET", "/api/docgen/doi-tuong/" + record + "/templates");
        QCOMPARE(templates.status, 200);
        // The list uses "key" where the library's catalogue uses "id". The shared upload has to
        // follow the two built-ins directly; the end is left open by comparing only the start.
        QVERIFY(templates.body.startsWith(
            "{\"templates\":[{\"key\":\"builtin_cam_hoa\",\"label\":\"Biên bản cảm hóa giáo "
            "dục\"},{\"key\":\"builtin_ma_tuy\",\"label\":\"Biên bản xét nghiệm ma túy\"},{\"key\":"
            "\"" +
            sharedUpload_.toUtf8() + "\",\"label\":\"Giấy mời\"}"));

        const HttpAnswer builtin =
            server.call("GET", "/api/docgen/doi-tuong/" + record + "/builtin_ma_tuy/fields");
        QCOMPARE(builtin.status, 200);
        QVERIFY(builtin.body.startsWith(
            "{\"sections\":[{\"title\":\"Thông tin biên bản\",\"fields\":[{\"key\":"
            "\"GioLapBienBan\",\"label\":\"Giờ lập biên "
            "bản\",\"type\":\"text\",\"value\":\"08\"}"));
        // An entry whose key and type are both "__sub__" has a label but a null value. It stands
        // among the fields and divides them, so a reader of the list must not treat it as
        // something to fill in.
        QVERIFY(builtin.body.contains("{\"key\":\"__sub__\",\"label\":\"Nhân thân\",\"type\":"
                                      "\"__sub__\",\"value\":null}"));
        QVERIFY(builtin.body.contains("{\"key\":\"HoTen\",\"label\":\"Họ và tên\",\"type\":"
                                      "\"text\",\"value\":\"Vũ Thị Mai\"}"));
        QVERIFY(builtin.body.contains("{\"key\":\"GioiTinh\",\"label\":\"Giới tính\",\"type\":"
                                      "\"text\",\"value\":\"Nam\"}"));
        QVERIFY(builtin.body.contains("{\"key\":\"CCCD\",\"label\":\"Số CCCD/Hộ chiếu\","
                                      "\"type\":\"text\",\"value\":\"001190000123\"}"));
        QVERIFY(builtin.body.contains("\"type\":\"textarea\""));
        QCOMPARE(builtin.json()["sections"].toArray().size(), 4);

        const HttpAnswer custom =
            server.call("GET", "/api/docgen/doi-tuong/" + record + "/" + sharedUpload_ + "/fields");
        QCOMPARE(custom.status, 200);
        // An upload gets one section with its placeholders in document order. HoTen is a known
        // key, with a label and the subject's name as its value; AnhChanDung is not, so the key
        // itself is the label and the value is empty.
        QCOMPARE(
            custom.body,
            QByteArray("{\"sections\":[{\"title\":\"Thông tin\",\"fields\":[{\"key\":\"HoTen\","
                       "\"label\":\"Họ và tên\",\"type\":\"text\",\"value\":\"Vũ Thị "
                       "Mai\"},{\"key\":\"AnhChanDung\",\"label\":\"AnhChanDung\",\"type\":"
                       "\"text\",\"value\":\"\"}]}]}"));
    }

    void subjectDocumentIsGenerated()
    {
        DocsServer& server = shared();
        const QString record = server.addSubject({{"Họ và tên", "Hồ Văn Sơn"}});
        // Built-ins and uploads go through the same route, with the template's key or id as the
        // last part of the path. The values come from the request, so the phone sends the name
        // again even though the record has it.
        const HttpAnswer builtin =
            server.call("POST", "/api/docgen/doi-tuong/" + record + "/builtin_cam_hoa",
                        json({{"values", QJsonObject{{"HoTen", "Hồ Văn Sơn"},
                                                     {"NoiDungViPham", "Gây rối trật tự"}}}}));
        QCOMPARE(builtin.status, 200);
        QCOMPARE(builtin.header("content-type"), docxType);
        const QString text = test::docxAllText(builtin.body, server.f.store.dir.path());
        QVERIFY2(text.contains("Hồ Văn Sơn"), qPrintable(text));
        QVERIFY2(text.contains("Gây rối trật tự"), qPrintable(text));

        const HttpAnswer custom =
            server.call("POST", "/api/docgen/doi-tuong/" + record + "/" + sharedUpload_,
                        json({{"values", QJsonObject{{"HoTen", "Hồ Văn Sơn"}}}}));
        QCOMPARE(custom.status, 200);
        QVERIFY(test::docxAllText(custom.body, server.f.store.dir.path())
                    .contains("Mời ông Hồ Văn Sơn."));
        // Without a body the document is still made, its fields left blank.
        const HttpAnswer bare =
            server.call("POST", "/api/docgen/doi-tuong/" + record + "/builtin_ma_tuy");
        QCOMPARE(bare.status, 200);
        QCOMPARE(bare.header("content-type"), docxType);
    }

    // A client we did not write, pinning the server's key, gets the same bytes.
    void curlDownloadsAGeneratedDocument()
    {
        DocsServer& server = shared();
        // Makes the pin in the form curl expects: the Base64 of the SHA-256 of the public key in
        // DER form. The certificate's path is passed as "$0", so the shell does not split or
        // interpret it.
        const test::ProcessResult pinned = test::runProcess(
            "bash", {"-c",
                     "openssl x509 -in \"$0\" -pubkey -noout | openssl pkey -pubin -outform der "
                     "| openssl dgst -sha256 -binary | base64",
                     server.f.tls.certPath()});
        // The base64 tool ends its output with a newline, which would spoil the pin if it were not
        // trimmed.
        const QString pin = "sha256//" + QString::fromLatin1(pinned.out).trimmed();
        const QString out = server.f.store.path("curl.docx");
        // -k turns off the check of the certificate's issuer, but the pinned key is still compared
        // and a mismatch makes curl exit with an error. The body comes from standard input through
        // "@-", and --data-binary sends it unchanged.
        const test::ProcessResult result = test::runProcess(
            "curl",
            {"-sS", "-k", "--pinnedpubkey", pin, "-X", "POST", "-H",
             "Authorization: Bearer " + server.token, "-H", "Content-Type: application/json",
             "--data-binary", "@-", "-o", out, "-w", "%{http_code} %{content_type}",
             QStringLiteral("https://127.0.0.1:%1/api/bien-ban/templates/%2/generate")
                 .arg(server.f.port())
                 .arg(sharedUpload_)},
            json({{"values", QJsonObject{{"HoTen", "Đặng Văn Lâm"}}}}));
        QCOMPARE(result.exitCode, 0);
        // The document goes to the file named by -o, so standard output holds only the line that
        // -w writes: the status, a space and the content type.
        QCOMPARE(result.out, "200 " + docxType);
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = test::docxAllText(file.readAll(), server.f.store.dir.path());
        QVERIFY2(text.contains("Mời ông Đặng Văn Lâm."), qPrintable(text));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included after
// the class because a class with Q_OBJECT declared in a .cpp file needs its generated code
// compiled in the same place.
QTEST_GUILESS_MAIN(TstLanDocuments)
#include "tst_lan_documents.moc"
