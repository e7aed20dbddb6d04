/*
 * Checks ZipArchive by writing packages, reading them back and comparing names, order and content.
 * Most packages come from ZipArchive itself, through package(), so a mistake made the same way in
 * writing and reading would go unnoticed; some tests therefore hand the bytes to Python's zipfile
 * or start from a file Python made. The rest cover refusals, which arrive as ZipError: broken
 * packages, missing entries, exceeded limits and failed CRC checks. The tests share no state, and
 * those that use Python need it at /usr/bin/python3.
 */
#include "services/zip_archive.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace velmora;

namespace
{

// The arguments reach the script as sys.argv[1] onwards. A script that exits with an error leaves
// its stderr in the test log and gives an empty result, so the caller's comparisons fail instead
// of the helper.
QByteArray runPython(const QString& script, const QStringList& arguments)
{
    QProcess python;
    python.start("/usr/bin/python3", QStringList{"-c", script} + arguments);
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        qWarning("%s", python.readAllStandardError().constData());
    return python.exitCode() == 0 ? python.readAllStandardOutput() : QByteArray();
}

// Per entry, in archive order: name, method, CRC and a hash of the compressed bytes as
// stored; the last line is what zipfile's CRC test says (None: every entry sound).
const char* const kRawListing = R"(
import hashlib, struct, sys, zipfile
data = open(sys.argv[1], "rb").read()
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    at = i.header_offset
    name_len, extra_len = struct.unpack("<HH", data[at + 26:at + 30])
    start = at + 30 + name_len + extra_len
    raw = data[start:start + i.compress_size]
    print(i.filename, i.compress_type, i.CRC, hashlib.sha256(raw).hexdigest(), sep="|")
print(z.testzip())
)";

// Incompressible bytes, the same on every run.
QByteArray noise(int size)
{
    // The fixed seed keeps the bytes, and so the package sizes and offsets that tests rely on,
    // equal from run to run.
    QRandomGenerator random(20240601);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

} // namespace

class TstZipArchive : public QObject
{
    Q_OBJECT

    static QByteArray readAllOf(const QString& path)
    {
        // A file that cannot be opened gives empty bytes, which ZipArchive::read refuses with a
        // ZipError, as the "empty" row of badPackages checks.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Entries are set in list order, which is the order names() is expected to give after reading.
    // A list of pairs keeps that order, where a map would sort the names.
    static QByteArray package(const QList<QPair<QString, QByteArray>>& entries)
    {
        ZipArchive archive;
        for (const auto& [name, content] : entries)
            archive.set(name, content);
        return archive.write();
    }

private slots:
    void roundTripKeepsOrderNamesAndContent()
    {
        const QByteArray bytes =
            package({{"[Content_Types].xml", "<Types/>"},
                     {"word/document.xml", QByteArray("Biên bản").repeated(1000)},
                     {"Biên bản – Nguyễn Văn A.docx", "x"},
                     {"empty", ""}});
        const ZipArchive archive = ZipArchive::read(bytes);
        QCOMPARE(archive.names(), QStringList({"[Content_Types].xml", "word/document.xml",
                                               "Biên bản – Nguyễn Văn A.docx", "empty"}));
        QCOMPARE(archive.entry("word/document.xml"), QByteArray("Biên bản").repeated(1000));
        QCOMPARE(archive.entry("empty"), QByteArray());
        // The repeated text alone is 11 bytes in UTF-8 times 1000, so 11,000 bytes; the package
        // can only stay below 2000 if that entry was compressed.
        QVERIFY(bytes.size() < 2000); // deflated
    }

    void anIndependentReaderAgrees()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("out.zip");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(package({{"a/Họ tên.txt", "Trần Thị Bích"}, {"b.xml", "<b/>"}}));
        // Closing flushes the buffered bytes to disk; Python opens the file by path and could
        // otherwise see only part of it.
        file.close();
        QProcess python;
        python.start(
            "/usr/bin/python3",
            {"-c",
             "import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None;"
             "print('|'.join(i.filename+':'+str(i.compress_type) for i in z.infolist()));"
             "print(z.read('a/Họ tên.txt').decode())",
             path});
        QVERIFY(python.waitForFinished(30000));
        // The script's assert covers the CRCs: testzip() gives the name of the first bad entry or
        // None, and a failed assert ends Python with a non-zero exit code.
        QCOMPARE(python.exitCode(), 0);
        const QStringList lines =
            QString::fromUtf8(python.readAllStandardOutput()).trimmed().split('\n');
        // Method 8 is deflate, expected even for the four bytes of b.xml. The accented name also
        // checks that names are marked as UTF-8, since zipfile decodes unmarked ones as cp437 and
        // would list different characters.
        QCOMPARE(lines.value(0), QString("a/Họ tên.txt:8|b.xml:8"));
        QCOMPARE(lines.value(1), QString("Trần Thị Bích"));
    }

