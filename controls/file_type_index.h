#pragma once

// The file-browser classification of a file name, shared by the FTP list and the archive lists:
// 0 none, 1 unit log file, 2 .wav, 3 .mp3, 4 .mid, 5 other playable, 6 program, 7 archive,
// 8 text, 9 image. playable is the list of playable extensions, each between ';' (";wav;mp3;").

#include <string>

int GetFileTypeIndex(const std::string& path, const std::string& playable);
// The extensions talvoView's own player takes, once its main window is up.
inline constexpr char kFramePlayableExtensions[] = ";wav;";
// The extension without its dot stands between two ';' in playable.
bool IsPlayableFileType(const std::string& path, const std::string& playable);
