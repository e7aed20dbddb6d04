/*
 * Fills a database with invented residents, registrations, subjects, establishments and rentals.
 * seedDemoData creates one Generator from the seed and passes it by reference through the tables
 * in a fixed order, so each value depends on all the draws before it. Adding, removing or moving a
 * draw therefore changes everything that follows for the same seed. Ages and validity are measured
 * against a fixed day, 1 January 2026, not the clock, so the result does not depend on when it is
 * run. Rows are written in batches, each in its own transaction.
 */
#include "demo_data.h"

#include "data/dmy_date.h"
#include "data/local_database.h"
#include "services/rental/nha_tro_text.h"

#include <QDate>
#include <functional>
#include <random>

namespace velmora
{

namespace
{

const QStringList familyNames{"Nguyễn", "Trần", "Lê",  "Phạm", "Hoàng", "Huỳnh", "Phan",  "Vũ",
                              "Võ",     "Đặng", "Bùi", "Đỗ",   "Hồ",    "Ngô",   "Dương", "Lý"};
const QStringList maleMiddle{"Văn", "Hữu", "Đức", "Minh", "Quốc", "Thanh", "Công", "Gia"};
const QStringList femaleMiddle{"Thị", "Ngọc", "Thu", "Kim", "Thanh", "Minh", "Hoài", "Bảo"};
const QStringList maleGiven{"An",    "Bình", "Cường", "Dũng", "Hải",   "Hiếu", "Hùng",
                            "Khánh", "Long", "Nam",   "Phúc", "Quang", "Sơn",  "Thắng",
                            "Trung", "Tuấn", "Vinh",  "Đạt",  "Huy",   "Khoa"};
const QStringList femaleGiven{"Anh", "Hà",  "Hạnh", "Hoa",   "Hương",  "Lan",  "Linh",
                              "Mai", "Nga", "Ngọc", "Nhung", "Phương", "Thảo", "Trang",
                              "Vy",  "Yến", "Trâm", "Diễm",  "Uyên",   "Quỳnh"};
const QStringList streets{"Lê Lợi",         "Trần Hưng Đạo",   "Nguyễn Trãi", "Hai Bà Trưng",
                          "Lý Thường Kiệt", "Phan Đình Phùng", "Võ Thị Sáu",  "Điện Biên Phủ",
                          "Quang Trung",    "Nguyễn Du"};
const QStringList provinces{"Thành phố Hà Nội", "Tỉnh Nghệ An",         "Tỉnh Thanh Hóa",
                            "Tỉnh Bình Định",   "Tỉnh Quảng Ngãi",      "Thành phố Cần Thơ",
                            "Tỉnh Đồng Nai",    "Thành phố Hồ Chí Minh"};
const QStringList communes{"Xã Hòa An",     "Phường Tân Định", "Xã Phước Sơn",
                           "Phường An Phú", "Xã Nghĩa Hưng",   "Phường Bến Thành"};
// address() ends every address with this ward, and residents get the pair as their current place
// of living. Birthplaces and home towns are drawn from the lists above instead.
const QString ward = QStringLiteral("Phường Tân An");
const QString wardProvince = QStringLiteral("Thành phố Hồ Chí Minh");

// Value and weight; the first entries are by far the most common, as in a real ward.
using Weighted = QList<QPair<QString, int>>;
// Weights count relative to their list's own sum and need not reach a round total. Here they add
// up to 1000, so "Kinh" at 880 comes up 88 times in a hundred.
const Weighted ethnicities{{"Kinh", 880}, {"Hoa", 40},  {"Khmer", 20}, {"Tày", 15}, {"Thái", 10},
                           {"Mường", 10}, {"Nùng", 10}, {"Chăm", 5},   {"Ê Đê", 5}, {"Gia Rai", 5}};
const Weighted religions{{"Không", 700},   {"Phật giáo", 160}, {"Công giáo", 90},
                         {"Tin lành", 20}, {"Cao Đài", 20},    {"Hòa Hảo", 10}};
const Weighted bloodGroups{{"O", 42}, {"A", 21}, {"B", 30}, {"AB", 7}};

// The single source of randomness for the demo rows. The engine's sequence is fixed by the C++
// standard but the way uniform_int_distribution uses it is not, so another standard library may
// give other data for the same seed.
class Generator
{
public:
    explicit Generator(quint64 seed) : rng_(seed) {}