    void emptyArchiveIsStillAnArchive()
    {
        // A bulk download of no documents is an empty ZIP, not a failure.
        const QByteArray bytes = ZipArchive().write();
        // Zero entries must still produce the ZIP end record: read() accepts these bytes, while it
        // refuses a byte array that is really empty.
        QVERIFY(ZipArchive::read(bytes).names().isEmpty());
        QTemporaryDir dir;
        QFile file(dir.filePath("empty.zip"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        QProcess python;
        python.start(
            "/usr/bin/python3",
            {"-c", "import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); print(len(z.infolist()))",
             file.fileName()});
        QVERIFY(python.waitForFinished(30000));
        QCOMPARE(python.exitCode(), 0);
        QCOMPARE(python.readAllStandardOutput().trimmed(), QByteArray("0"));
    }

    void editingReplacesInPlaceAndAppends()
    {
        // Starting from a package that was read, not built, mixes entries that came with it and
        // entries set later. From a, b, c the edits give b, c, d: b keeps its place, d goes to the
        // end and a leaves no gap.
        ZipArchive archive = ZipArchive::read(package({{"a", "1"}, {"b", "2"}, {"c", "3"}}));
        archive.set("b", "22");
        archive.set("d", "4");
        archive.remove("a");
        const ZipArchive again = ZipArchive::read(archive.write());
        QCOMPARE(again.names(), QStringList({"b", "c", "d"}));
        QCOMPARE(again.entry("b"), QByteArray("22"));
        QCOMPARE(again.entry("c"), QByteArray("3"));
    }

    void badPackages_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("Đây không phải là tệp ZIP");
        // Even without data, a ZIP with this one entry takes 30+1 bytes of local header, 46+1 of
        // directory and 22 of end record, 100 in all. Cutting at 60 therefore always loses the end
        // record, from which a reader finds the entries.
        QTest::newRow("truncated") << package({{"a", QByteArray(5000, 'a')}}).left(60);
    }
    void badPackages()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY_THROWS_EXCEPTION(ZipError, ZipArchive::read(bytes));
    }

    void missingEntry()
    {
        const ZipArchive archive = ZipArchive::read(package({{"a", "1"}}));
        QVERIFY(!archive.contains("word/document.xml"));
        // Asking for an absent entry throws instead of giving empty bytes, so callers can tell it
        // from an entry that exists but is empty.
        QVERIFY_THROWS_EXCEPTION(ZipError, archive.entry("word/document.xml"));
    }

