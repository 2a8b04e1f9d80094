#pragma once
// The unit commands: read and write the whole property block in eight pieces
// of 32 bytes, and reset the unit's function board.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "block/property_block.h"
#include "link/unit_link.h"
#include "protocol/exchange.h"

inline constexpr std::uint8_t CMD_READ_BLOCK = 0x11;
inline constexpr std::uint8_t CMD_WRITE_BLOCK = 0x12;
inline constexpr std::uint8_t CMD_RESET_FUNCTION_BOARD = 0x31;

inline constexpr std::string_view kResetRefusedText = "ファンクションボードのリセットに失敗しました。";

// Where the write date stamp lies in the block.
inline constexpr std::size_t kDateStampOffset = 0x5A;
inline constexpr std::size_t kDateStampSize = 6;

// The local date and time a written block is stamped with.
struct DateStamp {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
};

// The PC's local date and time now.
DateStamp LocalDateStamp();

// Puts stamp into block bytes 0x5A to 0x5F as binary-coded decimal.
void PutWriteDateStamp(PropertyBlock& block, const DateStamp& stamp);

inline constexpr int kBlockPieces = 8;

// Told after each piece the unit has answered: 1 for the first, up to
// kBlockPieces.
using PieceAnswered = std::function<void(int piece)>;

// stopFlag may be null: nothing then stops an exchange but its own limits.
bool ReadPropertyBlock(UnitLink& link, PropertyBlock& block, const std::atomic<int>* stopFlag,
                       std::string& errorText);
// Stamps block with the local date and time and writes it; block receives the
// unit's answers.
bool WritePropertyBlock(UnitLink& link, PropertyBlock& block, const std::atomic<int>* stopFlag,
                        std::string& errorText, const PieceAnswered& answered = {});
bool WritePropertyBlock(UnitLink& link, PropertyBlock& block, const std::atomic<int>* stopFlag,
                        std::string& errorText, const DateStamp& stamp, const PieceAnswered& answered = {});
bool ResetFunctionBoard(UnitLink& link, const std::atomic<int>* stopFlag, std::string& errorText);
