import QtQuick
import QtTest
import Velmora

Item {
    id: root
    width: 1000
    height: 760

    Component {
        id: formComponent
        BienBanFormScreen { anchors.fill: parent; title: "Biên bản" }
    }

    TestCase {
        name: "BienBanForm"
        when: windowShown

        function itemsNamed(item, name, found) {
            found = found || []
            if (item.objectName === name)
                found.push(item)
            for (let i = 0; i < item.children.length; ++i)
                itemsNamed(item.children[i], name, found)
            return found
        }

        function openForm(ids) {
            const form = createTemporaryObject(formComponent, root, { templateIds: ids })
            tryVerify(() => !form.viewModel.loading, 10000)
            compare(form.viewModel.loadError, "")
            return form
        }

        function test_typingInOneOfTwoFieldsOfAKeyFillsBoth() {
            const id = testSupport.addTemplate("Hai chỗ", ["Họ tên: «HoTen», số CCCD «CCCD»",
                                                           "Tôi là «HoTen»."])
            const form = openForm([id])
            tryVerify(() => itemsNamed(form, "inlineField_HoTen").length === 2)
            const fields = itemsNamed(form, "inlineField_HoTen")
            const before = fields[1].width
            // The search field takes the focus once the form has loaded; then the user moves.
            tryVerify(() => findChild(form, "searchField").activeFocus)
            wait(100)
            fields[0].forceActiveFocus()
            for (const c of "an khang")
                keyClick(c === " " ? Qt.Key_Space : c)
            compare(fields[0].text, "an khang")
            compare(fields[1].text, "an khang")
            compare(form.viewModel.field("HoTen").text, "an khang")
            verify(fields[1].width !== before)
            // Tab goes on to the next blank in document order.
            keyClick(Qt.Key_Tab)
            verify(itemsNamed(form, "inlineField_CCCD")[0].activeFocus)
        }

        function test_theSearchFieldHasTheFocusOnOpening() {
            const id = testSupport.addTemplate("Một chỗ", ["«HoTen»"])
            const form = openForm([id])
            tryVerify(() => findChild(form, "searchField").activeFocus)
        }

        function test_buttonTextForOneAndThreeEntries() {
            const a = testSupport.addTemplate("Mẫu A", ["«HoTen»"])
            const b = testSupport.addTemplate("Mẫu B", ["«HoTen» «SoDT»"])
            const c = testSupport.addTemplate("Mẫu C", ["Không có chỗ trống"])
            const one = openForm([a])
            compare(findChild(one, "generateButtonText").text, "Tạo văn bản")
            one.destroy()

            const three = openForm([a, b, c])
            compare(findChild(three, "generateButtonText").text, "Tạo 3 văn bản & tải về")
            const counts = itemsNamed(three, "missingText").map(t => t.text)
            compare(counts, ["1 chỗ cần điền", "2 chỗ cần điền", "Đã đủ"])
            // One panel open at a time: the first, on opening.
            compare(itemsNamed(three, "inlineField_SoDT").length, 0)
            const second = itemsNamed(three, "panelHeader")[1]
            second.forceActiveFocus()
            keyClick(Qt.Key_Return)
            tryVerify(() => itemsNamed(three, "inlineField_SoDT").length === 1)
            compare(itemsNamed(three, "inlineField_HoTen").length, 1)
        }
    }
}
