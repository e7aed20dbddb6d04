import QtQuick
import QtQuick.Controls
import QtTest
import Velmora

// The rental-house screens offscreen against the real record store: a house, its rooms
// and a room's tenants, driven as the officer would, with the stack between them.
Item {
    id: root
    width: 1200
    height: 760

    Component {
        id: screenComponent
        NhaTroHousesScreen { anchors.fill: parent }
    }

    TestCase {
        name: "RentalScreens"
        when: windowShown

        function openScreen() {
            const screen = createTemporaryObject(screenComponent, root)
            verify(screen)
            tryVerify(() => !screen.viewModel.loading)
            return screen
        }

        function houseCard(screen, name) {
            let card = null
            tryVerify(() => {
                card = findChild(screen, "houseCard_" + name)
                return card !== null && card.visible
            })
            return card
        }

        // The page on top once the stack has settled.
        function topPage(screen, objectName) {
            tryVerify(() => screen.stack.currentItem && screen.stack.currentItem.objectName === objectName
                      && !screen.stack.busy, 5000, "the page on top is " + objectName)
            return screen.stack.currentItem
        }

        function typeText(text) {
            for (let i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        function openDialog(dialog) {
            tryVerify(() => dialog.opened)
            return dialog
        }

        function test_houseRoomTenantAndBackReloads() {
            const screen = openScreen()
            const before = screen.viewModel.houses.length
            compare(findChild(screen, "housesHeader").text, "Nhà trọ (" + before + ")")

            // A house added through its dialog, from the keyboard.
            mouseClick(findChild(screen, "addHouseButton"))
            const addHouse = openDialog(findChild(screen, "addHouseDialog"))
            verify(addHouse.field.activeFocus)
            addHouse.field.text = "Nhà trọ Hồng Hà"
            keyClick(Qt.Key_Return)
            tryVerify(() => !addHouse.visible)
            compare(findChild(screen, "housesHeader").text, "Nhà trọ (" + (before + 1) + ")")

            // Opened from the keyboard: the card may lie below the fold of a long list.
            houseCard(screen, "Nhà trọ Hồng Hà").forceActiveFocus()
            keyClick(Qt.Key_Return)
            const rooms = topPage(screen, "nhaTroRoomsScreen")
            compare(findChild(rooms, "roomsTitleBar").title, "Nhà trọ Hồng Hà")
            tryVerify(() => findChild(rooms, "roomsEmpty").visible)

            // The code is required: the dialog stays with its message, then takes a code.
            mouseClick(findChild(rooms, "addRoomButton"))
            const roomDialog = openDialog(findChild(rooms, "roomDialog"))
            verify(roomDialog.codeField.activeFocus)
            keyClick(Qt.Key_Return)
            compare(findChild(rooms, "roomCodeError").text, "Không được để trống")
            verify(roomDialog.visible)
            typeText("R101")
            compare(findChild(rooms, "roomCodeError").text, "") // filled: the mark goes
            roomDialog.zoneField.text = "A"
            keyClick(Qt.Key_Return)
            tryVerify(() => !roomDialog.visible)
            const card = findChild(rooms, "roomCard_R101")
            verify(card)
            compare(findChild(findChild(rooms, "freePill"), "pillValue").text, "1")

            mouseClick(card)
            const room = topPage(screen, "nhaTroRoomDetailScreen")
            compare(findChild(room, "roomHeading").text, "Phòng R101")
            compare(findChild(findChild(room, "roomStatusChip"), "chipText").text, "Còn trống")
            verify(findChild(room, "noTenants").visible)

            // A tenant filled from the card's QR text: too few fields change nothing.
            mouseClick(findChild(room, "addTenantButton"))
            const form = openDialog(room.tenantForm)
            compare(form.title, "Thêm khách thuê mới")
            verify(form.fullNameField.activeFocus)
            form.fullNameField.text = "Giữ nguyên"
            form.qrField.text = "chỉ|hai"
            mouseClick(findChild(form, "qrFillButton"))
            compare(NoticeService.text, "Không đọc được dữ liệu từ mã QR này.")
            compare(form.fullNameField.text, "Giữ nguyên")
            form.qrField.text = "079090001234|123456789|Lê Thị Hoa|15081990|Nữ|Số 1 Lê Lợi, Huế|"
            mouseClick(findChild(form, "qrFillButton"))
            compare(form.fullNameField.text, "Lê Thị Hoa")
            compare(form.idNumberField.text, "079090001234")
            compare(form.addressField.text, "Số 1 Lê Lợi, Huế")
            compare(findChild(findChild(form, "dobField"), "dateText").text, "15/08/1990")
            compare(form.qrField.text, "")
            form.fullNameField.forceActiveFocus()
            keyClick(Qt.Key_Return)
            tryVerify(() => !form.visible)
            tryCompare(room.viewModel.tenants, "length", 1)
            compare(findChild(findChild(room, "roomStatusChip"), "chipText").text, "Đang thuê")
            tryVerify(() => findChild(room, "addTenantButton").activeFocus)

            // Back to the rooms: the room is let now.
            keyClick(Qt.Key_Escape)
            const back = topPage(screen, "nhaTroRoomsScreen")
            tryCompare(findChild(findChild(back, "letPill"), "pillValue"), "text", "1")
            compare(findChild(findChild(back, "letPill"), "pillCaption").text, "Đang thuê · 100% lấp đầy")
            // And to the houses.
            keyClick(Qt.Key_Escape)
            topPage(screen, "nhaTroHousesPage")
        }

        function test_tenantSearchOpensTheRoom() {
            const slug = testSupport.addRentalHouse("Nhà trọ Tìm Kiếm")
            testSupport.addRentalRoom(slug, "P7")
            const screen = openScreen()
            houseCard(screen, "Nhà trọ Tìm Kiếm").forceActiveFocus()
            keyClick(Qt.Key_Space)
            let rooms = topPage(screen, "nhaTroRoomsScreen")
            let card = null
            tryVerify(() => (card = findChild(rooms, "roomCard_P7")) !== null)
            card.forceActiveFocus()
            keyClick(Qt.Key_Return)
            let room = topPage(screen, "nhaTroRoomDetailScreen")
            room.tenantForm.openFor("")
            openDialog(room.tenantForm)
            room.tenantForm.fullNameField.text = "Phạm Minh Khôi"
            room.tenantForm.idNumberField.text = "0450"
            mouseClick(findChild(room.tenantForm, "saveButton"))
            tryVerify(() => !room.tenantForm.visible)
            compare(room.viewModel.tenants.length, 1)
            // Focus is back on the screen, so Escape goes back.
            tryVerify(() => findChild(room, "addTenantButton").activeFocus)
            keyClick(Qt.Key_Escape)
            rooms = topPage(screen, "nhaTroRoomsScreen")
            const search = findChild(rooms, "tenantSearch")
            search.forceActiveFocus()
            typeText("0450")
            tryCompare(findChild(rooms, "roomGrid"), "visible", false)
            let hit = null
            tryVerify(() => (hit = findChild(rooms, "tenantHit")) !== null)
            compare(hit.subtitle, "CCCD: 0450 · Phòng P7")
            hit.forceActiveFocus()
            keyClick(Qt.Key_Return)
            room = topPage(screen, "nhaTroRoomDetailScreen")
            compare(room.roomId, "P7")
        }

        function test_deleteHouseAsksAndCancelKeeps() {
            const slug = testSupport.addRentalHouse("Nhà trọ Xoá Thử")
            const keep = testSupport.addRentalHouse("Nhà trọ Xoá Thử 2")
            testSupport.addRentalRoom(slug, "R1")
            testSupport.addRentalRoom(keep, "R1")
            const screen = openScreen()
            const before = screen.viewModel.houses.length
            findChild(screen, "housesList").positionViewAtEnd()
            const card = houseCard(screen, "Nhà trọ Xoá Thử")
            const dialog = findChild(screen, "deleteHouseDialog")

            mouseClick(findChild(card, "deleteHouseButton"))
            openDialog(dialog)
            compare(dialog.title, "Xoá nhà trọ?")
            compare(dialog.message, "\"Nhà trọ Xoá Thử\" và toàn bộ phòng/khách thuê bên trong sẽ bị xoá. Hành động này không thể hoàn tác.")
            mouseClick(findChild(dialog, "cancelButton"))
            tryVerify(() => !dialog.visible)
            compare(screen.viewModel.houses.length, before)
            compare(testSupport.liveRentalRows("nt_rooms", slug), 1)

            // Escape is no as well.
            mouseClick(findChild(card, "deleteHouseButton"))
            openDialog(dialog)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !dialog.visible)
            compare(screen.viewModel.houses.length, before)

            mouseClick(findChild(card, "deleteHouseButton"))
            openDialog(dialog)
            mouseClick(findChild(dialog, "actionButton"))
            tryCompare(screen.viewModel.houses, "length", before - 1)
            compare(testSupport.liveRentalRows("nt_rooms", slug), 0)
            compare(testSupport.liveRentalRows("nt_rooms", keep), 1)
        }
    }
}
