#pragma once
// The application's message numbers. Screens, controller and engine talk only through these;
// they are delivered as Qt events to QObject targets with a typed payload (see MessageBus.h).

namespace kvc::msg {

constexpr int WM_USER = 1024;
constexpr int WM_APP = 32768;

constexpr int ServerThreadId = WM_USER + 102;    // controller -> screen: controller thread id
constexpr int EndApplication = WM_USER + 103;    // screen -> controller
constexpr int SwitchScreen = WM_USER + 104;      // screen -> controller
constexpr int CropAspect = WM_USER + 105;        // crop overlay -> screen: aspect pair of the crop
constexpr int CropDialogClosed = WM_USER + 106;  // crop dialog -> screen
constexpr int StopConversion = WM_USER + 107;    // engine -> screen
constexpr int BatchOver = WM_USER + 108;         // engine / title list -> screen
constexpr int OpenProgress = WM_USER + 109;      // engine -> screen: text, the caption
constexpr int CloseProgress = WM_USER + 110;     // engine -> screen
constexpr int FinishingProgress = WM_USER + 111; // engine, finishing -> screen: number, percent
constexpr int ShowLoading = WM_USER + 112;       // disc load, title search -> screen
constexpr int CloseLoading = WM_USER + 113;      // disc load, title search -> screen
constexpr int StartCurrentTitle = WM_USER + 114; // title search success in a batch
constexpr int NextTitle = WM_USER + 115;         // number: 0 next title, 1 the same title
constexpr int CancelRecordQuery = WM_USER + 116; // progress dialog Cancel while recording
constexpr int DiscErrorStop = WM_USER + 117;     // player core on disc error code 4
constexpr int ClosePlayer = WM_USER + 118;       // title list to itself, search failure
constexpr int CancelRemuxQuery = WM_USER + 121;  // progress dialog Cancel while finishing
constexpr int SeekToSlider = WM_USER + 122;      // slider end of drag: number, seconds
constexpr int SetTitleStatus = WM_USER + 123;    // number: 0 completed, 1 failed
constexpr int GraphNotify = WM_USER + 1000;      // playback graph events pending
constexpr int OpenDownloadPage = WM_USER + 2123; // taskbar pop-up clicked
constexpr int ProfileGroupChosen = WM_APP + 145;
constexpr int HideProfileMenu = WM_APP + 146;
constexpr int ProfileChosen = WM_APP + 147;
constexpr int ProfileSelected = WM_APP + 148;
constexpr int OutputFolderEdited = WM_APP + 149;

} // namespace kvc::msg
