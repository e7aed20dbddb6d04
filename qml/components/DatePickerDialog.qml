import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Velmora

// A calendar of ours for picking one day between two dates: month and year navigation,
// Vietnamese day and month names, Monday first. Arrow keys move the day, Page Up/Down
// the month (with Shift the year), Enter picks, Escape cancels; closing it any other way
// is a cancel too.
T.Popup {
    id: dialog

    property var firstDate: new Date(1900, 0, 1)
    property var lastDate: new Date()
    // The day under the cursor; picked with Enter or "Chọn".
    property var current: new Date(2000, 0, 1)

    signal picked(int year, int month, int day)
    signal cancelled()

    readonly property var monthNames: ["Tháng 1", "Tháng 2", "Tháng 3", "Tháng 4", "Tháng 5",
        "Tháng 6", "Tháng 7", "Tháng 8", "Tháng 9", "Tháng 10", "Tháng 11", "Tháng 12"]
    readonly property var dayNames: ["CN", "T2", "T3", "T4", "T5", "T6", "T7"]
    property bool answered: false

    // Dates as "yyyy-MM-dd", as the date picker service sends them.
    function openFor(firstIso, lastIso, initialIso) {
        firstDate = fromIso(firstIso)
        lastDate = fromIso(lastIso)
        current = clamp(fromIso(initialIso))
        answered = false
        open()
        keys.forceActiveFocus()
    }
    function fromIso(text) {
        const parts = text.split("-")
        return new Date(Number(parts[0]), Number(parts[1]) - 1, Number(parts[2]))
    }
    function dayNumber(d) { return d.getFullYear() * 10000 + d.getMonth() * 100 + d.getDate() }
    function clamp(d) {
        if (dayNumber(d) < dayNumber(firstDate)) return new Date(firstDate.getFullYear(), firstDate.getMonth(), firstDate.getDate())
        if (dayNumber(d) > dayNumber(lastDate)) return new Date(lastDate.getFullYear(), lastDate.getMonth(), lastDate.getDate())
        return d
    }
    function inRange(d) { return dayNumber(d) >= dayNumber(firstDate) && dayNumber(d) <= dayNumber(lastDate) }
    function moveDays(n) {
        current = clamp(new Date(current.getFullYear(), current.getMonth(), current.getDate() + n))
    }
    // Keeps the day of the month where the target month has it, else its last day.
    function moveMonths(n) {
        const target = new Date(current.getFullYear(), current.getMonth() + n, 1)
        const days = new Date(target.getFullYear(), target.getMonth() + 1, 0).getDate()
        current = clamp(new Date(target.getFullYear(), target.getMonth(), Math.min(current.getDate(), days)))
    }
    function setYear(year) { moveMonths((year - current.getFullYear()) * 12) }
    function accept() {
        answered = true
        picked(current.getFullYear(), current.getMonth() + 1, current.getDate())
        close()
    }
    function cancel() {
        if (!answered) {
            answered = true
            cancelled()
        }
        close()
    }

    modal: true
    dim: true
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    anchors.centerIn: T.Overlay.overlay
    padding: 16
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    onClosed: cancel()

    T.Overlay.modal: Rectangle { color: AppTheme.scrim }

    background: Rectangle {
        radius: 16
        color: AppTheme.surface
        border.color: AppTheme.border
        SoftShadow { radius: 16 }
    }

    contentItem: FocusScope {
        id: keys
        implicitWidth: layout.implicitWidth
        implicitHeight: layout.implicitHeight
        focus: true

        Keys.onPressed: (event) => {
            switch (event.key) {
            case Qt.Key_Left: dialog.moveDays(-1); break
            case Qt.Key_Right: dialog.moveDays(1); break
            case Qt.Key_Up: dialog.moveDays(-7); break
            case Qt.Key_Down: dialog.moveDays(7); break
            case Qt.Key_PageUp: dialog.moveMonths(event.modifiers & Qt.ShiftModifier ? -12 : -1); break
            case Qt.Key_PageDown: dialog.moveMonths(event.modifiers & Qt.ShiftModifier ? 12 : 1); break
            case Qt.Key_Return:
            case Qt.Key_Enter: dialog.accept(); break
            case Qt.Key_Escape: dialog.cancel(); break
            default: return
            }
            event.accepted = true
        }

        ColumnLayout {
            id: layout
            anchors.fill: parent
            spacing: 8

            Text {
                text: "Chọn ngày"
                Accessible.role: Accessible.Heading
                Accessible.name: text
                color: AppTheme.textPrimary
                font.family: AppTheme.textFont
                font.pointSize: AppTheme.pt(18)
                font.bold: true
            }

            RowLayout {
                spacing: 4
                IconButton {
                    objectName: "previousMonth"
                    iconName: "chevron_left"
                    tooltip: "Tháng trước"
                    focusPolicy: Qt.NoFocus
                    enabled: dialog.dayNumber(new Date(dialog.current.getFullYear(), dialog.current.getMonth(), 0)) >= dialog.dayNumber(dialog.firstDate)
                    onClicked: dialog.moveMonths(-1)
                }
                Text {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: dialog.monthNames[dialog.current.getMonth()]
                    color: AppTheme.textPrimary
                    font.family: AppTheme.textFont
                    font.pointSize: AppTheme.pt(15)
                    font.weight: Font.DemiBold
                }
                AppComboBox {
                    id: yearBox
                    objectName: "yearBox"
                    implicitWidth: 96
                    focusPolicy: Qt.NoFocus
                    readonly property int firstYear: dialog.firstDate.getFullYear()
                    model: {
                        const years = []
                        for (let y = firstYear; y <= dialog.lastDate.getFullYear(); ++y) years.push(String(y))
                        return years
                    }
                    currentIndex: dialog.current.getFullYear() - firstYear
                    onActivated: (index) => { dialog.setYear(firstYear + index); keys.forceActiveFocus() }
                }
                IconButton {
                    objectName: "nextMonth"
                    iconName: "chevron_right"
                    tooltip: "Tháng sau"
                    focusPolicy: Qt.NoFocus
                    enabled: dialog.dayNumber(new Date(dialog.current.getFullYear(), dialog.current.getMonth() + 1, 1)) <= dialog.dayNumber(dialog.lastDate)
                    onClicked: dialog.moveMonths(1)
                }
            }

            DayOfWeekRow {
                Layout.fillWidth: true
                locale: grid.locale
                delegate: Text {
                    required property int day
                    text: dialog.dayNames[day]
                    horizontalAlignment: Text.AlignHCenter
                    color: AppTheme.textMuted
                    font.family: AppTheme.textFont
                    font.pointSize: AppTheme.pt(12)
                    font.weight: Font.DemiBold
                }
            }

            MonthGrid {
                id: grid
                objectName: "monthGrid"
                Layout.fillWidth: true
                implicitWidth: 7 * 40
                implicitHeight: 6 * 36
                month: dialog.current.getMonth()
                year: dialog.current.getFullYear()
                // Monday first, as Vietnamese calendars are.
                locale: Qt.locale("vi_VN")
                delegate: Item {
                    id: cell
                    required property var model
                    readonly property bool inMonth: model.month === grid.month
                    readonly property var day: new Date(model.year, model.month, model.day)
                    readonly property bool chosen: dialog.dayNumber(day) === dialog.dayNumber(dialog.current)
                    readonly property bool usable: dialog.inRange(day)
                    implicitWidth: 40
                    implicitHeight: 36
                    TapHandler {
                        onTapped: {
                            if (cell.usable)
                                dialog.current = cell.day
                            keys.forceActiveFocus()
                        }
                    }
                    Rectangle {
                        anchors.centerIn: parent
                        width: 32
                        height: 32
                        radius: 16
                        color: cell.chosen ? AppTheme.primary : "transparent"
                        border.width: cell.model.today && !cell.chosen ? 1 : 0
                        border.color: AppTheme.primary
                    }
                    // The keyboard's place in the calendar: the day the arrows move.
                    Rectangle {
                        objectName: "dayFocusRing"
                        anchors.centerIn: parent
                        width: 38
                        height: 38
                        radius: 19
                        color: "transparent"
                        border.width: 2
                        border.color: AppTheme.primary
                        visible: cell.chosen && keys.activeFocus
                    }
                    Text {
                        anchors.centerIn: parent
                        text: cell.model.day
                        color: cell.chosen ? "#FFFFFF"
                                           : (cell.usable && cell.inMonth ? AppTheme.textPrimary
                                                                          : AppTheme.alpha(AppTheme.textMuted, 0.5))
                        font.family: AppTheme.textFont
                        font.pointSize: AppTheme.pt(13.5)
                        font.weight: cell.chosen ? Font.DemiBold : Font.Normal
                    }
                }
            }

            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 8
                AppTextButton {
                    objectName: "cancelDate"
                    text: "Huỷ"
                    focusPolicy: Qt.NoFocus
                    onClicked: dialog.cancel()
                }
                AppButton {
                    objectName: "pickDate"
                    text: "Chọn"
                    focusPolicy: Qt.NoFocus
                    onClicked: dialog.accept()
                }
            }
        }
    }
}
