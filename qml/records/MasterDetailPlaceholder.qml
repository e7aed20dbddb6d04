import QtQuick
import Velmora

// Stands where a part of the record screens will be, until the build carries it.
Item {
    id: note
    objectName: "masterDetailPlaceholder"

    property string title

    EmptyState {
        anchors.fill: parent
        icon: "construction"
        message: (note.title.length > 0 ? note.title + "\n" : "") + "Phần này đang được chuẩn bị."
    }
}
