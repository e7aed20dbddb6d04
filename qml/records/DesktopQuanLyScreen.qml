import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Velmora

// The management section: five tabs over the record areas. A tab's content exists only
// while it is shown, so coming back lists the records again with nothing open.
FocusScope {
    id: screen
    objectName: "desktopQuanLyScreen"

    // The tab shown; the screen starts on the first.
    property int currentIndex: 0
    readonly property Item currentContent: views.currentItem ? views.currentItem.item : null

    // The band's colours are fixed in the light look; the dark look takes the roles whose
    // light values they are (surface, divider, primary, textSecondary).
    Rectangle {
        id: band
        width: parent.width
        height: 45
        color: AppTheme.surface

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: AppTheme.divider
        }

        // Tabs keep their own widths from the start and scroll when the band is narrow.
        Flickable {
            id: tabStrip
            objectName: "quanLyTabs"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            height: 44
            contentWidth: tabRow.width
            contentHeight: height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            Row {
                id: tabRow
                height: parent.height

                Repeater {
                    model: ["Nhân khẩu", "Đối tượng", "Cơ sở", "Nhà trọ", "Biên bản"]
                    T.TabButton {
                        id: tab
                        required property string modelData
                        required property int index
                        objectName: "tab_" + index
                        text: modelData
                        checked: screen.currentIndex === index
                        height: tabRow.height
                        leftPadding: 16
                        rightPadding: 16
                        implicitWidth: label.implicitWidth + leftPadding + rightPadding
                        focusPolicy: Qt.StrongFocus
                        Accessible.name: text
                        onClicked: screen.currentIndex = index
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()

                        contentItem: Text {
                            id: label
                            text: tab.text
                            verticalAlignment: Text.AlignVCenter
                            horizontalAlignment: Text.AlignHCenter
                            color: tab.checked ? AppTheme.primary : AppTheme.textSecondary
                            font.family: AppTheme.textFont
                            font.pointSize: AppTheme.pt(13)
                            font.weight: Font.DemiBold
                        }
                        background: Item {
                            Rectangle {
                                anchors.bottom: parent.bottom
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: label.implicitWidth
                                height: 3
                                radius: 1.5
                                visible: tab.checked
                                color: AppTheme.primary
                            }
                            Rectangle {
                                anchors.fill: parent
                                anchors.margins: 4
                                radius: 8
                                color: "transparent"
                                border.width: 2
                                border.color: AppTheme.primary
                                visible: tab.visualFocus
                            }
                        }
                    }
                }
            }
        }
    }

    SwipeView {
        id: views
        objectName: "quanLyViews"
        anchors.top: band.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        currentIndex: screen.currentIndex
        interactive: false
        clip: true
        // The keyboard starts in the shown tab's content (its search field), not on the tabs.
        focus: true

        Loader {
            active: SwipeView.isCurrentItem
            focus: active
            sourceComponent: NhanKhauPane { focus: true }
        }
        Loader {
            active: SwipeView.isCurrentItem
            focus: active
            sourceComponent: DesktopMasterDetailPane { focus: true; table: "doi_tuong"; title: "Đối tượng" }
        }
        Loader {
            active: SwipeView.isCurrentItem
            focus: active
            sourceComponent: DesktopMasterDetailPane { focus: true; table: "co_so"; title: "Cơ sở" }
        }
        Loader {
            active: SwipeView.isCurrentItem
            focus: active
            sourceComponent: MasterDetailSlot {
                typeName: "NhaTroHousesScreen"
                placeholderTitle: "Nhà trọ"
                properties: ({ embedded: true })
            }
        }
        Loader {
            active: SwipeView.isCurrentItem
            focus: active
            sourceComponent: MasterDetailSlot {
                typeName: "BienBanScreen"
                placeholderTitle: "Biên bản"
            }
        }
    }
}
