// House slugs and the text of a citizen identity card's QR code.
#include "services/rental/nha_tro_text.h"

#include <QRegularExpression>
#include <QtTest>

using namespace velmora;
using namespace velmora::nha_tro;

// Pure text functions, tested without a database. The two _data slots feed the slots of the same
// name, which Qt Test runs once per row.
class TstNhaTroText : public QObject
{
    Q_OBJECT

private slots:
    void slugs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("slug");
        QTest::newRow("plain") << "Nhà trọ Hoa Mai"
                               << "nha-tro-hoa-mai";
        // Unlike the accented vowels, đ has no Unicode decomposition, so removing combining marks
        // would not turn it into d; it needs a mapping of its own.
        QTest::newRow("capitals and đ") << "ĐẶNG Văn"
                                        << "dang-van";
        // Each of the two spaces becomes a hyphen and the typed hyphen stays, which makes three.
        QTest::newRow("hyphens not merged") << "A - B"
                                            << "a---b";
        // Nothing survives the filter, so a slug can be empty and callers need a fallback.
        QTest::newRow("outside the alphabet") << "###"
                                              << "";
        // Outer whitespace is trimmed and a run of spaces gives a single hyphen. Runs are merged
        // as whitespace, before hyphens exist, which is why the row with a typed hyphen keeps
        // three.
        QTest::newRow("underscores and runs of spaces") << "  khu_A   phòng\t1 "
                                                        << "khu-a-phong-1";
        // One plain letter is expected for each accented one, so a letter missing from the mapping
        // shows up as a shorter group.
        QTest::newRow("every vowel group")
            << "àÁạảãâẦấậẩẫăằắặẳẵ èéẹẻẽêềếệểễ ìíịỉĩ òóọỏõôồốộổỗơờớợởỡ ùúụủũưừứựửữ ỳýỵỷỹ"
            << "aaaaaaaaaaaaaaaaa-eeeeeeeeeee-iiiii-ooooooooooooooooo-uuuuuuuuuuu-yyyyy";
        // A decomposed name loses its combining marks in the last step and keeps its letters.
        QTest::newRow("decomposed")
            << QString("Hòa Bình").normalized(QString::NormalizationForm_D) << "hoa-binh";
        // The slash is dropped, not replaced by a hyphen, so 12/3 becomes 123.
        QTest::newRow("digits kept") << "Số 12/3 Lê Lợi"
                                     << "so-123-le-loi";
    }
    void slugs()
    {
        QFETCH(QString, name);
        QFETCH(QString, slug);
        QCOMPARE(_makeSlug(name), slug);
    }

    void newSlugsAndIds()
    {
        // The greedy group takes everything up to the last hyphen and its eight hex digits, so
        // captured(1) is the readable part even when that contains hyphens.
        static const QRegularExpression suffix(QStringLiteral("^(.*)-[0-9a-f]{8}$"));
        const QRegularExpressionMatch hoaMai = suffix.match(newHouseSlug("Nhà trọ Hoa Mai"));
        QVERIFY(hoaMai.hasMatch());
        QCOMPARE(hoaMai.captured(1), QString("nha-tro-hoa-mai"));
        // A name with an empty slug falls back to nha-tro, so the result does not start with a
        // bare hyphen.
        QCOMPARE(suffix.match(newHouseSlug("###")).captured(1), QString("nha-tro"));
        QVERIFY(newHouseSlug("A") != newHouseSlug("A")); // same name, different houses
        QVERIFY(QRegularExpression("^T[0-9a-f]{8}$").match(newTenantId()).hasMatch());
        QVERIFY(QRegularExpression("^C[0-9a-f]{8}$").match(newContractId()).hasMatch());
    }

    void cccdQr_data()
    {
        QTest::addColumn<QString>("text");
        // When this is false the text is rejected as a whole and the remaining columns are not
        // compared.
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("idNumber");
        QTest::addColumn<QString>("fullName");
        QTest::addColumn<QString>("dob");
        QTest::addColumn<bool>("dobIsDate");
        QTest::addColumn<QString>("gender");
        QTest::addColumn<QString>("address");

        // Fields are taken by position, counting from 0: number in 0, name in 2, birth date in 3,
        // gender in 4, address in 5. The date is day, month, year without separators, so 15081990
        // becomes 1990-08-15.
        QTest::newRow("seven fields")
            << "079090001234|123456789|Nguyễn Văn An|15081990|Nam|12 Lê Lợi, Phường 1|20012021"
            << true << "079090001234"
            << "Nguyễn Văn An"
            << "1990-08-15" << true << "Nam"
            << "12 Lê Lợi, Phường 1";
        // The name keeps its inner spaces because fields are not trimmed one by one. Gender comes
        // out clean since it is recognised in the text and replaced by a fixed word.
        QTest::newRow("surrounding spaces of the whole text only")
            << "  001| x | Trần Thị Bình |01021985| Nữ |Hà Nội  " << true << "001"
            << " Trần Thị Bình "
            << "1985-02-01" << true << "Nữ"
            << "Hà Nội";
        // Three fields are the minimum, enough to reach the name; the missing ones come back
        // empty.
        QTest::newRow("three fields") << "001|x|Lê C" << true << "001"
                                      << "Lê C"
                                      << "" << false << ""
                                      << "";
        QTest::newRow("two fields") << "001|Lê C" << false << ""
                                    << ""
                                    << "" << false << ""
                                    << "";
        QTest::newRow("no separator") << "not a card" << false << ""
                                      << ""
                                      << "" << false << ""
                                      << "";
        // Fewer than eight characters cannot be cut into day, month and year, so the date stays
        // empty.
        QTest::newRow("seven-character date") << "1|x|A|1508199|Nam" << true << "1"
                                              << "A"
                                              << "" << false << "Nam"
                                              << "";
        // The cut is by position without checking for digits: 15, then /0, then 8/19, joined in
        // reverse order. Only dobIsDate tells such text from a date. The gender nu is accepted
        // without its accent.
        QTest::newRow("date with slashes") << "1|x|A|15/08/1990|nu" << true << "1"
                                           << "A"
                                           << "8/19-/0-15" << false << "Nữ"
                                           << "";
        // The text has the right shape but no such day exists, so dob is filled while dobIsDate is
        // false. A filled dob alone does not prove a date.
        QTest::newRow("31 February") << "1|x|A|31022000|" << true << "1"
                                     << "A"
                                     << "2000-02-31" << false << ""
                                     << "";
        QTest::newRow("decomposed nữ")
            << QString("1|x|A|01012000|NỮ").normalized(QString::NormalizationForm_D) << true << "1"
            << "A"
            << "2000-01-01" << true << "Nữ"
            << "";
        // Nữ wins when both words occur.
        QTest::newRow("nam and nữ together") << "1|x|A||Nam/Nữ" << true << "1"
                                             << "A"
                                             << "" << false << "Nữ"
                                             << "";
        // Field 6 replaces field 5 only when field 5 is empty. Two spaces are not empty, so they
        // are returned as the address and Huế is not used.
        QTest::newRow("field 5 of spaces is present") << "1|x|A|||  |Huế" << true << "1"
                                                      << "A"
                                                      << "" << false << ""
                                                      << "  ";
        QTest::newRow("empty field 5, field 6") << "1|x|A||||Huế" << true << "1"
                                                << "A"
                                                << "" << false << ""
                                                << "Huế";
        // Two separators make three empty fields, which is enough to be read. Success therefore
        // does not mean that a number or name was found.
        QTest::newRow("empty number and name") << "||" << true << ""
                                               << ""
                                               << "" << false << ""
                                               << "";
        // Fields past the seventh are never read, however many a pasted text has.
        QTest::newRow("megabytes of separators")
            << "1|x|A|01012000|Nam|Huế|" + QString(5'000'000, u'|') << true << "1"
            << "A"
            << "2000-01-01" << true << "Nam"
            << "Huế";
    }
    void cccdQr()
    {
        QFETCH(QString, text);
        QFETCH(bool, read);
        const std::optional<CccdQrFields> fields = _parseCccdQr(text);
        // QCOMPARE leaves the function on a mismatch, so the fields below are reached only when
        // the optional holds a value.
        QCOMPARE(fields.has_value(), read);
        // Rows expected to be rejected must stop here, as dereferencing an empty optional is
        // undefined behaviour.
        if (!read)
            return;
        QTEST(fields->idNumber, "idNumber");
        QTEST(fields->fullName, "fullName");
        QTEST(fields->dob, "dob");
        QTEST(fields->dobIsDate(), "dobIsDate");
        QTEST(fields->gender, "gender");
        QTEST(fields->homeAddress, "address");
    }
};

QTEST_GUILESS_MAIN(TstNhaTroText)
#include "tst_nha_tro_text.moc"
