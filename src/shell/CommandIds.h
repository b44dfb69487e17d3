// Command, control-bar and indicator ids of the program. The numbers are
// fixed: menus, toolbar, status prompts and stored settings rely on them.
#pragma once

namespace qv {

// Menu resources: no document open, a TIN window active, an image window active.
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr int IDR_QUORVANETYPE = 129;
inline constexpr int IDR_IMAGETYPE = 130;

// The application's dialog ids.
inline constexpr int IDD_ABOUTBOX = 100;

// Standard file, edit, window and help commands.
inline constexpr int ID_FILE_NEW = 57600;
inline constexpr int ID_FILE_OPEN = 57601;
inline constexpr int ID_FILE_CLOSE = 57602;
inline constexpr int ID_FILE_SAVE = 57603;
inline constexpr int ID_FILE_SAVE_AS = 57604;
inline constexpr int ID_FILE_PRINT_SETUP = 57606;
inline constexpr int ID_FILE_PRINT = 57607;
inline constexpr int ID_FILE_PRINT_DIRECT = 57608;
inline constexpr int ID_FILE_PRINT_PREVIEW = 57609;
inline constexpr int ID_FILE_MRU_FILE1 = 57616; // ... ID_FILE_MRU_FILE1 + 5
inline constexpr int ID_EDIT_COPY = 57634;
inline constexpr int ID_EDIT_CUT = 57635;
inline constexpr int ID_EDIT_PASTE = 57637;
inline constexpr int ID_EDIT_UNDO = 57643;
inline constexpr int ID_WINDOW_NEW = 57648;
inline constexpr int ID_WINDOW_ARRANGE = 57649;
inline constexpr int ID_WINDOW_CASCADE = 57650;
inline constexpr int ID_WINDOW_TILE_HORZ = 57651;
inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int ID_APP_EXIT = 57665;
inline constexpr int ID_HELP_FINDER = 57667;
inline constexpr int ID_CONTEXT_HELP = 57669;
inline constexpr int ID_HELP = 57670;
inline constexpr int ID_DEFAULT_HELP = 57671;
inline constexpr int ID_NEXT_PANE = 57680;
inline constexpr int ID_PREV_PANE = 57681;

// Control bars (also the View menu's toggles) and status-bar indicators.
inline constexpr int ID_VIEW_TOOLBAR = 59392;
inline constexpr int ID_VIEW_STATUS_BAR = 59393;
inline constexpr int ID_INDICATOR_CAPS = 59137;
inline constexpr int ID_INDICATOR_NUM = 59138;
inline constexpr int ID_INDICATOR_SCRL = 59139;

// The recent-file list holds this many entries.
inline constexpr int kRecentFileCount = 6;

// Commands of menu 128 handled by the main frame.
inline constexpr int ID_STEREOGRAM = 32794;
inline constexpr int ID_LIDAR_BARE_EARTH = 32801;

// The image window's zoom commands (menu 130). 32783 to 32785 are analysis
// commands of menu 129 as well; the active window decides which one runs.
inline constexpr int ID_VIEW_ZOOMIN = 32783;
inline constexpr int ID_VIEW_ZOOMOUT = 32784;
inline constexpr int ID_VIEW_ZOOM1TO1 = 32785;
inline constexpr int ID_VIEW_ZOOM1TO5 = 32824;

// The analysis id that the main view binds without offering it in a menu.
inline constexpr int ID_MATCH_GROUND_BASED_GRID = 32797;

} // namespace qv