    void inflationLimits_data()
    {
        QTest::addColumn<qint64>("maxEntry");
        QTest::addColumn<qint64>("maxTotal");
        QTest::addColumn<qint64>("maxRatio");
        QTest::addColumn<bool>("refused");
        // whole: entry(); streamed: stream(); copied: write() without reading, where
        // the entries keep their compressed bytes and only their declared sizes count.
        QTest::addColumn<QString>("how");
        // Every limit is tried in each of the three ways. The entries are 4 MB each, 8 MB
        // together: a 1 MB entry limit stops the first, while a 6 MB total allows either alone but
        // not both. Deflate shrinks zeros roughly a thousandfold, so a ratio limit of 100 is
        // exceeded and one of 100000 is not.
        for (const char* how : {"whole", "streamed", "copied"}) {
            QTest::addRow("within limits, %s", how)
                << qint64(8 << 20) << qint64(16 << 20) << qint64(100000) << false << how;
            QTest::addRow("entry too big, %s", how)
                << qint64(1 << 20) << qint64(16 << 20) << qint64(100000) << true << how;
            QTest::addRow("total too big, %s", how)
                << qint64(8 << 20) << qint64(6 << 20) << qint64(100000) << true << how;
            QTest::addRow("bomb ratio, %s", how)
                << qint64(8 << 20) << qint64(16 << 20) << qint64(100) << true << how;
        }
    }
    void inflationLimits()
    {
        QFETCH(qint64, maxEntry);
        QFETCH(qint64, maxTotal);
        QFETCH(qint64, maxRatio);
        QFETCH(bool, refused);
        QFETCH(QString, how);
        // Two entries of 4 MB of zeros: a few kilobytes once deflated.
        const QByteArray bytes =
            package({{"a", QByteArray(4 << 20, '\0')}, {"b", QByteArray(4 << 20, '\0')}});
        ZipLimits limits;
        limits.maxEntryBytes = maxEntry;
        limits.maxTotalBytes = maxTotal;
        limits.maxRatio = maxRatio;
        // Opening stays outside the try block: a package over the limits must still open, and the
        // refusal has to come when its content is read or copied.
        const ZipArchive archive = ZipArchive::read(bytes, limits);
        bool threw = false;
        try {
            if (how == "copied")
                QCOMPARE(ZipArchive::read(archive.write()).names(), QStringList({"a", "b"}));
            for (const QString name : {"a", "b"}) {
                if (how == "copied")
                    break;
                if (how == "whole") {
                    archive.entry(name);
                    continue;
                }
                // Read as a parser would: small blocks, stopping when the stream ends.
                const std::unique_ptr<ZipEntryStream> stream = archive.stream(name);
                char block[8192];
                qint64 total = 0;
                // read() gives 0 or a negative number at the end and does not throw here, so a
                // refused stream looks like one that simply ended. What went wrong is asked for
                // afterwards.
                for (qint64 n; (n = stream->read(block, sizeof block)) > 0;)
                    total += n;
                // Even a refused stream may not hand out more than the tighter limit, for example
                // 1 MB of the 4 MB entry, so the limit has to act during inflation and not after
                // it.
                QVERIFY(total <= qMin(maxEntry, maxTotal));
                // Holds both ways: a full 4 MB means no failure, and a short read must have left a
                // message.
                QCOMPARE(stream->failure().isEmpty(), total == (4 << 20));
                // Turns the recorded failure into the exception the other two ways throw, so one
                // catch block serves all three.
                stream->throwIfFailed();
            }
        } catch (const ZipError& error) {
            // Each limit must be reported as a size problem; a ZipError for another reason, such
            // as a damaged package, would not pass.
            QVERIFY2(error.message().contains("quá lớn"), qPrintable(error.message()));
            threw = true;
        }
        QCOMPARE(threw, refused);
    }

    // Entries read or left alone go out with the very compressed bytes they came with
    // (methods, CRCs and data unchanged), which a re-deflate at our level could not
    // give for entries another tool deflated at level 1; a replaced entry is deflated
    // anew.
    void unchangedEntriesKeepTheirCompressedBytes()
    {
        QTemporaryDir dir;
        const QString in = dir.filePath("in.zip");
        const QString out = dir.filePath("out.zip");
        // The order of these entries matters below, where listing lines are picked by index: 0
        // stored.png, 1 level1.xml, 2 read.xml, 3 changed.xml, 4 the accented name, 5 empty.
        runPython(R"(
import os, random, sys, zipfile
random.seed(7)
text = " ".join("Công an phường %d" % i for i in range(4000)).encode()
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("stored.png", bytes(random.getrandbits(8) for _ in range(5000)), zipfile.ZIP_STORED)
    z.writestr("level1.xml", text, zipfile.ZIP_DEFLATED, 1)
    z.writestr("read.xml", text[::-1], zipfile.ZIP_DEFLATED, 1)
    z.writestr("changed.xml", text, zipfile.ZIP_STORED)
    z.writestr("Biên bản – Nguyễn Văn A.xml", text[:999], zipfile.ZIP_DEFLATED, 9)
    z.writestr("empty", b"", zipfile.ZIP_DEFLATED)
)",
                  {in});
        QFile file(in);
        QVERIFY(file.open(QIODevice::ReadOnly));
        ZipArchive archive = ZipArchive::read(file.readAll());
        // The text ends in "3999", so its reverse starts with "9993 ". Reading the entry before
        // write() makes sure that having inflated it does not cause it to be compressed again.
        QVERIFY(archive.entry("read.xml").startsWith("9993 "));
        const QByteArray changed = QByteArray("<thay-doi/>").repeated(500);
        archive.set("changed.xml", changed);
        archive.set("added.xml", "<moi/>");
        QFile written(out);
        QVERIFY(written.open(QIODevice::WriteOnly));
        written.write(archive.write());
        written.close();

