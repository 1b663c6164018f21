.pragma library

// What the menu bar says about the selected board. The rules are plain functions of
// the board's state, so that the menu bar and its tests read them from one place.

// The firmware update states of a board's update entry, by value.
var UpdateState = {
    NoUpdateAvailable: 0,
    UpdateAvailable: 1,
    RestartAfterUpload: 2,
    DownloadingFirmware: 3,
    UploadingFirmware: 4,
    VerifyingUpdate: 5,
    ErrorWhileUpdating: 6,
    Restarting: 7
}

// The states of a board's links, by value.
var LinkState = {
    NotAvailable: 0,
    Created: 1,
    Connected: 2,
    Invalid: 3
}

function percent(fraction) {
    return Math.round(fraction * 100) + "%"
}

// Whether a progress is a figure at all: a negative one (the update entry's -1) or a
// missing one is none.
function hasFigure(fraction) {
    return typeof fraction === "number" && fraction >= 0
}

// A running check's share as the pill shows it: never a finished-looking 100 %, as
// only the board's word ends the check.
function checkPercent(fraction) {
    return Math.min(99, Math.floor(fraction * 100)) + "%"
}

// state: { selected, leaving, fallback, downloading, downloadProgress, updateSelected,
//          updateState, updateProgress, updateChecked }
// Returns the status text after the serial number; empty with no board selected.
function statusText(state) {
    if (!state.selected)
        return ""
    if (state.leaving)
        return qsTr("Disconnecting")
    if (state.fallback)
        return qsTr("Fallback Mode")
    if (state.downloading)
        return qsTr("Downloading: ") + percent(state.downloadProgress)
    if (state.updateSelected) {
        switch (state.updateState) {
        case UpdateState.RestartAfterUpload:
        case UpdateState.Restarting:
            return qsTr("Restarting")
        case UpdateState.UploadingFirmware:
            return hasFigure(state.updateProgress) ? qsTr("Updating: ") + percent(state.updateProgress)
                                                   : qsTr("Updating")
        case UpdateState.VerifyingUpdate:
            return hasFigure(state.updateProgress) ? qsTr("Verifying: ") + checkPercent(state.updateProgress)
                                                   : qsTr("Verifying")
        }
    }
    return qsTr("Connected")
}

// The status is drawn red while the board runs its fallback firmware.
function statusIsAlarm(state) {
    return !!state.selected && !!state.fallback
}

// The tooltip of the device pill; empty with no board selected.
function statusToolTip(state) {
    if (!state.selected)
        return ""
    if (state.leaving)
        return qsTr("The board is being disconnected")
    if (state.downloading)
        return qsTr("Downloading log file from device")
    if (state.fallback)
        return qsTr("Your device is in fallback mode, update the firmware to resolve this issue")
    if (state.updateSelected) {
        switch (state.updateState) {
        case UpdateState.RestartAfterUpload:
        case UpdateState.Restarting:
            return qsTr("Device is restarting")
        case UpdateState.UploadingFirmware:
        case UpdateState.DownloadingFirmware:
            return qsTr("Device firmware is being updated")
        case UpdateState.VerifyingUpdate:
            return qsTr("Device firmware is being verified")
        case UpdateState.NoUpdateAvailable:
            return state.updateChecked === false ? qsTr("Could not check the device for updates")
                                                 : qsTr("Device is up-to-date")
        case UpdateState.UpdateAvailable:
            return qsTr("A firmware update is available for this device")
        case UpdateState.ErrorWhileUpdating:
            return qsTr("An error occurred during the last firmware update")
        }
    }
    return qsTr("Device is connected")
}

// link: { selected, wifiState, attempt, leaving }
// The Wi-Fi button: what it says, how it looks, whether it can be pressed, what a
// press does ("disconnect", "abort" or "discover") and its tooltip, which says that.
function wifiButton(link) {
    var wifiConnected = !!link.selected && link.wifiState === LinkState.Connected
    var action = wifiConnected ? "disconnect" : (link.attempt ? "abort" : "discover")
    var enabled = (!link.selected || wifiConnected) && !link.leaving
    var toolTip
    if (link.leaving)
        toolTip = qsTr("The board is being disconnected")
    else if (!enabled)
        toolTip = qsTr("Simultaneous USB and Wi-Fi connections are currently not supported")
    else if (action === "disconnect")
        toolTip = qsTr("Disconnect this Zelto from Wi-Fi")
    else if (action === "abort")
        toolTip = qsTr("Stop trying to connect")
    else
        toolTip = qsTr("Connect a Zelto through Wi-Fi")
    return {
        text: wifiConnected ? qsTr("Disconnect Wi-Fi") : (link.attempt ? qsTr("Abort attempt") : qsTr("Add Wi-Fi Connection")),
        style: wifiConnected ? "red" : "black",
        enabled: enabled,
        action: action,
        toolTip: toolTip
    }
}

// The colour of a link dot by the link's state.
function linkDotColor(linkState) {
    switch (linkState) {
    case LinkState.Created:
        return "orange"
    case LinkState.Connected:
        return "green"
    default:
        return "red"
    }
}
