/*
 * Pins down how a record's columns, a unit's name and a moment in time become the values put into
 * document placeholders. The label and key tables are checked first, for size, order and spelling;
 * then records are mapped through the column table, with earlier columns taking precedence. Values
 * derived from the unit name and the case helpers follow, and the time keys come last. The
 * functions under test take their input as arguments, so most slots are tables of input and
 * expected output, and none depends on another having run.
 */
#include "data/bien_ban_placeholder_map.h"
#include "data/row.h"
#include "services/placeholder_values.h"

#include <QSet>
#include <QTest>
#include <QTimeZone>

using namespace velmora;
using namespace velmora::placeholders;

using Values = docx::OrderedValues;
// Lets the ordered value list travel through QVariant, which is how addColumn() and QFETCH store
// and return table cells.
Q_DECLARE_METATYPE(Values)

class TstPlaceholderMap : public QObject
{
    Q_OBJECT
private slots:
    void labelTableHasEveryRowOnceInOrder()
    {
        const QList<PlaceholderLabel>& labels = placeholderLabels();
        QCOMPARE(labels.size(), 159);
        QSet<QString> keys;
        for (const PlaceholderLabel& row : labels)
            keys.insert(row.key);
        // As many distinct keys as rows means that no key occurs twice.
        QCOMPARE(keys.size(), 159);
        QCOMPARE(labels.first().key, QString("HoTen"));
        QCOMPARE(labels.last().key, QString("DiaDanhDayDu"));
        // Together with the first and last key, this one in the middle notices a row inserted or
        // moved even when the total stays 159.
        QCOMPARE(labels.at(48).key, QString("DonViLapHoSo"));
    }

