#pragma once
// The screens' common handling of the progress window and loading notice messages, so every
// screen answers them the same way.
class QWidget;

namespace kvc {

class AppMessageEvent;

// Handles OpenProgress (the text is the caption), CloseProgress, FinishingProgress (the number
// is the percent), ShowLoading and CloseLoading for screen; returns false for any other message.
bool HandleProgressWindowMessage(QWidget* screen, const AppMessageEvent& event);

} // namespace kvc
