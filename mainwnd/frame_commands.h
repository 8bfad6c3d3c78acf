#pragma once

// Command ids (WM_COMMAND wParam) of the frame's menus, bars and tray menu. Each is registered
// with its handler and rules in the frame's command registry by the window that serves it.

// Application and frame.
constexpr int ID_APP_OPEN = 32775;  // "&Open" of the tray menu
constexpr int ID_APP_EXIT = 32608;  // "E&xit"
constexpr int ID_APP_ABOUT = 57664;
constexpr int ID_APP_CLOSE_WINDOW = 57665;
constexpr int ID_SHOW_MAIN_MENU = 32624;
constexpr int ID_PROGRAM_SETTINGS = 32774;  // "&Program Properties..."
constexpr int ID_TOGGLE_UNIT_BARS = 390;
constexpr int ID_VIEW_STATUS_BAR = 59393;
constexpr int ID_VIEW_MENU_BAR = 106;
constexpr int ID_RELOGIN = 34952;          // "Re-Log&in"
constexpr int ID_RELOGIN_ACTIVE = 34953;   // hidden button: the image of an active login
constexpr int ID_WAV_PROTECT = 32955;      // "WAV Protect Passwor&d..."
constexpr int ID_FTP_SERVER_FIRST = 32990;  // the FTP server list, one per unit
constexpr int ID_FTP_SERVER_LAST = 33189;

// Panes.
constexpr int ID_VIEW_TRACE = 32846;
constexpr int ID_VIEW_TREE = 32849;
constexpr int ID_VIEW_LOG_TABLES = 32850;
constexpr int ID_VIEW_FILE_BROWSER_PANE = 32853;
constexpr int ID_CAPTION_BUTTON = 32854;
constexpr int ID_VIEW_FILE_BROWSER = 32881;
constexpr int ID_VIEW_TRANSFER_MANAGER = 32795;  // "Trans&fer Manager"

// Call log and units.
constexpr int ID_LOG_CLEAR = 32788;
constexpr int ID_LOG_LOAD = 32789;  // load or refresh
constexpr int ID_UPDATE_NOTES = 32944;  // "Up&date Notes"
constexpr int ID_UNIT_MONITORING = 32819;
constexpr int ID_MONITOR_ALL = 32821;
constexpr int ID_UNITS_LIST = 34940;         // "All &List": the Units List dialog
constexpr int ID_SELECTED_UNIT_FTP = 32884;  // "&FTP" of the selected unit
constexpr int ID_SELECTED_UNIT_WWW = 32956;  // "&WWW" of the selected unit
constexpr int ID_REMOTE_TIME = 32979;        // the selected unit's clock and free space

// File browser bar.
constexpr int ID_FILE_LIST_VIEWS = 301;
constexpr int ID_FILE_LIST_FILTER = 32977;
constexpr int ID_FILE_LIST_REFRESH = 32900;  // "&Refresh\tF5"
constexpr int ID_FILE_LIST_CANCEL = 32797;   // "Cance&l"

// The FTP browser (its list's popups, the file-browser bar, the FTP menu).
constexpr int ID_FTP_EXPLORE = 32892;
constexpr int ID_FTP_UP_ONE_LEVEL = 32822;
constexpr int ID_FTP_GO_TO_ROOT = 60450;
constexpr int ID_FTP_GO_TO = 32838;
constexpr int ID_FTP_DELETE = 32893;
constexpr int ID_FTP_RENAME = 32894;
constexpr int ID_FTP_NEW_FOLDER = 32895;
constexpr int ID_FTP_PROPERTIES = 32899;
constexpr int ID_FTP_DOWNLOAD = 32898;
constexpr int ID_FTP_DOWNLOAD_TO = 32896;
constexpr int ID_FTP_UPLOAD = 32897;
constexpr int ID_FTP_PLAY = 32978;
constexpr int ID_FTP_TRANSFER_ASCII = 32905;
constexpr int ID_FTP_TRANSFER_BINARY = 32906;
constexpr int ID_FTP_SETTINGS = 32807;
constexpr int ID_FTP_RECONNECT = 32863;
constexpr int ID_FTP_DISCONNECT = 32794;
constexpr int ID_VIEW_SMALL_ICONS = 59408;
constexpr int ID_VIEW_LARGE_ICONS = 59409;
constexpr int ID_VIEW_LIST = 59410;
constexpr int ID_VIEW_DETAILS = 59411;
constexpr int ID_VIEW_ARRANGE = 59412;
constexpr int ID_SORT_BY_NAME = 59413;
constexpr int ID_SORT_BY_SIZE = 12002;
constexpr int ID_SORT_BY_TYPE = 12001;
constexpr int ID_SORT_BY_DATE = 12000;
constexpr int ID_SHOW_SUBFOLDERS = 32970;
constexpr int ID_RECURSIVE_FOLDERS = 32890;
constexpr int ID_FILTER_ALL_FILES = 32976;
constexpr int ID_FILTER_UNIT_FILES = 32971;
constexpr int ID_FILTER_WAV = 32972;
constexpr int ID_FILTER_MIDI = 32973;
constexpr int ID_FILTER_MP3 = 32974;
constexpr int ID_FILTER_ALL_SOUND = 32975;

// Play bar.
constexpr int ID_STOP_PLAY = 32886;
constexpr int ID_PLAY_PAUSE = 32887;
constexpr int ID_PLAY = 32888;
constexpr int ID_FILE_OPEN = 57601;  // "Open sound file"
constexpr int ID_SIGNAL_GENERATION = 32945;  // "Signal Generation.."
constexpr int ID_VOICE_DETECT = 33817;       // skip to the next speech

// Archive tasks: File, Utils and Monitor, Local Path (the unit bars post the same per unit).
constexpr int ID_LOCAL_PATH_SET = 33865;         // "P&ath.."
constexpr int ID_LOCAL_PATH_PROPERTIES = 33868;  // "&Properties"
constexpr int ID_LOCAL_PATH_ERASE = 33869;       // "All &Erase.."
constexpr int ID_LOCAL_PATH_DECRYPT = 33870;     // "All &Decrypt.."
constexpr int ID_LOCAL_PATH_RECREATE = 33871;    // "Log &Recreate.."
constexpr int ID_UTILS_DECRYPT = 33873;          // "&Decrypt Files.."
constexpr int ID_UTILS_LOG_RECREATE = 33874;     // "Log &Recreate.."
