#pragma once
// Command ids of menu 100, the accelerators and the capture panel's posted refreshes. The help
// topics are named after them too.

namespace cmd {
inline constexpr int SavePackets = 1001;
inline constexpr int SaveAndSend = 1005;
inline constexpr int ClearAll = 1100;
inline constexpr int SelectAll = 1106;
inline constexpr int Unused1107 = 1107;
inline constexpr int StartStop = 1200;
inline constexpr int Filters = 1201;
inline constexpr int TriggerStop = 1203;
inline constexpr int TriggerStart = 1204;
inline constexpr int SelectAdapter = 1205;
inline constexpr int CaptureBuffer = 1207;
inline constexpr int VisitWebSite = 1803;
inline constexpr int LoadSettings = 1900;
inline constexpr int SaveSettings = 1901;
inline constexpr int Readme = 1902;
inline constexpr int Import = 2407;
inline constexpr int Exit = 24310;
inline constexpr int Undo = 24321;
inline constexpr int Cut = 24322;
inline constexpr int Copy = 24323;
inline constexpr int Paste = 24324;
inline constexpr int Delete = 24325;
inline constexpr int Insert = 24327;
inline constexpr int HelpTopics = 24381;
inline constexpr int About = 24389;

// Refreshes the capture panel posts to itself.
inline constexpr int RefreshAll = 9000;
inline constexpr int BufferCycled = 9001;
inline constexpr int RefreshStatistics = 9002;
inline constexpr int StatisticsChanged = 9003;
inline constexpr int AdapterChanged = 9004;
inline constexpr int StateChanged = 9005;
inline constexpr int FiltersChanged = 9006;
inline constexpr int SettingsChanged = 9007;
inline constexpr int CaptureReset = 9008;
} // namespace cmd
