import QtQuick
import Velmora

// _DerivedText: a value the document derives from the issuing unit ("DonViLapHoSoHoa",
// "ChucDanhTruongCongAn", "DiaDanhDayDu"), shown as it will be written, or its label in
// grey while the unit is blank.
Text {
    id: derived

    property var vm: null
    property string key
    // The key's label, or the key itself.
    property string label: key
    readonly property string value: vm ? (vm.derivedValues[key] ?? "") : ""

    text: value.length > 0 ? value : label
    color: value.length > 0 ? "#475569" : "#64748B"
    font.family: AppTheme.textFont
    font.pointSize: AppTheme.pt(14)
    font.weight: value.length > 0 ? Font.DemiBold : Font.Normal
    lineHeight: 1.6
}