    void labelRows_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("label");
        QTest::newRow("spaced slash") << "CCCD"
                                      << "Số CCCD / Hộ chiếu";
        QTest::newRow("hoá spelling") << "YKienNguoiDuocCamHoa"
                                      << "Ý kiến người được cảm hoá";
        QTest::newRow("example in brackets") << "DonViNhanThongBao"
                                             << "Đơn vị nhận (VD: Công an phường Bình Phú)";
        QTest::newRow("slash no spaces") << "NguoiDeNghi"
                                         << "Người/bộ phận đề nghị ban hành quyết định";
        QTest::newRow("comma") << "KetQuaKiemTra"
                               << "Kết quả kiểm tra, xác minh";
        QTest::newRow("derived caps") << "DonViLapHoSoHoa"
                                      << "Đơn vị lập hồ sơ (in hoa)";
        QTest::newRow("date line") << "DiaDanh"
                                   << "Địa danh (dòng ngày tháng)";
        QTest::newRow("legal representative") << "ChoOHienNayNguoiDaiDien"
                                              << "Chỗ ở hiện nay người đại diện hợp pháp";
        QTest::newRow("death minute") << "PhutChet"
                                      << "Phút chết";
        // A key missing from the table is returned as its own label, so callers get a text to show
        // either way.
        QTest::newRow("unknown key shows itself") << "KhongCoTrongBang"
                                                  << "KhongCoTrongBang";
    }
    void labelRows()
    {
        QFETCH(QString, key);
        QFETCH(QString, label);
        QCOMPARE(placeholderLabel(key), label);
    }

    void keyGroupsInTheirOrder()
    {
        QCOMPARE(placeholderColumns().size(), 26);
        // The order inside the list is the order of preference: the mapping tests below expect "Họ
        // Tên" to be tried before "Họ và tên".
        QCOMPARE(placeholderColumns().first().columns,
                 QStringList({"Họ Tên", "Họ và tên", "full_name", "Họ tên"}));
        // This is one column name that itself contains commas, not a list of several.
        QCOMPARE(placeholderColumns().at(22).columns,
                 QStringList({"Tiền án, tiền sự (Tội danh, hành vi vi phạm, cơ quan xử lý, "
                              "hình thức xử lý)"}));
        QCOMPARE(derivedKeys(),
                 QStringList({"DonViLapHoSoHoa", "ChucDanhTruongCongAn", "DiaDanhDayDu"}));
        QCOMPARE(timeKeys(), QStringList({"GioLapBienBan", "PhutLapBienBan", "GioKetThuc",
                                          "PhutKetThuc", "Ngay", "Thang", "Nam"}));
        QCOMPARE(officerKeyList(),
                 QStringList({"CapBac1", "HoVaTen1", "ChucVu1", "CoQuan1", "CapBac2", "HoVaTen2",
                              "ChucVu2", "CoQuan2", "CapBac3", "HoVaTen3", "ChucVu3", "CoQuan3"}));
        // Four fields for each of three officers, the same number as in the ordered list above.
        QCOMPARE(officerKeys().size(), 12);
        QVERIFY(isMultiLineKey("YeuCauCamKet"));
        QVERIFY(!isMultiLineKey("HoTen"));
    }

    void mapPlaceholdersFromRecords_data()
    {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<Values>("expected");
        // An empty string does not count as a value: the search goes on to the next column in the
        // list.
        QTest::newRow("empty Họ Tên falls back to Họ và tên")
            << QVariantMap{{"Họ Tên", ""}, {"Họ và tên", "Lê Văn Tám"}}
            << Values{{"HoTen", "Lê Văn Tám"}};
        // Nothing is trimmed before the emptiness test, so three spaces win over the real name in
        // the later column.
        QTest::newRow("spaces count as a value")
            << QVariantMap{{"Họ Tên", "   "}, {"Họ và tên", "Lê Văn Tám"}}
            << Values{{"HoTen", "   "}};
        // A null is passed over like an empty text, and the spelling "Ngày Sinh" is tried after
        // "Ngày sinh".
        QTest::newRow("null skipped")
            << QVariantMap{{"Ngày sinh", QVariant()}, {"Ngày Sinh", "01/02/1990"}}
            << Values{{"NgaySinh", "01/02/1990"}};
        // Both room columns are filled and room_id wins, giving "P12" and not "12". The expected
        // values follow the order of the placeholder table; the map itself is sorted by column
        // name and would put gender before phone.
        QTest::newRow("tenant")
            << QVariantMap{{"full_name", "Phạm Thị Hoa"},
                           {"phone", "0909123456"},
                           {"room_number", "12"},
                           {"room_id", "P12"},
                           {"zone", "B"},
                           {"relationship", "Vợ"},
                           {"gender", "Nữ"}}
            << Values{{"HoTen", "Phạm Thị Hoa"}, {"GioiTinh", "Nữ"}, {"SoDT", "0909123456"},
                      {"PhongSo", "P12"},        {"Khu", "B"},       {"MoiQuanHe", "Vợ"}};
        // The integer 3 becomes the text "3", while the date keeps its trailing space and gets no
        // leading zeros.
        QTest::newRow("number as text, unformatted")
            << QVariantMap{{"Khu phố", 3}, {"Ngày sinh", "1/2/1990 "}}
            << Values{{"NgaySinh", "1/2/1990 "}, {"KhuPho", "3"}};
        // Placeholders without a matching column are left out altogether instead of being added
        // with an empty value.
        QTest::newRow("no listed column")
            << QVariantMap{{"slug", "abc"}, {"name", "x"}} << Values{};
    }
    void mapPlaceholdersFromRecords()
    {
        QFETCH(QVariantMap, record);
        QFETCH(Values, expected);
        QCOMPARE(mapPlaceholders(record), expected);
        // The same record as the store hands it out.
        const auto header = QSharedPointer<const RowHeader>::create(record.keys());
        // keys() and values() of a map run in the same key order, so each header lines up with its
        // value. The Row overload has to give the same result as the map.
        QCOMPARE(mapPlaceholders(Row(header, record.values())), expected);
    }

    void derivedValues_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("hoa");
        QTest::addColumn<QString>("chucDanh");
        QTest::addColumn<QString>("diaDanhDayDu");
        QTest::addColumn<QString>("diaDanh");
        // The full place name drops "Công an" but keeps the unit type; the short one drops both
        // and leaves "Bình Phú". The title of the head ends at the unit type, without the name.
        QTest::newRow("ward") << "Công an phường Bình Phú"
                              << "CÔNG AN PHƯỜNG BÌNH PHÚ"
                              << "TRƯỞNG CÔNG AN PHƯỜNG"
                              << "Phường Bình Phú"
                              << "Bình Phú";
        // The three derived values put the case right, whereas the short place name is cut out of
        // the input as typed: "tân lập" stays in lower case.
        QTest::newRow("commune lower case") << "công an xã tân lập"
                                            << "CÔNG AN XÃ TÂN LẬP"
                                            << "TRƯỞNG CÔNG AN XÃ"
                                            << "Xã Tân Lập"
                                            << "tân lập";
        // "P." is expanded to the word for ward in the derived values. The short place name knows
        // no abbreviations and returns the input unchanged.
        QTest::newRow("abbreviated ward") << "P.5"
                                          << "CÔNG AN PHƯỜNG 5"
                                          << "TRƯỞNG CÔNG AN PHƯỜNG"
                                          << "Phường 5"
                                          << "P.5";
        // With no name after the unit type there is nothing to cut out, so the short place name
        // falls back to the whole input. The full one is title-cased word by word here, "Thị
        // Trấn", unlike "Thị trấn Phú Mỹ" further down.
        QTest::newRow("town without name") << "Công an thị trấn"
                                           << "CÔNG AN THỊ TRẤN"
                                           << "TRƯỞNG CÔNG AN THỊ TRẤN"
                                           << "Thị Trấn"
                                           << "Công an thị trấn";
        // A unit without a known type is used whole: upper-cased behind the title, title-cased as
        // the place.
        QTest::newRow("not a police unit") << "Đội Cảnh sát"
                                           << "ĐỘI CẢNH SÁT"
                                           << "TRƯỞNG CÔNG AN ĐỘI CẢNH SÁT"
                                           << "Đội Cảnh Sát"
                                           << "Đội Cảnh sát";
        QTest::newRow("empty") << ""
                               << ""
                               << ""
                               << ""
                               << "";
        // Blank input yields empty texts, so the title "TRƯỞNG CÔNG AN" never appears with nothing
        // after it.
        QTest::newRow("spaces only") << "   "
                                     << ""
                                     << ""
                                     << ""
                                     << "";
        // The derived values collapse runs of spaces before looking for the unit type. The short
        // place name does not, so the doubled spaces in "Công  an" keep the prefix from matching
        // and the input comes back as it was.
        QTest::newRow("two spaces inside") << "Công  an  phường  bình   phú"
                                           << "CÔNG AN PHƯỜNG BÌNH PHÚ"
                                           << "TRƯỞNG CÔNG AN PHƯỜNG"
                                           << "Phường Bình Phú"
                                           << "Công  an  phường  bình   phú";
        QTest::newRow("town abbreviation with space") << "TT. phú mỹ"
                                                      << "CÔNG AN THỊ TRẤN PHÚ MỸ"
                                                      << "TRƯỞNG CÔNG AN THỊ TRẤN"
                                                      << "Thị trấn Phú Mỹ"
                                                      << "TT. phú mỹ";
        QTest::newRow("ward word alone") << "Công an phường"
                                         << "CÔNG AN PHƯỜNG"
                                         << "TRƯỞNG CÔNG AN PHƯỜNG"
                                         << "Phường"
                                         << "Công an phường";
        // The prefix is recognised in capitals too. Its own spaces are single, so it is cut off,
        // and the doubled space inside "đắk  MIL" survives in the short place name.
        QTest::newRow("mixed case words") << "CÔNG AN XÃ đắk  MIL"
                                          << "CÔNG AN XÃ ĐẮK MIL"
                                          << "TRƯỞNG CÔNG AN XÃ"
                                          << "Xã Đắk Mil"
                                          << "đắk  MIL";
    }
    void derivedValues()
    {
        QFETCH(QString, unit);
        QFETCH(QString, hoa);
        QFETCH(QString, chucDanh);
        QFETCH(QString, diaDanhDayDu);
        QFETCH(QString, diaDanh);
        // The extra parentheses are needed: the preprocessor would otherwise split the macro's
        // argument at the commas between the braces.
        QCOMPARE(computeDerivedPlaceholders(unit), (Values{{"DonViLapHoSoHoa", hoa},
                                                           {"ChucDanhTruongCongAn", chucDanh},
                                                           {"DiaDanhDayDu", diaDanhDayDu}}));
        QCOMPARE(deriveDiaDanhFromDonViLapHoSo(unit), diaDanh);
    }

    void caseHelpersMapEveryUnit_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("titleCase");
        QTest::addColumn<QString>("capitalized");
        // Title-casing trims, collapses spaces and lower-cases the rest of each word. Capitalizing
        // touches only the first character, which is a space here, so nothing changes.
        QTest::newRow("vietnamese") << "  ĐỘI   cảnh sát "
                                    << "Đội Cảnh Sát"
                                    << "  ĐỘI   cảnh sát ";
        QTest::newRow("first letter with diacritic") << "ấp bắc"
                                                     << "Ấp Bắc"
                                                     << "Ấp bắc";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        // Full case mapping on one unit: ß has no one-letter capital.
        QTest::newRow("sharp s") << "ßa"
                                 << "SSa"
                                 << "SSa";
        // The capital of ǆ is Ǆ (U+01C4), not its title-case form ǅ.
        QTest::newRow("digraph") << QString(QChar(0x01C6)) + "a" << QString(QChar(0x01C4)) + "a"
                                 << QString(QChar(0x01C4)) + "a";
        // A digit has no capital and stays; the search does not move on to the first letter, so
        // "ngõ" is capitalized only by the word-by-word helper.
        QTest::newRow("digits") << "5 ngõ"
                                << "5 Ngõ"
                                << "5 ngõ";
    }
    void caseHelpersMapEveryUnit()
    {
        QFETCH(QString, input);
        QFETCH(QString, titleCase);
        QFETCH(QString, capitalized);
        QCOMPARE(_titleCaseVi(input), titleCase);
        QCOMPARE(_capitalizeFirst(input), capitalized);
    }

    void timeValues_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("day") << "Ngay"
                             << "03";
        QTest::newRow("month") << "Thang"
                               << "03";
        QTest::newRow("year") << "Nam"
                              << "2025";
        QTest::newRow("start hour") << "GioLapBienBan"
                                    << "07";
        QTest::newRow("start minute") << "PhutLapBienBan"
                                      << "05";
        // Start and end keys are read from the one instant passed in, so both give 07:05; telling
        // the two moments apart is up to the caller.
        QTest::newRow("end hour") << "GioKetThuc"
                                  << "07";
        QTest::newRow("end minute") << "PhutKetThuc"
                                    << "05";
        QTest::newRow("other key") << "HoTen"
                                   << "";
    }
    void timeValues()
    {
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // Single-digit parts show the padding to two digits, and 59 seconds show that the minute
        // is cut off and not rounded up to 06.
        const QDateTime instant(QDate(2025, 3, 3), QTime(7, 5, 59));
        QCOMPARE(timeValue(key, instant), expected);
        // Keys that are not time keys give an empty value, so the expected text also tells what
        // isTimeKey() has to answer.
        QCOMPARE(isTimeKey(key), !expected.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstPlaceholderMap)
#include "tst_placeholder_map.moc"
