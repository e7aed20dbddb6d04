import QtQuick
import QtQuick.Controls
import Velmora

// The root's content: the progress indicator while the account store is prepared, then
// the first-run page, the sign-in screens or the shell, rebuilt on every sign-in change.
Item {
    id: gateView

    required property AuthGateViewModel gate

    Loader {
        id: content
        objectName: "gateContent"
        anchors.fill: parent
        // Holds the keyboard for whatever it shows, so the screen that replaces a focused
        // one (the shell after the sign-in card) keeps the focus it gives itself.
        focus: true
        sourceComponent: {
            switch (gateView.gate.state) {
            case AuthGateViewModel.Loading: return loading
            case AuthGateViewModel.Failed: return failed
            case AuthGateViewModel.FirstRun: return firstRun
            case AuthGateViewModel.SignedIn: return shell
            default: return signedOut
            }
        }
    }

    Component {
        id: loading
        Rectangle {
            objectName: "loadingPage"
            color: AppTheme.background
            BusyIndicator {
                anchors.centerIn: parent
                running: true
            }
        }
    }

    Component {
        id: failed
        Rectangle {
            objectName: "errorPage"
            color: AppTheme.background
            ErrorView {
                anchors.fill: parent
                message: gateView.gate.errorMessage
                retryAction: () => gateView.gate.init()
            }
        }
    }

    Component {
        id: firstRun
        FirstRunScreen { gate: gateView.gate }
    }

    Component {
        id: signedOut
        StackView {
            objectName: "signedOutStack"
            initialItem: LoginScreen {}
            pushEnter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 160 } }
            pushExit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 160 } }
            popEnter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 160 } }
            popExit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 160 } }
        }
    }

    Component {
        id: shell
        // Signed in, the keyboard goes on into the shell's first section.
        DesktopShell { focus: true }
    }
}
