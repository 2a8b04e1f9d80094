#pragma once
// Conversions between one value control and one value of the property block.
// The exchange's direction decides whether a value is shown or read, checked
// and stored. A rejected entry shows its message and ends the pass through
// DataExchange::Fail; the value is then left as it was.

#include <cstdint>

#include "block/control_ops.h"
#include "block/data_exchange.h"

inline constexpr const char* kBcd8Message = "0～99999999の値を指定してください。";
inline constexpr const char* kBcd4Message = "0～9999の値を指定してください。";
inline constexpr const char* kBcd3Message = "0～999の値を指定してください。";
inline constexpr const char* kBcd2Message = "0～99の値を指定してください。";
inline constexpr const char* kBcdDigitMessage = "0～9の値を指定してください。";
inline constexpr const char* kBinaryDigitMessage = "0～1の値を指定してください。";
inline constexpr const char* kLowCutTenthsMessage = "ローカット電流は0.0～9.9の値を指定してください。";
inline constexpr const char* kLowCutThousandthsMessage =
    "ローカット電流は0.000～6.000の値を指定してください。";
inline constexpr const char* kPowerFactorMessage = "力率は0.00～1.00の値を指定してください。";
inline constexpr const char* kCo2OffsetMessage = "-1000～1000の値を指定してください。";
inline constexpr const char* kTemperatureUnitsMessage = "-10～10の値を指定してください。";
inline constexpr const char* kTemperatureOffsetMessage = "-10.0～10.0の値を指定してください。";
inline constexpr const char* kHumidityOffsetMessage = "-50～50の値を指定してください。";
inline constexpr const char* kEnergyMessage = "積算電力は0.0～99999999.9の値を指定してください。";

// Edits that some codecs always use.
inline constexpr int kPulsePickCoefficientIntegerEdit = 1117;
inline constexpr int kCo2OffsetEdit = 1228;
inline constexpr int kTemperatureUnitsEdit = 1231;
inline constexpr int kHumidityOffsetEdit = 1233;

// Combo boxes: the bits of mask hold an entry's item data times the factor.

// Selects the first entry whose item data is (byte & mask) / divisor, else
// the first empty entry (item data -1). False when the combo is missing or
// neither exists; the selection then stays as it was.
bool SelectComboByValue(ControlOps& ops, int combo, std::uint8_t byte, std::uint8_t mask,
                        std::uint8_t divisor);
// Stores the selected entry's item data times factor in the bits of mask and
// returns the item data; -1 and the byte untouched when nothing or the empty
// entry is selected, or the combo is missing.
std::int32_t StoreComboValue(ControlOps& ops, int combo, std::uint8_t& byte, std::uint8_t mask,
                             std::uint8_t factor);

// One bit field through a combo in the exchange's direction. Block to
// screen, a value the list cannot show clears the selection (rather than
// leaving an earlier block's value on screen to be stored back later), so the
// copy back keeps the block's bits.
void ExchangeComboField(DataExchange& dx, int combo, std::uint8_t& byte, std::uint8_t mask,
                        std::uint8_t factor);

// Packed decimal: the edit shows the value's hexadecimal digits.
void ExchangeBcd8(DataExchange& dx, int edit, std::uint32_t& value);
void ExchangeBcd4(DataExchange& dx, std::uint16_t& value);  // edit 1117
void ExchangeBcd3(DataExchange& dx, int edit, std::uint16_t& value);
void ExchangeBcdDigit(DataExchange& dx, int edit, std::uint16_t& value);
void ExchangeLowCutDigit(DataExchange& dx, int edit, std::uint16_t& value);
void ExchangeLowCutUnits(DataExchange& dx, int edit, std::uint16_t& value);
void ExchangeBinaryDigit(DataExchange& dx, int edit, std::uint16_t& value);
// Fractions: a shorter entry is padded with zeros on the right.
void ExchangeBcdFraction2(DataExchange& dx, int edit, std::uint16_t& value);
void ExchangePowerFactorZero(DataExchange& dx, int edit, std::uint16_t& value);
void ExchangeBcdFraction3(DataExchange& dx, int edit, std::uint16_t& value);
void ExchangeLowCutFraction(DataExchange& dx, int edit, std::uint16_t& value);
void ExchangeLowCutZero(DataExchange& dx, int edit, std::uint16_t& value);
void ExchangeBcdFraction4(DataExchange& dx, int edit, std::uint16_t& value);

// Signed decimals read in the manner of "%u" (sign accepted, digits up to the
// first other character, the rest ignored: 7.5 reads as 7).

// The word holds sign and magnitude: bit 12 set for a negative offset.
void ExchangeCo2Offset(DataExchange& dx, std::uint16_t& word);  // edit 1228
// negativeZero: the entry was "-0", so that it can be shown back that way.
void ExchangeTemperatureUnits(DataExchange& dx, std::int16_t& value,
                              bool& negativeZero);           // edit 1231
void ExchangeHumidityOffset(DataExchange& dx, std::int16_t& value);  // edit 1233
// Integer part of an integrated power, 0 to 99999999; a text without a number
// fails without a message.
void ExchangeEnergyUnits(DataExchange& dx, int edit, std::uint32_t& value);
// Tenths digit of an integrated power; a non-digit fails without a message.
void ExchangeEnergyTenth(DataExchange& dx, int edit, std::uint32_t& value);

// Show only.
void ShowUnsigned16(ControlOps& ops, int edit, std::uint16_t value);
void ShowHexByte(ControlOps& ops, int edit, std::uint8_t value);
