#pragma once

class CfgDialog;
class SettingsHost;
struct Settings;

// The settings button's action (bCFGClick): fills `dialog` from `settings`, shows it modally and, when the operator
// confirms, takes the new values into `settings` and applies them through `host`: colours, time format, distance,
// recording mode and the light-barrier port, which is closed and opened only when another port was chosen. Whether confirmed or
// not, the display's time format is set from `settings` again (undoing a cancelled preview) and the timing panel
// gets the focus. An error opening the new port propagates, and the barrier mode, time format and focus are then
// left as they are.
void RunSettingsDialog(CfgDialog& dialog, Settings& settings, SettingsHost& host);
