#pragma once
// What detection and the read, write and reset operations say in the status
// line and in their boxes.

#include <string_view>

inline constexpr std::string_view kReadStartText = "プロパティの読込みを開始します。";
inline constexpr std::string_view kOpenFailedText = "USBでの通信開始に失敗しました。";
inline constexpr std::string_view kReadSucceededText = "プロパティの読込みに成功しました。";
inline constexpr std::string_view kReadShowFailedText = "プロパティの読込みに失敗しました。";
inline constexpr std::string_view kAbnormalBlockText = "プロパティ値が異常です。\r営業担当者に相談して下さい。";
inline constexpr std::string_view kReadThreadFailedText = "プロパティ読込みスレッド作成に失敗";

inline constexpr std::string_view kWriteThreadFailedText = "プロパティ書込みスレッド作成に失敗";
inline constexpr std::string_view kInvalidEntryText = "プロパティの指定値が正しくありません。";
inline constexpr std::string_view kWritingText = "プロパティの書込みを行います。";
inline constexpr std::string_view kWriteSucceededText = "プロパティの書込みに成功しました。";

inline constexpr std::string_view kResetThreadFailedText = "ファンクションボードリセットスレッドの作成に失敗";
inline constexpr std::string_view kResetStartText = "ファンクションボードのリセットを行います。";
inline constexpr std::string_view kResetDoneText = "ファンクションボードのリセットが完了しました。";

// The connection line: "%d 個のユニットが存在します。 %s".
inline constexpr std::string_view kRewritableText = "*** 書換可 ***";
inline constexpr std::string_view kNotRewritableText = "(書換不可)";