        const QStringList before = QString::fromUtf8(runPython(kRawListing, {in})).split('\n');
        const QStringList after = QString::fromUtf8(runPython(kRawListing, {out})).split('\n');
        QCOMPARE(after.value(7), QString("None")); // zipfile's CRC test on every entry
        // Index 3 is left out because changed.xml was replaced. Equal lines mean equal name,
        // method, CRC and hash of the compressed data.
        for (const int i : {0, 1, 2, 4, 5})
            QCOMPARE(after.value(i), before.value(i));
        const QStringList rewritten = after.value(3).split('|');
        QCOMPARE(rewritten.value(0), QString("changed.xml"));
        QCOMPARE(rewritten.value(1), QString("8")); // was stored, now deflated
        QVERIFY(after.value(6).startsWith("added.xml|8|"));
        const ZipArchive again = ZipArchive::read(QByteArray(readAllOf(out)));
        QCOMPARE(again.entry("changed.xml"), changed);
        QCOMPARE(again.entry("level1.xml"), archive.entry("level1.xml"));
    }

    // A stream gives exactly what entry() gives, in whatever blocks it is read, for an
    // entry still compressed, one already inflated and one set here; it keeps the
    // package alive after the archive object is gone.
    void streamsMatchEntries_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("block");
        // The content is about 199,000 bytes, so even the largest block needs several reads, and a
        // block of 1 stops at every possible position.
        for (const int block : {1, 1000, 65536}) {
            QTest::addRow("compressed, blocks of %d", block) << "big" << block;
            QTest::addRow("inflated before, blocks of %d", block) << "cached" << block;
            QTest::addRow("set here, blocks of %d", block) << "set" << block;
        }
    }
    void streamsMatchEntries()
    {
        QFETCH(QString, name);
        QFETCH(int, block);
        const QByteArray content =
            QByteArray("Nguyễn Thị Hạnh – số 14, ngõ 52\n").repeated(3000) + noise(70000);
        std::unique_ptr<ZipEntryStream> stream;
        {
            // The archive lives only inside this block, so all reading below happens after it is
            // destroyed.
            ZipArchive archive =
                ZipArchive::read(package({{"big", content}, {"cached", content + "!"}}));
            QCOMPARE(archive.entry("cached"), content + "!");
            archive.set("set", content + "?");
            stream = archive.stream(name);
        }
        // The endings "!" and "?" differ per entry, so a stream opened on the wrong one would be
        // noticed.
        const QByteArray expected =
            name == "big" ? content : content + (name == "cached" ? "!" : "?");
        QByteArray got;
        QByteArray chunk(block, Qt::Uninitialized);
        for (qint64 n; (n = stream->read(chunk.data(), block)) > 0;)
            got.append(chunk.constData(), n);
        QVERIFY(stream->failure().isEmpty());
        QCOMPARE(got.size(), expected.size());
        QVERIFY(got == expected);
    }

    // Damaged data (a byte changed inside a stored block) fails the CRC check, whole or
    // streamed, with the entry named, and is not copied into a new package unread; a
    // missing entry cannot be streamed.
    void damagedEntry()
    {
        QByteArray bytes = package({{"a.bin", noise(40000)}});
        // Offset 20000 lies well inside the 40,000 data bytes, past the local header, so the
        // structure stays readable. XOR with a non-zero value always changes the byte.
        bytes[20000] = char(bytes.at(20000) ^ 0x55);
        const ZipArchive archive = ZipArchive::read(bytes);
        QVERIFY_THROWS_EXCEPTION(ZipError, archive.entry("a.bin"));
        const std::unique_ptr<ZipEntryStream> stream = archive.stream("a.bin");
        // Opening the stream succeeds; the CRC covers the whole entry, so the damage can only be
        // confirmed once everything has been read.
        stream->readAll();
        QVERIFY(stream->failure().contains("a.bin"));
        QVERIFY_THROWS_EXCEPTION(ZipError, stream->throwIfFailed());
        QVERIFY_THROWS_EXCEPTION(ZipError, archive.stream("missing"));

        // A fresh archive, because the one above has already tried to read the entry. Here write()
        // has to discover the damage by itself, although only b.txt was touched.
        ZipArchive edited = ZipArchive::read(bytes);
        edited.set("b.txt", "neu");
        QVERIFY_THROWS_EXCEPTION(ZipError, edited.write());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TstZipArchive)
#include "tst_zip_archive.moc"