    // Gives 0 to n - 1. For n of 1 or less the answer is 0 and nothing is drawn, so the sequence
    // does not advance.
    int below(int n)
    {
        return n <= 1 ? 0 : int(std::uniform_int_distribution<int>(0, n - 1)(rng_));
    }
    // below(100) gives 0 to 99, so 0 never succeeds and 100 always does. A draw is used up either
    // way.
    bool chance(int percent) { return below(100) < percent; }
    // The list must not be empty, since below(0) would still ask for element 0. The result refers
    // into the list, so the list has to outlive it.
    const QString& pick(const QStringList& list) { return list.at(below(int(list.size()))); }
    // Draws a point on a line as long as all the weights together and walks along it, entry by
    // entry. With bloodGroups the total is 100. A draw of 70 is past O (42), leaving 28, then past
    // A (21), leaving 7, which falls within B's 30, so the answer is B.
    QString pick(const Weighted& list)
    {
        int total = 0;
        for (const auto& entry : list)
            total += entry.second;
        int at = below(total);
        for (const auto& entry : list) {
            if (at < entry.second)
                return entry.first;
            at -= entry.second;
        }
        // With positive weights the loop has already returned, because at starts below their sum.
        // This line is for a list whose weights are all zero.
        return list.first().first;
    }
    // Built as text, digit by digit, so leading zeros are kept and the length is exactly count.
    QString digits(int count)
    {
        QString text;
        for (int i = 0; i < count; ++i)
            text += QChar(u'0' + below(10));
        return text;
    }
    // Each character carries four bits, so the eight used for slugs and identifiers give 32 bits.
    // Duplicates are unlikely but are not checked for.
    QString hex(int count)
    {
        static const char16_t alphabet[] = u"0123456789abcdef";
        QString text;
        for (int i = 0; i < count; ++i)
            text += QChar(alphabet[below(16)]);
        return text;
    }
    // An empty family draws a family name; passing one lets relatives share it.
    QString name(bool male, const QString& family = {})
    {
        return QStringLiteral("%1 %2 %3")
            .arg(family.isEmpty() ? pick(familyNames) : family,
                 male ? pick(maleMiddle) : pick(femaleMiddle),
                 male ? pick(maleGiven) : pick(femaleGiven));
    }
    // Both ages are inclusive and hold on the reference day.
    QDate birthDate(int minAge, int maxAge)
    {
        const QDate today(2026, 1, 1);
        const int age = minAge + below(maxAge - minAge + 1);
        // Going back up to 364 further days spreads birthdays over the year without adding a year
        // of age. For age 30 the dates run from 1 January 1996 back to 2 January 1995, and someone
        // born on either is 30 on 1 January 2026.
        return today.addYears(-age).addDays(-below(365));
    }
    // Twelve digits: a province code, the century-and-sex digit, the year, six more.
    QString citizenId(const QDate& born, bool male, int serial)
    {
        // The digit is 0 or 1 for births before 2000 and 2 or 3 from 2000 on, the odd one for
        // women. A man born in 1985 with serial 42 gets 079085000042, a woman born in 2003 with
        // the same serial 079303000042. Only the serial keeps two people apart, so callers start
        // from separate bases: 0 for residents, then 500000, 700000, 800000, 900000 and 950000. A
        // table that outgrows its gap can repeat numbers.
        const int century = born.year() >= 2000 ? 2 : 0;
        return QStringLiteral("079%1%2%3")
            .arg(century + (male ? 0 : 1))
            .arg(born.year() % 100, 2, 10, QChar(u'0'))
            .arg(serial % 1000000, 6, 10, QChar(u'0'));
    }
    QString phone() { return QStringLiteral("09") + digits(8); }
    QString address(int neighbourhood)
    {
        return QStringLiteral("%1/%2 %3, Khu phố %4, %5")
            .arg(1 + below(300))
            .arg(1 + below(40))
            .arg(pick(streets))
            .arg(neighbourhood)
            .arg(ward);
    }

private:
    std::mt19937_64 rng_;
};

// The resident, subject and establishment tables take dates in this form, while the rental tables
// are given ISO dates. The two must not be mixed up when a column is added.
QString dmy(const QDate& date)
{
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

// Inserts count records made by make, a thousand to a transaction.
int fill(LocalDatabase& database, const QString& table, int count,
         const std::function<QVariantMap(int)>& make)
{
    // Both the progress marker and the index handed to make, starting at 0. The lambda advances it
    // by reference, which is what ends the outer loop.
    int done = 0;
    while (done < count) {
        // A count of 2500 gives transactions of 1000, 1000 and 500 rows. A count of 0 opens none.
        const int end = std::min(count, done + 1000);
        database.inTransaction([&]() {
            for (; done < end; ++done)
                database.insertRow(table, make(done));
        });
    }
    return count;
}

// Works household by household until exactly count people exist. What a household shares (address,
// family name, ethnicity, religion, file number) is drawn once before its members, and the head
// comes first because later members copy the head's name and number.
void seedResidents(LocalDatabase& database, Generator& g, int count)
{
    // The same reference day as in birthDate() and temporaryResident(). They have to change
    // together, or the ages and the wording of stays stop agreeing.
    const QDate today(2026, 1, 1);
    int made = 0;
    int household = 0;
    while (made < count) {
        ++household;
        // One to six people, cut to what is still wanted: with 3 left to make and a draw of 5, the
        // last household has 3.
        const int members = std::min(count - made, 1 + g.below(6));
        const int neighbourhood = 1 + g.below(8);
        const QString address = g.address(neighbourhood);
        const QString family = g.pick(familyNames);
        const QString ethnicity = g.pick(ethnicities);
        const QString religion = g.pick(religions);
        const QString fileNumber = QStringLiteral("HS%1").arg(household, 7, 10, QChar(u'0'));
        QString headName;
        QString headId;
        bool headMale = true;
        // One transaction per household. The lambda also advances made, which the outer loop
        // tests, so there is always at least one member to make.
        database.inTransaction([&]() {
            for (int m = 0; m < members; ++m, ++made) {
                // The head, a spouse, then children or relatives.
                bool male = g.chance(50);
                QString relation;
                QDate born;
                if (m == 0) {
                    relation = QStringLiteral("Chủ hộ");
                    born = g.birthDate(28, 80);
                    headMale = male;
                } else if (m == 1 && g.chance(80)) {
                    // The spouse takes the opposite sex to the head's, replacing the toss above.
                    // When the 80 percent chance fails, the second member becomes an ordinary
                    // relative through the branch below.
                    male = !headMale;
                    relation = male ? QStringLiteral("Chồng") : QStringLiteral("Vợ");
                    born = g.birthDate(25, 75);
                } else {
                    // Repeating an entry is how it gets more weight: "Con" fills three places of
                    // eleven.
                    static const QStringList others{"Con", "Con", "Con", "Cháu",    "Cha",   "Mẹ",
                                                    "Anh", "Chị", "Em",  "Con dâu", "Con rể"};
                    relation = g.pick(others);
                    // Some relations imply a sex and override the toss; "Con", "Cháu" and "Em"
                    // keep it. This has to be settled before the name and the citizen number,
                    // which both depend on male.
                    if (relation == u"Cha" || relation == u"Con rể" || relation == u"Anh")
                        male = true;
                    if (relation == u"Mẹ" || relation == u"Con dâu" || relation == u"Chị")
                        male = false;
                    // Parents are 60 to 95, children and grandchildren 0 to 30, and the other
                    // relatives 15 to 60.
                    born = relation == u"Cha" || relation == u"Mẹ"     ? g.birthDate(60, 95)
                           : relation == u"Con" || relation == u"Cháu" ? g.birthDate(0, 30)
                                                                       : g.birthDate(15, 60);
                }
                // The head and the children carry the household's family name. For other members
                // an empty string makes name() draw one.
                const QString name =
                    g.name(male, relation == u"Con" || m == 0 ? family : QString());
                // made runs on across households, so no two residents share a serial until it
                // passes a million.
                const QString id = g.citizenId(born, male, made);
                if (m == 0) {
                    headName = name;
                    headId = id;
                }
                // This one age decides several fields below: an older nine-digit number only from
                // 30, no marriage under 18, a phone from 16 and a guardian under 14.
                const int age = dmy_date::ageOn(born, today);
                const QString birthProvince = g.chance(60) ? wardProvince : g.pick(provinces);
                // A braced list is evaluated from left to right, so the entries draw in the order
                // written, although the map then sorts them by key. Reordering entries that draw
                // changes the data for a given seed.
                QVariantMap row{
                    {"Họ Tên", name},
                    {"Ngày sinh", dmy(born)},
                    {"Giới tính", male ? "Nam" : "Nữ"},
                    {"Số Căn Cước/Số ĐDCN", id},
                    {"Số CMND", age >= 30 && g.chance(40) ? g.digits(9) : QString()},
                    {"Nhóm máu", g.pick(bloodGroups)},
                    {"Tình trạng hôn nhân",
                     age < 18 ? "Chưa kết hôn"
                     : (relation == u"Vợ" || relation == u"Chồng" || (m == 0 && members > 1))
                         ? "Đã kết hôn"
                         : (g.chance(50) ? "Chưa kết hôn" : "Đã kết hôn")},
                    {"Dân tộc", ethnicity},
                    {"Tôn giáo", religion},
                    {"Quốc tịch", "Việt Nam"},
                    {"Nơi đăng ký khai sinh cấp xã", g.pick(communes)},
                    {"Nơi đăng ký khai sinh cấp tỉnh", birthProvince},
                    {"Nơi đăng ký khai sinh quốc gia", "Việt Nam"},
                    {"Quê quán cấp xã", g.pick(communes)},
                    {"Quê quán cấp tỉnh", g.pick(provinces)},
                    {"Quê quán cấp quốc gia", "Việt Nam"},
                    {"Địa chỉ thường trú", address},
                    {"Nơi ở hiện tại", address},
                    {"Nơi ở hiện tại cấp xã", ward},
                    {"Nơi ở hiện tại cấp tỉnh", wardProvince},
                    {"Nơi ở hiện tại cấp quốc gia", "Việt Nam"},
                    {"Họ tên Cha", g.name(true, family)},
                    {"Quốc tịch cha", "Việt Nam"},
                    {"Họ tên mẹ", g.name(false)},
                    {"Quốc tịch mẹ", "Việt Nam"},
                    {"Họ tên chủ hộ", m == 0 ? name : headName},
                    {"Số căn cước chủ hộ", m == 0 ? id : headId},
                    {"Mối quan hệ với chủ hộ", relation},
                    {"Số hồ sơ cư trú", fileNumber},
                    {"Loại Dữ Liệu", "Thường trú"},
                    {"Trạng thái Công dân", g.chance(97) ? "Đang sinh sống" : "Đã chuyển đi"},
                    // The column holds the neighbourhood's own name; screens put "Khu phố " in
                    // front.
                    {"Khu phố", QString::number(neighbourhood)},
                    {"Tuổi", QString::number(age)},
                    {"Diện", g.chance(90) ? "Thường trú" : "Tạm vắng"},
                    {"Lập hồ sơ xoá", g.chance(2) ? "X" : ""},
                    {"Số điện thoại", age >= 16 ? g.phone() : QString()},
                };
                // A spouse is always the second member, so the partner is the head, whose name and
                // number are already known. The head's own row was inserted earlier and gets no
                // such fields.
                if (relation == u"Vợ" || relation == u"Chồng") {
                    row.insert("Họ tên vợ/chồng", headName);
                    row.insert("Số căn cước vợ/chồng", headId);
                    row.insert("Quốc tịch vợ/chồng", "Việt Nam");
                }
                // Heads are at least 28, so a child this young always comes after the head and
                // finds the head's name and number filled in.
                if (age < 14) {
                    row.insert("Họ tên người giám hộ", headName.isEmpty() ? name : headName);
                    row.insert("Số căn cước người giám hộ", headId);
                    row.insert("Quốc tịch người giám hộ", "Việt Nam");
                }
                database.insertRow(QStringLiteral("nk_thuong_tru"), row);
            }
        });
    }
}

QVariantMap temporaryResident(Generator& g, int i)
{
    const bool male = g.chance(50);
    const QDate born = g.birthDate(18, 60);
    // Registered over the two years before the demo's day, for one or two years: some
    // stays have run out. The status says so in the words the statistics count ("còn").
    const QDate today(2026, 1, 1);
    // Falls between 1 January 2024 and 30 December 2025.
    const QDate registered = QDate(2024, 1, 1).addDays(g.below(730));
    // Only one-year stays registered in 2024 have run out by the reference day. One from 10 March
    // 2024 ends on 10 March 2025 and is marked "Hết hạn"; for two years it would end in March 2026
    // and still count. A stay ending on the reference day itself is still valid.
    const QDate expires = registered.addYears(1 + g.below(2));
    static const QStringList relations{"Chủ hộ",         "Con",  "Người thuê trọ",
                                       "Người thuê trọ", "Cháu", "Bạn"};
    // Column names are spelled differently from table to table ("Họ tên" here, "Họ Tên" for
    // residents), so keys cannot simply be copied from one builder to another.
    return {
        {"Họ tên", g.name(male)},
        {"Ngày Sinh", dmy(born)},
        {"Số đinh danh cá nhân", g.citizenId(born, male, 500000 + i)},
        {"Giới tính", male ? "Nam" : "Nữ"},
        {"Dân tộc", g.pick(ethnicities)},
        {"Địa chỉ tạm trú", g.address(1 + g.below(8))},
        {"Địa chỉ thường trú", QStringLiteral("%1, %2").arg(g.pick(communes), g.pick(provinces))},
        {"Tình trạng cư trú", expires >= today ? "Còn thời hạn" : "Hết hạn"},
        {"Ngày đăng ký tạm trú", dmy(registered)},
        {"Ngày hết hạn tạm trú", dmy(expires)},
        {"Mối quan hệ với chủ hộ", g.pick(relations)},
        {"Họ tên chủ hộ", g.name(g.chance(60))}};
}

// Builds one row for fill(). The declaration date falls anywhere in 2025, so none lies after the
// reference day.
QVariantMap declaredResident(Generator& g, int i)
{
    const bool male = g.chance(50);
    const QDate born = g.birthDate(18, 70);
    static const QStringList relations{"Chủ hộ", "Vợ", "Chồng", "Con", "Người ở nhờ"};
    return {{"Họ Tên", g.name(male)},
            {"Ngày Sinh", dmy(born)},
            {"Số đinh danh cá nhân", g.citizenId(born, male, 800000 + i)},
            {"Giới tinh", male ? "Nam" : "Nữ"},
            {"Dân tộc", g.pick(ethnicities)},
            {"Nơi ở hiện tại", g.address(1 + g.below(8))},
            {"Nơi thường trú", QStringLiteral("%1, %2").arg(g.pick(communes), g.pick(provinces))},
            {"Mối quan hệ với chủ hộ", g.pick(relations)},
            {"Ngày khai báo", dmy(QDate(2025, 1, 1).addDays(g.below(365)))},
            {"Trạng thái khai báo", g.chance(90) ? "Đã xác nhận" : "Chờ xác nhận"}};
}

QVariantMap subject(Generator& g, int i)
{
    const bool male = g.chance(85);
    const QDate born = g.birthDate(16, 60);
    static const QStringList kinds{"Nghiện ma tuý", "Tiền án", "Tiền sự", "Đối tượng hình sự",
                                   "Sau cai nghiện"};
    static const QStringList statuses{"Đang quản lý", "Đang quản lý", "Vắng mặt", "Đã chuyển đi"};
    // Drawn once and used for both addresses below, which then differ in house number and street
    // but stay in the same neighbourhood.
    const int neighbourhood = 1 + g.below(8);
    // i counts from 0, so the running number shown starts at 1, while the citizen number uses i
    // itself on top of its base.
    return {{"STT", QString::number(i + 1)},
            {"Họ và tên", g.name(male)},
            {"Tên gọi khác", g.chance(30) ? g.pick(maleGiven) + QStringLiteral(" \"") +
                                                g.pick(streets) + QStringLiteral("\"")
                                          : QString()},
            {"ĐDCN", g.citizenId(born, male, 900000 + i)},
            {"Ngày sinh", dmy(born)},
            {"Giới tính", male ? "Nam" : "Nữ"},
            {"HKTT", g.address(neighbourhood)},
            {"Nơi ở hiện nay", g.address(neighbourhood)},
            {"Diện quản lý", g.chance(50) ? "Quản lý tại địa bàn" : "Theo dõi"},
            {"Loại đối tượng", g.pick(kinds)},
            {"Trạng thái", g.pick(statuses)},
            {"Nghề nghiệp", g.chance(50) ? "Lao động tự do" : "Không nghề nghiệp"},
            {"Số điện thoại", g.phone()},
            {"Ô khu vực", QStringLiteral("Ô %1").arg(1 + g.below(4))},
            {"Ghi chú", g.chance(20) ? "Thường xuyên vắng mặt vào ban đêm" : ""}};
}

QVariantMap establishment(Generator& g, int i)
{
    static const QStringList kinds{"Nhà hàng",    "Quán karaoke",        "Cơ sở lưu trú",
                                   "Tiệm cầm đồ", "Cửa hàng điện thoại", "Cơ sở massage",
                                   "Quán cà phê"};
    // Kept in a variable because the type, the name and the field of activity must agree: a "Tiệm
    // cầm đồ" is named as one and gets the conditional-business wording.
    const QString kind = g.pick(kinds);
    const bool male = g.chance(60);
    const QDate born = g.birthDate(25, 65);
    // The identifier is padded to five digits, so i = 41 gives CS00042.
    return {{"ID", QStringLiteral("CS%1").arg(i + 1, 5, 10, QChar(u'0'))},
            {"Loại cơ sở", kind},
            {"Tên cơ sở", QStringLiteral("%1 %2").arg(kind, g.pick(femaleGiven))},
            {"Địa chỉ cơ sở", g.address(1 + g.below(8))},
            {"Lĩnh vực hoạt động", kind == u"Cơ sở lưu trú" || kind == u"Tiệm cầm đồ"
                                       ? "Ngành nghề kinh doanh có điều kiện về ANTT"
                                       : "Dịch vụ"},
            {"Số Giấy chứng nhận đăng ký doanh nghiệp", g.digits(10)},
            {"Số điện thoại, email", g.phone()},
            {"Số người làm trong cơ sở", QString::number(1 + g.below(30))},
            {"Số camera giám sát an ninh", QString::number(g.below(12))},
            {"Họ và tên người đại diện", g.name(male)},
            {"Ngày tháng năm sinh", dmy(born)},
            {"Giới tính", male ? "Nam" : "Nữ"},
            {"Dân tộc", g.pick(ethnicities)},
            {"Quốc tịch", "Việt Nam"},
            {"Số CMND/CCCD/Hộ chiếu", g.citizenId(born, male, 950000 + i)},
            {"Trạng thái", g.chance(90) ? "Đang hoạt động" : "Tạm ngừng"}};
}

// Houses with rooms, most rooms let to one or two tenants under a running contract.
QHash<QString, int> seedRentals(LocalDatabase& database, Generator& g, int houses,
                                int roomsPerHouse)
{
    // Counts rows as they are inserted, since rooms and tenants depend on chance. A table that got
    // no rows has no entry: with no houses the result is empty.
    QHash<QString, int> counts;
    static const QStringList houseNames{"Nhà trọ Hoa Mai",  "Nhà trọ Bình An",
                                        "Khu trọ Phúc Lộc", "Nhà trọ Thanh Xuân",
                                        "Khu trọ Hòa Bình", "Nhà trọ Sao Mai"};
    static const QStringList relations{"Chủ hộ", "Vợ", "Chồng", "Con", "Bạn", "Anh", "Chị", "Em"};
    for (int h = 0; h < houses; ++h) {
        // One transaction per house, covering its rooms, tenants and contracts, so the rows that
        // refer to each other by slug and identifier are written together.
        database.inTransaction([&]() {
            // The first six houses take the listed names and later ones are numbered: h = 6
            // becomes "Nhà trọ số 7".
            const QString name = h < houseNames.size() ? houseNames.at(h)
                                                       : QStringLiteral("Nhà trọ số %1").arg(h + 1);
            // Named as houses added on screen are, with the suffix from the seeded generator
            // so the same seed gives the same slugs.
            const QString slug = nha_tro::_makeSlug(name) + u'-' + g.hex(8);
            database.insertRow("nt_houses", {{"slug", slug}, {"name", name}});
            ++counts["nt_houses"];
            for (int r = 0; r < roomsPerHouse; ++r) {
                // Ten rooms share a zone letter while the number keeps rising, so r = 12 gives
                // zone B, number 113 and room "B113". The letters stay within A to Z for up to 260
                // rooms in a house.
                const QString zone = QString(QChar(u'A' + r / 10));
                const QString number = QString::number(101 + r);
                const QString roomId = zone + number;
                database.insertRow("nt_rooms", {{"house_slug", slug},
                                                {"room_id", roomId},
                                                {"zone", zone},
                                                {"room_number", number},
                                                {"status", "available"},
                                                {"note", g.chance(20) ? "Có gác lửng" : ""}});
                ++counts["nt_rooms"];
                if (g.chance(25))
                    continue; // a free room
                const int tenants = 1 + g.below(2);
                for (int t = 0; t < tenants; ++t) {
                    const bool male = g.chance(50);
                    const QDate born = g.birthDate(18, 50);
                    // Kept in a variable because the contract below refers to the tenant by it.
                    const QString tenantId = QStringLiteral("T") + g.hex(8);
                    // The tenant count so far serves as the serial and runs on across houses, so
                    // tenants of different houses do not share one. It is raised only after the
                    // insert.
                    database.insertRow(
                        "nt_tenants",
                        {{"house_slug", slug},
                         {"tenant_id", tenantId},
                         {"full_name", g.name(male)},
                         {"id_number", g.citizenId(born, male, 700000 + counts["nt_tenants"])},
                         {"phone", g.phone()},
                         {"home_address",
                          QStringLiteral("%1, %2").arg(g.pick(communes), g.pick(provinces))},
                         {"dob", born.toString(Qt::ISODate)},
                         {"gender", male ? "Nam" : "Nữ"},
                         {"photo", ""},
                         {"relationship", t == 0 ? "Chủ hộ" : g.pick(relations)}});
                    ++counts["nt_tenants"];
                    // Contracts start in 2025, so one that ends after a year ends on 1 January
                    // 2026 at the earliest and still runs on the reference day. The other half
                    // have an empty end date.
                    const QDate start = QDate(2025, 1, 1).addDays(g.below(365));
                    // Each tenant gets a contract of their own, so a room let to two people has
                    // two contracts with separate dates and payment cycles.
                    database.insertRow(
                        "nt_contracts",
                        {{"house_slug", slug},
                         {"contract_id", QStringLiteral("C") + g.hex(8)},
                         {"room_id", roomId},
                         {"tenant_id", tenantId},
                         {"start_date", start.toString(Qt::ISODate)},
                         {"end_date",
                          g.chance(50) ? start.addYears(1).toString(Qt::ISODate) : QString()},
                         {"payment_cycle", g.chance(80) ? "monthly" : "quarterly"}});
                    ++counts["nt_contracts"];
                }
            }
        });
    }
    return counts;
}

} // namespace

// The order of these calls is part of the result. Asking for more residents uses more draws, so
// every later table changes too, even with the same seed.
QHash<QString, int> seedDemoData(LocalDatabase& database, const DemoCounts& counts, quint64 seed)
{
    Generator g(seed);
    seedResidents(database, g, counts.residents);
    fill(database, QStringLiteral("nk_tam_tru"), counts.temporary,
         [&](int i) { return temporaryResident(g, i); });
    fill(database, QStringLiteral("nk_khai_bao"), counts.declared,
         [&](int i) { return declaredResident(g, i); });
    fill(database, QStringLiteral("doi_tuong"), counts.subjects,
         [&](int i) { return subject(g, i); });
    fill(database, QStringLiteral("co_so"), counts.establishments,
         [&](int i) { return establishment(g, i); });
    // The rental counts come from what was inserted. The other five are the numbers asked for,
    // since those loops run until exactly that many rows are made.
    QHash<QString, int> written = seedRentals(database, g, counts.houses, counts.roomsPerHouse);
    written.insert(QStringLiteral("nk_thuong_tru"), counts.residents);
    written.insert(QStringLiteral("nk_tam_tru"), counts.temporary);
    written.insert(QStringLiteral("nk_khai_bao"), counts.declared);
    written.insert(QStringLiteral("doi_tuong"), counts.subjects);
    written.insert(QStringLiteral("co_so"), counts.establishments);
    return written;
}

} // namespace velmora
