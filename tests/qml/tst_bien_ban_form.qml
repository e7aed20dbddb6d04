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

        // The editors are laid over blanks of the lines' text: a longer value widens its
        // blank so what follows moves on and nothing overlaps, and a blank after text that
        // wraps sits on a later line, inside the page.
        function test_editorsKeepTheirPlaceInTheText() {
            const id = testSupport.addTemplate("Hai dòng", [
                "Họ tên: «HoTen», số CCCD «CCCD» hết.",
                "Nội dung dài của biên bản, ".repeat(30) + "số điện thoại «SoDT» cuối."])
            const form = openForm([id])
            tryVerify(() => itemsNamed(form, "inlineField_SoDT").length === 1)
            const name = itemsNamed(form, "inlineField_HoTen")[0]
            const card = itemsNamed(form, "inlineField_CCCD")[0]
            const phone = itemsNamed(form, "inlineField_SoDT")[0]
            const view = findChild(form, "docFlowView")
            const at = (field) => field.mapToItem(view, 0, 0)
            tryVerify(() => at(card).x > at(name).x + name.width)
            compare(at(card).y, at(name).y)
            const before = at(card).x
            tryVerify(() => findChild(form, "searchField").activeFocus)
            wait(100)
            name.forceActiveFocus()
            for (const c of "Nguyen Van An")
                keyClick(c === " " ? Qt.Key_Space : c)
            compare(name.text, "Nguyen Van An")
            tryVerify(() => at(card).x > before)
            verify(at(card).x >= at(name).x + name.width)

            verify(at(phone).y > at(card).y + 3 * card.height)
            verify(at(phone).x >= 0)
            verify(at(phone).x + phone.width <= view.width + 1)
            keyClick(Qt.Key_Tab)
            verify(card.activeFocus)
            keyClick(Qt.Key_Tab)
            verify(phone.activeFocus)
        }

        // Lines past the first screen are made after the form shows: a blank made late
        // shows what was typed before it existed, and Tab still goes through the blanks in
        // document order, down into the late lines.
        function test_linesMadeLateShowTheValuesAndKeepTheTabOrder() {
            const lines = ["Đầu: «HoTen»"]
            for (let i = 1; i <= 60; ++i)
                lines.push("Dòng " + i + " của nội dung biên bản.")
            lines.push("Cuối: «HoTen», điện thoại «SoDT».")
            const id = testSupport.addTemplate("Dài", lines)
            const form = openForm([id])
            const view = findChild(form, "docFlowView")
            verify(lines.length > view.eagerNodes)
            form.viewModel.field("HoTen").text = "Trần Văn Bình"
            tryVerify(() => view.complete)
            const names = itemsNamed(form, "inlineField_HoTen")
            compare(names.length, 2)
            compare(names[1].text, "Trần Văn Bình")
            // The column places a late line at its next layout pass.
            tryVerify(() => names[1].mapToItem(view, 0, 0).y > names[0].mapToItem(view, 0, 0).y)
            tryVerify(() => findChild(form, "searchField").activeFocus)
            wait(100)
            names[0].forceActiveFocus()
            keyClick(Qt.Key_Tab)
            verify(names[1].activeFocus)
            keyClick(Qt.Key_Tab)
            verify(itemsNamed(form, "inlineField_SoDT")[0].activeFocus)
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
