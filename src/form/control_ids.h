#pragma once
// Named identifiers of the dialog's controls that the screen code refers to
// by role. Data tables (layouts, enabling rows, option lists) keep their plain
// numbers; a control named in code is named here, once.

// The fixed frame.
inline constexpr int kConnectionStateId = 1000;
inline constexpr int kStatusLineId = 1001;
inline constexpr int kExitButtonId = 1003;
inline constexpr int kReadButtonId = 1004;
inline constexpr int kWriteButtonId = 1005;
inline constexpr int kScreenToFileButtonId = 1040;
inline constexpr int kFileToScreenButtonId = 1041;
inline constexpr int kDefaultsButtonId = 1042;
inline constexpr int kAllItemsCheckId = 1086;
inline constexpr int kVersionFieldId = 1090;
inline constexpr int kUnitTypeFieldId = 1092;
inline constexpr int kFunctionResetButtonId = 1281;

// Settings controls that code handles one by one.
inline constexpr int kExternalSerialItemId = 1025;
inline constexpr int kBroadcastCheckId = 1057;
inline constexpr int kTransmitPowerComboId = 1065;
inline constexpr int kTransmitIntervalComboId = 1074;
inline constexpr int kBaudRateComboId = 1075;
inline constexpr int kDataLengthComboId = 1076;
inline constexpr int kResponseTimeoutComboId = 1081;
inline constexpr int kChannelComboId = 1089;
inline constexpr int kDataLengthLabelId = 1094;
