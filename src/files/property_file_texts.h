#pragma once
// What loading and saving a property file report, in the status line, in
// message boxes and on the command line.

inline constexpr const char* kPropertyFileReadFailedText = "プロパティファイルの読込みに失敗しました。";
inline constexpr const char* kPropertyFileFormatText = "プロパティファイルの形式が正しくありません。";
inline constexpr const char* kPropertyFileModelText =
    "機種が一致しないため、ファイルからのプロパティ読込みに失敗しました。";
inline constexpr const char* kPropertyFileLoadedText = "ファイルからのプロパティ読込みが完了しました。";
inline constexpr const char* kPropertyFileSaveFailedText = "プロパティのファイル出力に失敗しました。";
inline constexpr const char* kPropertyFileSavedText = "プロパティのファイル出力が完了しました。";
