import QtQuick
import QtTest
import Velmora

Item {
    id: root
    width: 900
    height: 700

    Component {
        id: formComponent
        FormView { anchors.fill: parent; table: "doi_tuong"; title: "Đối tượng" }
    }
    Component {
        id: detailComponent
        DetailView { anchors.fill: parent; title: "Thường trú" }
    }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    TestCase {
        name: "RecordFormDetail"
        when: windowShown

        function fieldNamed(form, column) {
            const fields = findChild(form, "fields")
            for (let i = 0; i < fields.count; ++i)
                if (fields.itemAt(i).column === column)
                    return fields.itemAt(i)
            return null
        }

        function openForm(properties) {
            const form = createTemporaryObject(formComponent, root, properties || {})
            tryVerify(() => !form.viewModel.loading)
            return form
        }

        function test_theFirstFieldHasTheFocusOnOpening() {
            const form = openForm()
            compare(findChild(form, "heading").text, "Thêm Đối tượng")
            tryVerify(() => findChild(form, "fields").itemAt(0).input.activeFocus)
        }

        function test_aBlankTitleShowsTheMessageUnderItsField() {
            const form = openForm()
            const saved = createTemporaryObject(spyComponent, root, { target: form, signalName: "saved" })
            const name = fieldNamed(form, "Họ và tên")
            name.input.text = "   "
            mouseClick(findChild(form, "saveButton"))
            const message = findChild(name, "fieldError")
            verify(message.visible)
            compare(message.text, "Không được để trống")
            compare(saved.count, 0)
            tryVerify(() => name.input.activeFocus)
        }

        function test_enterInAOneLineFieldSavesAndEscapeCancels() {
            const form = openForm()
            const saved = createTemporaryObject(spyComponent, root, { target: form, signalName: "saved" })
            const cancelled = createTemporaryObject(spyComponent, root, { target: form, signalName: "cancelled" })
            const name = fieldNamed(form, "Họ và tên")
            name.input.forceActiveFocus()
            name.input.text = "  Nguyen Van Binh "
            // Typed and not saved: Escape asks first; Escape again is no, back in the field.
            keyClick(Qt.Key_Escape)
            const discard = findChild(form, "discardDialog")
            tryVerify(() => discard.opened)
            compare(cancelled.count, 0)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !discard.visible && name.input.activeFocus)
            compare(cancelled.count, 0)
            keyClick(Qt.Key_Return)
            compare(saved.count, 1)
            const id = saved.signalArguments[0][0]
            verify(id.length > 0)
            compare(testSupport.recordText("doi_tuong", id, "Họ và tên"), "Nguyen Van Binh")
            verify(findChild(form, "savingRing").visible)
        }

        function test_editingLoadsTheRecordWithItsPhotoBoxFirst() {
            const id = testSupport.insertRecord("doi_tuong", { "Họ và tên": "Lý Thị Mai", "HKTT": "Số 4" })
            const form = openForm({ recordId: id })
            compare(findChild(form, "heading").text, "Sửa Đối tượng")
            compare(fieldNamed(form, "Họ và tên").input.text, "Lý Thị Mai")
            compare(fieldNamed(form, "HKTT").input.text, "Số 4")
            verify(findChild(form, "recordPhotoBox").visible)
            verify(findChild(form, "pickPhotoButton").visible)
        }

        function test_detailViewShowsTheGroupsAndForwardsItsActions() {
            const view = createTemporaryObject(detailComponent, root, {
                table: "nk_thuong_tru",
                record: { "_id": "r1", "Họ Tên": " Đỗ Văn Sáu ", "Dân tộc": "Kinh", "Lập hồ sơ xoá": "X" }
            })
            compare(findChild(view, "heading").text, "Đỗ Văn Sáu")
            compare(findChild(view, "lapHoSoXoaButton").text, "Đã lập hồ sơ xoá")
            verify(!findChild(view, "documentsButton").visible)
            compare(findChild(view, "groups").count, 2)
            const edit = createTemporaryObject(spyComponent, root, { target: view, signalName: "editRequested" })
            const toggle = createTemporaryObject(spyComponent, root,
                                                 { target: view, signalName: "toggleLapHoSoXoaRequested" })
            mouseClick(findChild(view, "editButton"))
            mouseClick(findChild(view, "lapHoSoXoaButton"))
            compare(edit.count, 1)
            compare(toggle.count, 1)
        }
    }
}
