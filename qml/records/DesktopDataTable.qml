import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Velmora

// The list half of a record pane: search, filters, a sortable grid of the shown page with
// row actions, and the pager. Everything it decides is in DesktopDataTableModel; this
// file draws the page and forwards presses.
FocusScope {
    id: root

    property alias table: vm.table
    property alias rows: vm.rows
    property alias selectedId: vm.selectedId
    property alias showLapHoSoXoa: vm.showLapHoSoXoa
    readonly property DesktopDataTableModel model: vm
    // The floating filter panel, for tests to reach its content.
    readonly property alias filterPanel: filterPanel

    signal selectRequested(string id)
    signal editRequested(string id)
    signal deleteRequested(string id)
    signal toggleLapHoSoXoaRequested(string id)

    implicitWidth: 900
    implicitHeight: 600

    DesktopDataTableModel {
        id: vm
        onSelectRequested: (id) => root.selectRequested(id)
        onEditRequested: (id) => root.editRequested(id)
        onDeleteRequested: (id) => root.deleteRequested(id)
        onToggleLapHoSoXoaRequested: (id) => root.toggleLapHoSoXoaRequested(id)
        // A reload empties the search box.
        onStateChanged: if (search.text !== searchText) search.text = searchText
    }

    // ------------------------------------------------------------------ column widths
    readonly property int outerMargin: 16
    readonly property int columnGap: 28
    readonly property int actionsWidth: Math.max(headerMetrics.advanceWidth("THAO TÁC") + 8,
                                                 (vm.showLapHoSoXoa ? 4 : 3) * 28 + (vm.showLapHoSoXoa ? 3 : 2) * 6)
    property var columnWidths: []
    property int numberWidth: 40
    readonly property int tableWidth: {
        let w = 2 * outerMargin + numberWidth + columnGap + actionsWidth
        for (const c of columnWidths) w += c + columnGap
        return w
    }

    FontMetrics {
        id: headerMetrics
        font.family: AppTheme.textFont
        font.pointSize: AppTheme.pt(13)
        font.bold: true
        font.letterSpacing: 0.4
    }
    FontMetrics {
        id: cellMetrics
        font.family: AppTheme.textFont
        font.pointSize: AppTheme.pt(13)
        font.weight: Font.DemiBold
    }

    // Widths follow the shown page: the widest of the header and the page's cells, capped.
    function measure() {
        const headers = vm.headers
        const widths = []
        for (let c = 0; c < headers.length; ++c)
            widths.push(Math.ceil(headerMetrics.advanceWidth(headers[c])) + 20)
        let widestNumber = headerMetrics.advanceWidth("STT")
        for (let r = 0; r < vm.rowCount(); ++r) {
            const cells = vm.pageCells(r)
            for (let c = 0; c < cells.length && c < widths.length; ++c)
                widths[c] = Math.max(widths[c], Math.min(320, Math.ceil(cellMetrics.advanceWidth(cells[c])) + 4))
            widestNumber = Math.max(widestNumber, cellMetrics.advanceWidth(String(vm.pageStart + r + 1)))
        }
        numberWidth = Math.ceil(widestNumber) + 4
        columnWidths = widths
    }
    // Brings what took the keyboard into sight: the columns scroll sideways to a heading or
    // a row button, the rows up or down to a button's row (below the heading band).
    function reveal(item, row) {
        const x = item.mapToItem(list.contentItem, 0, 0).x
        if (x < list.contentX)
            list.contentX = Math.max(0, x - 8)
        else if (x + item.width > list.contentX + list.width)
            list.contentX = Math.min(list.contentWidth - list.width, x + item.width - list.width + 8)
        if (!row)
            return
        if (row.y < list.contentY + list.bandHeight)
            list.contentY = row.y - list.bandHeight
        else if (row.y + row.height > list.contentY + list.height)
            list.contentY = row.y + row.height - list.height
    }

    // Up and Down on a row button go to the same button one row up or down: the way to
    // the rows out of sight, which Tab skips.
    function moveToRow(index, step, name) {
        const target = index + step
        if (target < 0 || target >= list.count)
            return
        list.positionViewAtIndex(target, ListView.Contain)
        const row = list.itemAtIndex(target)
        const button = row ? row.actionButton(name) : null
        if (button && button.visible)
            button.forceActiveFocus(Qt.TabFocusReason)
    }

    Connections {
        target: vm
        function onModelReset() { root.measure() }
        function onTableChanged() { root.measure() }
    }
    // A grid made with its table and rows already given (as every pane makes it) has its
    // first page before the connections above listen: measured here, or its columns stay
    // at the fallback width, cut to a few letters, until the next page or index arrives.
    Component.onCompleted: measure()


    ColumnLayout {
        anchors.fill: parent
        spacing: 12

        // -------------------------------------------------------------- search and filter
        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            AppTextField {
                id: search
                objectName: "tableSearch"
                // The field a new grid offers the keyboard, without taking it from a dialog
                // or a form that holds it while the listing arrives.
                focus: true
                Layout.fillWidth: true
                implicitHeight: 44
                leftPadding: 42
                topPadding: 10
                bottomPadding: 10
                placeholderText: "Tìm kiếm..."
                onTextEdited: vm.searchText = text
                Keys.onEscapePressed: (event) => {
                    if (text.length > 0) { text = ""; vm.searchText = ""; event.accepted = true }
                    else event.accepted = false
                }
                Icon {
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    name: "search"
                    size: 20
                    color: AppTheme.textMuted
                }
            }

            IconButton {
                id: filterButton
                objectName: "filterButton"
                visible: vm.hasFilterButton
                iconName: "filter_alt"
                iconColor: vm.activeFilterCount > 0 ? AppTheme.primary : AppTheme.textMuted
                tooltip: "Bộ lọc"
                onClicked: filterPanel.opened ? filterPanel.close() : filterPanel.open()

                Rectangle {
                    objectName: "filterBadge"
                    visible: vm.activeFilterCount > 0
                    x: parent.width - width + 2
                    y: -2
                    width: Math.max(16, badgeText.implicitWidth + 8)
                    height: 16
                    radius: 8
                    color: AppTheme.primary
                    Text {
                        id: badgeText
                        anchors.centerIn: parent
                        text: vm.activeFilterCount
                        color: "#FFFFFF"
                        font.family: AppTheme.textFont
                        font.pointSize: AppTheme.pt(9.5)
                        font.bold: true
                    }
                }

                DataTableFilterPanel {
                    id: filterPanel
                    vm: root.model
                    windowWidth: root.Window.width > 0 ? root.Window.width : root.width
                }
            }
        }

        // -------------------------------------------------------------- grid or empty state
        Rectangle {
            id: card
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: vm.hasRows
            radius: 10
            color: AppTheme.surface
            border.color: AppTheme.border
            SoftShadow { radius: 10 }

            ListView {
                id: list
                objectName: "tableRows"
                // The heading band lies over the top of the rows.
                readonly property real bandHeight: headerItem ? headerItem.height : 0
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                model: vm
                contentWidth: Math.max(width, root.tableWidth)
                flickableDirection: Flickable.HorizontalAndVerticalFlick
                boundsBehavior: Flickable.StopAtBounds
                headerPositioning: ListView.OverlayHeader
                // No current row: the view would give a current row the keyboard after every
                // reload, taking it from the heading a sort was pressed on (the selected row is
                // the view-model's, drawn by the row itself).
                currentIndex: -1
                ScrollBar.vertical: ScrollBar {}
                ScrollBar.horizontal: ScrollBar {}

                header: Rectangle {
                    z: 2
                    width: list.contentWidth
                    height: 38
                    color: AppTheme.background
                    Row {
                        x: root.outerMargin
                        height: parent.height
                        spacing: root.columnGap
                        DataTableHeading { width: root.numberWidth; text: "STT" }
                        Repeater {
                            model: vm.headers
                            DataTableHeading {
                                required property int index
                                required property string modelData
                                objectName: "header:" + index
                                width: root.columnWidths[index] || 80
                                text: modelData
                                sortable: true
                                sorted: vm.sortColumnIndex === index + 1
                                ascending: vm.sortAscending
                                onPressed: vm.sortBy(index)
                                onActiveFocusChanged: if (activeFocus) root.reveal(this, null)
                            }
                        }
                        DataTableHeading { width: root.actionsWidth; text: "THAO TÁC" }
                    }
                }

                delegate: Rectangle {
                    id: rowItem
                    required property int index
                    required property string rowId
                    required property var cells
                    required property int number
                    required property bool selected
                    required property bool odd
                    required property bool canMark
                    required property bool marked
                    required property string markTooltip

                    // Rows made ahead of the scroll but wholly out of sight keep their
                    // buttons out of the Tab order.
                    readonly property bool inView: y + height > list.contentY + list.bandHeight
                                                   && y < list.contentY + list.height
                    function actionButton(name) {
                        return { view: viewButton, edit: editButton, mark: markButton,
                                 delete: deleteButton }[name] || null
                    }
                    width: list.contentWidth
                    height: 40
                    color: selected ? AppTheme.primarySoft
                                    : hover.hovered ? AppTheme.surfaceMuted
                                                    : odd ? AppTheme.alpha(AppTheme.background, 0.35)
                                                          : AppTheme.surface

                    HoverHandler { id: hover }
                    TapHandler { onTapped: vm.requestSelect(rowItem.rowId) }

                    Row {
                        x: root.outerMargin
                        height: parent.height
                        spacing: root.columnGap
                        DataTableCell { width: root.numberWidth; text: rowItem.number; selected: rowItem.selected }
                        Repeater {
                            model: rowItem.cells
                            DataTableCell {
                                required property int index
                                required property string modelData
                                objectName: "cell_" + index
                                width: root.columnWidths[index] || 80
                                text: modelData
                                selected: rowItem.selected
                            }
                        }
                        Row {
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 6
                            DataTableActionButton {
                                id: viewButton
                                objectName: "view"
                                Keys.onUpPressed: root.moveToRow(rowItem.index, -1, objectName)
                                Keys.onDownPressed: root.moveToRow(rowItem.index, 1, objectName)
                                activeFocusOnTab: rowItem.inView
                                onActiveFocusChanged: if (activeFocus) root.reveal(this, rowItem)
                                iconName: "visibility"
                                tooltip: "Xem chi tiết"
                                onClicked: vm.requestSelect(rowItem.rowId)
                            }
                            DataTableActionButton {
                                id: editButton
                                objectName: "edit"
                                Keys.onUpPressed: root.moveToRow(rowItem.index, -1, objectName)
                                Keys.onDownPressed: root.moveToRow(rowItem.index, 1, objectName)
                                activeFocusOnTab: rowItem.inView
                                onActiveFocusChanged: if (activeFocus) root.reveal(this, rowItem)
                                iconName: "edit"
                                tooltip: "Sửa"
                                onClicked: vm.requestEdit(rowItem.rowId)
                            }
                            DataTableActionButton {
                                id: markButton
                                objectName: "mark"
                                Keys.onUpPressed: root.moveToRow(rowItem.index, -1, objectName)
                                Keys.onDownPressed: root.moveToRow(rowItem.index, 1, objectName)
                                activeFocusOnTab: rowItem.inView
                                onActiveFocusChanged: if (activeFocus) root.reveal(this, rowItem)
                                visible: rowItem.canMark
                                iconName: "check"
                                tooltip: rowItem.markTooltip
                                filled: rowItem.marked
                                fill: AppTheme.success
                                onClicked: vm.requestToggleLapHoSoXoa(rowItem.rowId)
                            }
                            DataTableActionButton {
                                id: deleteButton
                                objectName: "delete"
                                Keys.onUpPressed: root.moveToRow(rowItem.index, -1, objectName)
                                Keys.onDownPressed: root.moveToRow(rowItem.index, 1, objectName)
                                activeFocusOnTab: rowItem.inView
                                onActiveFocusChanged: if (activeFocus) root.reveal(this, rowItem)
                                iconName: "delete"
                                tooltip: "Xoá"
                                filled: true
                                fill: AppTheme.danger
                                onClicked: vm.requestDelete(rowItem.rowId)
                            }
                        }
                    }
                }
            }
        }

        EmptyState {
            objectName: "tableEmpty"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !vm.hasRows
            icon: vm.emptyIcon
            message: vm.emptyText
        }

        // -------------------------------------------------------------- footer
        RowLayout {
            Layout.fillWidth: true
            spacing: 4

            AppComboBox {
                objectName: "pageSize"
                implicitWidth: 150
                label: "Số dòng/trang"
                model: vm.pageSizeItems
                currentIndex: vm.pageSizeIndex
                tinted: vm.pageSize > 0
                onActivated: (index) => vm.pageSizeIndex = index
            }
            Item { Layout.fillWidth: true }
            IconButton {
                objectName: "firstPage"
                visible: vm.hasPager
                enabled: vm.shownPage > 0
                iconName: "first_page"
                tooltip: "Trang đầu"
                opacity: enabled ? 1 : 0.4
                onClicked: vm.goToFirstPage()
            }
            IconButton {
                objectName: "previousPage"
                visible: vm.hasPager
                enabled: vm.shownPage > 0
                iconName: "chevron_left"
                tooltip: "Trang trước"
                opacity: enabled ? 1 : 0.4
                onClicked: vm.goToPreviousPage()
            }
            Text {
                objectName: "pagerLabel"
                visible: vm.hasPager
                text: vm.pagerLabel
                color: AppTheme.textSecondary
                font.family: AppTheme.textFont
                font.pointSize: AppTheme.pt(13)
            }
            IconButton {
                objectName: "nextPage"
                visible: vm.hasPager
                enabled: vm.shownPage < vm.lastPage
                iconName: "chevron_right"
                tooltip: "Trang sau"
                opacity: enabled ? 1 : 0.4
                onClicked: vm.goToNextPage()
            }
            IconButton {
                objectName: "lastPage"
                visible: vm.hasPager
                enabled: vm.shownPage < vm.lastPage
                iconName: "last_page"
                tooltip: "Trang cuối"
                opacity: enabled ? 1 : 0.4
                onClicked: vm.goToLastPage()
            }
        }
    }

    // ------------------------------------------------------------------ date picker
    DatePickerDialog {
        id: datePicker
        onPicked: (year, month, day) => vm.datePopups.accept(year, month, day)
        onCancelled: vm.datePopups.cancel()
    }
    Connections {
        target: vm.datePopups
        function onRequested(owner, first, last, initial) {
            if (owner === vm)
                datePicker.openFor(first, last, initial)
        }
    }
}
